// Helpers every writer shares: the names of the output files and the
// hexadecimal form of blobs in the text formats.
#include "dbexport/table_writer.h"

namespace dbexport {

std::string OutputFileName(Format format, const std::string& target, const std::string& table) {
  std::string dir = target;
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  switch (format) {
    case Format::kSqlite: return target;
    case Format::kCsv: return dir + "/" + table + ".csv";
    case Format::kJsonLines: return dir + "/" + table + ".jsonl";
  }
  return target;
}

void AppendHex(const std::string& bytes, std::string* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    out->push_back(kDigits[b >> 4]);
    out->push_back(kDigits[b & 15]);
  }
}

}  // namespace dbexport
