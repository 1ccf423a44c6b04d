// The built dbcheck: verdict lines and exit codes of sound stores (empty,
// rebuilt, large), of stores that cannot be checked, the command line, the
// limit of lines per kind of problem, the JSON document, and the proof that
// a check changes nothing: every file's bytes and modification time are the
// same after it, and no file is added.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "platform/directory_lock.h"
#include "platform/dos_calls.h"
#include "tests/dbcheck/dbcheck_fixture.h"
#include "tests/support/directory_snapshot.h"

namespace dbcheck_test {
namespace {

using DbcheckProgramTest = DbcheckTest;

TEST_F(DbcheckProgramTest, EmptyStoresAreSound) {
  MakeEmptyStores();
  const auto run = Run({});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output,
            "CUSTDB: sound, 0 records, 4 keys\n"
            "ACTDB: sound, 0 records, 2 keys\n");
}

TEST_F(DbcheckProgramTest, RebuiltStoresAreSound) {
  MakeRebuiltStores(1200, 300);
  const auto run = Run({});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output,
            "CUSTDB: sound, 1,200 records, 4 keys\n"
            "ACTDB: sound, 300 records, 2 keys\n");
}

TEST_F(DbcheckProgramTest, LargeRebuiltStoresAreSound) {
  MakeRebuiltStores(30000, 6000);
  int exitCode = -1;
  const nlohmann::json report = Check(&exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(Kinds(report), std::set<std::string>{});
  EXPECT_EQ(StoreOf(report, "CUSTDB")["records"], 30000);
  EXPECT_EQ(StoreOf(report, "ACTDB")["records"], 6000);
}

TEST_F(DbcheckProgramTest, DirectoryGivenOnTheCommandLine) {
  MakeEmptyStores();
  const auto run = test_support::RunProgram(kDbcheckPath, {dir()}, "/", "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output.rfind("CUSTDB: sound", 0), 0u) << run.output;
}

// Each of the four files missing in turn.
TEST_F(DbcheckProgramTest, MissingFileCannotBeChecked) {
  MakeEmptyStores();
  for (const char* name : {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"}) {
    const std::string aside = Path(name) + ".aside";
    std::filesystem::rename(Path(name), aside);
    const auto run = Run({});
    EXPECT_EQ(run.exitCode, 2) << name;
    EXPECT_NE(run.output.find(std::string(name) + " is missing"), std::string::npos)
        << run.output;
    std::filesystem::rename(aside, Path(name));
  }
  EXPECT_EQ(Run({}).exitCode, 0);
}

// A program that changes the files holds the directory exclusive: the
// check does not run beside it (one line on standard error, nothing on
// standard output, 2). Beside another reader it does.
TEST_F(DbcheckProgramTest, DirectoryHeldByAnotherProgram) {
  MakeEmptyStores();
  {
    platform::DirectoryLock writer;
    ASSERT_EQ(writer.Acquire(dir(), platform::DirectoryLock::Mode::kExclusive), platform::kDosOk);
    const auto run = Run({});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors,
              "dbcheck: the data directory is in use by another program; nothing was touched\n");
  }
  platform::DirectoryLock reader;
  ASSERT_EQ(reader.Acquire(dir(), platform::DirectoryLock::Mode::kShared), platform::kDosOk);
  EXPECT_EQ(Run({}).exitCode, 0);
}

TEST_F(DbcheckProgramTest, MissingDirectory) {
  const auto run = test_support::RunProgram(kDbcheckPath, {dir() + "/none"}, dir(), "");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_TRUE(run.errors.starts_with("dbcheck: cannot work in '" + dir() +
                                     "/none': No such file or directory\n"))
      << run.errors;
}

TEST_F(DbcheckProgramTest, NoDatabaseAtAll) {
  const auto run = Run({});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output,
            "CUSTDB: not checked: CUSTDB._DA is missing\n"
            "ACTDB: not checked: ACTDB._DA is missing\n");
}

// A directory where a file should be cannot be read as one (the tests may
// run as root, for whom file modes do not keep a file from being read).
TEST_F(DbcheckProgramTest, UnreadableFileCannotBeChecked) {
  MakeEmptyStores();
  std::filesystem::remove(Path("ACTDB._IX"));
  std::filesystem::create_directory(Path("ACTDB._IX"));
  const auto run = Run({});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.output.find("ACTDB: not checked: ACTDB._IX cannot be opened (not a regular file)"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("CUSTDB: sound"), std::string::npos) << run.output;
}

TEST_F(DbcheckProgramTest, NotADatabaseOfThisKind) {
  MakeEmptyStores();
  Bytes data = test_support::ReadFileBytes(Path("CUSTDB._DA"));
  Put32(data, kRecordLengthAt, 300);
  test_support::WriteFileBytes(Path("CUSTDB._DA"), data);
  test_support::WriteFileBytes(Path("ACTDB._DA"), Bytes(10, 0));
  const auto run = Run({});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output,
            "CUSTDB: not checked: CUSTDB._DA holds records of 300 bytes, not the 297 of CUSTDB\n"
            "ACTDB: not checked: ACTDB._DA is too short for a data file header (10 bytes)\n");
}

