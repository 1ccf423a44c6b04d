// The power-loss model for crash tests (see power_loss.h).
#include "tests/support/power_loss.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include "platform/dos_calls.h"

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Records what a process does to the files of one directory and works out what a power loss could
// leave of it. The recorder puts its own functions into platform::DosCalls and the disk write
// hook, calls on to the wrapped entries, and appends a record to a log for each successful change.
// The PowerLoss constructor replays that log, keeping current and durable state apart: a commit
// makes a file's contents durable, a directory sync its names. After then keeps, drops or tears
// whatever was still pending. Record writers and Reader must agree on the field order of each
// type.
constexpr int64_t kSector = 512;

// ---- the recorder (in the process that is stopped) --------------------------

struct Recorder {
  // -1 means no recorder is installed; RemovePowerLossRecorder goes by it.
  int log = -1;
  fs::path dir;
  std::string lostCommitSuffix;
  platform::DosCallTable wrapped{};  // the entries the recorder calls on to
  std::set<int16_t> handles;         // handles open on files in dir
  // The name each handle was opened under; a later rename does not change it, so lostCommitSuffix
  // is matched against the name at the open.
  std::map<int16_t, std::string> handleNames;
};
Recorder Rec;

// Low byte first, as Reader::U32 puts it together again.
void Append32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}
// The length goes before the bytes, so names and data may hold any byte, zeros included.
void AppendBytes(std::string* out, const void* data, size_t count) {
  Append32(out, static_cast<uint32_t>(count));
  out->append(static_cast<const char*>(data), count);
}
void AppendName(std::string* out, const std::string& name) {
  AppendBytes(out, name.data(), name.size());
}

// Each record goes out by write() at once, with no buffer in the process, so the records so far
// outlast a sudden end of it. write() may take only part of a record, hence the loop.
void Emit(const std::string& record) {
  size_t at = 0;
  while (at < record.size()) {
    const ssize_t n = ::write(Rec.log, record.data() + at, record.size() - at);
    if (n <= 0) ::_exit(98);  // a log that cannot be written proves nothing
    at += static_cast<size_t>(n);
  }
}

std::string Record(char type) { return std::string(1, type); }

// The name of a DOS file name in the recorded directory, or "" for a file
// elsewhere.
std::string NameInDir(const char* dosName) {
  std::error_code ec;
  // weakly_canonical also resolves a path whose last part does not exist yet, as before a create.
  // Rec.dir is canonical too, so the parents can be compared as they are; a file in a subdirectory
  // counts as elsewhere.
  const fs::path p = fs::weakly_canonical(fs::absolute(platform::HostPath(dosName)), ec);
  if (ec || p.parent_path() != Rec.dir) return "";
  return p.filename().string();
}

void EmitHandle(char type, int16_t handle, const std::string& name) {
  std::string r = Record(type);
  Append32(&r, static_cast<uint16_t>(handle));
  AppendName(&r, name);
  Emit(r);
  // A handle number used again after a close simply gets its new name here.
  Rec.handles.insert(handle);
  Rec.handleNames[handle] = name;
}

int RecCreate(const char* name, int16_t* handle) {
  // The name is resolved before the call, and the record written only after the call succeeded, so
  // a failed create leaves no trace in the log.
  const std::string n = NameInDir(name);
  const int rc = Rec.wrapped.create(name, handle);
  if (rc == platform::kDosOk && !n.empty()) EmitHandle('N', *handle, n);
  return rc;
}

int RecOpen(const char* name, uint8_t mode, int16_t* handle) {
  const std::string n = NameInDir(name);
  const int rc = Rec.wrapped.open(name, mode, handle);
  if (rc == platform::kDosOk && !n.empty()) EmitHandle('O', *handle, n);
  return rc;
}

int RecDuplicate(int16_t handle, int16_t* copy) {
  const int rc = Rec.wrapped.duplicate(handle, copy);
  if (rc == platform::kDosOk && Rec.handles.count(handle) != 0) {
    std::string r = Record('D');
    Append32(&r, static_cast<uint16_t>(handle));
    Append32(&r, static_cast<uint16_t>(*copy));
    Emit(r);
    // The copy is followed like the handle it came from, so writes and commits through either
    // reach the same file in the model.
    Rec.handles.insert(*copy);
    Rec.handleNames[*copy] = Rec.handleNames[handle];
  }
  return rc;
}

