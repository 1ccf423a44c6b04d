// The journal's promise, shown write by write: each operation in journal
// mode (records added from the end and from the chain and deleted; keys
// added into an empty tree, a leaf, with shifts to either side, with a leaf
// split and root splits, one of them taking two pages from the free chain;
// keys deleted from a leaf and an inner page, with borrows, merges and root
// changes, and in a three-level tree losing a level) has its Kth write fail
// once, come up short, fail with every write after it, or end the process,
// for every K until the operation runs without a fault. The store is then
// opened again, in and outside journal mode, and must be exactly as it was
// before the operation or exactly as after it: headers in memory and on
// disk, free chains, every tree (checker, shape, entries by StepKey and
// LookupKey) and the live records. A roll-back reported by the operation
// must also have put the open store back as it was before. In the last mode
// the roll-back at the open is itself stopped at every one of its writes.
// In the power-loss mode the process ends at the Kth write and then the
// power fails: of what was not committed (file changes, and directory
// entries not synced) the model keeps, drops or tears any part, for several
// seeds; the store must again be exactly before or after the operation, and
// after it when the operation had returned. In the last mode the power
// fails again during the roll-back at the next open, at each of its writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/journal.h"
#include "platform/dos_calls.h"
#include "tests/engine/journal_support.h"
#include "tests/support/child_process.h"
#include "tests/support/power_loss.h"
#include "tests/support/temp_dir.h"

