// The message file: loading (titles, skipped lines, number fields, file
// order), the open retries and their failure, FindMessage, FormatMessage
// with its placeholders and cut, and FreeMessages.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>

#include "appdb/errors.h"
#include "appdb/messages.h"
#include "platform/dos_calls.h"
#include "platform/exit_chain.h"
#include "platform/heap.h"
#include "tests/appdb/appdb_support.h"

namespace {

using appdb_test::AppDbTest;
using appdb_test::NotedValue;
using appdb_test::NoteValue;
using appdb_test::RunInChild;
using appdb_test::WriteFileText;

// A message file with every kind of line; the last one has no line end.
const char kMixedFile[] =
    "   Title One   \r\n"
    "Title Two\r\n"
    "196 first\r\n"
    "196 second\r\n"
    "      \r\n"
    "\r\n"
    "007 seven  \r\n"
    "   042 indented\r\n"
    "1x3 bad in the middle\r\n"
    "x99 bad at the start\r\n"
    "300 wraps to 44\r\n"
    "12 twelve\r\n"
    "-1 minus\r\n"
    "5\r\n"
    "099 last line";

struct FoundCase {
  int number;
  const char* text;  // nullptr: not found
};

const FoundCase kFoundCases[] = {
    {196, " first"},                 // the earlier of two equal numbers
    {7, " seven"},                   // trailing blanks removed
    {42, " indented"},               // leading blanks removed first
    {2, " bad in the middle"},       // position of the first bad character
    {1, " bad at the start"},
    {44, " wraps to 44"},            // 300 keeps its low 8 bits
    {12, "twelve"},                  // field "12 " without its blank
    {255, "minus"},                  // -1 in 8 bits
    {5, ""},                         // a number without text
    {99, " last line"},              // the last line without a line end
    {3, nullptr},
    {0, nullptr},
};

TEST_F(AppDbTest, LoadsTitlesAndMessagesInFileOrder) {
  WriteFileText("mixed.err", kMixedFile);
  appdb::LoadMessages("mixed");
  EXPECT_EQ(appdb::TitleLine(1), "Title One");
  EXPECT_EQ(appdb::TitleLine(2), "Title Two");
  for (const FoundCase& c : kFoundCases) {
    SCOPED_TRACE(c.number);
    const appdb::MessageEntry* entry = appdb::FindMessage(static_cast<uint8_t>(c.number));
    if (c.text == nullptr) {
      EXPECT_EQ(entry, nullptr);
    } else {
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(appdb::MessageText(entry), c.text);
    }
  }
  // Eleven entries, in file order.
  int count = 0;
  for (uint32_t ref = appdb::Messages.head; ref != 0;
       ref = platform::FarAs<appdb::MessageEntry>(ref)->next)
    ++count;
  EXPECT_EQ(count, 11);
}

TEST_F(AppDbTest, LongLinesAreReadUpTo255Characters) {
  const std::string text(300, 'a');
  WriteFileText("long.err", "T1\r\nT2\r\n123" + text + "\r\n124 next\r\n");
  appdb::LoadMessages("long");
  EXPECT_EQ(appdb::MessageText(appdb::FindMessage(123)), std::string(252, 'a'));
  EXPECT_EQ(appdb::MessageText(appdb::FindMessage(124)), " next");
}

TEST_F(AppDbTest, OnlyTwoTitlesGiveAnEmptyList) {
  WriteFileText("titles.err", "Title One\r\nTitle Two\r\n");
  appdb::LoadMessages("titles");
  EXPECT_EQ(appdb::Messages.head, 0u);
  EXPECT_EQ(appdb::FormatMessage(appdb::PackError(8, 5, 0, 196), "CUSTDB"),
            "Message number 196 not found!");
}

TEST_F(AppDbTest, BaseNameIsTrimmedAndLfLinesAreAccepted) {
  WriteFileText("cvmsg.err", "A\nB\n194 missing\n");
  appdb::LoadMessages("  cvmsg  ");
  EXPECT_EQ(appdb::MessageText(appdb::FindMessage(194)), " missing");
}

TEST_F(AppDbTest, FreeMessagesReleasesEverything) {
  const uint32_t before = platform::MemAvail();
  WriteFileText("mixed.err", kMixedFile);
  appdb::LoadMessages("mixed");
  EXPECT_LT(platform::MemAvail(), before);
  appdb::FreeMessages();
  EXPECT_EQ(platform::MemAvail(), before);
  EXPECT_EQ(appdb::Messages.head, 0u);
  EXPECT_EQ(appdb::FindMessage(196), nullptr);
  EXPECT_EQ(appdb::TitleLine(1), "");
}

TEST_F(AppDbTest, LinesTheHeapCannotHoldAreDroppedAndNothingLeaks) {
  // Sixty message lines 100..159 of 50 characters: a small heap holds the
  // first ones only. Over a range of arena sizes the heap runs out at every
  // point of an entry, among them after the text and before its entry.
  std::string text = "Title one\r\nTitle two\r\n";
  for (int number = 100; number < 160; ++number)
    text += std::to_string(number) + " " + std::string(49, 'a' + number % 26) + "\r\n";
  WriteFileText("cvmsg.err", text);
  for (uint32_t arena = 1024; arena < 1024 + 80; arena += 8) {
    SCOPED_TRACE(arena);
    platform::HeapReset(arena);
    const uint32_t before = platform::MemAvail();
    appdb::LoadMessages("cvmsg");
    EXPECT_EQ(appdb::TitleLine(1), "Title one");
    int held = 0;
    while (held < 60 && appdb::FindMessage(static_cast<uint8_t>(100 + held)) != nullptr) ++held;
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 60);
    // Only the lines read before the heap ran out are there.
    for (int number = 100 + held; number < 160; ++number)
      EXPECT_EQ(appdb::FindMessage(static_cast<uint8_t>(number)), nullptr) << number;
    EXPECT_EQ(appdb::FormatMessage(appdb::PackError(8, 5, 0, 159), "CUSTDB"),
              "Message number 159 not found!");
    appdb::FreeMessages();
    EXPECT_EQ(platform::MemAvail(), before);
  }
}