int RecClose(int16_t handle) {
  const int rc = Rec.wrapped.close(handle);
  // erase returns 0 for a handle that was not followed, so closes of files elsewhere are not
  // logged.
  if (rc == platform::kDosOk && Rec.handles.erase(handle) != 0) {
    std::string r = Record('C');
    Append32(&r, static_cast<uint16_t>(handle));
    Emit(r);
    Rec.handleNames.erase(handle);
  }
  return rc;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int RecCommit(int16_t handle) {
  // The caller is told the commit succeeded, but neither the wrapped commit nor a K record
  // follows, so the model keeps the file's changes pending.
  if (Rec.handles.count(handle) != 0 && !Rec.lostCommitSuffix.empty() &&
      EndsWith(Rec.handleNames[handle], Rec.lostCommitSuffix)) {
    return platform::kDosOk;  // the commit taken out
  }
  const int rc = Rec.wrapped.commit(handle);
  if (rc == platform::kDosOk && Rec.handles.count(handle) != 0) {
    std::string r = Record('K');
    Append32(&r, static_cast<uint16_t>(handle));
    Emit(r);
  }
  return rc;
}

int RecRename(const char* from, const char* to) {
  const std::string a = NameInDir(from);
  const std::string b = NameInDir(to);
  const int rc = Rec.wrapped.rename(from, to);
  // A file moved out of the directory is logged with an empty new name, and the model then only
  // takes its old name away.
  if (rc == platform::kDosOk && (!a.empty() || !b.empty())) {
    std::string r = Record('R');
    AppendName(&r, a);
    AppendName(&r, b);
    Emit(r);
  }
  return rc;
}

int RecRemove(const char* name) {
  const std::string n = NameInDir(name);
  const int rc = Rec.wrapped.remove(name);
  if (rc == platform::kDosOk && !n.empty()) {
    std::string r = Record('X');
    AppendName(&r, n);
    Emit(r);
  }
  return rc;
}

int RecSyncDirectory(const char* name) {
  const bool here = !NameInDir(name).empty();
  const int rc = Rec.wrapped.syncDirectory(name);
  // The record carries no name, because a sync makes all names of the directory durable at once.
  if (rc == platform::kDosOk && here) Emit(Record('S'));
  return rc;
}

void RecChange(int16_t handle, int64_t position, const void* data, size_t count) {
  if (Rec.handles.count(handle) == 0) return;
  // A change of no bytes is a cut of the file at position and has no data field; any other is a
  // write. The 64-bit position follows as two halves, the low one first, as Reader::Position
  // expects.
  std::string r = Record(count == 0 ? 'T' : 'W');
  Append32(&r, static_cast<uint16_t>(handle));
  Append32(&r, static_cast<uint32_t>(position));
  Append32(&r, static_cast<uint32_t>(static_cast<uint64_t>(position) >> 32));
  if (count > 0) AppendBytes(&r, data, count);
  Emit(r);
}

// ---- reading the log ----------------------------------------------------------

class Reader {
 public:
  // Each read checks that enough bytes are left and returns false if not, so a log that ends
  // within a record is noticed instead of read past its end.
  explicit Reader(Bytes bytes) : bytes_(std::move(bytes)) {}
  bool AtEnd() const { return at_ >= bytes_.size(); }
  bool Byte(char* c) {
    if (at_ + 1 > bytes_.size()) return false;
    *c = static_cast<char>(bytes_[at_++]);
    return true;
  }
  bool U32(uint32_t* v) {
    if (at_ + 4 > bytes_.size()) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(bytes_[at_ + i]) << (8 * i);
    at_ += 4;
    return true;
  }
  bool Handle(int16_t* h) {
    uint32_t v = 0;
    if (!U32(&v)) return false;
    *h = static_cast<int16_t>(v);
    return true;
  }
  bool Data(Bytes* out) {
    uint32_t n = 0;
    if (!U32(&n) || at_ + n > bytes_.size()) return false;
    out->assign(bytes_.begin() + static_cast<long>(at_), bytes_.begin() + static_cast<long>(at_ + n));
    at_ += n;
    return true;
  }
  bool Name(std::string* out) {
    Bytes b;
    if (!Data(&b)) return false;
    out->assign(b.begin(), b.end());
    return true;
  }
  bool Position(int64_t* p) {
    uint32_t lo = 0, hi = 0;
    if (!U32(&lo) || !U32(&hi)) return false;
    *p = static_cast<int64_t>((uint64_t{hi} << 32) | lo);
    return true;
  }

 private:
  Bytes bytes_;
  size_t at_ = 0;
};

void ApplyWrite(Bytes* file, int64_t position, const uint8_t* data, size_t count) {
  const size_t at = static_cast<size_t>(position);
  // A write past the end fills the gap with zeros: 4 bytes at 20 in a file of 10 give 24 bytes,
  // with 10 to 19 zero.
  if (file->size() < at + count) file->resize(at + count, 0);
  std::copy(data, data + count, file->begin() + static_cast<long>(at));
}

}  // namespace

