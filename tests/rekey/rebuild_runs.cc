// Whole runs of the fix program over both databases (see rebuild_runs.h).
#include "tests/rekey/rebuild_runs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace rekey_test {

namespace {

// Bytes per slot of CUSTDB._DA. Slot 0 is the header, so a key entry's ref times this size is the
// offset of its record: ref 1 starts at byte 297.
constexpr size_t kCustomerSlot = 297;

// *live: the numbers of the live customers, each once, in slot order.
Bytes OldCustomers(int count, int period, std::vector<Bytes>* duplicates,
                   std::vector<int>* live) {
  std::vector<Bytes> slots;
  std::vector<int> numbers;
  for (int i = 0; i < count; ++i) {
    // Slot 7 is the first to hold number 7, and every slot a multiple of period after it repeats
    // it: with period 13, slots 20, 33 and so on. A period of 7 or less gives no repeats.
    const int number = i % period == 7 ? 7 : i;
    char n[16];
    snprintf(n, sizeof n, "%06d", number);
    slots.push_back(Customer(n, "K" + std::to_string(i % 9) + "-SECOND-", "K3",
                             "name " + std::to_string(i % 17), static_cast<uint8_t>(i)));
    // Slot 7 keeps its key, so just the later holders of the number are expected in the report, in
    // slot order.
    if (number == 7 && i != 7) duplicates->push_back(slots.back());
    numbers.push_back(number);
  }
  // For 40 customers this is 200 / 12 = slot 16. The duplicates are collected before this slot is
  // freed, so count and period must be chosen so that it is neither slot 7 nor a repeat; otherwise
  // the report would be expected to dump a freed record.
  const size_t freed = static_cast<size_t>(count) * 5 / 12;
  slots[freed] = Freed(slots[freed], -1);
  for (size_t i = 0; i < numbers.size(); ++i) {
    // Number 7 counts once, for slot 7; any other number counts unless its slot is the freed one.
    if (numbers[i] == 7 ? i == 7 : i != freed) live->push_back(numbers[i]);
  }
  DataHeader h;
  h.notClosed = 1;
  return DataFile(h, slots);
}

// The repeated key is that of an earlier record; customers among the
// first 40 live ones (or all there are), so that the data-fix mode's look-up
// finds each.
Bytes OldActivities(int count, const std::vector<int>& live, std::vector<Bytes>* duplicates,
                    Bytes* unreadable) {
  // With 70 activities, record 55 takes the key of record 12 and record 30 is followed by the
  // looping chain. At least two activities are needed, or repeat and repeated are the same record.
  const int repeat = count * 55 / 70;
  const int repeated = count * 12 / 70;
  const int looping = count * 3 / 7;
  const int customers = std::min(40, static_cast<int>(live.size()));
  ChainedFile old;
  // Slot 0 is the header. From here on slot is the next unused number, so whatever is placed by
  // hand below must advance it too.
  int32_t slot = 1;
  for (int i = 0; i < count; ++i) {
    // Just the key is built from j; the text and note still come from i, so the repeated record
    // differs from the earlier one and its dump can be told apart.
    const int j = i == repeat ? repeated : i;
    char key[32];
    // The key is 16 characters as long as j stays below 1000; MakeOldDatabases cuts exactly that
    // many out of the record. Record 12 ends in 960113A012.
    snprintf(key, sizeof key, "%06d9601%02dA%03d", live[j % customers], 1 + j % 28, j);
    // The factor spreads the note lengths over 0 to 2599: record 6 gets 2334, record 7 gets 123.
    const Bytes r = Activity(key, "call " + std::to_string(i), Note((i * 389) % 2600,
                                                                     static_cast<uint8_t>(i)));
    if (i == repeat) duplicates->push_back(r);
    std::vector<int32_t> at = old.NextSlots(r.size(), &slot);
    // Every fifth record has its sections in reverse order.
    if (i % 5 == 0) std::reverse(at.begin() + 1, at.end());
    old.PutRecord(r, at);
    if (i == looping) {
      const Bytes loop = Activity("000001960101LOOP", "loop", Note(414));
      // The head names its own slot as the next section, so following the chain never ends.
      old.PutHead(slot, loop, 506, slot);
      // The same slot as it lies in the file, since the report dumps it raw: 506 data bytes, the
      // length at 506 and the next slot at 508.
      Bytes image(512, 0);
      std::copy_n(loop.begin(), 506, image.begin());
      Put16(image, 506, 506);
      Put32(image, 508, slot);
      *unreadable = image;
      ++slot;
    }
    if (i % 9 == 4) old.PutFree(slot++, -1);
  }
  DataHeader h = ChainedFile::DefaultHeader();
  h.notClosed = 1;
  return old.Build(h);
}

}  // namespace