TEST_F(DbcheckProgramTest, HelpVersionAndWrongCommandLines) {
  const auto help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("Usage: dbcheck [--json] [--all] [DIRECTORY]"), std::string::npos);
  EXPECT_NE(help.output.find("  --all             list every problem, not the first 20 of each kind"),
            std::string::npos)
      << help.output;
  EXPECT_NE(help.output.find("  2  the check could not run"), std::string::npos);
  const auto version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output.rfind("dbcheck ", 0), 0u);
  EXPECT_EQ(Run({"--fast"}).exitCode, 2);
  EXPECT_EQ(Run({"a", "b"}).exitCode, 2);
  EXPECT_EQ(Run({"--fast"}).output, "");
}

// More than 20 problems of one kind: 20 lines, then the count of the rest
// and how to see them; with --all every one.
TEST_F(DbcheckProgramTest, AtMostTwentyLinesOfAKind) {
  MakeEmptyStores();
  Bytes data = test_support::ReadFileBytes(Path("ACTDB._DA"));
  for (int i = 0; i < 25; ++i) {
    // A continuation section that no live head reaches, not free.
    Bytes slot(kSection, 0x41);
    slot[0] = 1;
    Put16(slot, kSection - 6, 10);
    Put32(slot, kSection - 4, 0);
    data.insert(data.end(), slot.begin(), slot.end());
  }
  Put32(data, kUsedCountAt, 25);
  test_support::WriteFileBytes(Path("ACTDB._DA"), data);
  const auto run = Run({});
  EXPECT_EQ(run.exitCode, 1);
  std::string want = "CUSTDB: sound, 0 records, 4 keys\nACTDB: 25 problems\n";
  for (int n = 1; n <= 20; ++n) {
    want += "  slot " + std::to_string(n) +
            " is neither a section of a live record nor on the free chain\n";
  }
  std::string all = want;
  want += "  ... and 5 more problems of this kind (lost-slot); dbcheck --all lists them all\n";
  EXPECT_EQ(run.output, want);
  for (int n = 21; n <= 25; ++n) {
    all += "  slot " + std::to_string(n) +
           " is neither a section of a live record nor on the free chain\n";
  }
  const auto listed = Run({"--all"});
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_EQ(listed.output, all);

  int exitCode = -1;
  const nlohmann::json report = Check(&exitCode);
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(report["exitCode"], 1);
  const nlohmann::json& store = StoreOf(report, "ACTDB");
  EXPECT_EQ(store["verdict"], "damaged");
  EXPECT_EQ(store["problemCount"], 25);
  EXPECT_EQ(store["deletedSlots"], 0);
  ASSERT_EQ(store["problems"].size(), 20u);
  EXPECT_EQ(store["problems"][0]["kind"], "lost-slot");
  EXPECT_EQ(store["problems"][0]["slot"], 1);
  EXPECT_EQ(store["problems"][0]["key"], 0);
  EXPECT_EQ(store["problems"][0]["text"],
            "slot 1 is neither a section of a live record nor on the free chain");
  EXPECT_EQ(store["unlisted"]["lost-slot"], 5);
  EXPECT_EQ(report["allListed"], false);

  const auto json = Run({"--json", "--all"});
  EXPECT_EQ(json.exitCode, 1);
  const nlohmann::json whole = nlohmann::json::parse(json.output);
  EXPECT_EQ(whole["allListed"], true);
  const nlohmann::json& every = StoreOf(whole, "ACTDB");
  EXPECT_EQ(every["problemCount"], 25);
  ASSERT_EQ(every["problems"].size(), 25u);
  EXPECT_EQ(every["problems"][24]["slot"], 25);
  EXPECT_TRUE(every["unlisted"].empty());
}