// ---- directory images -----------------------------------------------------------

DirectoryImage ReadDirectoryImage(const std::string& dir) {
  DirectoryImage image;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Subdirectories are left out here and left alone by WriteDirectoryImage, so an image covers
    // one level only.
    if (entry.is_regular_file()) {
      image[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    }
  }
  return image;
}

void WriteDirectoryImage(const std::string& dir, const DirectoryImage& image) {
  // The present files go first, so that none missing from the image is left beside its files.
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) fs::remove(entry.path());
  }
  for (const auto& [name, bytes] : image) WriteFileBytes((fs::path(dir) / name).string(), bytes);
}

// ---- the recorder -------------------------------------------------------------

void InstallPowerLossRecorder(const std::string& dir, const std::string& logPath,
                              const std::string& lostCommitSuffix) {
  // A recorder still installed must go first: otherwise the table saved below would hold the
  // recorder's own functions, and each would call itself without end.
  RemovePowerLossRecorder();
  Rec.dir = fs::canonical(dir);
  Rec.lostCommitSuffix = lostCommitSuffix;
  Rec.log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  if (Rec.log < 0) ::_exit(97);
  // The files present at the start are logged before the hooks go in; the model takes them as
  // durable, both contents and names.
  for (const auto& [name, bytes] : ReadDirectoryImage(dir)) {
    std::string r = Record('B');
    AppendName(&r, name);
    AppendBytes(&r, bytes.data(), bytes.size());
    Emit(r);
  }
  // The table is copied before its entries are replaced, since the recorder calls on through the
  // copy and removal puts it back.
  Rec.wrapped = platform::DosCalls;
  platform::DosCalls.create = RecCreate;
  platform::DosCalls.open = RecOpen;
  platform::DosCalls.duplicate = RecDuplicate;
  platform::DosCalls.close = RecClose;
  platform::DosCalls.commit = RecCommit;
  platform::DosCalls.rename = RecRename;
  platform::DosCalls.remove = RecRemove;
  platform::DosCalls.syncDirectory = RecSyncDirectory;
  platform::Seam.onDiskWrite = RecChange;
}

void RemovePowerLossRecorder() {
  if (Rec.log < 0) return;
  platform::DosCalls = Rec.wrapped;
  platform::Seam.onDiskWrite = nullptr;
  ::close(Rec.log);
  // This sets log back to -1, so a second removal does nothing.
  Rec = Recorder{};
}

// ---- the model -------------------------------------------------------------------

