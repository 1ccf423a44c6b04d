// Test support for the fix program: a fresh temporary directory per test
// with the engine started as rekey starts it, and a fixture builder that
// writes customer and activity data files byte by byte, as the old
// application would have left them (damage included), from the file formats
// (the data file images of tests/support/data_file_images.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/record_store.h"
#include "engine/tree_check.h"
#include "tests/support/child_process.h"
#include "tests/support/data_file_images.h"
#include "tests/support/files.h"
#include "tests/support/le_bytes.h"
#include "tests/support/program_paths.h"
#include "tests/support/temp_dir.h"

namespace rekey_test {

using test_support::Bytes;

// ---- bytes and files -------------------------------------------------------

using test_support::Get32;
using test_support::Put16;
using test_support::Put32;
using test_support::Concat;
using test_support::Slice;
using test_support::Text;
using test_support::DirectoryNames;
using test_support::FileThere;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

// ---- data files --------------------------------------------------------------

using test_support::DataHeader;
using test_support::Field;
using test_support::HeaderSlot;

// A live customer record of 297 bytes: status 0, number at 4, key fields at
// 10, 20 and 51; the bytes not interpreted hold a pattern with control
// characters (CR, LF, Ctrl-Z, 0) so that raw dumps are tested with them.
Bytes Customer(std::string_view number, std::string_view key2 = "KEY2", std::string_view key3 = "KEY3",
               std::string_view key4 = "Name", uint8_t seed = 1);
// The same slot freed: its first four bytes hold link.
Bytes Freed(Bytes record, int32_t link);

using test_support::DataFile;

// An activity record: status 0, key16 at 4, text at 20, N at 90, the note.
// claimedNote overrides N (the note bytes stay as given).
Bytes Activity(std::string_view key16, std::string_view text, const Bytes& note,
               int claimedNote = -1);
// A note of n bytes of a pattern (seed varies it).
Bytes Note(size_t n, uint8_t seed = 3);

using test_support::ChainedFile;

// The sections InsertChainedRecord writes for record into a store whose free
// chain is empty and whose highest record is `after`: the continuations
// last chunk first, the head last. Returns the slot images in slot order and
// the head's number.
std::vector<Bytes> NewChain(const Bytes& record, int32_t after, int32_t* head,
                            uint32_t s = 512);

// Customers that pass the data-fix checks (a full number and key 2, a name
// of three characters or more), numbered C00000, C00001, ..., so that the
// transcripts and stores of a build with DataFixMode on differ only by that
// mode's own lines.
std::vector<Bytes> Customers(int count);
// An activity data file of count activities of valid dates whose customers
// are among Customers(customers).
Bytes Activities(int count, int customers);

// ---- the engine as rekey starts it --------------------------------------------

// Makes a temporary directory and changes into it; a fresh heap, the EMS heap
// marked absent, the engine unit, the variable-record layer, and the
// database start-up of rekey (section buffer 1024). TearDown shuts down and
// removes the directory.
class RekeyTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the engine (once); tests that need another heap call it later.
  void StartEngine();
  // The test's temporary directory (the working directory during the test).
  const std::string& dir() const { return temp_.path(); }

 private:
  test_support::TempDir temp_;
  bool started_ = false;
};

// Opens a store with the engine, checks every key's tree with the tree
// checker and lists the entries of each key. Fails the test on a fault.
struct StoreContents {
  int32_t recordCount = 0;
  std::vector<std::vector<engine::TreeEntry>> keys;  // keys[k - 1]
};
StoreContents ReadStore(std::string_view name, int keyCount);
engine::TreeEntry Entry(std::string_view key, engine::RecRef ref);

// For each key of a store of chained records: its keys in order, each with
// the whole record it refers to (record numbers left out, so that stores
// whose sections are numbered differently compare equal).
using ChainedStoreContents = std::vector<std::vector<std::pair<std::string, Bytes>>>;
ChainedStoreContents ChainedContents(std::string_view name, int keyCount);

// The report entry of a record left out because its key 1 is taken
// already: the key, then the dump of the record.
Bytes DuplicateEntry(std::string_view key, const Bytes& record);

// Splits a rebuild report into whole entries, each one of entries (the test
// fails when a stretch is none of them, unless failOnStray is false; none
// counts as seen then); answers which were seen. With tornAllowed, a first
// part of an entry followed by a whole one or by the end is passed over: a
// power loss may tear the entry being written, whose record is still in the
// data, and the next run writes it whole after the torn part.
std::vector<bool> ReportEntriesSeen(const Bytes& report, const std::vector<Bytes>& entries,
                                    bool failOnStray = true, bool tornAllowed = false);

// ---- failing writes --------------------------------------------------------------

// Every write of a rebuild of store in turn fails: first each once (a
// failing file call), then each short from then on (a full disk). Before
// each run the store's files are put back to the data file old alone (its
// index, report and set-aside copy removed). A fault that fired must fail
// the run, and one that did not (the run made fewer writes) must not and
// ends that mode; after each failed run, afterFailure(persistent) checks
// what it left. A fatal failure ends the whole loop.
void ForEveryFailingWrite(std::string_view store, const Bytes& old,
                          const std::function<void()>& rebuild,
                          const std::function<void(bool persistent)>& afterFailure);

// ---- children and programs -----------------------------------------------------

using RunResult = test_support::ChildResult;
// Runs body in a forked child with standard output caught; a body that
// returns ends the child with kBodyReturned.
constexpr int kBodyReturned = 222;
inline RunResult RunInChild(const std::function<void()>& body) {
  return test_support::RunInChild(body, kBodyReturned);
}

using test_support::kDbcheckPath;
using test_support::kDbmakePath;
using test_support::kRekeyPath;
inline constexpr const char* kDriverPath = CORVANE_BINARY_DIR "/tests/rekey/rekey_driver";
// Runs a program in dir with answers on its standard input (closed after).
using test_support::RunProgram;

// ---- transcripts ---------------------------------------------------------------

// Everything rekey prints up to and including the question.
std::string DialogueHead();
// What data-fix mode prints after a yes (the answer line's end first), and
// its closing summary.
inline const std::string kVerifyLine = "\nWill verify data integrity.....";
std::string FixSummary(int customerRejects, int activityRejects);

// rekey's DataFixMode as this build starts it: the built rekey and the test
// driver run with it (the in-process tests set it themselves).
bool BuiltWithDataFixMode();
// What a run of the built program adds in this build: the verify line after
// a yes, and the summary of a run that reaches its end without rejects;
// both empty unless the build switches DataFixMode on.
std::string BuiltVerifyLine();
std::string BuiltFixSummary();

}  // namespace rekey_test