TEST_F(AppDbTest, MissingMessageFileEndsWithItsDosErrorNumber) {
  const auto result = RunInChild([] { appdb::LoadMessages("cvmsg"); });
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.output,
            "Error opening error message file cvmsg.err\n"
            "Error code: 2\n"
            "Unit      : VoErrors 1.01\n");
}

// Open attempts: the first `failures` fail, the error of the last one is
// access denied (5), the others file not found.
int OpenCalls = 0;
int OpenFailures = 0;
int FailingOpen(const char* name, uint8_t mode, int16_t* handle) {
  ++OpenCalls;
  if (OpenCalls <= OpenFailures)
    return OpenCalls == OpenFailures ? platform::kDosAccessDenied : platform::kDosFileNotFound;
  return platform::DefaultDosCalls().open(name, mode, handle);
}
platform::ExitStep SavedStep = nullptr;
void NoteOpenCalls() {
  platform::ExitProc = SavedStep;
  NoteValue("opens", OpenCalls);
}

TEST_F(AppDbTest, TwentyFailedOpensEndWithTheLastError) {
  WriteFileText("cvmsg.err", "A\r\nB\r\n");
  const auto result = RunInChild([] {
    OpenCalls = 0;
    OpenFailures = 20;
    platform::DosCalls.open = &FailingOpen;
    SavedStep = platform::ExitProc;
    platform::ExitProc = &NoteOpenCalls;
    appdb::LoadMessages("cvmsg");
  });
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(NotedValue("opens"), 20);
  EXPECT_EQ(result.output,
            "Error opening error message file cvmsg.err\n"
            "Error code: 5\n"
            "Unit      : VoErrors 1.01\n");
}

TEST_F(AppDbTest, TheTwentiethOpenMaySucceed) {
  WriteFileText("cvmsg.err", "A\r\nB\r\n196 found\r\n");
  OpenCalls = 0;
  OpenFailures = 19;
  platform::ScopedDosCall open(&platform::DosCallTable::open, &FailingOpen);
  appdb::LoadMessages("cvmsg");
  EXPECT_EQ(OpenCalls, 20);
  EXPECT_EQ(appdb::MessageText(appdb::FindMessage(196)), " found");
}

// From the second read of the file on, its handle reads a directory: the
// read fails with access denied (5).
int ReadCalls = 0;
void FailFromSecondRead(int16_t handle, uint16_t) {
  if (++ReadCalls < 2) return;
  const int directory = open(".", O_RDONLY | O_DIRECTORY);
  dup2(directory, handle);
  close(directory);
}

TEST_F(AppDbTest, ReadErrorFoundByTheEndOfFileTestEndsWithTheRuntimeReport) {
  // The first read fills the 128-byte text buffer with exactly the titles
  // and one whole message line; the next read is made by the end-of-file
  // test after that line, and it fails.
  const std::string titles = "T1\r\nT2\r\n";
  const std::string line = "196 " + std::string(128 - titles.size() - 4 - 2, 'm') + "\r\n";
  ASSERT_EQ(titles.size() + line.size(), 128u);
  WriteFileText("cvmsg.err", titles + line + "197 never read\r\n");
  const auto result = RunInChild([] {
    ReadCalls = 0;
    platform::Seam.onRead = &FailFromSecondRead;
    appdb::LoadMessages("cvmsg");
  });
  EXPECT_EQ(result.exitCode, platform::kDosAccessDenied);
  EXPECT_EQ(result.output, "");
}

