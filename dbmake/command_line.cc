// dbmake's command line (see command_line.h).
#include "dbmake/command_line.h"

#include "dbmake/build_program.h"

namespace dbmake {

// Supplies the constant description that main passes to appdb::TakeCommandLine before the build
// starts: the title, the purpose, the option, the files and the exit codes. The title, the version
// and the option's name are the constants that the banner and AskYesNo use, so these agree by
// themselves.
const appdb::ProgramDescription& BuildProgramDescription() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The program name, the message file's name and exit code 99 are written out in these
  // texts; a change to kProgramName, kMessageFileBase or kExitBuildFailed has to be repeated here
  // by hand.
  static const appdb::ProgramDescription description{
      "dbmake",
      kTitleLine,
      kVersion,
      "Creates the empty customer database CUSTDB and the empty activity database\n"
      "ACTDB of the Corvane application after a Y/N question. Failures are told\n"
      "with the texts of the message file cvmsg.err. An existing database is never\n"
      "overwritten: when a file of either database exists, nothing is built, the\n"
      "files are named and the build fails (exit code 99); nothing is deleted.",
      {{kYesOption, "-y", "", "answer the question with yes (shown as if typed)"}},
      "  cvmsg.err               the message file, read at start (also CVMSG.ERR);\n"
      "                          without one, the installed share/corvane/cvmsg.err\n"
      "  CUSTDB._DA, CUSTDB._IX  the customer data and index files, created\n"
      "  ACTDB._DA, ACTDB._IX    the activity data and index files, created",
      "  0    the databases were built, or the build was declined\n"
      "  2    a bad argument, or a data directory that is missing or no\n"
      "       directory (nothing touched); or cvmsg.err is neither there nor\n"
      "       installed (DOS error 2, file not found)\n"
      "  N    another DOS error number N: cvmsg.err could not be opened\n"
      "       (3 path not found, 5 access denied, ...)\n"
      "  99   the build failed (for instance a file of a database exists\n"
      "       already: nothing is built)\n"
      "  101  standard output could not be written\n"
      "  252  another program works in the data directory (nothing touched)\n"
      "  253  file names that differ only in case (nothing touched)\n"
      "  251  the engine could not start (not enough memory)\n"
      "  128+N  ended by signal N (the terminal is put back)",
  };
  return description;
}

}  // namespace dbmake
