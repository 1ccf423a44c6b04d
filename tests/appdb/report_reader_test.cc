// The rebuild report's entries: written as rekey writes them, and read
// back with the ends of their dumps found from the record layouts, copies of
// an entry counted once, torn entries listed as such, and the report file
// found as the programs find their files. Every report is written out here
// byte by byte from the entry layout:
//
//   "Key " key CR LF "with Number " k " duplicate!" CR LF "Dump follows" CR LF
//   dump CR LF
//   "Data not readable" CR LF "Dump follows" CR LF slot CR LF
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "appdb/report_entry.h"
#include "appdb/report_reader.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/temp_dir.h"

namespace {

using appdb::ReportEntryKind;

// A customer record of 297 bytes: status 0, the number, then bytes that a
// reader must not take for line ends or entries (CR LF, Ctrl-Z, zeros, the
// words of an entry).
std::string Customer(const std::string& number, char fill) {
  std::string r(297, fill);
  r.replace(0, 4, std::string(4, '\0'));
  r.replace(4, 6, number);
  r.replace(40, 2, "\r\n");
  r[60] = 0x1A;
  EXPECT_EQ(r.size(), 297u);
  const std::string words = "\r\nKey 000001\r\nwith Nu";
  r.replace(100, words.size(), words);
  r.replace(200, 8, std::string(8, '\0'));
  return r;
}

// An activity record of 92 + N bytes (N = note.size()) and tail bytes
// after its note.
std::string Activity(const std::string& key16, const std::string& note,
                     const std::string& tail = "") {
  std::string r(92, ' ');
  r.replace(0, 4, std::string(4, '\0'));
  r.replace(4, 16, key16);
  r[90] = static_cast<char>(note.size() & 0xFF);
  r[91] = static_cast<char>(note.size() >> 8);
  return r + note + tail;
}

std::string Duplicate(const std::string& key, const std::string& dump) {
  return "Key " + key + "\r\nwith Number 1 duplicate!\r\nDump follows\r\n" + dump + "\r\n";
}
std::string Unreadable(const std::string& slot) {
  return "Data not readable\r\nDump follows\r\n" + slot + "\r\n";
}

// The tally: total, duplicates, unreadable, torn, repeated.
void ExpectTally(const appdb::ReportTally& t, const std::vector<int64_t>& want) {
  EXPECT_EQ((std::vector<int64_t>{t.total, t.duplicates, t.unreadable, t.torn, t.repeated}),
            want);
}

using ReportEntryTest = test_support::FreshStateTest;

TEST_F(ReportEntryTest, EntriesAreWrittenAsTheLayoutSays) {
  const std::string record = Customer("000007", 'a');
  EXPECT_EQ(appdb::DuplicateEntry("000007", 1, record), Duplicate("000007", record));
  EXPECT_EQ(appdb::DuplicateEntry("0000079901010001", 12, "xy"),
            "Key 0000079901010001\r\nwith Number 12 duplicate!\r\nDump follows\r\nxy\r\n");
  const std::string slot(512, '\r');
  EXPECT_EQ(appdb::UnreadableEntry(slot), Unreadable(slot));
}

TEST_F(ReportEntryTest, CustomerReportWithRepeatedAndTornEntries) {
  const std::string a = Customer("000007", 'a');
  const std::string b = Customer("000009", 'b');
  const std::string c = Customer("12    ", 'c');
  // A power loss kept a later write but not all of this entry: its first
  // 150 bytes, then zeros to its end. The resumed run appends after it.
  std::string lost = Duplicate("000011", Customer("000011", 'd'));
  lost.replace(150, std::string::npos, std::string(lost.size() - 150, '\0'));
  const std::string cut = "Key 0000";  // the last entry cut short
  const std::string report = Duplicate("000007", a) + Duplicate("000009", b) + lost +
                             Duplicate("000007", a) + Duplicate("000009", b) +
                             Duplicate("12    ", c) + cut;
  const size_t whole = Duplicate("000007", a).size();
  ASSERT_EQ(whole, 4 + 6 + 2 + 24 + 2 + 12 + 2 + 297 + 2);

  const appdb::ReportContents r = appdb::ParseReport(report, appdb::CustomerReportShape());
  ExpectTally(r.tally, {7, 5, 0, 2, 2});
  ASSERT_EQ(r.entries.size(), 5u);
  const struct {
    ReportEntryKind kind;
    int64_t position;
    uint64_t offset;
    int64_t copies;
    std::string key;
    std::string dump;
  } expected[] = {
      {ReportEntryKind::kDuplicate, 1, 0, 2, "000007", a},
      {ReportEntryKind::kDuplicate, 2, whole, 2, "000009", b},
      {ReportEntryKind::kTorn, 3, 2 * whole, 1, "", lost},
      {ReportEntryKind::kDuplicate, 6, 5 * whole, 1, "12    ", c},
      {ReportEntryKind::kTorn, 7, 6 * whole, 1, "", cut},
  };
  for (size_t i = 0; i < r.entries.size(); ++i) {
    SCOPED_TRACE(i);
    const appdb::ReportEntry& e = r.entries[i];
    EXPECT_EQ(e.kind, expected[i].kind);
    EXPECT_EQ(e.position, expected[i].position);
    EXPECT_EQ(e.offset, expected[i].offset);
    EXPECT_EQ(e.copies, expected[i].copies);
    EXPECT_EQ(e.key, expected[i].key);
    EXPECT_EQ(e.keyNumber, e.kind == ReportEntryKind::kDuplicate ? 1 : 0);
    EXPECT_EQ(e.dump, expected[i].dump);
  }
}

TEST_F(ReportEntryTest, ActivityDumpsEndWhereTheRecordEnds) {
  std::string slot(512, 'h');
  slot.replace(0, 4, std::string(4, '\0'));
  slot.replace(300, 2, "\r\n");
  // A note that holds a line end and the words of an entry.
  const std::string sound = Activity("0000079901010001", "note\r\nData not readable\r\n");
  // A record longer than 92 + N (bytes after its note), one shorter than
  // its note length says, and one shorter than its fixed fields.
  const std::string longer = Activity("0000079901010002", "n", "\r\nxyz");
  std::string shorter = Activity("0000079901010003", std::string(40, 'q'));
  shorter.resize(shorter.size() - 10);
  const std::string stub = std::string(4, '\0') + "0000079901010004" + "\r\n";
  const std::string report = Unreadable(slot) + Duplicate("0000079901010001", sound) +
                             Duplicate("0000079901010002", longer) +
                             Duplicate("0000079901010003", shorter) +
                             Duplicate("0000079901010004", stub) + Unreadable(slot);

  const appdb::ReportContents r = appdb::ParseReport(report, appdb::ActivityReportShape());
  ExpectTally(r.tally, {6, 4, 2, 0, 1});
  ASSERT_EQ(r.entries.size(), 5u);
  EXPECT_EQ(r.entries[0].kind, ReportEntryKind::kUnreadable);
  EXPECT_EQ(r.entries[0].copies, 2);
  EXPECT_EQ(r.entries[0].dump, slot);
  EXPECT_EQ(r.entries[0].key, "");
  const std::string* dumps[] = {&sound, &longer, &shorter, &stub};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const appdb::ReportEntry& e = r.entries[i + 1];
    EXPECT_EQ(e.kind, ReportEntryKind::kDuplicate);
    EXPECT_EQ(e.position, static_cast<int64_t>(i + 2));
    EXPECT_EQ(e.key, "000007990101000" + std::to_string(i + 1));
    EXPECT_EQ(e.dump, *dumps[i]);
  }
}

