// The engine's status codes and the runtime's I/O error numbers in plain
// words, for the operator: what failed, and what to do about it. Used by the
// programs' summaries and reports beside the numbers they print.
#pragma once

#include <string>

namespace appdb {

// What the status code (engine codes, and 9500 + an I/O error number) means;
// a general text for a code that is not in the table.
std::string ErrorMeaning(int code);
// What the operator can do; empty when there is nothing to advise.
std::string ErrorAdvice(int code);
// The meaning of a runtime I/O error number (0, DOS error numbers, 100 ..
// 105, 152).
std::string IoErrorMeaning(int io);

}  // namespace appdb
