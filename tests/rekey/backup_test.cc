// rekey --backup DIR: the copies equal the originals byte for byte, a
// restore from them followed by rekey gives what the first run gave, the
// copies and their names survive a power loss once the backup is made (and
// do not when a commit or the directory's sync is taken out), and a backup
// that cannot be made is refused with exit 2 and nothing touched.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appdb/backup.h"
#include "tests/rekey/rebuild_runs.h"
#include "tests/rekey/rekey_fixture.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/power_loss.h"

namespace rekey_test {
namespace {

namespace fs = std::filesystem;
using test_support::DirectoryImage;
using test_support::ReadDirectoryImage;
using test_support::WriteFileText;

class BackupTest : public RekeyTest {
 protected:
  void SetUp() override {
    RekeyTest::SetUp();
    data_ = dir() + "/data";
    backup_ = dir() + "/bk";
    fs::create_directory(data_);
    // Every kind of database file, damage included: duplicates, a freed
    // slot, a looping chain, an index and a journal of garbage, a report
    // and a fix log of an earlier run.
    const OldDatabases old = MakeOldDatabases(60, 13, 30);
    WriteFileBytes(data_ + "/CUSTDB._DA", old.customers);
    WriteFileBytes(data_ + "/ACTDB._DA", old.activities);
    WriteFileBytes(data_ + "/CUSTDB._IX", Bytes(3000, 0xA5));
    WriteFileBytes(data_ + "/ACTDB._DI", Text("journal\x1a\r\n"));
    WriteFileBytes(data_ + "/CUSTDB._MS", DuplicateEntry("000042", Customer("000042")));
    WriteFileBytes(data_ + "/custlog._fx", Customer("C12345"));
  }
  test_support::ChildResult Rekey(const std::vector<std::string>& args,
                                  const std::string& program = kRekeyPath) {
    std::vector<std::string> all = {"--yes"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(program, all, data_, "");
  }
  std::string data_;
  std::string backup_;
};

nlohmann::json ReadJson(const std::string& name) {
  std::ifstream in(name);
  return nlohmann::json::parse(in, nullptr, false);
}

TEST_F(BackupTest, TheCopiesEqualTheOriginalsAndARestoreRebuildsTheSame) {
  const DirectoryImage before = ReadDirectoryImage(data_);
  const auto first = Rekey({"--backup", backup_, "--summary", dir() + "/s.json"});
  ASSERT_EQ(first.exitCode, 0) << first.errors;
  EXPECT_EQ(ReadDirectoryImage(backup_), before) << "the backup is not the files as they were";
  EXPECT_NE(first.errors.find("backup of 6 files"), std::string::npos) << first.errors;
  EXPECT_NE(first.errors.find("Backup of the files as they were before the run: " + backup_),
            std::string::npos)
      << first.errors;
  const nlohmann::json j = ReadJson(dir() + "/s.json");
  ASSERT_FALSE(j.is_discarded());
  EXPECT_EQ(j.at("backup").at("directory"), backup_);
  EXPECT_EQ(j.at("backup").at("made"), true);
  EXPECT_EQ(j.at("backup").at("files").size(), 6u);
  const DirectoryImage rebuilt = ReadDirectoryImage(data_);

  // Going back as the README says: the database files out, the copies in.
  test_support::WriteDirectoryImage(data_, ReadDirectoryImage(backup_));
  EXPECT_EQ(ReadDirectoryImage(data_), before);
  const auto again = Rekey({});
  ASSERT_EQ(again.exitCode, 0) << again.errors;
  EXPECT_EQ(again.output, first.output);
  EXPECT_TRUE(ReadDirectoryImage(data_) == rebuilt) << "the second run rebuilt other files";
}

// Once the backup is reported made, a power loss keeps every copy whole and
// its name: each copy is committed and the directory synced. Taking out
// either commit makes the model lose a copy.
TEST_F(BackupTest, TheBackupSurvivesAPowerLoss) {
  const DirectoryImage before = ReadDirectoryImage(data_);
  const struct {
    const char* name;
    std::vector<std::string> extra;
    bool survives;
  } cases[] = {
      {"as made", {}, true},
      {"without the commit of the copied data files",
       {"._DA" + std::string(appdb::kUnfinishedCopy)},
       false},
      {"without the sync of the directory", {"--no-directory-sync"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(backup_);
    fs::create_directory(backup_);
    test_support::WriteDirectoryImage(data_, before);
    const std::string log = dir() + "/power.log";
    std::vector<std::string> args = {"--backup", backup_, "--power-loss-dir", backup_,
                                     "--power-loss-log", log};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto run = Rekey(args, kDriverPath);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const test_support::PowerLoss loss(log);
    ASSERT_EQ(loss.error(), "");
    EXPECT_EQ(loss.Everything(), ReadDirectoryImage(backup_)) << "a change went past the recorder";
    bool allKept = true;
    for (uint64_t seed = 0; seed < 4; ++seed) allKept = allKept && loss.After(seed) == before;
    EXPECT_EQ(allKept, c.survives);
  }
}

// A run stopped in the middle of the copies (a kill, a signal, a power
// loss) leaves only copies named as unfinished: never a directory that
// looks like a whole backup. The data directory is untouched.
TEST_F(BackupTest, ACopyCutShortIsNamedUnfinished) {
  test_support::SetOldModificationTimes(data_);
  const auto before = test_support::Snapshot(data_);
  for (const char* write : {"0", "3", "5"}) {
    SCOPED_TRACE(std::string("stopped at write ") + write);
    fs::remove_all(backup_);
    const auto run = Rekey({"--backup", backup_, "--write-fault", write, "stop"}, kDriverPath);
    EXPECT_EQ(run.exitCode, 137) << run.errors;
    EXPECT_TRUE(test_support::Snapshot(data_) == before) << "the data directory changed";
    for (const std::string& name : DirectoryNames(backup_)) {
      EXPECT_TRUE(name.ends_with(appdb::kUnfinishedCopy)) << name;
    }
  }
}

// Each refusal ends with 2 before the data directory is touched (bytes,
// times, no file more or less) and leaves no copy behind.
TEST_F(BackupTest, ABackupThatCannotBeMadeIsRefusedWithNothingTouched) {
  fs::create_directory(dir() + "/full");
  WriteFileText(dir() + "/full/keep.txt", "mine");
  WriteFileText(dir() + "/plain", "a file");
  const std::string missing = dir() + "/no/such/bk";
  const struct {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    const char* says;
    bool asked;  // refused after the question (the dialogue is printed)
  } cases[] = {
      {"a directory that is not empty", kRekeyPath, {"--backup", dir() + "/full"}, "is not empty",
       false},
      {"a file", kRekeyPath, {"--backup", dir() + "/plain"}, "cannot create", false},
      {"a parent that is missing", kRekeyPath, {"--backup", missing}, "cannot create", false},
      {"with a dry run", kRekeyPath, {"--backup", backup_, "--dry-run"}, "writes nothing", false},
      {"a summary file that cannot be made", kRekeyPath, {"--summary", missing},
       "cannot create", false},
      {"a disk without room", kDriverPath, {"--backup", backup_, "--disk-free", "5000"},
       "bytes free", true},
      {"the first copy failing", kDriverPath, {"--backup", backup_, "--call-fault", "create", "1"},
       "could not be created", true},
      {"the fourth copy failing", kDriverPath,
       {"--backup", backup_, "--call-fault", "create", "4"}, "could not be created", true},
      {"a commit failing", kDriverPath, {"--backup", backup_, "--call-fault", "commit", "2"},
       "could not be committed", true},
      {"a checked copy that cannot take its name", kDriverPath,
       {"--backup", backup_, "--call-fault", "rename", "2"}, "could not be named", true},
      {"a full disk", kDriverPath, {"--backup", backup_, "--write-fault", "3", "short"},
       "the disk is full", true},
  };
  test_support::SetOldModificationTimes(data_);
  const auto before = test_support::Snapshot(data_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(backup_);
    const auto run = Rekey(c.args, c.program);
    EXPECT_EQ(run.exitCode, 2) << run.errors;
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    const bool commandLine = std::string(c.says) == "cannot create";
    EXPECT_NE(run.errors.find(commandLine ? "Usage: rekey" : "nothing was touched"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(run.output.empty(), !c.asked) << run.output;
    EXPECT_TRUE(test_support::Snapshot(data_) == before) << "the data directory changed";
    if (fs::exists(backup_)) EXPECT_TRUE(fs::is_empty(backup_)) << "a copy was left";
  }
  EXPECT_EQ(DirectoryNames(dir() + "/full"), std::vector<std::string>{"keep.txt"});
}

}  // namespace
}  // namespace rekey_test
