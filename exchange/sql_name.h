// A name (of a table, a column, an index) as SQL writes it: in double
// quotes, a double quote inside doubled. The SQLite export and import make
// their statements with it; values always go as bound parameters.
#pragma once

#include <string>

namespace exchange {

std::string QuotedSqlName(const std::string& name);

}  // namespace exchange
