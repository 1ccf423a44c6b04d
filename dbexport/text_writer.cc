// The text formats' common part (text_writer.h).
#include "dbexport/text_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dbexport/temporary_files.h"

namespace dbexport {

TextWriter::~TextWriter() {
  files_.clear();  // each file not committed is removed
  if (madeDirectory_ && !committed_) {
    const TemporaryFilesLock hold;
    ::rmdir(target_.c_str());
    ForgetMadeDirectory(target_);
  }
}

bool TextWriter::BeginTable(const TableLayout& table, std::string* error) {
  if (files_.empty()) {
    const TemporaryFilesLock hold;
    if (::mkdir(target_.c_str(), 0777) == 0) {
      madeDirectory_ = true;
      NoteMadeDirectory(target_);
    } else if (errno != EEXIST) {
      *error = target_ + ": " + std::strerror(errno);
      return false;
    }
  }
  table_ = table;
  files_.push_back(std::make_unique<OutputFile>());
  if (!files_.back()->Create(OutputFileName(format_, target_, table.name), error)) return false;
  line_.clear();
  Header(table, &line_);
  return files_.back()->Write(line_, error);
}

bool TextWriter::WriteRow(const Row& row, std::string* error) {
  line_.clear();
  Line(table_, row, &line_);
  return files_.back()->Write(line_, error);
}

bool TextWriter::EndTable(std::string* error) { return files_.back()->Close(error); }

bool TextWriter::Commit(bool replace, std::string* error) {
  // Every file written out and synced first; then the renames, which a
  // signal does not cut (temporary_files.h).
  for (auto& file : files_) {
    if (!file->Close(error)) return false;
  }
  const TemporaryFilesLock hold;
  for (auto& file : files_) {
    if (!file->Commit(replace, error)) return false;
    if (!committed_ && madeDirectory_) ForgetMadeDirectory(target_);
    committed_ = true;  // a file is in place: the directory stays
  }
  return true;
}

}  // namespace dbexport
