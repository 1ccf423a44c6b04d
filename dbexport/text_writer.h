// The base of the two text formats (CSV, JSON Lines): one file per table in
// a target directory (made when missing), written through OutputFile and
// all renamed into place by the commit. A format supplies the header and
// the line of a row.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dbexport/output_file.h"
#include "dbexport/table_writer.h"

namespace dbexport {

class TextWriter : public TableWriter {
 public:
  TextWriter(std::string target, Format format) : target_(std::move(target)), format_(format) {}
  // Without a commit the files are removed, and the directory when this
  // writer made it.
  ~TextWriter() override;

  bool BeginTable(const TableLayout& table, std::string* error) override;
  bool WriteRow(const Row& row, std::string* error) override;
  bool EndTable(std::string* error) override;
  bool Commit(bool replace, std::string* error) override;

 protected:
  // The first line of a file (may be empty) and the line of one row, both
  // with their line end.
  virtual void Header(const TableLayout& table, std::string* out) = 0;
  virtual void Line(const TableLayout& table, const Row& row, std::string* out) = 0;

 private:
  std::string target_;
  Format format_;
  TableLayout table_;
  std::vector<std::unique_ptr<OutputFile>> files_;
  std::string line_;
  bool madeDirectory_ = false;
  bool committed_ = false;
};

}  // namespace dbexport