OldDatabases MakeOldDatabases(int customerCount, int period, int activityCount) {
  OldDatabases old;
  std::vector<Bytes> customerDuplicates, activityDuplicates;
  Bytes unreadable;
  std::vector<int> live;
  old.customers = OldCustomers(customerCount, period, &customerDuplicates, &live);
  old.activities = OldActivities(activityCount, live, &activityDuplicates, &unreadable);
  // Every repeated customer has number 7, so one key serves all the entries.
  for (const Bytes& d : customerDuplicates) old.customerEntries.push_back(DuplicateEntry("000007", d));
  old.activityEntries.push_back(
      Concat({Text("Data not readable\r\nDump follows\r\n"), unreadable, Text("\r\n")}));
  const Bytes& d = activityDuplicates.at(0);
  // The key follows the record's first four bytes.
  old.activityEntries.push_back(DuplicateEntry(std::string(d.begin() + 4, d.begin() + 20), d));
  return old;
}

RebuildOutcome ReadRebuildOutcome() {
  RebuildOutcome outcome;
  outcome.customers = ReadStore("CUSTDB", 4);
  const Bytes data = ReadFileBytes("CUSTDB._DA");
  // Going through key 1 leaves out freed slots, which have no entry there, and makes the records
  // comparable in key order.
  if (!outcome.customers.keys.empty()) {
    for (const engine::TreeEntry& e : outcome.customers.keys[0]) {
      outcome.customerRecords.push_back(
          Slice(data, static_cast<size_t>(e.ref) * kCustomerSlot, kCustomerSlot));
    }
  }
  outcome.activities = ChainedContents("ACTDB", 2);
  return outcome;
}

void RunReference(const std::string& top, const OldDatabases& old, ReferenceRun* reference) {
  const std::string ref = top + "/ref";
  std::filesystem::create_directory(ref);
  WriteFileBytes(ref + "/CUSTDB._DA", old.customers);
  WriteFileBytes(ref + "/ACTDB._DA", old.activities);
  reference->run = RunProgram(kRekeyPath, {}, ref, "y\n");
  // A failed assertion returns from this function alone and leaves the outcome unfilled, so
  // callers must check for a fatal failure before using it.
  ASSERT_EQ(reference->run.exitCode, 0) << reference->run.output;
  // No record is rejected in the data-fix mode: a run over the rebuilt
  // stores then ends as the first one did.
  ASSERT_TRUE(reference->run.output.ends_with("rebuilt.\n" + BuiltFixSummary()))
      << reference->run.output;
  // ReadRebuildOutcome opens the stores by bare name, hence the change of directory. top must be
  // an absolute path for the way back to work.
  ASSERT_EQ(chdir(ref.c_str()), 0);
  reference->outcome = ReadRebuildOutcome();
  ASSERT_EQ(chdir(top.c_str()), 0);
}