// A journal from which an open rolls nothing back (a committed one is its
// marker byte alone) is a note of a sound store; one with a before-image is
// damage, with the journal note gone.
TEST_F(DbcheckProgramTest, JournalWithoutImagesIsANote) {
  MakeEmptyStores();
  test_support::WriteFileBytes(Path("CUSTDB._DI"), Bytes{0});
  auto run = Run({});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output,
            "CUSTDB: sound, 0 records, 4 keys; the journal file CUSTDB._DI (1 byte) holds no "
            "before-images: an open rolls nothing back\n"
            "ACTDB: sound, 0 records, 2 keys\n");
  int exitCode = -1;
  nlohmann::json report = Check(&exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(StoreOf(report, "CUSTDB")["notes"],
            nlohmann::json::array({"the journal file CUSTDB._DI (1 byte) holds no before-images: "
                                   "an open rolls nothing back"}));
  EXPECT_TRUE(StoreOf(report, "ACTDB")["notes"].empty());

  test_support::WriteFileBytes(Path("CUSTDB._DI"), JournalOfOneImage());
  run = Run({});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output,
            "CUSTDB: 1 problem\n"
            "  the journal file CUSTDB._DI (35 bytes) was left beside the store: a roll-back of "
            "an unfinished operation is pending\n"
            "ACTDB: sound, 0 records, 2 keys\n");
}

// Customer slots that are neither live nor free are deleted records (a
// rebuild copies them so): a note on the verdict line of a sound store and
// a line of a damaged store's report, never a problem.
TEST_F(DbcheckProgramTest, DeletedRecordsOffTheFreeChainAreANote) {
  MakeEmptyStores();
  Bytes data = test_support::ReadFileBytes(Path("CUSTDB._DA"));
  for (int i = 0; i < 3; ++i) {
    Bytes slot(kCustomerSlot, 0x41);  // status not 0: no live record
    data.insert(data.end(), slot.begin(), slot.end());
  }
  Put32(data, kUsedCountAt, 3);
  test_support::WriteFileBytes(Path("CUSTDB._DA"), data);
  auto run = Run({});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output,
            "CUSTDB: sound, 0 records, 4 keys; 3 deleted records are not on the free chain\n"
            "ACTDB: sound, 0 records, 2 keys\n");
  int exitCode = -1;
  nlohmann::json report = Check(&exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(StoreOf(report, "CUSTDB")["verdict"], "sound");
  EXPECT_EQ(StoreOf(report, "CUSTDB")["problemCount"], 0);
  EXPECT_EQ(StoreOf(report, "CUSTDB")["deletedSlots"], 3);
  EXPECT_EQ(StoreOf(report, "ACTDB")["deletedSlots"], 0);

  data[kNotClosedAt] = 1;
  test_support::WriteFileBytes(Path("CUSTDB._DA"), data);
  run = Run({});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output,
            "CUSTDB: 1 problem\n"
            "  data header: the store was not closed (NotClosed byte 1); a rebuild follows\n"
            "  note: 3 deleted records are not on the free chain\n"
            "ACTDB: sound, 0 records, 2 keys\n");
  report = Check(&exitCode);
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(StoreOf(report, "CUSTDB")["verdict"], "damaged");
  EXPECT_EQ(StoreOf(report, "CUSTDB")["deletedSlots"], 3);
}

