// dbcheck's command line (see command_line.h).
#include "dbcheck/command_line.h"

#include "appdb/command_line.h"
#include "storecheck/check_result.h"

namespace dbcheck {

// The help text below gives exit code 2 one meaning for both cases, so the build stops if the two
// constants ever part.
static_assert(storecheck::kExitNotChecked == appdb::kExitBadArgument,
              "a wrong command line ends as a check that could not run");

const appdb::ProgramDescription& CheckProgramDescription() {
  // Built once, on the first call, and kept until the program ends, so callers may hold the
  // reference. The values are matched to the members by position: a new or moved member of
  // ProgramDescription needs the same change here. The option names are the constants that main
  // asks OptionGiven about, so the help and the parsing cannot drift apart. The prose has no such
  // tie: the limit of 20 problems, the file names and the exit codes are plain text and must be
  // edited by hand when the check, the reports or main change.
  static const appdb::ProgramDescription description{
      "dbcheck",
      "Corvane Database Check",
      "",  // no dialogue that shows a version
      "Checks the customer (CUSTDB) and activity (ACTDB) databases and reports\n"
      "whether they are sound. Nothing is written and no file is created: every\n"
      "file is only read.\n"
      "\n"
      "Checked: the data file headers, sizes and free chains, the activity\n"
      "records' chains of sections and lengths, every index page of every key,\n"
      "the bytes the formats keep zero and the flag bytes, and each live record\n"
      "against every key in both directions. A journal file left beside a store\n"
      "is reported, never replayed. A store whose rebuild by rekey is in\n"
      "progress (its records set aside in _SA, or a new data file cut in its\n"
      "key phase) is reported as that alone, with the live records found where\n"
      "they are.\n"
      "\n"
      "Each kind of problem shows its first 20 and how many more there are;\n"
      "--all lists every one.",
      {{kJsonOption, "", "", "print the report as one JSON document"},
       {kAllOption, "", "", "list every problem, not the first 20 of each kind"}},
      "  CUSTDB._DA, ACTDB._DA    the data files, read\n"
      "  CUSTDB._IX, ACTDB._IX    the index files, read\n"
      "  CUSTDB._DI, ACTDB._DI    journal files, reported when present\n"
      "  CUSTDB._SA, ACTDB._SA    a rebuild's set-aside data file, read when present",
      "  0  both databases are sound\n"
      "  1  damage was found, or a rebuild is in progress (rekey repairs it or\n"
      "     finishes it)\n"
      "  2  the check could not run (files missing, unreadable, not a database\n"
      "     of this kind, file names that differ only in case, the data\n"
      "     directory missing, no directory or in use by another program, or a\n"
      "     wrong command line)\n"
      "  101  standard output could not be written",
      // A directory that cannot be opened is reported like any other
      // store that cannot be checked.
      false,
  };
  return description;
}

}  // namespace dbcheck
