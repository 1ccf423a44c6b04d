// The backup of a data directory's database files (see backup.h).
#include "appdb/backup.h"

#include <algorithm>
#include <cstring>

#include "appdb/rebuild_files.h"
#include "appdb/schema.h"
#include "engine/dos_file.h"
#include "engine/store_format.h"
#include "platform/dos_calls.h"
#include "platform/file_var.h"

namespace appdb {
namespace {

// Bytes copied or compared at once.
constexpr uint64_t kCopyBlock = uint64_t{1} << 20;
// DOS attribute bit of a directory (43h).
constexpr uint16_t kAttributeDirectory = 0x10;

// Gives the words that Failure puts in parentheses. A code without a case here still shows its
// number, as in "DOS error 99".
std::string DosWords(int rc) {
  switch (rc) {
    case platform::kDosFileNotFound: return "file not found";
    case platform::kDosPathNotFound: return "path not found";
    case platform::kDosTooManyOpenFiles: return "too many open files";
    case platform::kDosAccessDenied: return "access denied";
    case platform::kDosDriveNotReady: return "drive not ready";
    case platform::kDosFileExists: return "the file exists";
    default: return "DOS error " + std::to_string(rc);
  }
}

std::string Failure(const std::string& what, int rc) {
  return what + " (" + DosWords(rc) + ")";
}

// The directory that holds path ("." for a name without one).
std::string ParentOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // With trailing slashes gone, "a/b/" gives "a", "/b" gives "/" (the cut is at 0) and "b" gives
  // ".".
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

// directory must not be empty, since back() needs a last character. The test keeps "/" from
// becoming "//name".
std::string Joined(const std::string& directory, const std::string& name) {
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The spelling the host gives name (its last component).
std::string Spelling(const std::string& name) {
  // MakeBackup names each copy after this spelling, so that copying the backup back meets the same
  // file names even where the caller's list spells them differently.
  const std::string host = platform::HostPath(name.c_str());
  const size_t cut = host.find_last_of('/');
  return cut == std::string::npos ? host : host.substr(cut + 1);
}

// Closes a handle when it goes out of scope (errors of the close are the
// caller's to test where they matter).
class Handle {
 public:
  Handle() = default;
  ~Handle() { Close(); }
  // Not copyable: two owners of one number would close it twice, and the second close could hit a
  // handle opened since.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // For open and create to fill. Use it only while nothing is held, because a number already held
  // would be overwritten and never closed.
  int16_t* out() { return &h_; }
  int16_t get() const { return h_; }
  int Close() {
    // A negative number means nothing is open, so a second Close, such as the destructor's after
    // an explicit one, does nothing.
    if (h_ < 0) return platform::kDosOk;
    const int rc = platform::DosCalls.close(h_);
    // Forgotten even when the close failed, so the destructor does not try the same number again.
    h_ = -1;
    return rc;
  }

 private:
  int16_t h_ = -1;
};

// Finds the size by seeking to the end, then seeks back to the start so that the caller's first
// read begins at byte 0. The size counts only when the answer is kDosOk.
int SizeOf(int16_t handle, uint64_t* bytes) {
  uint32_t end = 0;
  int rc = platform::DosSeekRaw(handle, 0, platform::kSeekEnd, &end);
  if (rc == platform::kDosOk) rc = platform::DosSeekRaw(handle, 0, platform::kSeekStart, nullptr);
  *bytes = end;
  return rc;
}

// Copies from into the new file to, commits and closes it; "" or why not.
std::string CopyFile(const std::string& from, const std::string& to, uint64_t* bytes) {
  Handle in;
  int rc = platform::DosCalls.open(from.c_str(), platform::kOpenRead, in.out());
  if (rc != platform::kDosOk) return Failure(from + " could not be opened", rc);
  // The length is taken once and the loop copies exactly that much. Bytes added to the original
  // later are not in the copy, and Compare then finds the sizes different.
  rc = SizeOf(in.get(), bytes);
  if (rc != platform::kDosOk) return Failure(from + " could not be read", rc);
  Handle out;
  rc = platform::DosCalls.create(to.c_str(), out.out());
  if (rc != platform::kDosOk) return Failure(to + " could not be created", rc);
  std::vector<uint8_t> block(kCopyBlock);
  for (uint64_t at = 0; at < *bytes;) {
    // A file of 2,500,000 bytes goes in pieces of 1,048,576, 1,048,576 and 402,848. An empty file
    // skips the loop and gives an empty copy.
    const uint64_t want = std::min(kCopyBlock, *bytes - at);
    uint64_t got = 0;
    rc = platform::ReadInPieces(in.get(), block.data(), want, &got);
    if (rc != platform::kDosOk) return Failure(from + " could not be read", rc);
    // A short read without an error means the file ended before the length measured above. Going
    // on would give a copy of the wrong size.
    if (got < want) return from + " became shorter while it was copied";
    uint64_t put = 0;
    rc = platform::WriteInPieces(out.get(), block.data(), got, &put);
    if (rc != platform::kDosOk) return Failure(to + " could not be written", rc);
    // A short write can come without an error code, so the count is tested too. MakeBackup's look
    // at the free space is no promise, as other programs can use the disk meanwhile.
    if (put < got) return to + " could not be written (the disk is full)";
    at += got;
  }
  // The commit needs the handle still open, so it comes before the close.
  rc = platform::DosCalls.commit(out.get());
  if (rc != platform::kDosOk) return Failure(to + " could not be committed to disk", rc);
  // Closed by hand because the destructor would drop the error of the close.
  rc = out.Close();
  if (rc != platform::kDosOk) return Failure(to + " could not be closed", rc);
  return "";
}

// Reads the copy back and compares it with its original; "" or why not.
std::string Compare(const std::string& original, const std::string& copy) {
  Handle a;
  Handle b;
  int rc = platform::DosCalls.open(original.c_str(), platform::kOpenRead, a.out());
  if (rc != platform::kDosOk) return Failure(original + " could not be opened again", rc);
  rc = platform::DosCalls.open(copy.c_str(), platform::kOpenRead, b.out());
  if (rc != platform::kDosOk) return Failure(copy + " could not be read back", rc);
  uint64_t sizeA = 0;
  uint64_t sizeB = 0;
  if (SizeOf(a.get(), &sizeA) != platform::kDosOk || SizeOf(b.get(), &sizeB) != platform::kDosOk) {
    return copy + " could not be read back";
  }
  // With equal sizes settled first, one loop over sizeA covers both files, and want is the right
  // piece length for each.
  if (sizeA != sizeB) return copy + " differs in size from " + original;
  std::vector<uint8_t> x(kCopyBlock);
  std::vector<uint8_t> y(kCopyBlock);
  for (uint64_t at = 0; at < sizeA;) {
    const uint64_t want = std::min(kCopyBlock, sizeA - at);
    uint64_t gotA = 0;
    uint64_t gotB = 0;
    if (platform::ReadInPieces(a.get(), x.data(), want, &gotA) != platform::kDosOk ||
        platform::ReadInPieces(b.get(), y.data(), want, &gotB) != platform::kDosOk ||
        gotA != want || gotB != want) {
      return copy + " could not be read back";
    }
    if (std::memcmp(x.data(), y.data(), want) != 0) return copy + " differs from " + original;
    at += want;
  }
  return "";
}

}  // namespace

// Two stores with five extensions each and the two logs make twelve names, whether the files exist
// or not. MakeBackup skips those that are missing.
std::vector<std::string> DatabaseFileNames() {
  std::vector<std::string> names;
  for (std::string_view store : {kCustomerStoreName, kActivityStoreName}) {
    for (std::string_view extension :
         {engine::kDataExtension, engine::kIndexExtension, engine::kJournalExtension,
          kAsideExtension, kReportExtension}) {
      names.push_back(engine::ForceExtension(store, extension));
    }
  }
  names.emplace_back(kCustomerFixLogName);
  names.emplace_back(kActivityFixLogName);
  return names;
}

std::string BackupDirectoryRefusal(const std::string& directory) {
  uint16_t attributes = 0;
  // When the attributes cannot be had, directory is taken as not there yet and its parent decides
  // below.
  int rc = platform::DosCalls.getAttributes(directory.c_str(), &attributes);
  if (rc == platform::kDosOk) {
    if ((attributes & kAttributeDirectory) == 0) return directory + " is not a directory";
    std::vector<std::string> entries;
    rc = platform::DirectoryEntries(directory.c_str(), &entries);
    if (rc != platform::kDosOk) return Failure(directory + " cannot be read", rc);
    if (!entries.empty()) {
      // With the entries a, b and c this reads "(it holds a and 2 more)".
      return directory + " is not empty (it holds " + entries.front() +
             (entries.size() > 1 ? " and " + std::to_string(entries.size() - 1) + " more" : "") +
             ")";
    }
    return "";
  }
  const std::string parent = ParentOf(directory);
  rc = platform::DosCalls.getAttributes(parent.c_str(), &attributes);
  if (rc != platform::kDosOk || (attributes & kAttributeDirectory) == 0) {
    return directory + " cannot be made: " + parent + " is not a directory";
  }
  return "";
}

uint64_t FileBytes(const std::string& name) {
  Handle h;
  // The answer 0 stands alike for a missing file, one that cannot be opened or measured, and an
  // empty one.
  if (platform::DosCalls.open(name.c_str(), platform::kOpenRead, h.out()) != platform::kDosOk) {
    return 0;
  }
  uint64_t bytes = 0;
  return SizeOf(h.get(), &bytes) == platform::kDosOk ? bytes : 0;
}

BackupOutcome MakeBackup(const std::string& directory, const std::vector<std::string>& names) {
  BackupOutcome outcome;
  outcome.directory = directory;
  outcome.why = BackupDirectoryRefusal(directory);
  if (!outcome.why.empty()) return outcome;

  // The files there are, under their own spellings, and their bytes.
  std::vector<std::string> present;
  uint64_t total = 0;
  for (const std::string& name : names) {
    uint16_t attributes = 0;
    const int rc = platform::DosCalls.getAttributes(name.c_str(), &attributes);
    // A missing file is normal and is left out. Other errors stop the backup, since leaving out a
    // file that may exist would make it incomplete.
    if (rc == platform::kDosFileNotFound) continue;
    if (rc != platform::kDosOk) {
      outcome.why = Failure(name + " cannot be looked at", rc);
      return outcome;
    }
    if ((attributes & kAttributeDirectory) != 0) {
      outcome.why = name + " is a directory, not a file";
      return outcome;
    }
    present.push_back(Spelling(name));
    // A file that cannot be opened adds 0 here. CopyFile later reports why it could not be opened.
    total += FileBytes(present.back());
  }

  // Room on the disk that will hold the copies.
  uint16_t attributes = 0;
  const bool exists = platform::DosCalls.getAttributes(directory.c_str(), &attributes) ==
                      platform::kDosOk;
  uint64_t free = 0;
  // A directory not made yet has no disk to ask about, so its parent is asked instead.
  int rc = platform::DosCalls.diskFree((exists ? directory : ParentOf(directory)).c_str(), &free);
  if (rc != platform::kDosOk) {
    outcome.why = Failure("the free space of the disk of " + directory + " cannot be read", rc);
    return outcome;
  }
  // Exactly enough room passes. Nothing has been made up to this point, so the returns above and
  // here have nothing to clean up.
  if (free < total) {
    outcome.why = "the disk of " + directory + " has " + std::to_string(free) +
                  " bytes free; the copies need " + std::to_string(total);
    return outcome;
  }
  if (!exists) {
    rc = platform::DosCalls.makeDirectory(directory.c_str());
    if (rc == platform::kDosOk) rc = platform::DosCalls.syncDirectory(directory.c_str());
    if (rc != platform::kDosOk) {
      outcome.why = Failure(directory + " could not be made", rc);
      return outcome;
    }
  }

  // The copies, under names that say they are unfinished; on any failure
  // the copies made go again.
  std::vector<std::string> made;
  // Undoes the copies and answers the failed outcome. It relies on made holding the present name
  // of each copy. Results of the removals are ignored, since the last name may never have been
  // created.
  auto fail = [&](std::string why) {
    for (const std::string& copy : made) platform::DosCalls.remove(copy.c_str());
    if (!made.empty()) platform::DosCalls.syncDirectory(made.front().c_str());
    outcome.why = std::move(why);
    outcome.files.clear();
    outcome.bytes = 0;
    return outcome;
  };
  for (const std::string& name : present) {
    // Recorded before the copying starts, so that a half-written copy is removed as well when
    // CopyFile fails.
    made.push_back(Joined(directory, name) + std::string(kUnfinishedCopy));
    uint64_t bytes = 0;
    const std::string why = CopyFile(name, made.back(), &bytes);
    if (!why.empty()) return fail(why);
    outcome.files.push_back(name);
    outcome.bytes += bytes;
  }
  // Comparing starts once all the copies exist, and no copy gets its final name until all have
  // passed.
  for (size_t i = 0; i < present.size(); ++i) {
    const std::string why = Compare(present[i], made[i]);
    if (!why.empty()) return fail(why);
  }
  // Checked: each copy takes its own name, and the names are made durable
  // with one sync of the directory.
  for (size_t i = 0; i < present.size(); ++i) {
    const std::string copy = Joined(directory, present[i]);
    rc = platform::DosCalls.rename(made[i].c_str(), copy.c_str());
    if (rc != platform::kDosOk) return fail(Failure(copy + " could not be named", rc));
    // Keeps made true for fail: if the third rename fails, the first two copies are removed under
    // their final names and the others under their unfinished ones.
    made[i] = copy;
  }
  // With no files to copy made is empty and front() would be undefined. The backup is then ok with
  // an empty list.
  if (!made.empty()) {
    rc = platform::DosCalls.syncDirectory(made.front().c_str());
    if (rc != platform::kDosOk) return fail(Failure(directory + " could not be committed", rc));
  }
  // Set last, so every earlier return leaves ok false and a reason in why.
  outcome.ok = true;
  return outcome;
}

}  // namespace appdb
