// The reader of rebuild reports (report_reader.h).
#include "appdb/report_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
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


// The bytes past an entry's start that reading it may look at: its
// header, its dump, the line end and the header of the entry after it.
size_t Lookahead(const ReportShape& shape) {
  const size_t header = kReportKeyLine.size() + shape.keyWidth + kReportNumberLine.size() +
                        kReportKeyNumberDigits + kReportDuplicateWord.size() +
                        kReportDumpLine.size() + kReportUnreadableLine.size() +
                        4 * kReportLineEnd.size();
  const size_t dump = std::max<size_t>(shape.slotSize, shape.chained ? kLongestChainedDump : 0);
  return 2 * header + dump + kReportLineEnd.size() + 16;
}

// Reads count bytes at offset into to: the bytes read (fewer only at the
// end of what it reads), or -1 with *why.
using ReadBytes = std::function<int64_t(uint64_t offset, char* to, size_t count, std::string* why)>;

// The entries of a report, one after the other, read as ParseReport reads
// them (whole entries, and torn ones up to where an entry starts). The
// bytes are either all in memory or read through a window that holds at
// least the look-ahead past the place read (or the rest of the report):
// every test of an entry then sees the bytes it would see in the whole.
class EntryScanner {
 public:
  EntryScanner(std::string_view bytes, const ReportShape& shape)
      : shape_(shape), lookahead_(Lookahead(shape)), size_(bytes.size()), view_(bytes) {}
  EntryScanner(ReadBytes read, uint64_t size, const ReportShape& shape, size_t windowBytes)
      : shape_(shape),
        lookahead_(Lookahead(shape)),
        size_(size),
        window_(windowBytes + lookahead_),
        read_(std::move(read)) {}

  // The next entry into *entry (its kind, offset, key, number and dump);
  // *whole: a whole entry's bytes, empty for a torn one. False at the end
  // of the report, or when a read fails (*why set).
  bool Next(ReportEntry* entry, std::string_view* whole, std::string* why) {
    if (at_ >= size_ || !Fill(at_, why)) return false;
    *entry = ReportEntry{};
    const size_t p = Rel(at_);
    const size_t end = WholeEntryAt(view_, p, shape_, entry);
    if (end != 0) {
      entry->offset = at_;
      *whole = view_.substr(p, end - p);
      at_ = start_ + end;
      return true;
    }
    *whole = std::string_view();
    entry->kind = ReportEntryKind::kTorn;
    entry->offset = at_;
    uint64_t from = at_;  // the first byte not yet in the dump
    uint64_t next = at_ + 1;
    while (next < size_) {
      if (next + lookahead_ > End() && End() < size_) {
        entry->dump.append(view_.substr(Rel(from), next - from));
        from = next;
        if (!Fill(next, why)) return false;
      }
      if (HeaderStartsAt(view_, Rel(next), shape_)) break;
      ++next;
    }
    entry->dump.append(view_.substr(Rel(from), next - from));
    at_ = next;
    return true;
  }

 private:
  size_t Rel(uint64_t offset) const { return static_cast<size_t>(offset - start_); }
  uint64_t End() const { return start_ + view_.size(); }

  // Makes the window hold the bytes from `from` on, at least the
  // look-ahead of them or all that are left.
  bool Fill(uint64_t from, std::string* why) {
    if (from + lookahead_ <= End() || End() >= size_) return true;
    const size_t keep = static_cast<size_t>(End() - from);
    buffer_.erase(0, buffer_.size() - keep);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(window_, size_ - from));
    const size_t have = buffer_.size();
    buffer_.resize(want);
    const int64_t got = read_(from + have, buffer_.data() + have, want - have, why);
    if (got < 0) return false;
    if (static_cast<size_t>(got) < want - have) {
      *why = "it ended after " + std::to_string(from + have + static_cast<uint64_t>(got)) +
             " of its " + std::to_string(size_) + " bytes";
      return false;
    }
    start_ = from;
    view_ = buffer_;
    return true;
  }

  const ReportShape shape_;
  const size_t lookahead_;
  const uint64_t size_;
  const size_t window_ = 0;  // the bytes a read from a file fills the window to
  ReadBytes read_;
  std::string buffer_;     // the window of a report read from a file
  std::string_view view_;  // the bytes at hand: the whole report, or the window
  uint64_t start_ = 0;     // the report offset of view_'s first byte
  uint64_t at_ = 0;        // the next entry's offset
};

// Positioned reads of fd that go on after short reads and interruptions.
int64_t ReadAt(int fd, uint64_t offset, char* to, size_t count, std::string* why) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, to + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// The entries of the report open as fd.
EntryScanner FileScanner(int fd, uint64_t size, const ReportShape& shape, size_t windowBytes) {
  return EntryScanner(
      [fd](uint64_t offset, char* to, size_t count, std::string* why) {
        return ReadAt(fd, offset, to, count, why);
      },
      size, shape, windowBytes);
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
  EntryScanner scanner(bytes, shape);
  ReportEntry entry;
  std::string_view whole;
  std::string why;
  while (scanner.Next(&entry, &whole, &why)) {
    entry.position = ++contents.tally.total;
    if (whole.empty()) {
      ++contents.tally.torn;
      contents.entries.push_back(std::move(entry));
      continue;
    }
    ++(entry.kind == ReportEntryKind::kDuplicate ? contents.tally.duplicates
                                                 : contents.tally.unreadable);
    const auto [it, added] = firstCopy.emplace(whole, contents.entries.size());
    if (added) {
      contents.entries.push_back(std::move(entry));
    } else {
      ++contents.entries[it->second].copies;
      ++contents.tally.repeated;
    }
  }
  return contents;
}

