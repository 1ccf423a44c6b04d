// Every kind of file call failing in each public store operation: opens,
// creates, closes, deletes, renames, existence checks, duplicates, commits,
// directory syncs, seeks, reads (failing, and coming up short) and writes,
// the Nth call of the kind once and from the Nth on, for every N until the
// fault no longer fires. The operation must report the failure or succeed
// with the right result; and the next use, without faults, ends as an
// uninterrupted one: the store closes, opens again exactly as before or as
// after the operation (a change runs in journal mode), and an operation
// undone succeeds when run again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/dos_file.h"
#include "engine/journal.h"
#include "tests/engine/journal_support.h"
#include "tests/support/call_faults.h"

namespace journal_test {
namespace {

using test_support::FileCall;
using btree_test::Num;
using engine::RecordStore;
using engine::EngineOk;
using engine::EngineError;

// The store: one key of 5 characters, records of 32 bytes.
constexpr int kL = 5;
constexpr int32_t kRecord = 32;
const std::string kName = "E";

Bytes RecordBytes(uint8_t fill) {
  Bytes record(kRecord, fill);
  Put32(record, 0, 0);
  return record;
}

// The store every case starts from: five records (2 and 4 deleted again)
// and keys 10, 20, .. 620, which fill the root leaf.
void BuildStore(RecordStore* s) {
  for (int i = 1; i <= 5; ++i) {
    engine::RecRef ref = 0;
    const Bytes record = RecordBytes(static_cast<uint8_t>(0xA0 + i));
    engine::InsertRecord(s, &ref, record.data());
  }
  engine::RemoveRecord(s, 2);
  engine::RemoveRecord(s, 4);
  for (int n = 10; n <= 620; n += 10) engine::InsertKey(s, 1, 1000 + n, Num(n));
}

// One operation. The harness opens the store first (in journal mode for a
// change) unless harnessOpens is false; prepare runs before the fault is
// armed; a reading operation answers "" when its answer is right. A create
// that fails leaves what its clean-up could not delete: after it only the
// next create is checked.
struct Case {
  const char* name;
  bool harnessOpens;
  bool journal;
  std::function<void(RecordStore*)> prepare;
  std::function<void(RecordStore**)> op;
  std::function<std::string()> answer;  // reading operations; may be null
  bool onlyTheNextRun = false;
};

void CreateTheStore(RecordStore**) {
  engine::KeySpecs specs = {};
  specs[0] = {kL, 0};
  engine::CreateStore(kName, kRecord, 1, specs);
}

void RemoveTheStore(RecordStore*) {
  for (const char* ext : {"._DA", "._IX", "._DI"}) std::filesystem::remove(kName + ext);
}

engine::RecRef FoundRef = 0;
Bytes ReadBack;

const std::vector<Case>& Cases() {
  static const std::vector<Case> list = {
      {"InsertRecord", true, true, nullptr,
       [](RecordStore** s) {
         engine::RecRef ref = 0;
         const Bytes record = RecordBytes(0xB7);
         engine::InsertRecord(*s, &ref, record.data());
       },
       nullptr},
      {"RemoveRecord", true, true, nullptr, [](RecordStore** s) { engine::RemoveRecord(*s, 3); },
       nullptr},
      {"InsertKeySplittingTheRoot", true, true, nullptr,
       [](RecordStore** s) { engine::InsertKey(*s, 1, 1315, Num(315)); }, nullptr},
      {"RemoveKey", true, true, nullptr,
       [](RecordStore** s) { engine::RemoveKey(*s, 1, 1300, Num(300)); }, nullptr},
      {"ReadRecord", true, false, nullptr,
       [](RecordStore** s) {
         ReadBack.assign(kRecord, 0);
         engine::ReadRecord(*s, 3, ReadBack.data(), false);
       },
       [] { return ReadBack == RecordBytes(0xA3) ? "" : "wrong record read"; }},
      {"LookupKey", true, false, nullptr,
       [](RecordStore** s) {
         FoundRef = 0;
         engine::LookupKey(*s, 1, &FoundRef, Num(300));
       },
       [] { return FoundRef == 1300 ? "" : "wrong reference found"; }},
      // A change made outside journal mode, then written out.
      {"FlushStore", true, false, [](RecordStore* s) { engine::InsertKey(s, 1, 1315, Num(315)); },
       [](RecordStore** s) { engine::FlushStore(*s); }, nullptr},
      {"CloseStore", true, false, [](RecordStore* s) { engine::InsertKey(s, 1, 1315, Num(315)); },
       [](RecordStore** s) { engine::CloseStore(s); }, nullptr},
      {"OpenStoreInJournalMode", false, true, nullptr,
       [](RecordStore** s) { engine::OpenStore(s, kName, false, false, true, false); }, nullptr},
      {"OpenStoreRemovingAJournal", false, false,
       [](RecordStore*) { test_support::WriteFileBytes(kName + "._DI", Bytes{0}); },
       [](RecordStore** s) { engine::OpenStore(s, kName, false, false, false, false); }, nullptr},
      {"CreateStore", false, false, RemoveTheStore, CreateTheStore, nullptr, true},
  };
  return list;
}

class EveryCallTest : public JournalTest, public ::testing::WithParamInterface<size_t> {
 protected:
  const Case& testCase() const { return Cases()[GetParam()]; }

