// The check of an output an option names (a summary file, a backup
// directory) before a program reads or touches anything: an output that
// cannot be made is refused at the start, never found out at the end.
#pragma once

#include <string>

namespace appdb {

// Why the file cannot be created or replaced (its directory missing or not
// writable, the name a directory or a file that cannot be written), or ""
// when it can. Only looks.
std::string OutputFileRefusal(const std::string& file);

}  // namespace appdb