// The sample database (with freed customer slots, duplicates and unreadable
// activities) rebuilt by rekey: both stores sound, the freed slots of the
// old customer data file noted as deleted records left off the free chain.
TEST_F(DbcheckProgramTest, SampleDatabaseRebuiltIsSound) {
  auto run = test_support::RunProgram(kSampledbPath, {dir(), "3000"}, "/", "");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // What the sample holds, from its summary: "N with a number taken
  // already", "N with a key taken already, M unreadable".
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.output, m, std::regex("(\\d+) with a number taken")));
  const int64_t takenNumbers = std::stoll(m[1]);
  ASSERT_TRUE(std::regex_search(run.output, m,
                                std::regex("(\\d+) with a key taken already, (\\d+) unreadable")));
  const int64_t taken[] = {takenNumbers, std::stoll(m[1])};
  const int64_t unreadable = std::stoll(m[2]);
  ASSERT_GT(unreadable, 0);
  // Freed slots of the old data file, counted from its bytes.
  const Bytes old = test_support::ReadFileBytes(Path("CUSTDB._DA"));
  const int32_t used = Get32(old, kUsedCountAt);
  ASSERT_EQ(old.size(), (used + 1ull) * kCustomerSlot);
  int64_t freed = 0;
  for (int32_t n = 1; n <= used; ++n) freed += Get32(old, n * size_t{kCustomerSlot}) != 0 ? 1 : 0;
  ASSERT_GT(freed, 0) << "the sample database has no freed customer slot";

  run = test_support::RunProgram(kRekeyPath, {"--yes", dir()}, "/", "");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int exitCode = -1;
  const nlohmann::json report = Check(&exitCode);
  EXPECT_EQ(exitCode, 0) << report.dump(1);
  EXPECT_EQ(Kinds(report), std::set<std::string>{}) << report.dump(1);
  EXPECT_EQ(StoreOf(report, "CUSTDB")["verdict"], "sound");
  EXPECT_EQ(StoreOf(report, "ACTDB")["verdict"], "sound");
  EXPECT_EQ(StoreOf(report, "CUSTDB")["deletedSlots"], freed);
  EXPECT_EQ(StoreOf(report, "ACTDB")["deletedSlots"], 0);
  // The reports of the rebuild: the sample's taken numbers and keys as
  // duplicates, its unreadable activities as not readable.
  EXPECT_EQ(StoreOf(report, "CUSTDB")["report"]["duplicates"], taken[0]) << report.dump(1);
  EXPECT_EQ(StoreOf(report, "CUSTDB")["report"]["entries"], taken[0]);
  EXPECT_EQ(StoreOf(report, "ACTDB")["report"]["duplicates"], taken[1]);
  EXPECT_EQ(StoreOf(report, "ACTDB")["report"]["notReadable"], unreadable);
  EXPECT_EQ(StoreOf(report, "ACTDB")["report"]["torn"], 0);
}

// The rebuild reports: how many entries each holds (a line on standard
// error and the field "report"), never damage; the report written
// here byte by byte, with an entry repeated by a resumed run and a torn one
// at its end. A report that cannot be read ends the check with 2.
TEST_F(DbcheckProgramTest, ReportEntriesAreCounted) {
  MakeEmptyStores();
  std::string record(kCustomerSlot, 'r');
  record.replace(0, 4, std::string(4, '\0'));
  record.replace(4, 6, "000007");
  record.replace(100, 2, "\r\n");
  const std::string entry =
      "Key 000007\r\nwith Number 1 duplicate!\r\nDump follows\r\n" + record + "\r\n";
  std::string other = entry;
  other.replace(4, 6, "000008");
  test_support::WriteFileText(Path("CUSTDB._MS"), entry + other + entry + "Key 0000");
  auto run = Run({});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output,
            "CUSTDB: sound, 0 records, 4 keys\n"
            "ACTDB: sound, 0 records, 2 keys\n");
  EXPECT_EQ(run.errors,
            "CUSTDB._MS (records a rebuild dropped): 4 entries: 3 duplicates, 0 not readable, "
            "1 torn; 1 repeats an earlier entry\n");
  int exitCode = -1;
  nlohmann::json report = Check(&exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(StoreOf(report, "CUSTDB")["report"],
            nlohmann::json::parse(R"({"file": "CUSTDB._MS", "entries": 4, "duplicates": 3,
                                      "notReadable": 0, "torn": 1, "repeated": 1})"));
  EXPECT_TRUE(StoreOf(report, "ACTDB")["report"].is_null());

  ASSERT_EQ(::mkdir(Path("ACTDB._MS").c_str(), 0777), 0);
  run = Run({});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.errors,
            "CUSTDB._MS (records a rebuild dropped): 4 entries: 3 duplicates, 0 not readable, "
            "1 torn; 1 repeats an earlier entry\n"
            "ACTDB._MS: cannot be read: not a regular file\n");
  report = Check(&exitCode);
  EXPECT_EQ(exitCode, 2);
  EXPECT_EQ(StoreOf(report, "ACTDB")["verdict"], "sound");
  EXPECT_EQ(StoreOf(report, "ACTDB")["report"]["error"], "not a regular file");
}

