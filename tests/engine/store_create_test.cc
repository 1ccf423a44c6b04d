// Creating record stores: the validation order, bad key lengths leaving no
// file, old files (the journal file among them) deleted, the two names of a
// specification, and every clean-up level reached by an injected failure.
#include <gtest/gtest.h>

#include "engine/stores.h"
#include "platform/dos_calls.h"
#include "tests/engine/store_fixture.h"
#include "tests/support/store_images.h"

namespace store_test {
namespace {

namespace inner = engine::inner;
using CreateTest = StoreTest;

struct ValidationCase {
  const char* what;
  int32_t recordLength;
  int keyCount;
  bool heapExhausted;
  int16_t code;
};

// All three tests run; the last failing one gives the code.
TEST_F(CreateTest, ValidationOrder) {
  const ValidationCase cases[] = {
      {"record length 20", 20, 0, false, engine::kRecordTooShort},
      {"negative record length", -1, 1, false, engine::kRecordTooShort},
      {"101 keys", 21, 101, false, engine::kTooManyKeys},
      {"both", 20, 101, false, engine::kTooManyKeys},
      {"no heap", 21, 1, true, engine::kNoMemoryCreate},
      {"all three", 20, 101, true, engine::kNoMemoryCreate},
  };
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes("OLD._DI", Bytes{1});
    platform::HeapReset(c.heapExhausted ? sizeof(engine::RecordStore) - 8 : platform::kDefaultHeapSize);
    const uint32_t heap = platform::MemAvail();
    inner::CreateStore("OLD", c.recordLength, c.keyCount, Specs({}));
    EXPECT_FALSE(engine::EngineOk);
    EXPECT_EQ(engine::EngineError, c.code);
    // Nothing was deleted or made.
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"OLD._DI"});
    EXPECT_EQ(platform::MemAvail(), heap);
  }
}

// An old journal file left beside the new store would be replayed into it
// at its next open: a delete that fails otherwise than "not found" fails
// the create, before any file is made; the journal and the data file stay.
TEST_F(CreateTest, AJournalFileThatCannotBeDeletedFailsTheCreate) {
  static int failWith = 0;
  struct Case {
    int error;
    int16_t code;
  };
  const Case cases[] = {{platform::kDosAccessDenied, engine::kDosFailure},
                        {platform::kDosGeneralFailure, engine::kDosFailure},
                        {platform::kDosFileNotFound, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    WriteFileBytes("OLD._DI", Bytes{1, 2, 3});
    WriteFileBytes("OLD._DA", Bytes{4, 5});
    failWith = c.error;
    {
      platform::ScopedDosCall<int (*)(const char*)> remove(
          &platform::DosCallTable::remove, [](const char* name) {
            const std::string s = name;
            if (s.size() >= 3 && s.compare(s.size() - 3, 3, "_DI") == 0) return failWith;
            return platform::DefaultDosCalls().remove(name);
          });
      inner::CreateStore("OLD", 21, 0, Specs({}));
    }
    EXPECT_EQ(engine::EngineError, c.code);
    EXPECT_EQ(ReadFileBytes("OLD._DI"), (Bytes{1, 2, 3}));
    if (c.code != 0) EXPECT_EQ(ReadFileBytes("OLD._DA"), (Bytes{4, 5}));
    std::remove("OLD._DI");
    std::remove("OLD._DA");
  }
}

TEST_F(CreateTest, HundredKeysAndRecordLength21AreAllowed) {
  std::vector<engine::KeySpec> keys(100, engine::KeySpec{40, 1});
  inner::CreateStore("BIG", 21, 100, Specs(keys));
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(ReadFileBytes("BIG._DA").size(), 21u);
  EXPECT_EQ(ReadFileBytes("BIG._IX").size(), 100u * 3044u);
  ExpectNothingHeld();
}

// A store to be filled in several steps: its data file carries NotClosed 1
// from the create on, so an ordinary open refuses it; the open for the
// unfinished store takes it, and its close leaves exactly an empty store.
TEST_F(CreateTest, UnfinishedStoreIsMarkedNotClosedUntilItsFirstClose) {
  inner::CreateStore("NEW", 50, 2, Specs({{10, 0}, {4, 1}}), true);
  ASSERT_TRUE(engine::EngineOk) << Status();
  Bytes marked = test_support::EmptyDataFile(50, 2);
  marked[20] = 1;
  EXPECT_EQ(ReadFileBytes("NEW._DA"), marked);
  const Bytes index = test_support::EmptyIndexFile({{62 * 10 + 564, 0}, {62 * 4 + 564, 1}});
  EXPECT_EQ(ReadFileBytes("NEW._IX"), index);

  engine::RecordStore* store = nullptr;
  inner::OpenStore(&store, "NEW", false, false, false, false);
  EXPECT_FALSE(engine::EngineOk);
  EXPECT_EQ(engine::EngineError, engine::kNotClosedOrNoIndex);
  EXPECT_EQ(store, nullptr);

  inner::OpenStore(&store, "NEW", false, false, false, false, true);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_TRUE(store->Modified);
  inner::CloseStore(&store);
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(ReadFileBytes("NEW._DA"), test_support::EmptyDataFile(50, 2));
  EXPECT_EQ(ReadFileBytes("NEW._IX"), index);
  ExpectNothingHeld();
}

TEST_F(CreateTest, BadKeyLengthLeavesNoFile) {
  for (int bad : {41, 0, 255}) {
    SCOPED_TRACE("key length " + std::to_string(bad));
    inner::CreateStore("K", 50, 3, Specs({{10, 0}, {static_cast<uint8_t>(bad), 0}, {5, 0}}));
    EXPECT_FALSE(engine::EngineOk);
    EXPECT_EQ(engine::EngineError, engine::kBadKeyLength);
    EXPECT_TRUE(DirectoryNames().empty());
    ExpectNothingHeld();
  }
}

TEST_F(CreateTest, OldFilesOfTheNameAreDeletedOrReplaced) {
  WriteFileBytes("CUSTDB._DI", Bytes(35, 7));
  WriteFileBytes("CUSTDB._IX", Bytes(5000, 7));
  WriteFileBytes("CUSTDB._DA", Bytes(5000, 7));
  inner::CreateStore("CUSTDB", 25, 0, nullptr);
  ASSERT_TRUE(engine::EngineOk) << Status();
  // No journal file is made, and the index file of a store without keys is
  // gone too.
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"CUSTDB._DA"});
  EXPECT_EQ(ReadFileBytes("CUSTDB._DA").size(), 25u);
}

