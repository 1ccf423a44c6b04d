// The text formats' common part (text_writer.h).
#include "dbexport/text_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dbexport {

TextWriter::~TextWriter() {
  files_.clear();  // each file not committed is removed
  // rmdir removes only an empty directory, so the files have to be gone first; its result is
  // ignored.
  if (madeDirectory_ && !committed_) ::rmdir(target_.c_str());
}

bool TextWriter::BeginTable(const TableLayout& table, std::string* error) {
  // Only the first table makes the directory, and only its last path component: a missing parent
  // is an error.
  if (files_.empty()) {
    if (::mkdir(target_.c_str(), 0777) == 0) {
      madeDirectory_ = true;
    } else if (errno != EEXIST) {
      *error = target_ + ": " + std::strerror(errno);
      return false;
    }
  }
  // WriteRow receives values only, so the layout is kept here for Line.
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
  // Files are committed in table order and a failure stops the loop: if the second of two fails,
  // the first stays in place.
  for (auto& file : files_) {
    if (!file->Commit(replace, error)) return false;
    committed_ = true;  // a file is in place: the directory stays
  }
  return true;
}

}  // namespace dbexport