TEST_F(ReportEntryTest, WhatHoldsNoWholeEntryIsOneTornEntry) {
  const appdb::ReportShape shape = appdb::CustomerReportShape();
  EXPECT_EQ(appdb::ParseReport("", shape).tally.total, 0);
  EXPECT_TRUE(appdb::ParseReport("", shape).entries.empty());
  // Text that is no report; zeros of a power loss that kept nothing of an
  // entry but its length; an entry whose dump is one byte short.
  const std::string a = Customer("000007", 'a');
  const std::string shortDump = Duplicate("000007", a.substr(0, 296));
  for (const std::string& bytes : {std::string("not a report\r\n"), std::string(400, '\0'),
                                   shortDump}) {
    const appdb::ReportContents r = appdb::ParseReport(bytes, shape);
    ExpectTally(r.tally, {1, 0, 0, 1, 0});
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].kind, ReportEntryKind::kTorn);
    EXPECT_EQ(r.entries[0].dump, bytes);
  }
  // A torn activity entry (its tail lost as zeros) before a whole one: the
  // whole one is not taken into the torn one's dump.
  std::string torn = Duplicate("0000079901010001", Activity("0000079901010001", "abc"));
  torn.replace(60, std::string::npos, std::string(torn.size() - 60, '\0'));
  const std::string next = Duplicate("0000079901010002", Activity("0000079901010002", "d"));
  const appdb::ReportContents r = appdb::ParseReport(torn + next, appdb::ActivityReportShape());
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].kind, ReportEntryKind::kTorn);
  EXPECT_EQ(r.entries[0].dump, torn);
  EXPECT_EQ(r.entries[1].kind, ReportEntryKind::kDuplicate);
  EXPECT_EQ(r.entries[1].offset, torn.size());
}