TEST_F(DbcheckProgramTest, JsonOfSoundAndUncheckedStores) {
  MakeRebuiltStores(50, 20);
  std::filesystem::remove(Path("ACTDB._IX"));
  int exitCode = -1;
  const nlohmann::json report = Check(&exitCode);
  EXPECT_EQ(exitCode, 2);
  EXPECT_EQ(report["exitCode"], 2);
  EXPECT_EQ(report["directory"], ".");
  ASSERT_EQ(report["stores"].size(), 2u);
  const nlohmann::json& customers = StoreOf(report, "CUSTDB");
  EXPECT_EQ(customers["verdict"], "sound");
  EXPECT_EQ(customers["records"], 50);
  EXPECT_EQ(customers["keys"], 4);
  EXPECT_EQ(customers["problemCount"], 0);
  EXPECT_TRUE(customers["problems"].empty());
  const nlohmann::json& activities = StoreOf(report, "ACTDB");
  EXPECT_EQ(activities["verdict"], "not checked");
  EXPECT_EQ(activities["reason"], "ACTDB._IX is missing");
}

// ---- nothing written -----------------------------------------------------------

void ExpectUnchangedByCheck(const std::string& dir, int wantedExit,
                            const std::function<test_support::ChildResult()>& run) {
  const auto before = test_support::Snapshot(dir);
  const auto result = run();
  EXPECT_EQ(result.exitCode, wantedExit) << result.output;
  EXPECT_TRUE(before == test_support::Snapshot(dir)) << "a file changed or appeared";
}

TEST_F(DbcheckProgramTest, CheckOfSoundStoresChangesNothing) {
  MakeRebuiltStores(300, 100);
  // Old modification times, so that a write within the same tick shows too.
  test_support::SetOldModificationTimes(dir());
  ExpectUnchangedByCheck(dir(), 0, [&] { return Run({}); });
  ExpectUnchangedByCheck(dir(), 0, [&] { return Run({"--json"}); });
}

// Damage of every part, a journal with images (which an open would replay
// and delete) and a store marked not closed: still nothing changes.
TEST_F(DbcheckProgramTest, CheckOfDamagedStoresChangesNothing) {
  MakeRebuiltStores(300, 100);
  Bytes data = test_support::ReadFileBytes(Path("CUSTDB._DA"));
  data[kNotClosedAt] = 1;
  Put32(data, kFreeCountAt, 3);
  test_support::WriteFileBytes(Path("CUSTDB._DA"), data);
  Bytes index = test_support::ReadFileBytes(Path("ACTDB._IX"));
  Put32(index, ActivityIndex().Base(2) + kEntryCountAt, 7);
  test_support::WriteFileBytes(Path("ACTDB._IX"), index);
  Bytes journal = {0};
  Bytes image(34, 0);
  Put16(image, 0, 1000);
  Put32(image, 30, -2);
  journal.insert(journal.end(), image.begin(), image.end());
  test_support::WriteFileBytes(Path("ACTDB._DI"), journal);
  test_support::SetOldModificationTimes(dir());
  ExpectUnchangedByCheck(dir(), 1, [&] { return Run({}); });
  ExpectUnchangedByCheck(dir(), 1, [&] { return Run({"--json"}); });
}

// ---- names that differ only in case --------------------------------------------

