// Test support for the check program: sound stores made by the built
// programs (the empty ones of dbmake, and rebuilt ones of rekey from old
// data files written here byte by byte), runs of the built dbcheck with its
// JSON report parsed, and the places of hand-made damage, found from the
// file formats:
//
//   data file     slot 0: FreeHead(4) FreeCount(4) UsedCount(4)
//                 record length(4) key count(4) NotClosed(1); slot n at
//                 n * record length; a free slot starts with its link
//   section       head: data(S-6) count(2) next(4); continuation: 1,
//                 data(S-7) count(2) next(4)
//   index file    rows of the keys' page sizes (62 * L + 564) one after the
//                 other; row 0 holds each key's header: FreeHead(4)
//                 FreeCount(4) UsedCount(4) page size(4) RootPage(4)
//                 duplicates(1) reserved(1) EntryCount(4)
//   index page    item count(2) leftmost child(4), then items of L + 9
//                 bytes: RecRef(4) child(4) key characters and a zero byte
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/data_file_images.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/le_bytes.h"
#include "tests/support/program_paths.h"
#include "tests/support/temp_dir.h"

namespace dbcheck_test {

using test_support::Bytes;
using test_support::Get32;
using test_support::Put16;
using test_support::Put32;

using test_support::kDbcheckPath;
using test_support::kDbmakePath;
using test_support::kRekeyPath;
using test_support::kSampledbPath;

// Offsets of the formats above.
using test_support::kFreeCountAt;
using test_support::kFreeHeadAt;
using test_support::kKeyCountAt;
using test_support::kNotClosedAt;
using test_support::kRecordLengthAt;
using test_support::kUsedCountAt;
constexpr size_t kRootPageAt = 16;
constexpr size_t kDuplicatesAt = 20;
constexpr size_t kEntryCountAt = 22;
constexpr uint32_t kCustomerSlot = 297;
constexpr uint32_t kSection = 512;

// The index layout of a store: key lengths in key order.
struct IndexLayout {
  explicit IndexLayout(std::vector<int> lengths);
  uint32_t PageSize(int k) const { return 62u * lengths[k - 1] + 564u; }
  size_t Base(int k) const;
  size_t Page(int k, int32_t page) const { return page * RowSize() + Base(k); }
  size_t Item(int k, int32_t page, int i) const {
    return Page(k, page) + 6 + (i - 1) * (lengths[k - 1] + 9);
  }
  uint32_t RowSize() const;
  std::vector<int> lengths;
};
const IndexLayout& CustomerIndex();
const IndexLayout& ActivityIndex();

// One file of the directory, read whole, changed and written back.
class FileImage {
 public:
  FileImage(const std::string& dir, const std::string& name);
  void Save() const;
  Bytes bytes;

 private:
  std::string path_;
};

// The sections of a chained data file: each live head with the slots of its
// continuations in chain order.
struct Chain {
  int32_t head = 0;
  std::vector<int32_t> continuations;
};
std::vector<Chain> Chains(const Bytes& data);

// Old data files as the application leaves them: count customers with
// distinct numbers, and activities of notes of 0 to 1,500 bytes (one to
// four sections), whose customers are among the first customers. Every
// record passes rekey's data checks (full customer number and second key, a
// name, valid dates, known customers), so that rekey rebuilds the same
// stores with its data-fix mode on.
Bytes OldCustomers(int count);
Bytes OldActivities(int count, int customers);

// A journal file of its marker byte and one header image record (tag
// 1000, 34 bytes) of the data file with link -2: a roll-back is pending.
Bytes JournalOfOneImage();

class DbcheckTest : public test_support::FreshStateTest {
 protected:
  void SetUp() override;
  const std::string& dir() const { return temp_.path(); }
  std::string Path(const std::string& name) const { return dir() + "/" + name; }
  // The four files of both empty stores, made by the built dbmake.
  void MakeEmptyStores();
  // Both stores rebuilt by the built rekey from old data files.
  void MakeRebuiltStores(int customers, int activities);
  test_support::ChildResult Run(const std::vector<std::string>& args) const;
  // The built dbcheck with --json on the directory: its exit code and its
  // report parsed (the test fails when it is no JSON document).
  nlohmann::json Check(int* exitCode) const;

 private:
  test_support::TempDir temp_;
};

// The kinds of the problems a report lists for a store ("" = all stores).
std::set<std::string> Kinds(const nlohmann::json& report, const std::string& store = "");
const nlohmann::json& StoreOf(const nlohmann::json& report, const std::string& store);

}  // namespace dbcheck_test
