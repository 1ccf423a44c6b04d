// The source of each input format (row_source.h).
#include "dbimport/row_source.h"

namespace dbimport {

std::unique_ptr<RowSource> MakeRowSource(InputFormat format, const std::string& path) {
  switch (format) {
    case InputFormat::kSqlite: return MakeSqliteSource(path);
    case InputFormat::kCsv: return MakeCsvSource(path);
    case InputFormat::kJsonLines: return MakeJsonLinesSource(path);
  }
  return nullptr;
}

}  // namespace dbimport
