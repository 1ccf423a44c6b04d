// One file an export writes: made under a temporary name beside its final
// name (created exclusively, so nothing existing is touched), written
// through a buffer with short writes and EINTR handled, synced, and only
// then renamed to its final name, refusing to replace an existing file
// unless replacing was asked for. Dropped without a commit (a failure, a
// refused store), the temporary file is removed and nothing is left; a
// signal removes it as well (temporary_files.h).
#pragma once

#include <string>
#include <string_view>

namespace dbexport {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file for finalPath. False with *error.
  bool Create(const std::string& finalPath, std::string* error);
  // Buffered writes (the text is copied).
  bool Write(std::string_view bytes, std::string* error);
  // Writes out the buffer and syncs the file, then closes it; the file can
  // still be given to another writer by its temporary name.
  bool Close(std::string* error);
  // Renames the closed temporary file to the final name (replace: an
  // existing file of that name is replaced, else refused) and syncs the
  // directory. False with *error; the temporary file is then removed.
  bool Commit(bool replace, std::string* error);

  const std::string& temporaryPath() const { return temporary_; }
  const std::string& finalPath() const { return final_; }

 private:
  bool Flush(std::string* error);

  int fd_ = -1;
  std::string temporary_;
  std::string final_;
  std::string buffer_;
  bool committed_ = false;
};

// Syncs a file that another writer (the SQLite library) wrote by its path.
bool SyncPath(const std::string& path, std::string* error);

}  // namespace dbexport
