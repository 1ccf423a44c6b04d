// The byte-identity cases of the rebuild and the expected archive (see
// golden_cases.h).
#include "tests/rekey/golden/golden_cases.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/rekey/rekey_fixture.h"

namespace rekey_golden {
namespace {

using rekey_test::ChainedFile;
using rekey_test::Customer;
using rekey_test::DataFile;
using rekey_test::DataHeader;
using rekey_test::Freed;
using rekey_test::Note;
using rekey_test::Put16;
using rekey_test::Put32;

// Picks from a fixed sequence (mt19937's output is defined to the bit; the
// standard distributions are not, so none is used).
class Picker {
 public:
  explicit Picker(uint32_t seed) : random_(seed) {}
  uint32_t operator()(uint32_t below) { return static_cast<uint32_t>(random_() % below); }
  bool OneIn(uint32_t n) { return (*this)(n) == 0; }

 private:
  std::mt19937 random_;
};

std::string Number(uint32_t value) {
  char n[16];
  std::snprintf(n, sizeof n, "%06u", value % 1000000);
  return n;
}

std::string TwoDigits(uint32_t value) {
  char n[8];
  std::snprintf(n, sizeof n, "%02u", value % 100);
  return n;
}

constexpr const char* kNames[] = {"Miller", "smith", "O'Brien", "van der Berg", "Nguyen",
                                  "garcia", "M\x81ller", "\x84rger", "Dupont", "lee",
                                  "Kowalski", "Rossi", "Ab", "  Padded  ", "Schr\x94" "der"};
constexpr const char* kWords[] = {"call", "visit", "Letter", "quote", "order", "complaint",
                                  "meeting", "fax", "e-mail", "repair", "invoice", "Demo"};

struct CustomerOptions {
  int count = 0;
  bool invalidToo = false;  // fields the data-fix checks reject, now and then
};

// Customers with numbers spread over the key space, about one in sixty a
// duplicate of an earlier one, freed slots on a free chain, blank and
// repeated key fields, names with blanks around them, in lower case and with
// characters above 127.
std::vector<Bytes> MixedCustomers(Picker& pick, const CustomerOptions& o,
                                  std::vector<std::string>* numbers) {
  std::vector<Bytes> slots;
  int32_t freed = -1;
  for (int i = 0; i < o.count; ++i) {
    std::string number = Number(static_cast<uint32_t>(i) * 7919u + 13u);
    if (i > 10 && pick.OneIn(60)) number = (*numbers)[pick(static_cast<uint32_t>(i))];
    numbers->push_back(number);
    if (o.invalidToo && pick.OneIn(25)) number = "12 ";
    char key2Text[16];
    std::snprintf(key2Text, sizeof key2Text, "K2-%07u", pick(400));
    std::string key2 = pick.OneIn(40) ? "" : key2Text;
    if (o.invalidToo && pick.OneIn(25)) key2 = "SHORT";
    const std::string key3 = pick.OneIn(10) ? "" : "R" + std::to_string(pick(30));
    std::string name = std::string(pick(3), ' ') + kNames[pick(std::size(kNames))] + " " +
                       std::to_string(pick(1000));
    if (pick.OneIn(15)) name = "";
    if (o.invalidToo && pick.OneIn(25)) name = " ab ";
    Bytes record = Customer(number, key2, key3, name, static_cast<uint8_t>(i));
    if (pick.OneIn(50)) {
      record = Freed(record, freed);
      freed = i + 1;
    }
    slots.push_back(record);
  }
  return slots;
}

Bytes CustomerFile(const std::vector<Bytes>& slots, uint8_t notClosed) {
  DataHeader h;
  h.notClosed = notClosed;
  return DataFile(h, slots);
}

struct ActivityOptions {
  int count = 0;
  bool badDates = false;  // dates the data-fix check rejects or normalises
  bool damage = true;     // unreadable chains now and then
};

// Activities of customers among numbers (one in twenty of a customer that is
// not there), about one in seventy repeating an earlier key 1, notes of 0 to
// 9600 bytes (1 to 20 sections), some claiming another note length, every
// seventh with its continuations in reverse order, free sections between
// them, and now and then a chain that cannot be read.
Bytes MixedActivities(Picker& pick, const ActivityOptions& o,
                      const std::vector<std::string>& numbers) {
  ChainedFile file;
  int32_t slot = 1;
  int32_t freeHead = -1, freeCount = 0;
  std::vector<std::string> keys;
  for (int i = 0; i < o.count; ++i) {
    const std::string customer = pick.OneIn(20) ? Number(999000 + pick(999))
                                                : numbers[pick(static_cast<uint32_t>(numbers.size()))];
    std::string month = TwoDigits(1 + pick(12)), day = TwoDigits(1 + pick(28));
    if (o.badDates && pick.OneIn(15)) {
      switch (pick(4)) {
        case 0: month = "13"; break;
        case 1: day = " 5"; break;  // normalised to 05
        case 2: day = "3X"; break;
        default: month = "02"; day = "30"; break;
      }
    }
    char rest[8];
    std::snprintf(rest, sizeof rest, "A%03d", i % 1000);
    std::string key = customer + TwoDigits(90 + pick(10)) + month + day + rest;
    if (i > 10 && pick.OneIn(70)) key = keys[pick(static_cast<uint32_t>(keys.size()))];
    keys.push_back(key);
    std::string text;
    for (uint32_t w = 1 + pick(6); w > 0; --w) {
      text += std::string(kWords[pick(std::size(kWords))]) + " ";
    }
    const uint32_t kind = pick(100);
    const uint32_t n = kind < 75 ? pick(300) : kind < 97 ? 300 + pick(1700) : 2000 + pick(7601);
    int claimed = -1;
    if (pick.OneIn(40)) claimed = static_cast<int>(n + 1 + pick(300));
    if (pick.OneIn(40)) claimed = static_cast<int>(n / 2);
    const Bytes record =
        rekey_test::Activity(key, text, Note(n, static_cast<uint8_t>(i)), claimed);
    std::vector<int32_t> at = file.NextSlots(record.size(), &slot);
    if (pick.OneIn(7)) std::reverse(at.begin() + 1, at.end());
    file.PutRecord(record, at);
    if (o.damage && pick.OneIn(60)) {
      const Bytes head = rekey_test::Activity(key, "damaged", Note(414));
      switch (pick(4)) {
        case 0:  // a head that links to itself
          file.PutHead(slot, head, 506, slot);
          ++slot;
          break;
        case 1:  // a link past the end of the file
          file.PutHead(slot, head, 506, 9999999);
          ++slot;
          break;
        case 2:  // a count larger than a section holds
          file.PutHead(slot, head, 0xFFFF, 0);
          ++slot;
          break;
        default:  // a continuation that links back to its head
          file.PutHead(slot, head, 506, slot + 1);
          file.PutContinuation(slot + 1, Note(505), 505, slot);
          slot += 2;
          break;
      }
    }
    if (pick.OneIn(12)) {
      file.PutFree(slot, freeHead, static_cast<uint8_t>(pick(256)));
      freeHead = slot++;
      ++freeCount;
    }
  }
  DataHeader h = ChainedFile::DefaultHeader();
  h.notClosed = 1;
  h.freeHead = freeHead;
  h.freeCount = freeCount;
  return file.Build(h);
}

// Random damage of whole files, as in the chained rebuild's damage test:
// status fields, counts, links, note lengths and plain bytes overwritten.
void DamageActivityFile(Picker& pick, Bytes& file, int spots) {
  const uint32_t slots = static_cast<uint32_t>(file.size() / 512);
  for (int d = 0; d < spots; ++d) {
    const size_t at = 512 * (1 + pick(slots - 1));
    switch (pick(5)) {
      case 0: Put32(file, at, pick(3) == 0 ? 0 : static_cast<int32_t>(pick(4)) - 1); break;
      case 1: Put16(file, at + 506, pick(3) == 0 ? 0xFFFF : pick(600)); break;
      case 2: Put32(file, at + 508, static_cast<int64_t>(pick(slots + 3))); break;
      case 3: Put16(file, at + 90, pick(2) == 0 ? 0xFFFF : pick(12000)); break;
      default: file[at + pick(512)] = static_cast<uint8_t>(pick(256)); break;
    }
  }
}

void DamageCustomerFile(Picker& pick, Bytes& file, int spots) {
  const uint32_t slots = static_cast<uint32_t>(file.size() / 297);
  for (int d = 0; d < spots; ++d) {
    const size_t at = 297 * (1 + pick(slots - 1));
    switch (pick(3)) {
      case 0: Put32(file, at, pick(2) == 0 ? 0 : static_cast<int32_t>(pick(100000)) - 1); break;
      case 1: file[at + 4 + pick(6)] = static_cast<uint8_t>(pick(256)); break;
      default: file[at + pick(297)] = static_cast<uint8_t>(pick(256)); break;
    }
  }
}

Files Mixed(uint32_t seed, int customers, int activities, bool invalidToo) {
  Picker pick(seed);
  std::vector<std::string> numbers;
  const std::vector<Bytes> slots =
      MixedCustomers(pick, CustomerOptions{customers, invalidToo}, &numbers);
  Bytes cust = CustomerFile(slots, 1);
  // A partial last slot, as a write cut short by a crash leaves.
  cust.insert(cust.end(), slots[5].begin(), slots[5].begin() + 100);
  Files files;
  files["CUSTDB._DA"] = cust;
  files["ACTDB._DA"] = MixedActivities(pick, ActivityOptions{activities, invalidToo, true}, numbers);
  return files;
}

Files RandomDamage() {
  Picker pick(20240611);
  std::vector<std::string> numbers;
  Bytes cust = CustomerFile(MixedCustomers(pick, CustomerOptions{500, false}, &numbers), 1);
  DamageCustomerFile(pick, cust, 60);
  Put32(cust, 0, 77777);  // a free chain head and count that are nonsense
  Put32(cust, 4, -5);
  Bytes act = MixedActivities(pick, ActivityOptions{400, false, false}, numbers);
  DamageActivityFile(pick, act, 60);
  return Files{{"CUSTDB._DA", cust}, {"ACTDB._DA", act}};
}

Files Empty() {
  DataHeader h;
  h.notClosed = 1;
  DataHeader a = ChainedFile::DefaultHeader();
  a.notClosed = 1;
  return Files{{"CUSTDB._DA", rekey_test::HeaderSlot(h)}, {"ACTDB._DA", rekey_test::HeaderSlot(a)}};
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The copy phase of the customers was interrupted: the old data set aside,
// a new data file partly copied, index bytes of no use, and reports of an
// earlier run that are appended to (one ends in a Ctrl-Z).
Files CopyInterrupted() {
  Picker pick(7);
  std::vector<std::string> numbers;
  const std::vector<Bytes> slots = MixedCustomers(pick, CustomerOptions{700, false}, &numbers);
  Files files;
  files["CUSTDB._SA"] = CustomerFile(slots, 1);
  Bytes partial = CustomerFile(std::vector<Bytes>(slots.begin(), slots.begin() + 40), 1);
  partial.resize(partial.size() - 150);
  files["CUSTDB._DA"] = partial;
  Bytes index(5000);
  for (uint8_t& b : index) b = static_cast<uint8_t>(pick(256));
  files["CUSTDB._IX"] = index;
  files["CUSTDB._MS"] = rekey_test::DuplicateEntry("000042", slots[3]);
  files["ACTDB._DA"] = MixedActivities(pick, ActivityOptions{300, false, true}, numbers);
  files["ACTDB._MS"] = Text("Data not readable\r\nDump follows\r\nxyz\x1a\r\n\x1a");
  return files;
}

// Data-fix mode: fields and dates it rejects, customers that are not there,
// and fix logs of an earlier run that end in part of a record.
Files DataFix() {
  Files files = Mixed(99, 900, 600, true);
  Bytes custLog = Customer("000001", "K2", "K3", "earlier reject");
  custLog.resize(297 + 120, 'z');
  files["custlog._fx"] = custLog;
  files["actlog._fx"] = Bytes(9692 + 33, 'q');
  return files;
}

Files MissingActivities() {
  Files files = Mixed(5, 300, 1, false);
  files.erase("ACTDB._DA");
  return files;
}

// The base of the resumed cases: enough writes in every phase of both
// rebuilds (trees larger than the pool), duplicates and unreadable chains
// among them.
Files ResumeBase() { return Mixed(31337, 1400, 500, false); }

// Where the resumed cases were ended: a phase of the run (0 the customers'
// copy phase, 1 their hand-over, 2 their key phase, 3 their close, 4 to 7
// the same of the activities) and how far into it, in eighths of its writes.
struct KillPoint {
  int phase;
  int eighths;
};
constexpr KillPoint kKillPoints[] = {{0, 4}, {1, 0}, {2, 1}, {2, 4}, {2, 7}, {3, 0},
                                     {4, 3}, {5, 0}, {6, 2}, {6, 6}, {7, 0}};

std::vector<Case> MakeCases() {
  std::vector<Case> cases;
  // Large enough that every key's tree outgrows both pools.
  cases.push_back({"mixed", false, [] { return Mixed(1, 3200, 2600, false); }, "", 0});
  cases.push_back({"random_damage", false, RandomDamage, "", 0});
  cases.push_back({"empty", false, Empty, "", 0});
  cases.push_back({"copy_interrupted", false, CopyInterrupted, "", 0});
  cases.push_back({"data_fix", true, DataFix, "", 0});
  cases.push_back({"missing_activities", false, MissingActivities, "", 0});
  cases.push_back({"resume_base", false, ResumeBase, "", 0});
  for (const KillPoint& k : kKillPoints) {
    cases.push_back({"resumed_phase" + std::to_string(k.phase) + "_" + std::to_string(k.eighths),
                     false, nullptr, "resume_base", k.phase, k.eighths});
  }
  return cases;
}

std::string TempDirectory() {
  char pattern[] = "/tmp/rekey_golden_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return "";
  return pattern;
}

void PutFiles(const std::string& dir, const Files& files) {
  for (const auto& [name, bytes] : files) test_support::WriteFileBytes(dir + "/" + name, bytes);
}

Files TakeFiles(const std::string& dir) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    files[name] = test_support::ReadFileBytes(entry.path().string());
  }
  std::filesystem::remove_all(dir);
  return files;
}

std::vector<std::string> Flags(bool dataFix, Pool pool) {
  std::vector<std::string> args{dataFix ? "--data-fix" : "--no-data-fix"};
  if (pool == Pool::kHeap) args.push_back("--no-ems");
  return args;
}

constexpr const char* kArchiveTitle = "corvane rebuild golden 1";

}  // namespace