// A name the check reads that several files match ignoring case, none of
// them with the store's own spelling, leaves that store not checked with a
// line naming the files (DOS would see one file; reading one of them would
// be a guess). One spelling only is the store's file (files copied from DOS
// media); the store's own spelling beside another is the store's file.
// Nothing is changed either way.
TEST_F(DbcheckProgramTest, NamesThatDifferOnlyInCase) {
  MakeEmptyStores();
  const Bytes other = {'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's'};
  const Bytes cleanJournal = {0};
  std::map<std::string, Bytes> store;
  for (const char* name : {"CUSTDB._DA", "CUSTDB._IX", "ACTDB._DA", "ACTDB._IX"}) {
    store[name] = test_support::ReadFileBytes(Path(name));
  }
  const std::string sound = "CUSTDB: sound, 0 records, 4 keys\nACTDB: sound, 0 records, 2 keys\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> files;
    int exitCode;
    std::string report;       // the text report
    std::string refusedStore;  // "" when no store is refused
  };
  const Case cases[] = {
      {"a data file name",
       {{"custdb._da", store["CUSTDB._DA"]}, {"Custdb._Da", store["CUSTDB._DA"]},
        {"CUSTDB._IX", store["CUSTDB._IX"]}, {"ACTDB._DA", store["ACTDB._DA"]},
        {"ACTDB._IX", store["ACTDB._IX"]}},
       2,
       "CUSTDB: not checked: file names that differ only in case: Custdb._Da, custdb._da\n"
       "ACTDB: sound, 0 records, 2 keys\n",
       "CUSTDB"},
      {"an index file name",
       {{"CUSTDB._DA", store["CUSTDB._DA"]}, {"CUSTDB._IX", store["CUSTDB._IX"]},
        {"ACTDB._DA", store["ACTDB._DA"]}, {"actdb._ix", store["ACTDB._IX"]},
        {"ActDB._IX", store["ACTDB._IX"]}},
       2,
       "CUSTDB: sound, 0 records, 4 keys\n"
       "ACTDB: not checked: file names that differ only in case: ActDB._IX, actdb._ix\n",
       "ACTDB"},
      {"a journal name",
       {{"CUSTDB._DA", store["CUSTDB._DA"]}, {"CUSTDB._IX", store["CUSTDB._IX"]},
        {"custdb._di", cleanJournal}, {"CustDB._DI", cleanJournal},
        {"ACTDB._DA", store["ACTDB._DA"]}, {"ACTDB._IX", store["ACTDB._IX"]}},
       2,
       "CUSTDB: not checked: file names that differ only in case: CustDB._DI, custdb._di\n"
       "ACTDB: sound, 0 records, 2 keys\n",
       "CUSTDB"},
      {"one spelling of each, not the store's",
       {{"custdb._da", store["CUSTDB._DA"]}, {"custdb._ix", store["CUSTDB._IX"]},
        {"actdb._da", store["ACTDB._DA"]}, {"ActDB._iX", store["ACTDB._IX"]}},
       0, sound, ""},
      {"the store's spelling beside another",
       {{"CUSTDB._DA", store["CUSTDB._DA"]}, {"custdb._da", other},
        {"CUSTDB._IX", store["CUSTDB._IX"]}, {"ACTDB._DA", store["ACTDB._DA"]},
        {"ACTDB._IX", store["ACTDB._IX"]}, {"Actdb._ix", other}, {"actdb._IX", other}},
       0, sound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string run = Path("run");
    std::filesystem::remove_all(run);
    std::filesystem::create_directory(run);
    for (const auto& [name, bytes] : c.files) test_support::WriteFileBytes(run + "/" + name, bytes);
    test_support::SetOldModificationTimes(run);
    // The directory given on the command line, and the current one.
    ExpectUnchangedByCheck(run, c.exitCode, [&] {
      const auto text = test_support::RunProgram(kDbcheckPath, {run}, "/", "");
      EXPECT_EQ(text.output, c.report);
      EXPECT_EQ(text.errors, "");
      return text;
    });
    ExpectUnchangedByCheck(run, c.exitCode, [&] {
      const auto json = test_support::RunProgram(kDbcheckPath, {"--json"}, run, "");
      const nlohmann::json report = nlohmann::json::parse(json.output);
      EXPECT_EQ(report["exitCode"], c.exitCode);
      for (const nlohmann::json& s : report["stores"]) {
        SCOPED_TRACE(s["name"].get<std::string>());
        if (s["name"] != c.refusedStore) {
          EXPECT_EQ(s["verdict"], "sound");
          continue;
        }
        EXPECT_EQ(s["verdict"], "not checked");
        const std::string line = c.report.substr(c.report.find("file names"));
        EXPECT_EQ(s["reason"], line.substr(0, line.find('\n')));
      }
      return json;
    });
  }
}

}  // namespace
}  // namespace dbcheck_test