// The bytes an entry takes in the report, from the entry layout.
size_t EntryBytes(const appdb::ReportEntry& e) {
  switch (e.kind) {
    case ReportEntryKind::kTorn: return e.dump.size();
    case ReportEntryKind::kUnreadable: return 17 + 2 + 12 + 2 + e.dump.size() + 2;
    case ReportEntryKind::kDuplicate:
      return 4 + e.key.size() + 2 + 12 + std::to_string(e.keyNumber).size() + 11 + 2 + 12 + 2 +
             e.dump.size() + 2;
  }
  return 0;
}

// Damaged reports never make the reader leave its bytes or lose track:
// every seventh byte of a report of both kinds overwritten in turn, and the
// report cut at those lengths; the entries then cover the report from its
// first byte to its last, one after the other, and the tally adds up.
TEST_F(ReportEntryTest, ADamagedReportIsReadWithinItsBytes) {
  std::string slot(512, 's');
  slot.replace(0, 4, std::string(4, '\0'));
  const std::string report =
      Duplicate("0000079901010001", Activity("0000079901010001", "note\r\n")) +
      Unreadable(slot) + Duplicate("0000079901010002", Activity("0000079901010002", "x"));
  const auto expectCovered = [](const std::string& bytes) {
    const appdb::ReportContents r = appdb::ParseReport(bytes, appdb::ActivityReportShape());
    const appdb::ReportTally& t = r.tally;
    EXPECT_EQ(t.total, t.duplicates + t.unreadable + t.torn);
    if (t.repeated > 0) return;  // a damage that made two entries equal
    ASSERT_EQ(static_cast<int64_t>(r.entries.size()), t.total);
    uint64_t next = 0;
    for (const appdb::ReportEntry& e : r.entries) {
      ASSERT_EQ(e.offset, next) << "entry " << e.position;
      next += EntryBytes(e);
    }
    EXPECT_EQ(next, bytes.size());
  };
  for (size_t at = 0; at < report.size(); at += 7) {
    for (const char value : {'\0', '\r', 'K'}) {
      std::string damaged = report;
      damaged[at] = value;
      SCOPED_TRACE(at);
      expectCovered(damaged);
      if (HasFatalFailure()) return;
    }
    expectCovered(report.substr(0, at));
    if (HasFatalFailure()) return;
  }
}

TEST_F(ReportEntryTest, TheReportFileIsFoundAsTheProgramsFindFiles) {
  test_support::TempDir temp;
  ASSERT_TRUE(temp.Make("/tmp/report_reader_XXXXXX"));
  const std::string dir = temp.path();
  appdb::ReportContents r;
  std::string why;
  EXPECT_EQ(appdb::LoadReport(dir, "CUSTDB", appdb::CustomerReportShape(), &r, &why),
            appdb::ReportPresence::kAbsent);

  const std::string a = Customer("000007", 'a');
  test_support::WriteFileText(dir + "/custdb._ms", Duplicate("000007", a));
  ASSERT_EQ(appdb::LoadReport(dir, "CUSTDB", appdb::CustomerReportShape(), &r, &why),
            appdb::ReportPresence::kRead);
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].dump, a);

  // Something of the report's name that is not a file cannot be read.
  ASSERT_EQ(::mkdir((dir + "/ACTDB._MS").c_str(), 0777), 0);
  EXPECT_EQ(appdb::LoadReport(dir, "ACTDB", appdb::ActivityReportShape(), &r, &why),
            appdb::ReportPresence::kUnreadable);
  EXPECT_EQ(why, "not a regular file");
}