PowerLoss::PowerLoss(const std::string& logPath) {
  Reader in(ReadFileBytes(logPath));
  // Files are known by their index in files_, which only grows. An index in handles, names_ or a
  // pending entry therefore stays valid after the file is renamed, replaced or deleted.
  std::map<int16_t, size_t> handles;  // handle -> file
  auto fail = [&](const std::string& what) { error_ = what; };
  // The first record that is short, unknown or does not fit the names so far sets error_ and ends
  // the replay; what was replayed before it stays.
  while (!in.AtEnd() && error_.empty()) {
    char type = 0;
    in.Byte(&type);
    std::string name, to;
    Bytes data;
    int16_t h = 0, copy = 0;
    int64_t position = 0;
    switch (type) {
      case 'B':
        if (!in.Name(&name) || !in.Data(&data)) { fail("short start record"); return; }
        files_.push_back(File{data, data, {}});
        durableNames_[name] = names_[name] = files_.size() - 1;
        break;
      case 'O':
      case 'N': {
        if (!in.Handle(&h) || !in.Name(&name)) { fail("short open record"); return; }
        auto it = names_.find(name);
        if (type == 'O') {
          // A name the log never made is a device (whose writes go
          // nowhere); a file made past the recorder shows in Everything().
          if (it == names_.end()) {
            // The number may still lead to a file from earlier use; without the erase, the
            // device's writes would land in that file.
            handles.erase(h);
          } else {
            handles[h] = it->second;
          }
        } else if (it != names_.end()) {
          // A create over a file truncates it: a change of its contents.
          File& f = files_[it->second];
          f.current.clear();
          f.pending.push_back(Change{true, 0, {}});
          handles[h] = it->second;
        } else {
          // A new file starts with empty durable contents, and its name is only pending until the
          // next S record.
          files_.push_back(File{});
          names_[name] = files_.size() - 1;
          handles[h] = files_.size() - 1;
          pendingEntries_.push_back(EntryChange{'N', name, "", files_.size() - 1});
        }
        break;
      }
      case 'D':
        if (!in.Handle(&h) || !in.Handle(&copy)) { fail("short duplicate record"); return; }
        if (handles.count(h) != 0) handles[copy] = handles[h];
        break;
      case 'C':
        if (!in.Handle(&h)) { fail("short close record"); return; }
        // Closing makes nothing durable: the file's pending changes stay until a commit.
        handles.erase(h);
        break;
      case 'W':
      case 'T': {
        if (!in.Handle(&h) || !in.Position(&position)) { fail("short write record"); return; }
        if (type == 'W' && !in.Data(&data)) { fail("short write record"); return; }
        auto it = handles.find(h);
        // Changes through a handle with no known file, such as a device, are passed over.
        if (it == handles.end()) break;
        File& f = files_[it->second];
        if (type == 'W') {
          // The change is applied to current at once and also kept in pending, so that After can
          // decide on it separately.
          ApplyWrite(&f.current, position, data.data(), data.size());
        } else {
          f.current.resize(static_cast<size_t>(position), 0);
        }
        f.pending.push_back(Change{type == 'T', position, data});
        break;
      }
      case 'K': {
        if (!in.Handle(&h)) { fail("short commit record"); return; }
        auto it = handles.find(h);
        if (it == handles.end()) break;
        File& f = files_[it->second];
        // A commit covers the contents only. A new file that was committed but whose name was
        // never synced can still be missing after the loss.
        f.durable = f.current;
        f.pending.clear();
        break;
      }
      case 'R': {
        if (!in.Name(&name) || !in.Name(&to)) { fail("short rename record"); return; }
        auto it = names_.find(name);
        if (it == names_.end()) { fail("rename of " + name + ", which the log never made"); return; }
        const size_t file = it->second;
        names_.erase(it);
        // If the new name was taken, it now leads to the renamed file; the replaced one stays in
        // files_, where a dropped rename can bring it back.
        if (!to.empty()) names_[to] = file;
        pendingEntries_.push_back(EntryChange{'R', name, to, file});
        break;
      }
      case 'X': {
        if (!in.Name(&name)) { fail("short delete record"); return; }
        auto it = names_.find(name);
        if (it == names_.end()) { fail("delete of " + name + ", which the log never made"); return; }
        // The entry is noted before the erase, which ends the iterator it reads the file's index
        // from.
        pendingEntries_.push_back(EntryChange{'X', name, "", it->second});
        names_.erase(it);
        break;
      }
      case 'S':
        durableNames_ = names_;
        pendingEntries_.clear();
        break;
      default:
        { fail(std::string("unknown record type ") + type); return; }
    }
  }
}

DirectoryImage PowerLoss::Everything() const {
  DirectoryImage image;
  for (const auto& [name, file] : names_) image[name] = files_[file].current;
  return image;
}

// Counts writes and cuts not yet committed; pending creates, renames and deletes are not included.
size_t PowerLoss::PendingChanges() const {
  size_t n = 0;
  for (const File& f : files_) n += f.pending.size();
  return n;
}

