// The reader of rebuild reports (report_reader.h).
#include "appdb/report_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "appdb/rebuild_files.h"
#include "appdb/records.h"
#include "appdb/report_entry.h"
#include "appdb/schema.h"
#include "engine/dos_file.h"
#include "engine/le.h"
#include "platform/dos_calls.h"
#include "varrec/section_layout.h"

namespace appdb {

namespace {

// The longest dump of a chained record: the longest record the layer reads.
constexpr uint32_t kLongestChainedDump = varrec::kMaxChainedLength;

bool At(std::string_view bytes, size_t p, std::string_view text) {
  return p <= bytes.size() && bytes.size() - p >= text.size() &&
         bytes.compare(p, text.size(), text) == 0;
}

// The header of an entry at p (its lines up to and with "Dump follows"):
// its length, 0 when no entry starts at p.
struct Header {
  ReportEntryKind kind = ReportEntryKind::kTorn;
  size_t length = 0;
  std::string_view key;
  int keyNumber = 0;
};

Header HeaderAt(std::string_view bytes, size_t p, const ReportShape& shape) {
  Header h;
  size_t q = p;
  if (At(bytes, q, kReportUnreadableLine)) {
    q += kReportUnreadableLine.size();
    if (!At(bytes, q, kReportLineEnd)) return h;
    q += kReportLineEnd.size();
    h.kind = ReportEntryKind::kUnreadable;
  } else if (At(bytes, q, kReportKeyLine)) {
    q += kReportKeyLine.size();
    if (bytes.size() - q < shape.keyWidth) return h;
    h.key = bytes.substr(q, shape.keyWidth);
    q += shape.keyWidth;
    if (!At(bytes, q, kReportLineEnd)) return h;
    q += kReportLineEnd.size();
    if (!At(bytes, q, kReportNumberLine)) return h;
    q += kReportNumberLine.size();
    size_t digits = 0;
    while (q < bytes.size() && digits < kReportKeyNumberDigits && bytes[q] >= '0' &&
           bytes[q] <= '9') {
      h.keyNumber = h.keyNumber * 10 + (bytes[q] - '0');
      ++q;
      ++digits;
    }
    if (digits == 0) return h;
    if (!At(bytes, q, kReportDuplicateWord)) return h;
    q += kReportDuplicateWord.size();
    if (!At(bytes, q, kReportLineEnd)) return h;
    q += kReportLineEnd.size();
    h.kind = ReportEntryKind::kDuplicate;
  } else {
    return h;
  }
  if (!At(bytes, q, kReportDumpLine)) return h;
  q += kReportDumpLine.size();
  if (!At(bytes, q, kReportLineEnd)) return h;
  q += kReportLineEnd.size();
  h.length = q - p;
  return h;
}

bool HeaderStartsAt(std::string_view bytes, size_t p, const ReportShape& shape) {
  return p < bytes.size() && (bytes[p] == kReportKeyLine[0] || bytes[p] == kReportUnreadableLine[0]) &&
         HeaderAt(bytes, p, shape).length > 0;
}

// A dump of length bytes at d is followed by its line end.
bool DumpEndsAt(std::string_view bytes, size_t d, size_t length) {
  return length <= bytes.size() - d && At(bytes, d + length, kReportLineEnd);
}

// A dump of length bytes at d is followed by its line end and then the
// next entry or the report's end.
bool DumpEndsBeforeEntryAt(std::string_view bytes, size_t d, size_t length,
                           const ReportShape& shape) {
  if (!DumpEndsAt(bytes, d, length)) return false;
  const size_t after = d + length + kReportLineEnd.size();
  return after == bytes.size() || HeaderStartsAt(bytes, after, shape);
}

// The length of the dump at d of a chained record's duplicate entry, 0
// when no length fits (see report_reader.h): the record's own length where
// the next entry or the report's end follows it; else the shortest length
// that they follow; else the record's own length where its line end
// follows it (a torn entry comes next).
size_t ChainedDumpLength(std::string_view bytes, size_t d, const ReportShape& shape) {
  size_t own = 0;
  if (bytes.size() - d >= kActivityNoteOffset) {
    own = kActivityNoteOffset + engine::GetU16(reinterpret_cast<const uint8_t*>(bytes.data()) +
                                               d + kActivityNoteLengthOffset);
    if (DumpEndsBeforeEntryAt(bytes, d, own, shape)) return own;
  }
  const size_t longest = std::min<size_t>(kLongestChainedDump, bytes.size() - d);
  for (size_t length = 1; length <= longest; ++length) {
    // The next entry starting inside the dump: this entry is torn.
    if (HeaderStartsAt(bytes, d + length, shape)) break;
    if (DumpEndsBeforeEntryAt(bytes, d, length, shape)) return length;
  }
  return own > 0 && DumpEndsAt(bytes, d, own) ? own : 0;
}

// The whole entry at p into *entry; its end, 0 when there is none.
size_t WholeEntryAt(std::string_view bytes, size_t p, const ReportShape& shape,
                    ReportEntry* entry) {
  const Header h = HeaderAt(bytes, p, shape);
  if (h.length == 0) return 0;
  const size_t d = p + h.length;
  size_t length = shape.slotSize;
  if (h.kind == ReportEntryKind::kDuplicate && shape.chained) {
    length = ChainedDumpLength(bytes, d, shape);
    if (length == 0) return 0;
  } else if (!DumpEndsAt(bytes, d, length)) {
    return 0;
  }
  entry->kind = h.kind;
  entry->offset = p;
  entry->key = std::string(h.key);
  entry->keyNumber = h.keyNumber;
  entry->dump = std::string(bytes.substr(d, length));
  return d + length + kReportLineEnd.size();
}

std::string InDirectory(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace

ReportShape CustomerReportShape() {
  return ReportShape{kCustomerNumberWidth, kCustomerRecordSize, false};
}

ReportShape ActivityReportShape() {
  return ReportShape{kActivityKeyWidth, static_cast<uint32_t>(kActivitySectionLength), true};
}

ReportContents ParseReport(std::string_view bytes, const ReportShape& shape) {
  ReportContents contents;
  // Whole entries by their bytes: the index of the first copy's entry.
  std::unordered_map<std::string_view, size_t> firstCopy;
  size_t p = 0;
  while (p < bytes.size()) {
    ++contents.tally.total;
    ReportEntry entry;
    entry.position = contents.tally.total;
    const size_t end = WholeEntryAt(bytes, p, shape, &entry);
    if (end == 0) {
      size_t next = p + 1;
      while (next < bytes.size() && !HeaderStartsAt(bytes, next, shape)) ++next;
      entry.kind = ReportEntryKind::kTorn;
      entry.offset = p;
      entry.dump = std::string(bytes.substr(p, next - p));
      contents.entries.push_back(std::move(entry));
      ++contents.tally.torn;
      p = next;
      continue;
    }
    ++(entry.kind == ReportEntryKind::kDuplicate ? contents.tally.duplicates
                                                 : contents.tally.unreadable);
    const auto [it, added] = firstCopy.emplace(bytes.substr(p, end - p), contents.entries.size());
    if (added) {
      contents.entries.push_back(std::move(entry));
    } else {
      ++contents.entries[it->second].copies;
      ++contents.tally.repeated;
    }
    p = end;
  }
  return contents;
}

std::string ReportFileName(std::string_view store) {
  return engine::ForceExtension(std::string(store), kReportExtension);
}

ReportPresence LoadReport(const std::string& directory, std::string_view store,
                          const ReportShape& shape, ReportContents* contents, std::string* why) {
  const std::string path =
      platform::HostPath(InDirectory(directory, ReportFileName(store)).c_str());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ReportPresence::kAbsent;
    *why = std::strerror(errno);
    return ReportPresence::kUnreadable;
  }
  std::string bytes;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    *why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    ok = false;
  }
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *why = std::strerror(errno);
        ok = false;
      } else if (n == 0) {
        *why = "it ended after " + std::to_string(done) + " of its " +
               std::to_string(bytes.size()) + " bytes";
        ok = false;
      } else {
        done += static_cast<size_t>(n);
      }
    }
  }
  ::close(fd);
  if (!ok) return ReportPresence::kUnreadable;
  *contents = ParseReport(bytes, shape);
  return ReportPresence::kRead;
}

}  // namespace appdb