RunResult RunWithFileFault(const std::string& run, const OldDatabases& old,
                           const std::string& call, int64_t n, bool persistent,
                           const std::string& marker,
                           const std::vector<std::pair<std::string, Bytes>>& more) {
  std::filesystem::remove_all(run);
  std::filesystem::create_directory(run);
  // A marker left by an earlier run would make this one look as if its fault had fired.
  std::filesystem::remove(marker);
  // The working directory stays run on return, so that the caller can read the stores by bare
  // name.
  EXPECT_EQ(chdir(run.c_str()), 0);
  WriteFileBytes("CUSTDB._DA", old.customers);
  WriteFileBytes("ACTDB._DA", old.activities);
  for (const auto& [name, bytes] : more) WriteFileBytes(name, bytes);
  return RunProgram(kDriverPath,
                    {"--file-fault", call, std::to_string(n), persistent ? "from" : "once", marker},
                    run, "y\n");
}

int ForEachFailingCall(const std::string& top, const OldDatabases& old, const std::string& call,
                       const std::vector<std::pair<std::string, Bytes>>& more,
                       const std::function<void(const RunResult& run, bool fired)>& check) {
  // Kept outside top/run, which is wiped before each run.
  const std::string marker = top + "/fired";
  int fired = 0;
  // If the program makes five such calls, n = 0 to 4 fire and n = 5 does not: check is called six
  // times, the last with fired false, and the answer is 5.
  for (int64_t n = 0;; ++n) {
    SCOPED_TRACE(call + " " + std::to_string(n) + " fails");
    const RunResult run = RunWithFileFault(top + "/run", old, call, n, false, marker, more);
    EXPECT_TRUE(run.exited) << "the run crashed:\n" << run.output;
    const bool hit = FileThere(marker);
    if (hit) ++fired;
    // A crashed run is not passed to check; it has already failed the test and ends the loop
    // below.
    if (run.exited) check(run, hit);
    EXPECT_EQ(chdir(top.c_str()), 0);
    if (!hit || !run.exited || ::testing::Test::HasFailure()) break;
  }
  return fired;
}

std::string DifferencesFromUninterrupted(const RunResult& run, const std::string& dialogue,
                                         const RebuildOutcome& expected, const OldDatabases& old,
                                         bool afterPowerLoss) {
  // Differences are gathered as text instead of failing the test here, so the caller decides what
  // to do with them.
  std::string problems;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) problems += what + "; ";
  };
  check(run.exitCode == 0, "exit " + std::to_string(run.exitCode));
  check(run.output == dialogue, "dialogue " + run.output);
  // After a failed run the stores may be incomplete, so they are not read.
  if (run.exitCode != 0) return problems;
  const RebuildOutcome now = ReadRebuildOutcome();
  check(now.customers.keys == expected.customers.keys, "customer keys differ");
  check(now.customerRecords == expected.customerRecords, "customer records differ");
  check(now.activities == expected.activities, "activities differ");
  const struct {
    const char* report;
    const std::vector<Bytes>& entries;
  } reports[] = {{"CUSTDB._MS", old.customerEntries}, {"ACTDB._MS", old.activityEntries}};
  for (const auto& r : reports) {
    const std::vector<bool> seen = ReportEntriesSeen(ReadFileBytes(r.report), r.entries, false, afterPowerLoss);
    // Each expected entry has its own flag, and all must be true.
    check(seen == std::vector<bool>(r.entries.size(), true),
          std::string(r.report) + " lacks a dump or holds a part of one");
  }
  // A set-aside copy still there would make the next run start over from it.
  check(!FileThere("CUSTDB._SA"), "CUSTDB._SA left");
  check(!FileThere("ACTDB._SA"), "ACTDB._SA left");
  return problems;
}

std::vector<int64_t> PhaseStarts(const std::string& file) {
  std::vector<int64_t> at;
  std::ifstream in(file);
  // Reading stops at the end or at the first thing that is not a number; a file that cannot be
  // opened gives an empty list.
  for (int64_t w; in >> w;) at.push_back(w);
  return at;
}

}  // namespace rekey_test