DirectoryImage PowerLoss::After(uint64_t seed, std::string* lost) const {
  // The choices are drawn in a fixed order from a generator the C++ standard defines exactly, so
  // the same log and seed give the same image again.
  std::mt19937_64 random(seed);
  enum class Fate { kKeep, kDrop, kTear };
  auto choose = [&](bool canTear) {
    // Seed 0 drops every pending change, which leaves just what commits and directory syncs made
    // durable.
    if (seed == 0) return Fate::kDrop;
    // Keep, drop and tear are drawn as 0, 1 and 2; without tearing, only the first two can come
    // up.
    const uint64_t r = random() % (canTear ? 3 : 2);
    return r == 0 ? Fate::kKeep : r == 1 ? Fate::kDrop : Fate::kTear;
  };
  auto note = [&](const std::string& line) {
    if (lost != nullptr) *lost += line + "\n";
  };

  std::map<std::string, size_t> names = durableNames_;
  // Each entry is decided on its own, so a rename can survive although the create before it was
  // dropped; the file then appears under the new name.
  for (const EntryChange& e : pendingEntries_) {
    const std::string what = e.type == 'N' ? "create of " + e.name
                             : e.type == 'R' ? "rename of " + e.name + " to " + e.to
                                             : "delete of " + e.name;
    if (choose(false) == Fate::kDrop) {
      note("dropped " + what);
      continue;
    }
    switch (e.type) {
      case 'N':
        names[e.name] = e.file;
        break;
      case 'R': {
        auto it = names.find(e.name);
        // The old name goes only if it still leads to this file; after dropped entries it may be
        // absent or lead to another.
        if (it != names.end() && it->second == e.file) names.erase(it);
        if (!e.to.empty()) names[e.to] = e.file;
        break;
      }
      case 'X': {
        auto it = names.find(e.name);
        // Say A is durable as file 0, and a rename of file 1 to A was dropped: the later delete of
        // A meant file 1, so A with file 0 stays.
        if (it != names.end() && it->second == e.file) names.erase(it);
        break;
      }
    }
  }

  // The contents of every file, named or not (the notes name a file by the
  // name it had last).
  std::vector<std::string> lastName(files_.size(), "(a file without a name)");
  for (const auto& [name, file] : names_) lastName[file] = name;
  std::vector<Bytes> contents;
  for (size_t i = 0; i < files_.size(); ++i) {
    const File& f = files_[i];
    // Starts from the last committed contents and applies the surviving changes in their logged
    // order.
    Bytes bytes = f.durable;
    for (const Change& c : f.pending) {
      const std::string what = c.cut ? "cut of " + lastName[i] + " to " + std::to_string(c.position)
                                     : "write of " + std::to_string(c.data.size()) + " bytes to " +
                                           lastName[i] + " at " + std::to_string(c.position);
      // A cut is kept or dropped whole, and so is a write of one byte. The size check also keeps
      // count - 1 below from being 0 as a divisor.
      const Fate fate = choose(!c.cut && c.data.size() > 1);
      if (fate == Fate::kDrop) {
        note("dropped " + what);
        continue;
      }
      if (c.cut) {
        bytes.resize(static_cast<size_t>(c.position), 0);
        continue;
      }
      size_t count = c.data.size();
      if (fate == Fate::kTear) {
        // Up to a sector boundary inside the write, else anywhere inside it.
        const int64_t end = c.position + static_cast<int64_t>(count);
        // The first sector boundary after the write's start; a write that begins on a boundary
        // gets the next one, so at least one byte is kept.
        const int64_t firstBoundary = (c.position / kSector + 1) * kSector;
        if (firstBoundary < end) {
          // The -1 leaves out a boundary at the very end, where nothing would be torn off. 1500
          // bytes at 100 end at 1600, so the boundaries are 512, 1024 and 1536, and 412, 924 or
          // 1436 bytes are kept.
          const int64_t boundaries = (end - 1 - firstBoundary) / kSector + 1;
          const int64_t at = firstBoundary + kSector * static_cast<int64_t>(random() % boundaries);
          count = static_cast<size_t>(at - c.position);
        } else {
          // With no boundary inside, at least one byte is kept and at least one lost: 10 bytes at
          // 100 keep 1 to 9.
          count = 1 + random() % (count - 1);
        }
        note("tore " + what + " after " + std::to_string(count) + " bytes");
      }
      // An earlier write that was dropped can leave a hole: if 100 bytes at 0 are lost from an
      // empty file and 100 at 100 kept, the file has 200 bytes, the first 100 zero.
      ApplyWrite(&bytes, c.position, c.data.data(), count);
    }
    contents.push_back(std::move(bytes));
  }
  DirectoryImage image;
  // Names and contents meet only here, so a surviving name can lead to a file whose writes were
  // all lost, and contents without a name vanish.
  for (const auto& [name, file] : names) image[name] = contents[file];
  return image;
}

}  // namespace test_support
