// The runtime's text files: CR LF written, CR LF or LF read up to a Ctrl-Z,
// 255 characters kept of a line, append after a Ctrl-Z, flush to disk, and
// the I/O error number of every failing operation.
#include "platform/text_file.h"

#include "platform/dos_calls.h"
#include "platform/dos_errors.h"
#include "tests/platform/scratch_dir.h"
#include "tests/support/fresh_state_test.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace platform {
namespace {

using testing_support::GetFile;
using testing_support::PutFile;
using testing_support::ScratchDir;

using TextFileTest = test_support::FreshStateTest;

// WriteLine without text writes a bare CR LF. Close adds neither a line end nor a Ctrl-Z, so the
// file ends right after 123.
TEST_F(TextFileTest, LinesAreWrittenWithCrLf) {
  ScratchDir dir;
  TextFile f;
  f.Assign("REPORT._MS");
  f.Rewrite();
  ASSERT_EQ(f.IoResult(), 0);
  f.WriteLine("Data not readable");
  f.WriteLine();
  f.Write("12");
  f.WriteChar('3');
  EXPECT_EQ(f.IoResult(), 0);
  f.Close();
  EXPECT_EQ(f.IoResult(), 0);
  EXPECT_EQ(GetFile("REPORT._MS"), "Data not readable\r\n\r\n123");
}

TEST_F(TextFileTest, LongTextPassesThroughTheBufferIntact) {
  ScratchDir dir;
  std::string text;
  // The running alphabet makes misplaced text visible, which 1000 equal letters would not.
  for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 26);
  TextFile f;
  f.Assign("LONG.TXT");
  f.Rewrite();
  f.Write(text);
  f.Close();
  EXPECT_EQ(GetFile("LONG.TXT"), text);
}

// Writes the bytes to IN.TXT in the current directory, so the caller needs a ScratchDir first. Eof
// is asked before each read, which is why an empty file gives no lines at all. The checks are
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
std::vector<std::string> ReadAll(const std::string& bytes) {
  PutFile("IN.TXT", bytes);
  TextFile f;
  f.Assign("IN.TXT");
  f.Reset();
  EXPECT_EQ(f.IoResult(), 0);
  std::vector<std::string> lines;
  while (!f.Eof()) {
    lines.push_back(f.ReadLine());
    EXPECT_EQ(f.IoResult(), 0);
  }
  f.Close();
  return lines;
}