// Random bytes a damaged message file may hold, biased towards what the
// loader and the formatting look at: blanks, digits, the placeholder
// characters and line ends.
std::string RandomLine(std::mt19937& rng) {
  static const char kLikely[] = "  0123456789^^^ei-+\r";
  std::string line(rng() % 400, '\0');
  for (char& c : line) {
    c = rng() % 3 == 0 ? static_cast<char>(rng())
                       : kLikely[rng() % (sizeof kLikely - 1)];
    if (c == '\n' || c == '\x1A') c = ' ';
  }
  return line;
}

TEST_F(AppDbTest, DamagedMessageFilesLoadFormatAndFreeWithinTheirLimits) {
  constexpr uint32_t kSeed = 4117;
  std::mt19937 rng(kSeed);
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  const uint32_t before = platform::MemAvail();
  for (int file = 0; file < 60; ++file) {
    SCOPED_TRACE(file);
    std::string text;
    const int lines = static_cast<int>(rng() % 40);
    for (int i = 0; i < lines; ++i) text += RandomLine(rng) + (rng() % 2 ? "\r\n" : "\n");
    if (rng() % 2) text += RandomLine(rng);  // a last line without a line end
    WriteFileText("cvmsg.err", text);
    appdb::LoadMessages("cvmsg");
    EXPECT_LE(appdb::TitleLine(1).size(), 255u);
    appdb::SetErrorDetail(RandomLine(rng));
    const std::string name = RandomLine(rng).substr(0, 192);
    for (int kind = 0; kind < 256; ++kind) {
      const appdb::MessageEntry* entry = appdb::FindMessage(static_cast<uint8_t>(kind));
      if (entry != nullptr) {
        EXPECT_LE(appdb::MessageText(entry).size(), 252u);
      }
      const std::string formatted =
          appdb::FormatMessage(appdb::PackError(8, 5, 0, static_cast<uint8_t>(kind)), name);
      EXPECT_LE(formatted.size(), 76u) << kind;
    }
    appdb::FreeMessages();
    EXPECT_EQ(platform::MemAvail(), before);
  }
}

struct FormatCase {
  const char* name;
  const char* line;      // message line of number 196
  const char* storeName;
  const char* detail;
  const char* expected;
};

const FormatCase kFormatCases[] = {
    {"BlanksAroundEveryValue", "196 Files of^^^exist(^i^)", "CUSTDB", "CUSTDB._DA",
     "Files of CUSTDB exist( CUSTDB._DA )"},
    {"OnlyTheFirstNameIsFilled", "196 ^^^ and ^^^", "CUSTDB", "", "CUSTDB  and ^^^"},
    {"PackedErrorInSignedDecimal", "196 code^e^.", "CUSTDB", "", "code -1006631672 ."},
    {"ValuesAreTrimmed", "196 [^^^][^i^]", "  CUSTDB  ", "  x  ", "[ CUSTDB ][ x ]"},
    {"AllThreeInAnyOrder", "196 ^i^/^e^/^^^", "N", "D", "D / -1006631672 / N"},
    {"NoPlaceholders", "196    plain text   ", "N", "D", "plain text"},
    {"CutTo76", "196 ^^^ 0123456789012345678901234567890123456789012345678901234567890123456789",
     "CUSTDB", "",
     "CUSTDB  01234567890123456789012345678901234567890123456789012345678901234567"},
};

class FormatMessageCases : public AppDbTest,
                           public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatMessageCases, FillsAndCuts) {
  const FormatCase& c = GetParam();
  WriteFileText("f.err", std::string("T1\r\nT2\r\n") + c.line + "\r\n");
  appdb::LoadMessages("f");
  appdb::SetErrorDetail(c.detail);
  const std::string text = appdb::FormatMessage(appdb::PackError(8, 5, 0, 196), c.storeName);
  EXPECT_EQ(text, c.expected);
  EXPECT_LE(text.size(), 76u);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatMessageCases, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppDbTest, KindZeroNamesTheStoreAndTheValue) {
  EXPECT_EQ(appdb::FormatMessage(appdb::PackError(8, 1, 0, 0), "CUSTDB"), "CUSTDB Error: 264");
}

TEST_F(AppDbTest, ShippedMessageFileNamesTheStoreAndTheFileFound) {
  // The message file installed beside the programs.
  const auto shipped = appdb_test::ReadFileBytes(CORVANE_SOURCE_DIR "/cvmsg.err");
  ASSERT_FALSE(shipped.empty());
  appdb_test::WriteFileBytes("cvmsg.err", shipped);
  appdb::LoadMessages("cvmsg");
  for (int number = 194; number <= 197; ++number)
    EXPECT_NE(appdb::FindMessage(static_cast<uint8_t>(number)), nullptr) << number;
  appdb::SetErrorDetail("CUSTDB._DA");
  EXPECT_EQ(appdb::FormatMessage(appdb::PackError(8, 5, 0, 196), "CUSTDB"),
            "Database CUSTDB not built: file CUSTDB._DA exists already");
}

}  // namespace