// A report of several megabytes is read from its file through a window
// (of the programs' size, and so small that every entry lies across its
// edges): entries, repeats and torn stretches longer than the window are
// read as from the whole bytes in memory.
TEST_F(ReportEntryTest, ALargeReportIsReadFromItsFileAsFromItsBytes) {
  test_support::TempDir temp;
  ASSERT_TRUE(temp.Make("/tmp/report_reader_XXXXXX"));
  const std::string dir = temp.path();
  uint32_t seed = 12345;
  const auto pick = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  const auto number = [&pick](int width) {
    std::string n;
    for (int i = 0; i < width; ++i) n += static_cast<char>('0' + pick(10));
    return n;
  };
  struct Case {
    const char *store;
    appdb::ReportShape shape;
  };
  for (const Case &c : {Case{"CUSTDB", appdb::CustomerReportShape()},
                        Case{"ACTDB", appdb::ActivityReportShape()}}) {
    SCOPED_TRACE(c.store);
    const bool chained = c.shape.chained;
    std::string report;
    std::vector<std::string> earlier;
    while (report.size() < (size_t{3} << 20)) {
      switch (pick(10)) {
        case 0:  // a stretch of zeros a power loss left, at times longer than the
                 // window
          report += std::string(pick(3) == 0 ? (size_t{3} << 19) + pick(70000) : pick(600), '\0');
          break;
        case 1:  // an entry again
          if (!earlier.empty()) report += earlier[pick(static_cast<uint32_t>(earlier.size()))];
          break;
        case 2:
          report += Unreadable(std::string(c.shape.slotSize, static_cast<char>('a' + pick(26))));
          break;
        default: {
          std::string entry;
          if (chained) {
            const std::string key = number(16);
            const std::string note(pick(4) == 0 ? pick(65000) : pick(300), 'n');
            entry = Duplicate(key, Activity(key, note, pick(5) == 0 ? "\r\n" : ""));
          } else {
            const std::string key = number(6);
            entry = Duplicate(key, Customer(key, static_cast<char>('a' + pick(26))));
          }
          if (pick(20) == 0) entry.resize(pick(static_cast<uint32_t>(entry.size())));  // torn
          report += entry;
          earlier.push_back(entry);
        }
      }
    }
    const std::string path = dir + "/" + c.store + "._MS";
    test_support::WriteFileText(path, report);
    const appdb::ReportContents want = appdb::ParseReport(report, c.shape);
    EXPECT_GT(want.tally.torn, 0);
    EXPECT_GT(want.tally.repeated, 0);
    std::string why;
    for (const size_t window : {appdb::kReportWindowBytes, size_t{1}, size_t{700}}) {
      SCOPED_TRACE(window);
      appdb::ReportContents got;
      ASSERT_EQ(appdb::LoadReport(dir, c.store, c.shape, &got, &why, window),
                appdb::ReportPresence::kRead)
          << why;
      ExpectTally(got.tally, {want.tally.total, want.tally.duplicates, want.tally.unreadable,
                              want.tally.torn, want.tally.repeated});
      ASSERT_EQ(got.entries.size(), want.entries.size());
      for (size_t i = 0; i < want.entries.size(); ++i) {
        const appdb::ReportEntry &w = want.entries[i];
        const appdb::ReportEntry &g = got.entries[i];
        ASSERT_EQ(g.kind, w.kind) << i;
        ASSERT_EQ(g.position, w.position) << i;
        ASSERT_EQ(g.offset, w.offset) << i;
        ASSERT_EQ(g.copies, w.copies) << i;
        ASSERT_EQ(g.key, w.key) << i;
        ASSERT_EQ(g.keyNumber, w.keyNumber) << i;
        ASSERT_EQ(g.dump, w.dump) << i;
      }
    }
    // A report cut after it was read once is refused when it is read again.
    appdb::ReportFile file;
    ASSERT_EQ(file.Open(dir, c.store, c.shape, &why), appdb::ReportPresence::kRead);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(report.size() / 2)), 0);
    EXPECT_FALSE(file.ForEach([](const appdb::ReportEntry &) { return true; }, &why));
    EXPECT_NE(why, "");
  }
}

}  // namespace