  void Prepare() {
    engine::KeySpecs specs = {};
    specs[0] = {kL, 0};
    engine::CreateStore(kName, kRecord, 1, specs);
    ASSERT_TRUE(EngineOk) << EngineError;
    RecordStore* store = OpenJournal(kName, false);
    ASSERT_TRUE(EngineOk) << EngineError;
    BuildStore(store);
    ASSERT_TRUE(EngineOk) << EngineError;
    engine::CloseStore(&store);
    ASSERT_TRUE(EngineOk) << EngineError;
    base_ = StoreFiles::Save(kName);
    if (testCase().onlyTheNextRun) {
      RemoveTheStore(nullptr);
      base_ = StoreFiles{};
    }
    before_ = StateNow();
    // The state after: the operation without faults.
    RecordStore* s = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(&s));
    testCase().op(&s);
    ASSERT_TRUE(EngineOk) << EngineError;
    if (testCase().answer) ASSERT_EQ(testCase().answer(), "");
    Finish(&s);
    after_ = StateNow();
    if (!testCase().onlyTheNextRun) ASSERT_EQ(before_.faults, "");
    ASSERT_EQ(after_.faults, "");
  }

  // The files as saved, the store opened by the harness (or not) and
  // prepared.
  void Start(RecordStore** store) {
    base_.Restore(kName);
    *store = nullptr;
    const Case& c = testCase();
    if (c.harnessOpens) {
      *store = OpenJournal(kName, c.journal);
      ASSERT_TRUE(EngineOk) << EngineError;
    }
    if (c.prepare) c.prepare(*store);
    ASSERT_TRUE(EngineOk) << EngineError;
  }

  // Closes the store if the operation left it open (without faults).
  static void Finish(RecordStore** store) {
    engine::ResetStatus();
    if (*store != nullptr && engine::inner::IsRegistered(*store)) {
      engine::CloseStore(store);
      EXPECT_TRUE(EngineOk) << "the close after the operation: " << EngineError;
    }
    *store = nullptr;
    EXPECT_EQ(engine::inner::FirstStore(), nullptr) << "a store is still listed";
    engine::ResetStatus();
  }

  // The store as an open outside journal mode finds it.
  Snapshot StateNow() {
    if (!std::filesystem::exists(kName + "._DA")) return Snapshot{.faults = "no store"};
    RecordStore* store = OpenJournal(kName, false);
    EXPECT_TRUE(EngineOk) << "the store does not open: " << EngineError;
    if (!EngineOk) return Snapshot{};
    Snapshot s = TakeSnapshot(store, kName);
    engine::CloseStore(&store);
    EXPECT_TRUE(EngineOk) << EngineError;
    return s;
  }

  StoreFiles base_;
  Snapshot before_;
  Snapshot after_;
};

TEST_P(EveryCallTest, TheOperationReportsOrSucceedsAndTheStoreEndsBeforeOrAfterIt) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const Case& c = testCase();
  for (const FileCall call : test_support::AllFileCalls()) {
    for (const bool persistent : {false, true}) {
      for (int64_t n = 0; n < 10000; ++n) {
        SCOPED_TRACE(test_support::FileCallName(call) + " " + std::to_string(n) +
                     (persistent ? " and every one after it" : " once"));
        RecordStore* store = nullptr;
        ASSERT_NO_FATAL_FAILURE(Start(&store));
        bool fired = false;
        {
          test_support::ScopedFileCallFault fault(call, n, persistent);
          c.op(&store);
          fired = fault.Fired();
        }
        const bool ok = EngineOk;
        const int16_t code = EngineError;
        if (!fired) {
          ASSERT_TRUE(ok) << code;
        }
        if (ok && c.answer) EXPECT_EQ(c.answer(), "");
        Finish(&store);
        // The next use: the store opens as before or as after the
        // operation; an operation undone is run again.
        const Snapshot now = c.onlyTheNextRun && !ok ? before_ : StateNow();
        const bool isAfter = now == after_;
        const bool isBefore = now == before_;
        EXPECT_TRUE(isAfter || isBefore) << "the store is in between (the operation "
                                         << (ok ? "succeeded" : "failed with " + std::to_string(code))
                                         << ")\n" << now.Describe();
        if (ok) EXPECT_TRUE(isAfter) << "a change reported done did not last";
        if (!isAfter && isBefore) {
          ASSERT_NO_FATAL_FAILURE(Start(&store));
          c.op(&store);
          EXPECT_TRUE(EngineOk) << "run again: " << EngineError;
          Finish(&store);
          EXPECT_EQ(StateNow(), after_) << "run again";
        }
        if (HasFailure() || !fired) break;
      }
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, EveryCallTest, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(Cases()[info.param].name);
                         });

}  // namespace
}  // namespace journal_test
