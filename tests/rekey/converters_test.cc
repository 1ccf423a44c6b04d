// The record converters, the activity date check and the fix logs.
#include <gtest/gtest.h>

#include <cstring>

#include "appdb/schema.h"
#include "engine/engine.h"
#include "engine/status.h"
#include "platform/console.h"
#include "platform/dos_calls.h"
#include "rekey/converters.h"
#include "rekey/fix_logs.h"
#include "rekey/fix_settings.h"
#include "tests/rekey/rekey_fixture.h"
#include "tests/support/call_faults.h"
#include "tests/support/fresh_state_test.h"

namespace rekey_test {
namespace {

using ConvertersTest = RekeyTest;

// The converters count their own calls and print the marks themselves, so the test brackets the
// hundredth calls with its own text to pin down the exact call at which a mark comes. It runs in a
// child because what is compared is printed output.
TEST_F(ConvertersTest, ProgressMarksComeAtEveryHundredthRecord) {
  const RunResult run = RunInChild([] {
    const Bytes customer = Customer("000001");
    Bytes out(297);
    Bytes activity = Activity("A", "text", Note(10));
    Bytes newActivity(9692 + activity.size());
    for (int i = 1; i <= 250; ++i) {
      rekey::ConvertCustomer(customer.data(), out.data(), 297);
      // ConvertActivity gets its input as writable memory and uses length both as input and as
      // result, so each pass starts from a new copy of both.
      Bytes old = activity;
      uint16_t length = static_cast<uint16_t>(old.size());
      rekey::ConvertActivity(old.data(), newActivity.data(), &length);
      if (i == 99 || i == 100 || i == 199 || i == 200 || i == 250) {
        platform::Write("[" + std::to_string(i) + "]");
      }
    }
  });
  EXPECT_EQ(run.exitCode, kBodyReturned);
  // Both marks fall between [99] and [100], so they come during the hundredth pass and not after
  // it; the same holds for 200, and the fifty passes up to 250 add none.
  EXPECT_EQ(run.output, "[99].o[100][199].o[200][250]");
}

// DataFixMode is left as the fixture starts it, and this test needs it to be off: the first
// record, with a number ending in a blank, is one that the checks would reject.
TEST_F(ConvertersTest, CustomerIsCopiedUnchangedWithoutDataFixMode) {
  // Even a freed slot or damaged fields: the converter only copies and counts.
  rekey::OpenCustomerLog();
  for (const Bytes& slot : {Customer("12345 ", "", "", ""), Freed(Customer("1"), 7)}) {
    // The filler makes a byte that the converter fails to write show up in the comparison.
    Bytes out(297, 0xEE);
    EXPECT_TRUE(rekey::ConvertCustomer(slot.data(), out.data(), 297));
    EXPECT_EQ(out, slot);
  }
  rekey::CloseCustomerLog();
  // The count covers both slots, the freed one included, and relies on the counters starting at 0
  // for each test.
  EXPECT_EQ(rekey::CustomerSeen, 2);
  EXPECT_EQ(rekey::CustomerRejects, 0);
  EXPECT_EQ(ReadFileBytes("custlog._fx").size(), 0u);
}

TEST_F(ConvertersTest, DataFixChecksOfCustomerFields) {
  rekey::DataFixMode = true;
  struct Case {
    const char* what;
    Bytes record;
    bool accepted;
  };
  // The number and the key 2 field may hold a blank inside but not at either end. The key 4 field
  // is measured without its outer blanks and needs three characters, inner blanks counted: "  AB
  // " gives 2 and fails, "  A B  " gives 3 and passes.
  const Case cases[] = {
      {"whole fields", Customer("123456", "ABCDEFGHIJ", "", "Smith & Co"), true},
      {"number of five characters and a blank", Customer("12345 ", "ABCDEFGHIJ"), false},
      {"number with a leading blank", Customer(" 12345", "ABCDEFGHIJ"), false},
      {"blank inside the number", Customer("1 2345", "ABCDEFGHIJ"), true},
      {"key 2 field with a trailing blank", Customer("123456", "ABCDEFGHI "), false},
      {"key 2 field with a blank inside", Customer("123456", "ABCD FGHIJ"), true},
      {"key 4 field of two characters", Customer("123456", "ABCDEFGHIJ", "", "  AB   "), false},
      {"key 4 field of three characters", Customer("123456", "ABCDEFGHIJ", "", "  A B  "), true},
      {"key 4 field of blanks", Customer("123456", "ABCDEFGHIJ", "", ""), false},
  };
  rekey::OpenCustomerLog();
  Bytes expectedLog;
  int rejects = 0;
  for (const Case& c : cases) {
    Bytes out(297, 0xEE);
    EXPECT_EQ(rekey::ConvertCustomer(c.record.data(), out.data(), 297), c.accepted) << c.what;
    if (c.accepted) {
      // The output buffer is checked for accepted records only; what a reject leaves in it is not
      // part of the contract tested here.
      EXPECT_EQ(out, c.record) << c.what;
    } else {
      ++rejects;
      // A reject is logged as its whole unchanged record, in the order of the calls and with
      // nothing between records. The five rejects of the table make 5 * 297 = 1485 bytes.
      expectedLog.insert(expectedLog.end(), c.record.begin(), c.record.end());
    }
    EXPECT_EQ(rekey::CustomerRejects, rejects) << c.what;
  }
  rekey::CloseCustomerLog();
  EXPECT_EQ(ReadFileBytes("custlog._fx"), expectedLog);
}

TEST_F(ConvertersTest, CustomerLogIsAppendedAfterItsLastWholeRecord) {
  rekey::DataFixMode = true;
  // An earlier run left one record and a partial one.
  const Bytes earlier = Customer("OLD001");
  // The file starts with 297 + 4 = 301 bytes, which is one whole record and a rest of 4.
  WriteFileBytes("custlog._fx", Concat({earlier, Text("part")}));
  rekey::OpenCustomerLog();
  const Bytes bad = Customer("12345 ");
  Bytes out(297);
  EXPECT_FALSE(rekey::ConvertCustomer(bad.data(), out.data(), 297));
  rekey::CloseCustomerLog();
  // The new record starts at offset 297, over the partial one, and the log ends at 594 bytes.
  // Appending at 301 instead would put every later record off the 297-byte grid.
  EXPECT_EQ(ReadFileBytes("custlog._fx"), Concat({earlier, bad}));
}

using ActivityDate = test_support::FreshStateTest;

// The check works in place on the 16-byte key: the customer number takes the first six bytes and
// the date the next six. Blanks become zeros only when the date is valid; an invalid date stays as
// it was written, so "99 0 1" keeps its blanks.
TEST_F(ActivityDate, CheckAndNormalise) {
  struct Case {
    const char* date;  // year, month, day: two characters each
    bool valid;
    const char* stored;
  };
  const Case cases[] = {
      {"050229", false, "050229"},  // 1905 is not a leap year
      {"040229", true, "040229"},
      {"4  229", true, "040229"},   // year "4 ", month " 2"
      {"961301", false, "961301"},  // month 13
      {"960100", false, "960100"},  // day 00
      {"000229", false, "000229"},  // 1900 is not a leap year
      {"960229", true, "960229"},
      {"990431", false, "990431"},  // April has 30 days
      {"991231", true, "991231"},
      {"  0101", true, "000101"},   // a blank year is 00
      {" 5 1 1", true, "050101"},
      {"9a0101", false, "9a0101"},
      {"-10101", false, "-10101"},
      {"99 0 1", false, "99 0 1"},  // month 00
  };
  for (const Case& c : cases) {
    // The text on both sides of the date is compared too, so a write outside the six date bytes is
    // noticed.
    Bytes key = Text(std::string("C00001") + c.date + "REST");
    ASSERT_EQ(key.size(), 16u);
    EXPECT_EQ(rekey::CheckActivityDate(key.data()), c.valid) << c.date;
    EXPECT_EQ(key, Text(std::string("C00001") + c.stored + "REST")) << c.date;
  }
}

// The length rule of a rebuilt activity, for the rule itself and for the
// converter that applies it.
struct ActivityLengthCase {
  const char* what;
  uint32_t stored;  // bytes read from the old file
  uint32_t note;    // N at offset 90
  uint32_t rebuilt;
};
// Each row fits one rule: the smaller of 92 + N and the larger of 9692 and the stored length. For
// 700 and 500 that is min(592, 9692) = 592; for 12000 and 15000 it is min(15092, 12000) = 12000.
// In the last row 92 + 65535 = 65627 no longer fits 16 bits, so a sum cut to 16 bits would give 91
// there.
constexpr ActivityLengthCase kActivityLengths[] = {
    {"700 bytes stored, note length 500", 700, 500, 592},  // the note length decides
    {"as many bytes stored as the note length says", 592, 500, 592},
    {"note length claiming more than was stored", 200, 300, 392},  // zeros up to 92 + N
    {"note length beyond the record area", 1000, 60000, 9692},  // not beyond the area
    {"more stored than the record area", 12000, 15000, 12000},  // every byte read is kept
    {"more stored than the record area, longer note", 20000, 30000, 20000},
    {"shorter than the fixed part", 50, 0, 92},
    {"the whole record area", 9692, 9600, 9692},
    {"the longest section", 65520, 65535, 65520},
};

using ActivityLength = test_support::FreshStateTest;

TEST_F(ActivityLength, RuleForStoredAndClaimedLengths) {
  for (const ActivityLengthCase& c : kActivityLengths) {
    EXPECT_EQ(rekey::RebuiltActivityLength(c.stored, c.note), c.rebuilt)
        << c.stored << " stored, note " << c.note;
  }
}

TEST_F(ConvertersTest, ActivityRecordGetsTheLengthItsNoteSays) {
  for (const ActivityLengthCase& c : kActivityLengths) {
    // The note is as long as the longest row needs, so every slice taken below has real bytes
    // behind it. N is then overwritten, which lets the claimed length differ from the stored one.
    Bytes full = Activity("C00001960101XYZW", "Call about the order", Note(65520));
    Put16(full, 90, c.note);
    // The old buffer holds exactly what was read, the new one exactly the
    // room the converter may use, so that any byte beyond is caught.
    Bytes old = Slice(full, 0, c.stored);
    std::vector<uint8_t> fresh(std::max<uint32_t>(c.stored, 9692), 0xEE);
    uint16_t length = static_cast<uint16_t>(c.stored);
    EXPECT_TRUE(rekey::ConvertActivity(old.data(), fresh.data(), &length)) << c.what;
    // This has to stop the test on a mismatch, because length is used below to cut the result out
    // of the buffer.
    ASSERT_EQ(length, c.rebuilt) << c.what;
    // With 700 stored and 592 rebuilt, 592 bytes are kept and 108 dropped. With 200 stored and 392
    // rebuilt, all 200 are kept and 192 zeros follow. The row of 50 stored bytes ends before
    // offset 90, so its buffer holds no note length at all.
    const uint32_t kept = std::min(c.stored, c.rebuilt);
    Bytes expected = Slice(full, 0, kept);
    expected.resize(c.rebuilt, 0);
    EXPECT_EQ(Slice(fresh, 0, length), expected) << c.what;
  }
}

// A customer store with the given numbers keyed under key 1.
void MakeCustomerStore(std::initializer_list<const char*> numbers) {
  engine::KeySpecs specs{};
  const uint16_t count = appdb::FillCustomerKeys(specs);
  engine::CreateStore("CUSTDB", 297, count, specs);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  // The store is opened into the global handle of the rekey code, as that is where the activity
  // converter looks up customer numbers.
  engine::OpenStore(&rekey::CustomerStore, "CUSTDB", false, false, false, false);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  for (const char* n : numbers) {
    const Bytes record = Customer(n);
    engine::RecRef ref = 0;
    // The insert fills in ref, which the key entry needs, so the record has to go in before its
    // key.
    engine::InsertRecord(rekey::CustomerStore, &ref, record.data());
    engine::InsertKey(rekey::CustomerStore, 1, ref, n);
    ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  }
}

TEST_F(ConvertersTest, DataFixChecksOfActivities) {
  rekey::DataFixMode = true;
  MakeCustomerStore({"C00001"});
  rekey::OpenActivityLog();
  struct Case {
    const char* what;
    const char* key;
    bool accepted;
    const char* storedKey;  // key in the new record / in the log
  };
  // The last row shows the order of the steps: the date is normalised before the customer is
  // looked up, so even an activity rejected for its customer is logged with the zeros filled in.
  // An invalid date is logged unchanged.
  const Case cases[] = {
      {"known customer", "C00001960101XYZW", true, "C00001960101XYZW"},
      {"date written with blanks", "C000014  229XYZW", true, "C00001040229XYZW"},
      {"not a leap year", "C00001050229XYZW", false, "C00001050229XYZW"},
      {"unknown customer", "C00002960101XYZW", false, "C00002960101XYZW"},
      {"unknown customer, date normalised", "C00002 5 1 1XYZW", false, "C00002050101XYZW"},
  };
  Bytes expectedLog;
  int rejects = 0;
  for (const Case& c : cases) {
    const Bytes record = Activity(c.key, "Visit", Note(700));
    Bytes old = record;
    Bytes fresh(9692 + old.size(), 0xEE);
    uint16_t length = static_cast<uint16_t>(old.size());
    EXPECT_EQ(rekey::ConvertActivity(old.data(), fresh.data(), &length), c.accepted) << c.what;
    Bytes stored = record;
    // The key stands at offset 4 of the record; the rest must come through as it was.
    std::memcpy(stored.data() + 4, c.storedKey, 16);
    if (c.accepted) {
      EXPECT_EQ(length, record.size()) << c.what;
      EXPECT_EQ(Slice(fresh, 0, length), stored) << c.what;
    } else {
      ++rejects;
      Bytes area = stored;
      // Unlike the new record, which has the length its note says, a logged activity takes a fixed
      // area of 9692 bytes, filled up with zeros. Three rejects make 29076 bytes.
      area.resize(9692, 0);
      expectedLog.insert(expectedLog.end(), area.begin(), area.end());
    }
    EXPECT_EQ(rekey::ActivityRejects, rejects) << c.what;
  }
  rekey::CloseActivityLog();
  const Bytes log = ReadFileBytes("actlog._fx");
  EXPECT_EQ(log.size(), 9692u * 3);
  EXPECT_EQ(log, expectedLog);
}

// A look-up of the customer number that fails otherwise than by not
// finding it (the index of CUSTDB cannot be read) is a failure, not a
// reject: the converter answers false with the read's status for the
// rebuild to fail with, and logs nothing. The activity passes the checks
// once the index can be read again.
TEST_F(ConvertersTest, AFailedCustomerLookUpFailsAndLogsNothing) {
  rekey::DataFixMode = true;
  MakeCustomerStore({"C00001"});
  // Reopened, so that the look-up reads the index from the file.
  engine::CloseStore(&rekey::CustomerStore);
  engine::OpenStore(&rekey::CustomerStore, "CUSTDB", false, false, false, false);
  ASSERT_TRUE(engine::EngineOk) << engine::EngineError;
  rekey::OpenActivityLog();
  const Bytes record = Activity("C00001960101XYZW", "Visit", Note(40));
  for (const test_support::FileCall call :
       {test_support::FileCall::kRead, test_support::FileCall::kZeroRead}) {
    SCOPED_TRACE(test_support::FileCallName(call));
    Bytes old = record;
    Bytes fresh(9692 + old.size(), 0xEE);
    uint16_t length = static_cast<uint16_t>(old.size());
    // It starts as true so that a false below can only come from the converter.
    bool accepted = true;
    {
      // The fault lasts only for this inner block, so nothing after the converter's call is
      // affected by it.
      test_support::ScopedFileCallFault fault(call, 0, true);
      accepted = rekey::ConvertActivity(old.data(), fresh.data(), &length);
      ASSERT_TRUE(fault.Fired()) << "the look-up read nothing";
    }
    EXPECT_FALSE(accepted);
    // False alone also means a reject. What tells a failure apart is the engine's status: not ok,
    // and with an error other than the missing key.
    EXPECT_FALSE(engine::EngineOk);
    EXPECT_NE(engine::EngineError, engine::kKeyNotFound);
    EXPECT_EQ(rekey::ActivityRejects, 0);
    // The failed status is cleared so that it does not carry over into the next conversion.
    engine::ResetStatus();
  }
  // The same record now passes, which shows that the failures came from the reads and not from its
  // contents.
  Bytes old = record;
  Bytes fresh(9692 + old.size(), 0xEE);
  uint16_t length = static_cast<uint16_t>(old.size());
  EXPECT_TRUE(rekey::ConvertActivity(old.data(), fresh.data(), &length));
  EXPECT_TRUE(engine::EngineOk) << engine::EngineError;
  rekey::CloseActivityLog();
  EXPECT_EQ(ReadFileBytes("actlog._fx"), Bytes{});
}

TEST_F(ConvertersTest, ActivityLogKeepsTheFirst9692BytesOfALongerRecord) {
  rekey::OpenActivityLog();
  const Bytes record = Note(12000, 9);
  // The log routine is called directly, so the cut is tested without any data-fix check; it also
  // does the counting of the reject itself.
  rekey::LogActivityReject(record.data(), 12000);
  rekey::CloseActivityLog();
  EXPECT_EQ(ReadFileBytes("actlog._fx"), Slice(record, 0, 9692));
  EXPECT_EQ(rekey::ActivityRejects, 1);
}

// The customer's or the activity's fix log: its name, and its opening.
const char* FixLogName(bool customer) { return customer ? "custlog._fx" : "actlog._fx"; }
void OpenFixLog(bool customer) {
  if (customer) {
    rekey::OpenCustomerLog();
  } else {
    rekey::OpenActivityLog();
  }
}

TEST_F(ConvertersTest, FixLogThatCannotBeWrittenStopsTheProgram) {
  struct Case {
    bool customer;
    const char* output;
  };
  for (const Case& c : {Case{true, "\nCUSTOMER fix log file error 101\n"},
                        Case{false, "\nActivity fix log file error 101\n"}}) {
    // The failure ends the whole program with exit code 49, so it has to happen in a child for the
    // test to go on.
    const RunResult run = RunInChild([&] {
      rekey::DataFixMode = true;
      OpenFixLog(c.customer);
      // The fault is armed after the log is open, so that it strikes the write of the reject and
      // not the opening.
      platform::ArmWriteFault(0, platform::IoSeam::Fault::kShort);
      // Both records must fail their checks, as only a reject is written to the log.
      const Bytes bad = c.customer ? Customer("1") : Activity("X", "", Note(3));
      Bytes old = bad;
      Bytes fresh(9692 + 297);
      uint16_t length = static_cast<uint16_t>(old.size());
      if (c.customer) {
        rekey::ConvertCustomer(old.data(), fresh.data(), 297);
      } else {
        rekey::ConvertActivity(old.data(), fresh.data(), &length);
      }
    });
    EXPECT_EQ(run.exitCode, 49);
    EXPECT_EQ(run.output, c.output);
  }
}

TEST_F(ConvertersTest, FixLogThatCannotBeOpenedStopsTheProgram) {
  struct Case {
    bool customer;
    bool exists;
    const char* output;
  };
  // The DOS error the failing call answers is printed.
  const Case cases[] = {
      {true, true, "\nError opening custlog._fx :5\n"},
      {true, false, "Error creating custlog._fx :5\n"},
      {false, true, "Error opening actlog._fx :5\n"},
      {false, false, "Error creating actlog._fx :5\n"},
  };
  for (const Case& c : cases) {
    // Whether the file exists decides which of the two replaced calls is reached: an existing log
    // is opened, a missing one is created. The message names the one that failed.
    if (c.exists) {
      WriteFileBytes(FixLogName(c.customer), {});
    } else {
      std::remove("custlog._fx");
      std::remove("actlog._fx");
    }
    const RunResult run = RunInChild([&] {
      platform::ScopedDosCall<int (*)(const char*, uint8_t, int16_t*)> open(
          &platform::DosCallTable::open,
          [](const char*, uint8_t, int16_t*) { return platform::kDosAccessDenied; });
      platform::ScopedDosCall<int (*)(const char*, int16_t*)> create(
          &platform::DosCallTable::create,
          [](const char*, int16_t*) { return platform::kDosAccessDenied; });
      OpenFixLog(c.customer);
    });
    EXPECT_EQ(run.exitCode, 49) << c.output;
    EXPECT_EQ(run.output, c.output);
  }
}

// A failing existence check (other than "not found") is no proof that the
// log is absent: the log holding earlier rejects must not be created anew.
TEST_F(ConvertersTest, FixLogWhoseExistenceCannotBeCheckedIsNotCreatedAnew) {
  struct Case {
    bool customer;
    int error;
    const char* output;
  };
  const Case cases[] = {
      {true, platform::kDosAccessDenied, "\nError opening custlog._fx :5\n"},
      {true, platform::kDosGeneralFailure, "\nError opening custlog._fx :31\n"},
      {false, platform::kDosAccessDenied, "Error opening actlog._fx :5\n"},
      {false, platform::kDosGeneralFailure, "Error opening actlog._fx :31\n"},
  };
  // It is static so that the lambda below can read it without a capture; a lambda with a capture
  // would not convert to the plain function pointer that the call table takes.
  static int failWith = 0;
  for (const Case& c : cases) {
    const char* name = FixLogName(c.customer);
    // Each log holds exactly one whole record, 297 or 9692 bytes, so there is no partial record
    // whose removal could explain a change of the file.
    const Bytes earlier =
        c.customer ? Customer("000007") : Slice(Activity("A", "t", Note(9600)), 0, 9692);
    WriteFileBytes(name, earlier);
    failWith = c.error;
    const RunResult run = RunInChild([&] {
      platform::ScopedDosCall<int (*)(const char*, uint16_t*)> attributes(
          &platform::DosCallTable::getAttributes,
          [](const char*, uint16_t*) { return failWith; });
      OpenFixLog(c.customer);
    });
    EXPECT_EQ(run.exitCode, 49) << c.output;
    EXPECT_EQ(run.output, c.output);
    // The exit code and message alone would not show that the log was left as it was, so its bytes
    // are compared as well.
    EXPECT_EQ(ReadFileBytes(name), earlier) << c.output;
  }
}

// "Not found" (of the file, or of a directory on its path) is the one answer
// that makes a new log.
TEST_F(ConvertersTest, FixLogNotFoundIsCreated) {
  for (const int error : {platform::kDosFileNotFound, platform::kDosPathNotFound}) {
    static int failWith = 0;
    // The static is initialised only once, so this assignment is what gives each pass its own
    // error.
    failWith = error;
    // Without this the second pass would find the log made by the first, and the last check would
    // prove nothing.
    std::remove("custlog._fx");
    const RunResult run = RunInChild([] {
      platform::ScopedDosCall<int (*)(const char*, uint16_t*)> attributes(
          &platform::DosCallTable::getAttributes,
          [](const char*, uint16_t*) { return failWith; });
      rekey::OpenCustomerLog();
      rekey::CloseCustomerLog();
    });
    // The body ran to its end, so neither the opening nor the closing stopped the program.
    EXPECT_EQ(run.exitCode, kBodyReturned) << error;
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(FileThere("custlog._fx"));
  }
}

}  // namespace
}  // namespace rekey_test
