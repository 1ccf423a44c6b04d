// Where the installed programs find their shared files: the installed data
// directory, <prefix>/share/corvane (cvmsg.err), found from the program's
// own place (<prefix>/bin), so that an installation moved as a whole, or
// unpacked under a staging root, still finds its files.
#pragma once

#include <string>

namespace appdb {

// The installed data directory of the running program: its directory, then
// the path from the installed programs' directory to the data directory
// (set at build time). Empty when the program's place cannot be read.
std::string InstalledDataDirectory();

}  // namespace appdb