namespace journal_test {
namespace {

using btree_test::Num;
using engine::EngineError;
using engine::EngineOk;
using engine::RecordStore;
using Fault = platform::IoSeam::Fault;

constexpr int kL = 5;
constexpr int32_t kRecord = 32;
constexpr int kPowerLoss = 137;
const std::string kName = "J";

// Steps of the set-up (outside journal mode) and of the operations.
void AddRecords(RecordStore* s, int count) {
  for (int i = 0; i < count; ++i) {
    Bytes record(kRecord, static_cast<uint8_t>(0xA0 + i));
    Put32(record, 0, 0);
    engine::RecRef ref = 0;
    engine::InsertRecord(s, &ref, record.data());
    if (!EngineOk) ADD_FAILURE() << "add record: " << EngineError;
  }
}
void DeleteRecord(RecordStore* s, engine::RecRef ref) {
  engine::RemoveRecord(s, ref);
  if (!EngineOk) ADD_FAILURE() << "delete record " << ref << ": " << EngineError;
}
void Put(RecordStore* s, int n) {
  engine::InsertKey(s, 1, 1000 + n, Num(n));
  if (!EngineOk) ADD_FAILURE() << "insert " << n << ": " << EngineError;
}
void PutRange(RecordStore* s, int from, int to, int step) {
  for (int n = from; n <= to; n += step) Put(s, n);
}
void Take(RecordStore* s, int n) {
  engine::RemoveKey(s, 1, 1000 + n, Num(n));
  if (!EngineOk) ADD_FAILURE() << "remove " << n << ": " << EngineError;
}
// The operations themselves report only through the status pair.
void TryAddRecord(RecordStore* s) {
  Bytes record(kRecord, 0xB7);
  Put32(record, 0, 0);
  engine::RecRef ref = 0;
  engine::InsertRecord(s, &ref, record.data());
}
void TryPut(RecordStore* s, int n) { engine::InsertKey(s, 1, 1000 + n, Num(n)); }
void TryTake(RecordStore* s, int n) { engine::RemoveKey(s, 1, 1000 + n, Num(n)); }

int Depth(RecordStore* s) {
  const std::string shape = engine::TreeShape(s, 1);
  if (shape.empty()) return 0;
  return 1 + static_cast<int>(std::count(shape.begin(), shape.end(), '|'));
}

// The B-tree fixtures: 10, 20, .. 630 in pages 1 | 3 (root) | 2.
void TwoLeaves(RecordStore* s) { PutRange(s, 10, 630, 10); }

struct Scenario {
  const char* name;
  int keys;  // 0 or one key of length 5
  std::function<void(RecordStore*)> build;
  // The operation; the last key or record it works on is set by build.
  std::function<void(RecordStore*)> op;
  int16_t rolledBack;
  const char* shapeBefore;  // key 1, nullptr: not checked
  const char* shapeAfter;
};

// The key the deep-tree operation removes, found by the set-up.
int DeepVictim = 0;
// The key after the last one a set-up inserted.
int NextKey = 0;

// Ascending keys from 1 until the tree has the given shape.
void PutUntil(RecordStore* s, const std::string& shape) {
  NextKey = 1;
  while (engine::TreeShape(s, 1) != shape && NextKey < 1000) Put(s, NextKey++);
}

// A three-level tree from ascending keys 1..n, then keys 1..k-1 taken from
// its left end, where taking k merges the tree down to two levels. The tree
// changes its height exactly when its root changes, so a first run on a
// scratch store finds n and k.
void DeepTreeAtTheEdge(RecordStore* s) {
  static int n = 0;
  if (n == 0) {
    engine::KeySpecs specs = {};
    specs[0] = {kL, 0};
    engine::CreateStore("SCRATCH", kRecord, 1, specs);
    RecordStore* scratch = nullptr;
    engine::OpenStore(&scratch, "SCRATCH", false, false, false, false);
    int roots = 0;
    int32_t root = 0;
    int next = 1;
    while (roots < 3 && next < 10000) {
      Put(scratch, next++);
      if (scratch->Keys[1]->RootPage != root) {
        root = scratch->Keys[1]->RootPage;
        ++roots;  // the first root, then two root splits
      }
    }
    n = next;
    for (int k = 1; k < n; ++k) {
      Take(scratch, k);
      if (scratch->Keys[1]->RootPage != root) {
        DeepVictim = k;
        break;
      }
    }
    engine::CloseStore(&scratch);
  }
  for (int i = 1; i < n; ++i) Put(s, i);
  for (int i = 1; i < DeepVictim; ++i) Take(s, i);
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> list = {
      {"AddRecordAtTheEndWithoutKeys", 0, [](RecordStore* s) { AddRecords(s, 3); },
       [](RecordStore* s) { TryAddRecord(s); }, engine::kAddRecordRolledBack, nullptr, nullptr},
      {"AddRecordFromTheChain", 1,
       [](RecordStore* s) {
         AddRecords(s, 5);
         DeleteRecord(s, 2);
         DeleteRecord(s, 4);
       },
       [](RecordStore* s) { TryAddRecord(s); }, engine::kAddRecordRolledBack, "", ""},
      {"DeleteRecord", 1,
       [](RecordStore* s) {
         AddRecords(s, 5);
         DeleteRecord(s, 2);
       },
       [](RecordStore* s) { engine::RemoveRecord(s, 4); }, engine::kDeleteRecordRolledBack, "",
       ""},
      {"InsertIntoAnEmptyTree", 1, [](RecordStore*) {}, [](RecordStore* s) { TryPut(s, 1); },
       engine::kAddKeyRolledBack, "", "p1:1"},
      {"InsertIntoALeaf", 1, [](RecordStore* s) { PutRange(s, 10, 100, 10); },
       [](RecordStore* s) { TryPut(s, 55); }, engine::kAddKeyRolledBack, "p1:10", "p1:11"},
      {"InsertSplittingTheRoot", 1, [](RecordStore* s) { PutRange(s, 10, 620, 10); },
       [](RecordStore* s) { TryPut(s, 315); }, engine::kAddKeyRolledBack, "p1:62",
       "p3:1 | p1:31 p2:31"},
      // Both new pages come from the free chain 3 -> 2: the second one's
      // link goes to the journal after the header's image.
      {"InsertSplittingTheRootWithPagesFromTheChain", 1,
       [](RecordStore* s) {
         TwoLeaves(s);
         Take(s, 630);
       },
       [](RecordStore* s) { TryPut(s, 315); }, engine::kAddKeyRolledBack, "p1:62",
       "p2:1 | p1:31 p3:31"},
      {"InsertShiftingIntoTheRightSibling", 1,
       [](RecordStore* s) {
         TwoLeaves(s);
         PutRange(s, 640, 720, 10);
         PutRange(s, 15, 315, 10);
       },
       [](RecordStore* s) { TryPut(s, 3); }, engine::kAddKeyRolledBack, "p3:1 | p1:62 p2:40",
       "p3:1 | p1:52 p2:51"},
      {"InsertShiftingIntoTheLeftSibling", 1,
       [](RecordStore* s) {
         TwoLeaves(s);
         PutRange(s, 640, 940, 10);
       },
       [](RecordStore* s) { TryPut(s, 950); }, engine::kAddKeyRolledBack, "p3:1 | p1:31 p2:62",
       "p3:1 | p1:47 p2:47"},
      {"InsertSplittingALeaf", 1,
       [](RecordStore* s) {
         PutUntil(s, "p3:2 | p1:62 p2:62 p4:62");
         Take(s, 1);
       },
       [](RecordStore* s) { TryPut(s, NextKey); }, engine::kAddKeyRolledBack,
       "p3:2 | p1:61 p2:62 p4:62", "p3:3 | p1:61 p2:62 p4:31 p5:31"},
      {"DeleteFromALeaf", 1, [](RecordStore* s) { PutRange(s, 10, 100, 10); },
       [](RecordStore* s) { TryTake(s, 50); }, engine::kDeleteKeyRolledBack, "p1:10", "p1:9"},
      {"DeleteTheOnlyEntry", 1, [](RecordStore* s) { Put(s, 7); },
       [](RecordStore* s) { TryTake(s, 7); }, engine::kDeleteKeyRolledBack, "p1:1", ""},
      {"DeleteFromAnInnerPage", 1,
       [](RecordStore* s) {
         TwoLeaves(s);
         PutRange(s, 15, 55, 10);
       },
       [](RecordStore* s) { TryTake(s, 320); }, engine::kDeleteKeyRolledBack,
       "p3:1 | p1:36 p2:31", "p3:1 | p1:35 p2:31"},
      {"DeleteBorrowingFromTheRight", 1,
       [](RecordStore* s) {
         TwoLeaves(s);
         PutRange(s, 640, 940, 10);
       },
       [](RecordStore* s) { TryTake(s, 10); }, engine::kDeleteKeyRolledBack,
       "p3:1 | p1:31 p2:62", "p3:1 | p1:46 p2:46"},
      {"DeleteBorrowingFromTheLeft", 1,
       [](RecordStore* s) {
         TwoLeaves(s);
         PutRange(s, 15, 315, 10);
       },
       [](RecordStore* s) { TryTake(s, 630); }, engine::kDeleteKeyRolledBack,
       "p3:1 | p1:62 p2:31", "p3:1 | p1:46 p2:46"},
      {"DeleteMergingWithTheRightAndDroppingTheRoot", 1,
       [](RecordStore* s) {
         TwoLeaves(s);
         Put(s, 640);
         Take(s, 10);
       },
       [](RecordStore* s) { TryTake(s, 20); }, engine::kDeleteKeyRolledBack,
       "p3:1 | p1:31 p2:31", "p1:62"},
      {"DeleteMergingIntoTheLeftAndDroppingTheRoot", 1, TwoLeaves,
       [](RecordStore* s) { TryTake(s, 630); }, engine::kDeleteKeyRolledBack,
       "p3:1 | p1:31 p2:31", "p1:62"},
      {"DeleteMergingUnderARootThatStays", 1,
       [](RecordStore* s) { PutUntil(s, "p3:2 | p1:62 p2:31 p4:31"); },
       [](RecordStore* s) { TryTake(s, NextKey - 1); }, engine::kDeleteKeyRolledBack,
       "p3:2 | p1:62 p2:31 p4:31", "p3:1 | p1:62 p2:62"},
      {"DeleteLosingALevelOfAThreeLevelTree", 1, DeepTreeAtTheEdge,
       [](RecordStore* s) { TryTake(s, DeepVictim); }, engine::kDeleteKeyRolledBack, nullptr,
       nullptr},
  };
  return list;
}

enum class Mode {
  kFailOnce, kShortOnce, kFailFromThenOn, kStop, kStopInRecovery, kPowerLoss, kPowerLossInRecovery
};

// Power-loss states tried at each point: seed 0 drops all that is pending.
constexpr uint64_t kPowerLossSeeds = 12;

std::string ModeName(Mode m) {
  switch (m) {
    case Mode::kFailOnce: return "FailOnce";
    case Mode::kShortOnce: return "ShortOnce";
    case Mode::kFailFromThenOn: return "FailFromThenOn";
    case Mode::kStop: return "Stop";
    case Mode::kStopInRecovery: return "StopInRecovery";
    case Mode::kPowerLoss: return "PowerLoss";
    case Mode::kPowerLossInRecovery: return "PowerLossInRecovery";
  }
  return "?";
}

class CrashTest : public JournalTest,
                  public ::testing::WithParamInterface<std::tuple<size_t, Mode>> {
 protected:
  const Scenario& scenario() const { return Scenarios()[std::get<0>(GetParam())]; }
  Mode mode() const { return std::get<1>(GetParam()); }

  // Builds the store, and the snapshots before and after the operation.
  void Prepare() {
    const Scenario& sc = scenario();
    engine::KeySpecs specs = {};
    specs[0] = {kL, 0};
    engine::CreateStore(kName, kRecord, static_cast<uint16_t>(sc.keys), specs);
    ASSERT_TRUE(EngineOk) << EngineError;
    RecordStore* store = OpenJournal(kName, false);
    ASSERT_TRUE(EngineOk) << EngineError;
    sc.build(store);
    engine::CloseStore(&store);
    ASSERT_TRUE(EngineOk) << EngineError;
    ASSERT_FALSE(HasFailure());
    base_ = StoreFiles::Save(kName);

    store = OpenJournal(kName, true);
    ASSERT_TRUE(EngineOk) << EngineError;
    before_ = TakeSnapshot(store, kName);
    if (sc.shapeBefore != nullptr && sc.keys > 0) {
      ASSERT_EQ(engine::TreeShape(store, 1), sc.shapeBefore);
    }
    if (std::string(sc.name) == "DeleteLosingALevelOfAThreeLevelTree") {
      ASSERT_EQ(Depth(store), 3);
    }
    Close(&store);
    ASSERT_EQ(before_.faults, "");

    base_.Restore(kName);
    store = OpenJournal(kName, true);
    ASSERT_TRUE(EngineOk) << EngineError;
    const uint64_t writes = platform::Seam.writes;
    sc.op(store);
    ASSERT_TRUE(EngineOk) << EngineError;
    writes_ = static_cast<int64_t>(platform::Seam.writes - writes);
    after_ = TakeSnapshot(store, kName);
    if (sc.shapeAfter != nullptr && sc.keys > 0) {
      ASSERT_EQ(engine::TreeShape(store, 1), sc.shapeAfter);
    }
    if (std::string(sc.name) == "DeleteLosingALevelOfAThreeLevelTree") {
      ASSERT_EQ(Depth(store), 2);
    }
    Close(&store);
    ASSERT_EQ(after_.faults, "");
    ASSERT_NE(before_, after_);
    ASSERT_GT(writes_, 0);
    store = OpenJournal(kName, true);
    ASSERT_TRUE(EngineOk) << EngineError;
    ASSERT_EQ(TakeSnapshot(store, kName), after_) << "the finished operation did not last";
    Close(&store);
  }

  // The state of the store on disk is one of the two: opened in the first
  // mode, then in the other, it is the same each time. Answers 0 for
  // before, 1 for after, -1 for neither.
  int Reopened(bool journalFirst, const std::string& context) {
    int which = -1;
    Snapshot first;
    for (bool journal : {journalFirst, !journalFirst}) {
      RecordStore* store = OpenJournal(kName, journal);
      EXPECT_TRUE(EngineOk) << context << ": reopen " << EngineError;
      if (!EngineOk) return -1;
      const Snapshot now = TakeSnapshot(store, kName);
      if (journal) {
        EXPECT_EQ(btree_test::ReadFileBytes(kName + "._DI"), Bytes{0x00}) << context;
      } else {
        EXPECT_FALSE(std::filesystem::exists(kName + "._DI")) << context;
      }
      engine::CloseStore(&store);
      EXPECT_TRUE(EngineOk) << context << ": close " << EngineError;
      if (journal == journalFirst) {
        first = now;
        which = now == before_ ? 0 : now == after_ ? 1 : -1;
        EXPECT_NE(which, -1) << context << ": the store is in between\n"
                             << now.Describe() << "\nbefore:\n"
                             << before_.Describe() << "\nafter:\n"
                             << after_.Describe();
      } else {
        EXPECT_EQ(now, first) << context << ": the second open differs";
      }
    }
    return which;
  }

  // The operation with its Kth write faulted in this process.
  void RunInProcess(int64_t k, Fault fault, bool persistent) {
    const std::string context = ModeName(mode()) + " at write " + std::to_string(k);
    base_.Restore(kName);
    RecordStore* store = OpenJournal(kName, true);
    ASSERT_TRUE(EngineOk) << EngineError;
    platform::ArmWriteFault(k, fault, persistent);
    scenario().op(store);
    platform::DisarmWriteFault();
    const bool ok = EngineOk;
    const int16_t code = EngineError;
    if (!persistent) {
      if (ok) {
        EXPECT_EQ(TakeSnapshot(store, kName), after_) << context << ": succeeded";
      } else if (code == scenario().rolledBack) {
        EXPECT_EQ(TakeSnapshot(store, kName), before_) << context << ": rolled back";
      }
    }
    engine::CloseStore(&store);
    EXPECT_TRUE(EngineOk) << context << ": close " << EngineError;
    const int which = Reopened(k % 2 == 0, context);
    if (!persistent && ok) {
      EXPECT_EQ(which, 1) << context;
    } else if (!persistent && code == scenario().rolledBack) {
      EXPECT_EQ(which, 0) << context;
    }
    ++outcomes_[which + 1];
  }

  // Runs `body` in a child process; answers its exit status.
  static int InChild(const std::function<void()>& body) {
    return test_support::RunInChild(body, 0).exitCode;
  }

  // The operation in a child process that ends at its Kth write; with a
  // log, the power-loss recorder records to it (commits of files ending in
  // lostCommits taken out).
  void StopOperationAt(int64_t k, const std::string& log = "",
                       const std::string& lostCommits = "") {
    base_.Restore(kName);
    const Scenario& sc = scenario();
    const int status = InChild([&] {
      if (!log.empty()) test_support::InstallPowerLossRecorder(".", log, lostCommits);
      RecordStore* store = OpenJournal(kName, true);
      if (!EngineOk) ::_exit(2);
      platform::ArmWriteFault(k, Fault::kStop);
      sc.op(store);
      ::_exit(EngineOk ? 0 : 1);
    });
    ASSERT_EQ(status, k < writes_ ? kPowerLoss : 0) << "write " << k;
  }

  // The operation in a child process that ends at its Kth write, recorded
  // (commits of files ending in lostCommits taken out); answers the model
  // of what it left.
  void RecordOperationTo(int64_t k, const std::string& lostCommits,
                         std::unique_ptr<test_support::PowerLoss>* loss) {
    if (logs_.path().empty()) ASSERT_TRUE(logs_.Make("/tmp/powerloss.XXXXXX"));
    const std::string log = logs_.path() + "/log";
    ASSERT_NO_FATAL_FAILURE(StopOperationAt(k, log, lostCommits));
    *loss = std::make_unique<test_support::PowerLoss>(log);
    ASSERT_EQ((*loss)->error(), "");
    // Every change went through the recorder: kept in full, the model gives
    // what the process left.
    ASSERT_EQ((*loss)->Everything(), test_support::ReadDirectoryImage("."))
        << "a change went past the power-loss recorder";
  }

  // The store as an open outside journal mode finds it, without checks:
  // 0 before, 1 after, -1 neither.
  int StateFound() {
    RecordStore* store = OpenJournal(kName, false);
    if (!EngineOk) {
      engine::ResetStatus();
      return -1;
    }
    const Snapshot now = TakeSnapshot(store, kName);
    engine::CloseStore(&store);
    engine::ResetStatus();
    return now == before_ ? 0 : now == after_ ? 1 : -1;
  }

  StoreFiles base_;
  test_support::TempDir logs_;
  Snapshot before_;
  Snapshot after_;
  int64_t writes_ = 0;
  int outcomes_[3] = {0, 0, 0};  // neither, before, after
};

TEST_P(CrashTest, StoreIsAsBeforeOrAsAfter) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  // K = the operation's write count: the fault is never reached.
  for (int64_t k = 0; k <= writes_; ++k) {
    switch (mode()) {
      case Mode::kFailOnce:
        RunInProcess(k, Fault::kFail, false);
        break;
      case Mode::kShortOnce:
        RunInProcess(k, Fault::kShort, false);
        break;
      case Mode::kFailFromThenOn:
        RunInProcess(k, Fault::kFail, true);
        break;
      case Mode::kStop: {
        ASSERT_NO_FATAL_FAILURE(StopOperationAt(k));
        ++outcomes_[Reopened(k % 2 == 0, "stopped at write " + std::to_string(k)) + 1];
        break;
      }
      case Mode::kStopInRecovery: {
        // The roll-back at the next open (outside journal mode, as the
        // programs open) stops at its Jth write, for every J.
        ASSERT_NO_FATAL_FAILURE(StopOperationAt(k));
        const StoreFiles crashed = StoreFiles::Save(kName);
        for (int64_t j = 0;; ++j) {
          crashed.Restore(kName);
          const int status = InChild([&] {
            platform::ArmWriteFault(j, Fault::kStop);
            RecordStore* store = OpenJournal(kName, false);
            ::_exit(EngineOk ? 0 : 1);
            (void)store;
          });
          const std::string context =
              "stopped at write " + std::to_string(k) + ", its recovery at " + std::to_string(j);
          ASSERT_TRUE(status == 0 || status == kPowerLoss) << context << ": " << status;
          ++outcomes_[Reopened(j % 2 == 0, context) + 1];
          if (status == 0 || j > 200) break;
        }
        break;
      }
      case Mode::kPowerLoss: {
        std::unique_ptr<test_support::PowerLoss> loss;
        ASSERT_NO_FATAL_FAILURE(RecordOperationTo(k, "", &loss));
        for (uint64_t seed = 0; seed < kPowerLossSeeds; ++seed) {
          std::string lost;
          const test_support::DirectoryImage image = loss->After(seed, &lost);
          const std::string context = "power lost at write " + std::to_string(k) + " of " +
                                      std::to_string(writes_) + ", seed " +
                                      std::to_string(seed) + "; lost:\n" + lost;
          test_support::WriteDirectoryImage(".", image);
          const int which = Reopened((k + seed) % 2 == 0, context);
          // An operation that returned is durable.
          if (k == writes_) EXPECT_EQ(which, 1) << context;
          ++outcomes_[which + 1];
          if (HasFailure()) break;
        }
        break;
      }
      case Mode::kPowerLossInRecovery: {
        // Two of the states the first loss can leave (all pending dropped,
        // and one chosen by the point), each rolled back at an open that
        // loses the power at its Jth write, for every J.
        std::unique_ptr<test_support::PowerLoss> loss;
        ASSERT_NO_FATAL_FAILURE(RecordOperationTo(k, "", &loss));
        const std::string log = logs_.path() + "/recovery";
        for (const uint64_t seed : {uint64_t{0}, 1 + static_cast<uint64_t>(k) % kPowerLossSeeds}) {
          const test_support::DirectoryImage crashed = loss->After(seed);
          for (int64_t j = 0; j <= 200; ++j) {
            test_support::WriteDirectoryImage(".", crashed);
            const int status = InChild([&] {
              test_support::InstallPowerLossRecorder(".", log);
              platform::ArmWriteFault(j, Fault::kStop);
              RecordStore* store = OpenJournal(kName, false);
              ::_exit(EngineOk ? 0 : 1);
              (void)store;
            });
            const std::string context = "power lost at write " + std::to_string(k) + " (seed " +
                                        std::to_string(seed) + "), and in its recovery at " +
                                        std::to_string(j);
            ASSERT_TRUE(status == 0 || status == kPowerLoss) << context << ": " << status;
            const test_support::PowerLoss again(log);
            ASSERT_EQ(again.error(), "");
            for (const uint64_t seed2 : {uint64_t{0}, 1 + static_cast<uint64_t>(j) % kPowerLossSeeds}) {
              std::string lost;
              test_support::WriteDirectoryImage(".", again.After(seed2, &lost));
              const std::string where = context + " (seed " + std::to_string(seed2) + "); lost:\n" + lost;
              ++outcomes_[Reopened(j % 2 == 0, where) + 1];
            }
            if (status == 0 || HasFailure()) break;
          }
          if (HasFailure()) break;
        }
        break;
      }
    }
    if (HasFailure()) break;
  }
  EXPECT_EQ(outcomes_[0], 0);
  // Both ends are reached: a fault before the first change and after the
  // last leave the operation undone and done.
  EXPECT_GT(outcomes_[1], 0);
  EXPECT_GT(outcomes_[2], 0);
}

std::vector<std::tuple<size_t, Mode>> Params() {
  std::vector<std::tuple<size_t, Mode>> params;
  for (size_t i = 0; i < Scenarios().size(); ++i) {
    for (Mode m : {Mode::kFailOnce, Mode::kShortOnce, Mode::kFailFromThenOn, Mode::kStop,
                   Mode::kPowerLoss}) {
      params.emplace_back(i, m);
    }
  }
  // The recovery interrupted as well (by a kill, and by a power loss), for
  // the operations whose journal holds slot links and for a merge that
  // drops the root.
  for (const char* name : {"AddRecordFromTheChain", "DeleteRecord",
                           "InsertSplittingTheRootWithPagesFromTheChain",
                           "DeleteMergingWithTheRightAndDroppingTheRoot"}) {
    for (size_t i = 0; i < Scenarios().size(); ++i) {
      if (std::string(Scenarios()[i].name) == name) {
        params.emplace_back(i, Mode::kStopInRecovery);
        params.emplace_back(i, Mode::kPowerLossInRecovery);
      }
    }
  }
  return params;
}

// The model has teeth: with the journal's commits taken out, a power loss
// somewhere in an operation that changes pages leaves the store in between.
class JournalCommitsTakenOutTest : public CrashTest {};

TEST_P(JournalCommitsTakenOutTest, APowerLossLeavesTheStoreInBetween) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  int between = 0;
  for (int64_t k = 0; k <= writes_ && between == 0; ++k) {
    std::unique_ptr<test_support::PowerLoss> loss;
    ASSERT_NO_FATAL_FAILURE(RecordOperationTo(k, "._DI", &loss));
    for (uint64_t seed = 0; seed < kPowerLossSeeds && between == 0; ++seed) {
      test_support::WriteDirectoryImage(".", loss->After(seed));
      if (StateFound() == -1) ++between;
    }
  }
  EXPECT_GT(between, 0) << "no power loss noticed the missing journal commits";
}

std::vector<std::tuple<size_t, Mode>> TakenOutParams() {
  std::vector<std::tuple<size_t, Mode>> params;
  for (const char* name : {"InsertSplittingTheRoot", "DeleteMergingWithTheRightAndDroppingTheRoot",
                           "AddRecordFromTheChain"}) {
    for (size_t i = 0; i < Scenarios().size(); ++i) {
      if (std::string(Scenarios()[i].name) == name) params.emplace_back(i, Mode::kPowerLoss);
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, JournalCommitsTakenOutTest, ::testing::ValuesIn(TakenOutParams()),
    [](const ::testing::TestParamInfo<std::tuple<size_t, Mode>>& info) {
      return std::string(Scenarios()[std::get<0>(info.param)].name);
    });

INSTANTIATE_TEST_SUITE_P(
    Operations, CrashTest, ::testing::ValuesIn(Params()),
    [](const ::testing::TestParamInfo<std::tuple<size_t, Mode>>& info) {
      return std::string(Scenarios()[std::get<0>(info.param)].name) + "_" +
             ModeName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace journal_test