TEST_F(TextFileTest, ReadingAcceptsCrLfOrLfAndStopsAtCtrlZ) {
  ScratchDir dir;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A last line without a line end still counts, while a line end at the very end adds no empty
  // line. Text after a Ctrl-Z is never returned. When adding cases, note that a hex escape takes
  // in every hex digit that follows: \x1a before "garbage" ends at the g, but before "bad" it
  // would not.
  const Case cases[] = {
      {"", {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\ntwo", {"one", "two"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"one\r\ntwo\r\n\x1a", {"one", "two"}},
      {"one\r\n\x1agarbage\r\nmore\r\n", {"one"}},
      {"half\x1a", {"half"}},
      {"\x1a", {}},
      {"a\rb\r\n", {"a\rb"}},  // a CR inside a line stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST_F(TextFileTest, ALongLineKeeps255CharactersAndSkipsTheRest) {
  ScratchDir dir;
  // Of the 300 characters 255 are returned and 45 are skipped up to the line end, so the following
  // read starts at "next" and not in the middle of the long line.
  const std::string longLine(300, 'x');
  const std::vector<std::string> expected = {std::string(255, 'x'), "next"};
  EXPECT_EQ(ReadAll(longLine + "\r\nnext\r\n"), expected);
}

TEST_F(TextFileTest, ReadingAtTheEndGivesEmptyLines) {
  ScratchDir dir;
  PutFile("IN.TXT", "only\r\n");
  TextFile f;
  // The file was made as IN.TXT, so this also needs the name to be found whatever its case.
  f.Assign("in.txt");
  f.Reset();
  EXPECT_EQ(f.ReadLine(), "only");
  EXPECT_TRUE(f.Eof());
  // A read at the end is no error and looks like an empty line; only Eof tells the two apart.
  EXPECT_EQ(f.ReadLine(), "");
  EXPECT_EQ(f.IoResult(), 0);
}

TEST_F(TextFileTest, AppendContinuesAfterTheTextAndDropsACtrlZ) {
  ScratchDir dir;
  struct Case {
    std::string before;
    std::string after;
  };
  // Every Ctrl-Z at the end is dropped, not just one; otherwise a reader would stop before the
  // appended line. The 200-character case puts the mark well away from the start of the file.
  const Case cases[] = {
      {"", "new\r\n"},
      {"old\r\n", "old\r\nnew\r\n"},
      {"old\r\n\x1a", "old\r\nnew\r\n"},
      {"old\r\n\x1a\x1a\x1a", "old\r\nnew\r\n"},
      {std::string(200, 'o') + "\x1a", std::string(200, 'o') + "new\r\n"},
  };
  for (const Case& c : cases) {
    PutFile("LOG.TXT", c.before);
    TextFile f;
    f.Assign("LOG.TXT");
    f.Append();
    EXPECT_EQ(f.IoResult(), 0);
    f.WriteLine("new");
    f.Close();
    EXPECT_EQ(GetFile("LOG.TXT"), c.after) << testing::PrintToString(c.before);
  }
}

// A global, because the call table holds plain function pointers and the replacement cannot
// capture a local counter.
int Commits = 0;
// Counts the call and passes it on to the default table, so the real commit still happens. Going
// through the table in use would lead back to this function.
int CountingCommit(int16_t handle) {
  ++Commits;
  return DefaultDosCalls().commit(handle);
}

TEST_F(TextFileTest, FlushWritesTheBufferThroughAndCommits) {
  ScratchDir dir;
  ScopedDosCall guard(&DosCallTable::commit, &CountingCommit);
  TextFile f;
  f.Assign("LOG.TXT");
  f.Rewrite();
  f.Write("abc");
  // GetFile opens the file by itself and sees only what was really written, so an empty result
  // shows that Write has kept the text in memory.
  EXPECT_EQ(GetFile("LOG.TXT"), "");  // still in the buffer
  f.Flush();
  EXPECT_EQ(f.IoResult(), 0);
  EXPECT_EQ(GetFile("LOG.TXT"), "abc");
  EXPECT_EQ(Commits, 1);
  f.Close();
}

TEST_F(TextFileTest, StateErrorsHaveTheRuntimeNumbers) {
  ScratchDir dir;
  PutFile("IN.TXT", "x\r\n");
  TextFile unbound;
  unbound.Reset();
  EXPECT_EQ(unbound.IoResult(), kIoNotBound);
  unbound.Rewrite();
  EXPECT_EQ(unbound.IoResult(), kIoNotBound);
  unbound.Append();
  EXPECT_EQ(unbound.IoResult(), kIoNotBound);

  TextFile closed;
  closed.Assign("IN.TXT");
  closed.ReadLine();
  EXPECT_EQ(closed.IoResult(), kIoNotOpen);
  closed.Write("x");
  EXPECT_EQ(closed.IoResult(), kIoNotOpen);
  closed.Close();
  EXPECT_EQ(closed.IoResult(), kIoNotOpen);

  TextFile input;
  input.Assign("IN.TXT");
  input.Reset();
  // Reset opens a text file for input only, so writing to it is refused with its own number,
  // different from that of a file that is not open.
  input.WriteLine("x");
  EXPECT_EQ(input.IoResult(), kIoNotOutput);

  TextFile output;
  output.Assign("OUT.TXT");
  output.Rewrite();
  output.ReadLine();
  EXPECT_EQ(output.IoResult(), kIoNotInput);
  EXPECT_EQ(output.IoResult(), 0);  // reading the number clears it
}

TEST_F(TextFileTest, OpenErrorsAreTheDosErrorNumbers) {
  ScratchDir dir;
  TextFile f;
  f.Assign("NONE.TXT");
  f.Reset();
  EXPECT_EQ(f.IoResult(), kDosFileNotFound);
  EXPECT_FALSE(f.IsOpen());
  f.Assign("NODIR\\NONE.TXT");
  f.Reset();
  EXPECT_EQ(f.IoResult(), kDosPathNotFound);
  // The name stays bound after a failed open, so Rewrite and Append can be tried without another
  // Assign.
  f.Rewrite();
  EXPECT_EQ(f.IoResult(), kDosPathNotFound);
  f.Append();
  EXPECT_EQ(f.IoResult(), kDosPathNotFound);
}

TEST_F(TextFileTest, WriteFailuresGiveDiskFullOrTheDosError) {
  ScratchDir dir;
  struct Case {
    IoSeam::Fault fault;
    int error;
  };
  const Case cases[] = {{IoSeam::Fault::kShort, kIoDiskFull},
                        {IoSeam::Fault::kFail, kDosGeneralFailure}};
  for (const Case& c : cases) {
    TextFile f;
    f.Assign("OUT.TXT");
    f.Rewrite();
    f.Write("abc");
    // The three characters are still in the buffer, so arming after Write makes the fault strike
    // at the close. Close must report it and still leave the file closed.
    ArmWriteFault(0, c.fault);
    f.Close();  // the buffer is written at the close
    DisarmWriteFault();
    EXPECT_EQ(f.IoResult(), c.error);
    EXPECT_FALSE(f.IsOpen());
  }
}

// Stands in for the open call and answers as a drive without a medium would, using the runtime's
// own mapping from errno.
int NotReadyOpen(const char*, uint8_t, int16_t*) { return DosErrorFromErrno(ENOMEDIUM); }
uint8_t FailHandler(uint16_t) { return kInt24Fail; }

TEST_F(TextFileTest, ADriveNotReadyIs152AndLeftPending) {
  ScratchDir dir;
  PutFile("IN.TXT", "x");
  // The outcome must be the same with and without a critical error handler at vector 0x24. Error
  // 152 is kept in two places: IoResult takes the file's own number, and the pending one stays
  // until TakePendingTextError returns and clears it.
  for (bool handler : {false, true}) {
    InterruptVector vector;
    vector.critical = handler ? &FailHandler : nullptr;
    DosCalls.setVector(0x24, vector);
    ScopedDosCall guard(&DosCallTable::open, &NotReadyOpen);
    TextFile f;
    f.Assign("IN.TXT");
    f.Reset();
    EXPECT_EQ(f.IoResult(), 152);
    EXPECT_EQ(TakePendingTextError(), 152);
    EXPECT_EQ(TakePendingTextError(), 0);
  }
}

}  // namespace
}  // namespace platform
