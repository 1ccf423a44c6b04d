// rekey's command line (see command_line.h).
#include "rekey/command_line.h"

#include "rekey/fix_program.h"
#include "rekey/fix_settings.h"

namespace rekey {

// Supplies the fixed data behind rekey's command line: the program's name and version, the help
// prose, the option table and the lists of files and exit codes. The option names come from the
// constants in the header, which backup_step.cc also uses to ask for values, so the table and the
// look-ups cannot drift apart. The prose has no such tie: sizes, limits and exit codes are typed
// in as text, so a change to kExitOutputRefused or to the checks in CustomerPassesChecks has to be
// carried into the wording by hand.
const appdb::ProgramDescription& FixProgramDescription() {
  // Initialised by position, so entries must keep their order. An option row holds the long name,
  // the short form or "", the name of its value or "", and the help text; the rows for --summary
  // and --backup add what kind of output the value names. A help text that runs on breaks the line
  // itself and indents with 20 blanks. kBuiltDataFixMode puts "(the default)" on one row of the
  // data-fix pair: when true, --data-fix carries it and --no-data-fix does not; when false, the
  // reverse. Both conditions must change together.
  static const appdb::ProgramDescription description{
      "rekey",
      "Corvane Database Fix",
      kVersion,
      "Repairs the customer database CUSTDB and the activity database ACTDB after\n"
      "damage, for instance after the application was interrupted and left a store\n"
      "marked as not closed. After a warning and a Y/N question it rebuilds each\n"
      "database from its data file alone: the data file is set aside as _SA, new\n"
      "data and index files are made, every record is copied and every key is\n"
      "built anew. A record whose unique key is taken, and an activity whose\n"
      "chain of sections cannot be read, is left out and dumped into the _MS\n"
      "report. A run that was interrupted, or that failed, is resumed by the next\n"
      "run. On a terminal the progress is shown on standard error; at the end a\n"
      "summary of what was kept and dropped is written there. Before anything is\n"
      "touched each data file is looked at: one that is missing or is not\n"
      "recognised as a data file of its database refuses the run (exit code 2)\n"
      "unless --force is given.\n"
      "\n"
      "The data-fix mode (--data-fix) also checks every record before it is\n"
      "copied. A customer needs a customer number of 6 characters and a key field\n"
      "2 of 10 characters, neither with leading or trailing blanks, and a key\n"
      "field 4 (the name) of at least 3 characters besides blanks. An activity\n"
      "needs a valid date in its key (YYMMDD, a year of 1900 to 1999; a part\n"
      "written with a blank, \" 5\", is padded with 0 and stored so) and a\n"
      "customer number that CUSTDB holds. A record that fails is left out of the\n"
      "rebuilt database and appended, as it was read, to its fix log:\n"
      "custlog._fx (297 bytes a record) or actlog._fx (9692 bytes a record). The\n"
      "run then ends with the counts of the records logged.",
      {{kYesOption, "-y", "", "answer the question with yes (shown as if typed)"},
       {kSummaryOption, "", "FILE", "also write the run's summary to FILE as JSON",
        appdb::OptionValueKind::kOutputFile},
       {kBackupOption, "", "DIR",
        "first copy every database file into DIR (empty or new),\n"
        "                    committed and checked against the originals",
        appdb::OptionValueKind::kOutputDirectory},
       {kDryRunOption, "-n", "",
        "ask nothing, change nothing: tell what a rebuild would keep\n"
        "                    and drop (exit 0: nothing, 1: something, 2: cannot tell)"},
       {kForceOption, "", "",
        "rebuild even from a data file that is missing or not recognised as one"},
       {kDataFixOption, "", "",
        kBuiltDataFixMode ? "check every record, log those that fail (the default)"
                          : "check every record, log those that fail"},
       {kNoDataFixOption, "", "",
        kBuiltDataFixMode ? "copy every record unchecked"
                          : "copy every record unchecked (the default)"}},
      "  CUSTDB._DA, ACTDB._DA    the data files, rebuilt\n"
      "  CUSTDB._IX, ACTDB._IX    the index files, made anew\n"
      "  CUSTDB._DI, ACTDB._DI    the journal files of the application, removed\n"
      "  CUSTDB._SA, ACTDB._SA    the old data file, set aside while its store is\n"
      "                           copied; left after a failure, resumed from next run\n"
      "  CUSTDB._MS, ACTDB._MS    the report of the records left out (appended to)\n"
      "  custlog._fx, actlog._fx  the fix logs: records rejected by the data-fix\n"
      "                           mode's checks (appended to; made empty if missing)",
      "  0    both databases rebuilt, or the question was answered no (--dry-run:\n"
      "       a rebuild would drop nothing)\n"
      "  1    (--dry-run) a rebuild would drop records\n"
      "  2    a bad argument, a data directory that is missing or no directory,\n"
      "       an output file that cannot be created, a backup that cannot be\n"
      "       made, or a data file missing or not recognised (nothing touched);\n"
      "       --dry-run: it cannot tell what a rebuild would do\n"
      "  49   a rebuild failed or a fix step stopped; the summary says what\n"
      "  101  standard output failed (during a rebuild: the run itself went on)\n"
      "  251  the engine could not start (not enough memory)\n"
      "  252  another program works in the data directory (nothing touched)\n"
      "  253  file names that differ only in case (nothing touched)\n"
      "  128+N  ended by signal N; the next run resumes",
      true,
      {{kDataFixOption, kNoDataFixOption}},
  };
  // The object is built on the first call and shared by later ones, so the reference stays good
  // after the return, until static objects are destroyed at the program's end. It is const because
  // every caller sees the same one.
  return description;
}

}  // namespace rekey