const char* PoolName(Pool pool) { return pool == Pool::kEms ? "ems" : "heap"; }

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = MakeCases();
  return cases;
}

const Case* FindCase(const std::string& name) {
  for (const Case& c : Cases()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// An input without a store's data file (neither D._DA nor D._SA) is
// refused unless --force is given: the cases of a missing data file run
// with it.
bool DataFileMissing(const Files& input) {
  for (const char* store : {"CUSTDB", "ACTDB"}) {
    const std::string name(store);
    if (input.count(name + "._DA") == 0 && input.count(name + "._SA") == 0) return true;
  }
  return false;
}

Outcome Rebuild(const Files& input, bool dataFix, Pool pool, bool rekeyProgram) {
  const std::string dir = TempDirectory();
  PutFiles(dir, input);
  Outcome outcome;
  std::vector<std::string> programArgs;
  std::vector<std::string> driverArgs = Flags(dataFix, pool);
  if (DataFileMissing(input)) {
    programArgs.push_back("--force");
    driverArgs.push_back("--force");
  }
  const test_support::ChildResult run =
      rekeyProgram ? test_support::RunProgram(rekey_test::kRekeyPath, programArgs, dir, "y\n")
                   : test_support::RunProgram(rekey_test::kDriverPath, driverArgs, dir, "y\n");
  outcome.exitCode = run.exitCode;
  outcome.files = TakeFiles(dir);
  return outcome;
}

Files KilledInput(const Case& resumed) {
  const Case* base = FindCase(resumed.base);
  const Files input = base->make();
  // The writes of a whole run at the start of each phase, and at its end.
  const std::string dir = TempDirectory();
  PutFiles(dir, input);
  const std::string phaseFile = dir + ".phases", countFile = dir + ".writes";
  std::vector<std::string> args = Flags(base->dataFix, Pool::kEms);
  args.insert(args.end(), {"--phase-writes", phaseFile, "--count-writes", countFile});
  test_support::RunProgram(rekey_test::kDriverPath, args, dir, "y\n");
  std::filesystem::remove_all(dir);
  std::vector<int64_t> starts;
  std::ifstream phases(phaseFile);
  for (int64_t w = 0; phases >> w;) starts.push_back(w);
  int64_t writes = 0;
  std::ifstream(countFile) >> writes;
  starts.push_back(writes);
  std::filesystem::remove(phaseFile);
  std::filesystem::remove(countFile);
  const size_t p = static_cast<size_t>(resumed.phase);
  if (p + 1 >= starts.size()) return Files{};
  const int64_t at = starts[p] + (starts[p + 1] - starts[p]) * resumed.eighths / 8;
  // The run ended after that write.
  const std::string killed = TempDirectory();
  PutFiles(killed, input);
  args = Flags(base->dataFix, Pool::kEms);
  args.insert(args.end(), {"--write-fault", std::to_string(at), "stop"});
  test_support::RunProgram(rekey_test::kDriverPath, args, killed, "y\n");
  return TakeFiles(killed);
}

std::string InputKey(const std::string& caseName, const std::string& file) {
  return caseName + "/input/" + file;
}

std::string OutputKey(const std::string& caseName, Pool pool, const std::string& file) {
  return caseName + "/" + PoolName(pool) + (file.empty() ? "" : "/" + file);
}

bool ReadArchive(const std::string& path, Archive* archive, std::string* error) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) {
    *error = "cannot open " + path;
    return false;
  }
  std::string all;
  char chunk[1 << 16];
  int n = 0;
  while ((n = gzread(in, chunk, sizeof chunk)) > 0) all.append(chunk, static_cast<size_t>(n));
  gzclose(in);
  if (n < 0) {
    *error = "cannot decompress " + path;
    return false;
  }
  size_t at = 0;
  auto line = [&all, &at](std::string* text) {
    const size_t end = all.find('\n', at);
    if (end == std::string::npos) return false;
    *text = all.substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string text;
  if (!line(&text) || text != kArchiveTitle) {
    *error = path + " is not an expected archive";
    return false;
  }
  while (at < all.size()) {
    if (!line(&text)) break;
    std::istringstream fields(text);
    std::string kind, key;
    fields >> kind >> key;
    if (kind == "F") {
      size_t size = 0;
      fields >> size;
      if (at + size + 1 > all.size()) break;
      archive->files[key] = Bytes(all.begin() + static_cast<long>(at),
                                  all.begin() + static_cast<long>(at + size));
      at += size + 1;
    } else if (kind == "S") {
      std::string earlier;
      fields >> earlier;
      if (archive->files.count(earlier) == 0) break;
      archive->files[key] = archive->files[earlier];
    } else if (kind == "E") {
      fields >> archive->exitCodes[key];
    } else {
      break;
    }
  }
  if (at < all.size()) {
    *error = path + " is damaged near byte " + std::to_string(at);
    return false;
  }
  return true;
}

bool WriteArchive(const std::string& path, const Archive& archive) {
  std::string all = std::string(kArchiveTitle) + "\n";
  std::map<Bytes, std::string> written;  // bytes -> the key they were written under
  for (const auto& [key, bytes] : archive.files) {
    auto it = written.find(bytes);
    if (it != written.end()) {
      all += "S " + key + " " + it->second + "\n";
      continue;
    }
    written.emplace(bytes, key);
    all += "F " + key + " " + std::to_string(bytes.size()) + "\n";
    all.append(bytes.begin(), bytes.end());
    all += "\n";
  }
  for (const auto& [key, code] : archive.exitCodes) {
    all += "E " + key + " " + std::to_string(code) + "\n";
  }
  gzFile out = gzopen(path.c_str(), "wb9");
  if (out == nullptr) return false;
  const bool ok = gzwrite(out, all.data(), static_cast<unsigned>(all.size())) ==
                  static_cast<int>(all.size());
  return gzclose(out) == Z_OK && ok;
}

std::string ArchivePath() { return CORVANE_SOURCE_DIR "/tests/rekey/golden/expected.gz"; }

}  // namespace rekey_golden