std::string ReportFileName(std::string_view store) {
  return engine::ForceExtension(std::string(store), kReportExtension);
}

ReportFile::ReportFile(size_t windowBytes) : window_(windowBytes) {}

ReportFile::~ReportFile() {
  if (fd_ >= 0) ::close(fd_);
}

ReportPresence ReportFile::Open(const std::string& directory, std::string_view store,
                                const ReportShape& shape, std::string* why) {
  const std::string path =
      platform::HostPath(InDirectory(directory, ReportFileName(store)).c_str());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ReportPresence::kAbsent;
    *why = std::strerror(errno);
    return ReportPresence::kUnreadable;
  }
  fd_ = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *why = std::strerror(errno);
    return ReportPresence::kUnreadable;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    return ReportPresence::kUnreadable;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  shape_ = shape;

  // Whole entries once each, found again by the hash of their bytes (an
  // open table of their numbers + 1) and told apart by the bytes
  // themselves, read again from the file.
  struct Distinct {
    uint64_t hash = 0;
    uint64_t offset = 0;
    size_t length = 0;
  };
  std::vector<Distinct> distinct;
  std::vector<uint32_t> table(1024, 0);
  std::string other;
  EntryScanner scanner = FileScanner(fd, size_, shape, window_);
  ReportEntry entry;
  std::string_view whole;
  why->clear();
  while (scanner.Next(&entry, &whole, why)) {
    ++tally_.total;
    if (whole.empty()) {
      ++tally_.torn;
      ++listed_;
      continue;
    }
    ++(entry.kind == ReportEntryKind::kDuplicate ? tally_.duplicates : tally_.unreadable);
    const uint64_t hash = std::hash<std::string_view>{}(whole);
    size_t slot = hash & (table.size() - 1);
    bool repeat = false;
    for (; table[slot] != 0; slot = (slot + 1) & (table.size() - 1)) {
      const Distinct& d = distinct[table[slot] - 1];
      if (d.hash != hash || d.length != whole.size()) continue;
      other.resize(d.length);
      if (ReadAt(fd, d.offset, other.data(), d.length, why) != static_cast<int64_t>(d.length)) {
        if (why->empty()) *why = "it changed while it was read";
        return ReportPresence::kUnreadable;
      }
      if (other == whole) {
        repeat = true;
        ++copies_[table[slot] - 1];
        break;
      }
    }
    repeats_.push_back(repeat);
    if (repeat) {
      ++tally_.repeated;
      continue;
    }
    distinct.push_back(Distinct{hash, entry.offset, whole.size()});
    copies_.push_back(1);
    ++listed_;
    table[slot] = static_cast<uint32_t>(distinct.size());
    if (distinct.size() * 2 > table.size()) {
      std::vector<uint32_t> larger(table.size() * 2, 0);
      for (size_t i = 0; i < distinct.size(); ++i) {
        size_t at = distinct[i].hash & (larger.size() - 1);
        while (larger[at] != 0) at = (at + 1) & (larger.size() - 1);
        larger[at] = static_cast<uint32_t>(i + 1);
      }
      table.swap(larger);
    }
  }
  if (!why->empty()) return ReportPresence::kUnreadable;
  return ReportPresence::kRead;
}

bool ReportFile::ForEach(const std::function<bool(const ReportEntry&)>& each,
                         std::string* why) const {
  EntryScanner scanner = FileScanner(fd_, size_, shape_, window_);
  ReportEntry entry;
  std::string_view whole;
  int64_t position = 0;
  size_t wholeEntries = 0;
  size_t firstCopies = 0;
  why->clear();
  while (scanner.Next(&entry, &whole, why)) {
    entry.position = ++position;
    if (!whole.empty()) {
      if (wholeEntries >= repeats_.size()) break;
      if (repeats_[wholeEntries++]) continue;
      entry.copies = copies_[firstCopies++];
    }
    if (!each(entry)) return true;
  }
  if (!why->empty()) return false;
  if (position != tally_.total || wholeEntries != repeats_.size()) {
    *why = "it changed while it was read";
    return false;
  }
  return true;
}

ReportPresence LoadReport(const std::string& directory, std::string_view store,
                          const ReportShape& shape, ReportContents* contents, std::string* why,
                          size_t windowBytes) {
  ReportFile report(windowBytes);
  const ReportPresence presence = report.Open(directory, store, shape, why);
  if (presence != ReportPresence::kRead) return presence;
  ReportContents read;
  read.tally = report.tally();
  if (!report.ForEach(
          [&read](const ReportEntry& e) {
            read.entries.push_back(e);
            return true;
          },
          why)) {
    return ReportPresence::kUnreadable;
  }
  *contents = std::move(read);
  return ReportPresence::kRead;
}

}  // namespace appdb
