// Test support for the check program (dbcheck_fixture.h).
#include "tests/dbcheck/dbcheck_fixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/support/data_file_images.h"

namespace dbcheck_test {

namespace {

using test_support::ChainedFile;
using test_support::DataFile;
using test_support::DataHeader;
using test_support::PutField;

// The header of an old data file, marked not closed as the application
// leaves it.
DataHeader OldHeader(uint32_t slot, int32_t keys) {
  DataHeader h;
  h.slotSize = slot;
  h.keyCount = keys;
  h.notClosed = 1;
  return h;
}

}  // namespace

IndexLayout::IndexLayout(std::vector<int> l) : lengths(std::move(l)) {}

// Keys count from 1, and the base of key k is the sum of the page sizes before it. For the
// customer lengths 6, 10, 10, 32 the pages take 936, 1184, 1184 and 2548 bytes, so Base(1) is 0
// and Base(3) is 2120.
size_t IndexLayout::Base(int k) const {
  size_t base = 0;
  for (int j = 1; j < k; ++j) base += PageSize(j);
  return base;
}

uint32_t IndexLayout::RowSize() const {
  // Asking for the base one past the last key sums every page size: 5852 bytes for the customer
  // index.
  return static_cast<uint32_t>(Base(static_cast<int>(lengths.size()) + 1));
}

const IndexLayout& CustomerIndex() {
  static const IndexLayout layout({6, 10, 10, 32});
  return layout;
}

const IndexLayout& ActivityIndex() {
  static const IndexLayout layout({16, 32});
  return layout;
}

FileImage::FileImage(const std::string& dir, const std::string& name)
    : path_(dir + "/" + name) {
  bytes = test_support::ReadFileBytes(path_);
  // A missing or empty file fails the test here, but construction goes on with empty bytes.
  EXPECT_FALSE(bytes.empty()) << path_;
}

void FileImage::Save() const { test_support::WriteFileBytes(path_, bytes); }

std::vector<Chain> Chains(const Bytes& data) {
  std::vector<Chain> chains;
  const size_t slots = data.size() / kSection;
  // Slot 0 is the file header, so the scan starts at 1.
  for (size_t n = 1; n < slots; ++n) {
    const size_t at = n * kSection;
    if (Get32(data, at) != 0) continue;
    Chain c;
    c.head = static_cast<int32_t>(n);
    int32_t next = Get32(data, at + kSection - 4);
    // The bound on the count ends the walk when damaged links form a loop.
    while (next != 0 && c.continuations.size() < slots) {
      c.continuations.push_back(next);
      next = Get32(data, static_cast<size_t>(next) * kSection + kSection - 4);
    }
    chains.push_back(c);
  }
  return chains;
}

Bytes OldCustomers(int count) {
  std::vector<Bytes> slots;
  for (int i = 0; i < count; ++i) {
    Bytes r(kCustomerSlot, 'x');
    // Four zero bytes at the start mark the slot as a live record.
    std::memset(r.data(), 0, 4);
    char number[16];
    // 7919 shares no factor with 100000, so numbers repeat only after 100,000 customers; i = 13
    // gives 102947 and so C02947.
    std::snprintf(number, sizeof number, "C%05d", (i * 7919) % 100000);
    PutField(r, 4, number, 6);
    // Only nine values exist, so this key has duplicates as soon as count exceeds nine.
    PutField(r, 10, "SECOND-00" + std::to_string(i % 9), 10);
    PutField(r, 20, "K3" + std::to_string(i % 70), 10);
    PutField(r, 51, "  customer name " + std::to_string(i), 32);
    slots.push_back(r);
  }
  return DataFile(OldHeader(kCustomerSlot, 4), slots);
}

Bytes OldActivities(int count, int customers) {
  ChainedFile old(kSection);
  int32_t next = 1;
  for (int i = 0; i < count; ++i) {
    // Lengths run from 0 to 1,499 in scattered order, so neighbouring records need different
    // numbers of sections: i = 1 gives 311, i = 3 gives 933.
    const size_t note = static_cast<size_t>(i * 311) % 1500;
    Bytes r(92 + note, 'n');
    std::memset(r.data(), 0, 4);
    char key[32];
    // The customer part repeats the formula of OldCustomers, so each key names a customer that
    // exists there if customers is not above its count; it must not be zero. Days stop at 28 to be
    // valid in every month. With 10 customers, i = 13 gives C23757960214A013, the full 16
    // characters.
    std::snprintf(key, sizeof key, "C%05d96%02d%02dA%03d", ((i % customers) * 7919) % 100000,
                  1 + i % 12, 1 + i % 28, i % 1000);
    PutField(r, 4, key, 16);
    PutField(r, 20, "call number " + std::to_string(i), 60);
    Put16(r, 90, static_cast<uint32_t>(note));
    old.PutRecord(r, old.NextSlots(r.size(), &next));
  }
  return old.Build(OldHeader(kSection, 2));
}

Bytes JournalOfOneImage() {
  Bytes j = {0};
  Bytes image(34, 0);
  Put16(image, 0, 1000);
  Put32(image, 30, -2);
  j.insert(j.end(), image.begin(), image.end());
  return j;
}

void DbcheckTest::SetUp() { ASSERT_TRUE(temp_.Make("/tmp/dbcheck_test_XXXXXX")); }

void DbcheckTest::MakeEmptyStores() {
  std::filesystem::copy_file(CORVANE_SOURCE_DIR "/cvmsg.err", Path("cvmsg.err"));
  const auto run = test_support::RunProgram(kDbmakePath, {}, dir(), "Y\n");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The message file is needed only for the run; removing it leaves the stores alone in the
  // directory.
  std::filesystem::remove(Path("cvmsg.err"));
}

void DbcheckTest::MakeRebuiltStores(int customers, int activities) {
  test_support::WriteFileBytes(Path("CUSTDB._DA"), OldCustomers(customers));
  test_support::WriteFileBytes(Path("ACTDB._DA"), OldActivities(activities, customers));
  const auto run = test_support::RunProgram(kRekeyPath, {}, dir(), "y\n");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Without the rebuild's own logs and reports, a later check sees only the stores; a name that
  // does not exist is passed over.
  for (const char* log : {"custlog._fx", "actlog._fx", "CUSTDB._MS", "ACTDB._MS"}) {
    std::filesystem::remove(Path(log));
  }
}

test_support::ChildResult DbcheckTest::Run(const std::vector<std::string>& args) const {
  return test_support::RunProgram(kDbcheckPath, args, dir(), "");
}

nlohmann::json DbcheckTest::Check(int* exitCode) const {
  const auto run = Run({"--json"});
  *exitCode = run.exitCode;
  // Stays null when parsing fails; Kinds and StoreOf then find no stores and return their empty
  // results.
  nlohmann::json report;
  try {
    report = nlohmann::json::parse(run.output);
  } catch (const nlohmann::json::exception& e) {
    ADD_FAILURE() << "not a JSON document: " << e.what() << "\n" << run.output;
  }
  return report;
}

std::set<std::string> Kinds(const nlohmann::json& report, const std::string& store) {
  std::set<std::string> kinds;
  if (!report.contains("stores")) return kinds;
  for (const auto& s : report["stores"]) {
    if (!store.empty() && s["name"] != store) continue;
    for (const auto& p : s["problems"]) kinds.insert(p["kind"].get<std::string>());
  }
  return kinds;
}

// The result refers into the report, which must outlive it; an unknown store gives a shared null
// value.
const nlohmann::json& StoreOf(const nlohmann::json& report, const std::string& store) {
  static const nlohmann::json kNone;
  if (!report.contains("stores")) return kNone;
  for (const auto& s : report["stores"]) {
    if (s["name"] == store) return s;
  }
  return kNone;
}

}  // namespace dbcheck_test