TEST_F(CreateTest, SpecificationNamesDataAndIndexSides) {
  inner::CreateStore(" DA TA ; IDX ; ignored", 21, 1, Specs({{2, 0}}));
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"DATA._DA", "IDX._IX"}));
  inner::CreateStore("NAME.OLD", 21, 1, Specs({{2, 0}}));
  ASSERT_TRUE(engine::EngineOk) << Status();
  EXPECT_TRUE(FileThere("NAME._DA"));
  EXPECT_TRUE(FileThere("NAME._IX"));
}

// A failure at any platform call, any write or any heap request leaves no
// file of the store, no file open and no heap taken.
TEST_F(CreateTest, EveryFailingPlatformCallLeavesNothing) {
  for (int error : {platform::kDosGeneralFailure, platform::kDosTooManyOpenFiles}) {
    bool fired = true;
    for (int n = 0; fired; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " fails with DOS error " + std::to_string(error));
      ScopedCallCountdown countdown(n, error);
      inner::CreateStore("FAULT", 30, 2, Specs({{10, 0}, {3, 1}}));
      fired = countdown.Fired();
      if (!fired) {
        EXPECT_TRUE(engine::EngineOk) << Status();
        EXPECT_EQ(n, 7);  // three deletes, two creates, two closes
        break;
      }
      if (engine::EngineOk) {
        // Only the deletes of old files may fail without harm.
        EXPECT_LT(n, 3);
      } else {
        EXPECT_TRUE(DirectoryNames().empty());
      }
      ExpectNothingHeld();
      std::filesystem::remove("FAULT._DA");
      std::filesystem::remove("FAULT._IX");
    }
  }
}

TEST_F(CreateTest, EveryFailingWriteLeavesNothing) {
  for (auto fault : {platform::IoSeam::Fault::kFail, platform::IoSeam::Fault::kShort}) {
    for (int n = 0;; ++n) {
      SCOPED_TRACE("write " + std::to_string(n) + " fails");
      platform::ArmWriteFault(n, fault);
      inner::CreateStore("FAULT", 2000, 2, Specs({{10, 0}, {40, 1}}));
      const bool fired = platform::Seam.writesUntilFault < 0;
      platform::DisarmWriteFault();
      if (!fired) {
        EXPECT_TRUE(engine::EngineOk) << Status();
        EXPECT_GE(n, 6);  // zero-fills and headers of both files
        break;
      }
      EXPECT_FALSE(engine::EngineOk);
      EXPECT_EQ(engine::EngineError,
                fault == platform::IoSeam::Fault::kShort ? engine::kDiskFull : engine::kDosFailure);
      EXPECT_TRUE(DirectoryNames().empty());
      ExpectNothingHeld();
    }
  }
}

TEST_F(CreateTest, EveryHeapShortageLeavesNothing) {
  for (uint32_t budget = 0;; budget += platform::kHeapGranule) {
    SCOPED_TRACE("heap " + std::to_string(budget));
    platform::HeapReset(budget);
    inner::CreateStore("HEAP", 30, 3, Specs({{10, 0}, {3, 1}, {40, 0}}));
    EXPECT_EQ(platform::MemAvail(), budget);
    if (engine::EngineOk) break;
    EXPECT_TRUE(engine::EngineError == engine::kNoMemoryCreate ||
                engine::EngineError == engine::kNoMemoryForKeys)
        << Status();
    EXPECT_TRUE(DirectoryNames().empty());
    EXPECT_EQ(OpenFdCount(), baseFds_);
    ASSERT_LT(budget, 4096u);
  }
}

}  // namespace
}  // namespace store_test
