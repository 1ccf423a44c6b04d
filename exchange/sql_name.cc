// A name quoted for SQL (sql_name.h).
#include "exchange/sql_name.h"

namespace exchange {

std::string QuotedSqlName(const std::string& name) {
  std::string q = "\"";
  for (const char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

}  // namespace exchange
