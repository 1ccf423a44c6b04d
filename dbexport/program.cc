// The command line of dbexport (program.h), read by the programs' shared
// parser (appdb/command_line.h) and described for its --help.
#include "dbexport/program.h"

#include "appdb/command_line.h"
#include "dbexport/export_run.h"
#include "platform/status_line.h"

namespace dbexport {

namespace {

// Turns the argument list into ExportOptions and hands them to RunExport, whose result becomes the
// exit code. Description() is the one table behind parsing, --help, --version, the usage line and
// the check before the run, so these agree on what an option is. RunProgram parses, fills the
// options, has the directory and the output checked, and only then starts the export; help,
// version and a bad argument leave earlier. The option names are matched again as plain strings in
// RunProgram, so a new option needs both a row here and a branch there.
const appdb::ProgramDescription& Description() {
  static const appdb::ProgramDescription d{
      "dbexport",
      "Corvane Database Export",
      "",  // no dialogue that shows a version
      "Exports the customer database (CUSTDB) and the activity database (ACTDB)\n"
      "to a SQLite database, or to CSV or JSON Lines files (give one of --sqlite,\n"
      "--csv, --jsonl), every live record once, in key 1 order. The databases are\n"
      "only read: every file is opened read-only, nothing is written beside them,\n"
      "and the directory is locked shared while the export runs. Each store is\n"
      "checked as dbcheck checks it before the output appears.\n"
      "\n"
      "Texts are converted from code page 437 to UTF-8 with trailing blanks\n"
      "removed; the activity date is also given as an ISO date (19YY-MM-DD) where\n"
      "it is a valid date; bytes the layouts do not interpret are kept as they are\n"
      "(BLOB columns; hexadecimal in CSV and JSON Lines). Activities whose customer\n"
      "number no customer holds are exported and listed at the end. The counts\n"
      "exported are checked against the live records of the data files. The\n"
      "rebuild reports (CUSTDB._MS, ACTDB._MS), where they exist, become tables\n"
      "dropped_customers and dropped_activities: one row per entry, the dumped\n"
      "record decoded as in the store's table.",
      {
          {"--sqlite", "", "OUT.db",
           "one SQLite database: tables customers and activities and\n"
           "                    an index per key of the stores",
           appdb::OptionValueKind::kOutputFile},
          {"--csv", "", "DIR2", "DIR2/customers.csv, DIR2/activities.csv (RFC 4180, UTF-8)",
           appdb::OptionValueKind::kOutputDirectory},
          {"--jsonl", "", "DIR2", "DIR2/customers.jsonl, DIR2/activities.jsonl",
           appdb::OptionValueKind::kOutputDirectory},
          {"--layout", "", "FILE",
           "names fields inside the uninterpreted bytes, a JSON file:\n"
           "                    {\"customers\": [{\"name\": \"street\", \"offset\": 83,\n"
           "                    \"width\": 30, \"type\": \"text\"}], \"activities\": [...]};\n"
           "                    types text, blob, unsigned, signed (little-endian\n"
           "                    numbers of 1, 2 or 4 bytes)",
           appdb::OptionValueKind::kInputFile},
          {"--replace", "", "", "replace output files that exist already (else refused)"},
          {"--force", "", "",
           "export a store that is not sound: what its raw records\n"
           "                    hold, sorted by key 1, compared with key 1: every record\n"
           "                    left out or taken from outside the used slots, and every\n"
           "                    row key 1 does not reference so, is listed (exit 3); a\n"
           "                    store whose rebuild is in progress: from where its\n"
           "                    records are, its _SA file while that is there"},
      },
      "  CUSTDB._DA, CUSTDB._IX, ACTDB._DA, ACTDB._IX   read, never written\n"
      "  CUSTDB._DI, ACTDB._DI   a journal left beside a store makes it unsound\n"
      "  CUSTDB._MS, ACTDB._MS   rekey's reports of dropped records, read, never written\n"
      "  CUSTDB._SA, ACTDB._SA   a rebuild in progress: the store's records, read",
      "  0    exported: every live record of both databases\n"
      "  1    refused, nothing written: a store is not sound (not closed properly,\n"
      "       damaged, or its rebuild in progress); run rekey first, or export\n"
      "       with --force\n"
      "  2    the export could not run: a bad argument, a data directory missing\n"
      "       or no directory, a database file missing or unreadable, file names\n"
      "       that differ only in case, an output that cannot be created or exists\n"
      "       already, a failed write\n"
      "  3    exported with --force, and records were listed: left out, from outside\n"
      "       the used slots, or not as key 1 references them\n"
      "  101  standard output could not be written\n"
      "  252  another program (rekey) holds the data directory: nothing done\n"
      "  SIGINT, SIGTERM, SIGHUP end it as they end any program (a shell shows\n"
      "       128 + N), the files it was writing removed: nothing of the output appears",
      false,
  };
  return d;
}

// Reports a command line that cannot be run and returns the bad-argument code, so a caller can end
// with its result directly. The text goes to err, which keeps out free for what was asked for. The
// format puts no newline between the usage line and the hint at --help, so it relies on UsageLine
// ending its text with one.
int Usage(std::FILE* err, const std::string& why) {
  const appdb::ProgramDescription& d = Description();
  std::fprintf(err, "dbexport: %s\n%sTry 'dbexport --help' for more.\n", why.c_str(),
               appdb::UsageLine(d).c_str());
  return appdb::kExitBadArgument;
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  appdb::CommandLineState state;
  std::string error;
  // Only kRun falls out of the switch. Help and version count as success and write to out before
  // any option or directory is looked at; for kBad the parser's own words in error become the
  // reason given.
  switch (appdb::ParseArguments(args, Description(), &state, &error)) {
    case appdb::ArgumentsOutcome::kHelp:
      std::fputs(appdb::HelpText(Description()).c_str(), out);
      return kExitExported;
    case appdb::ArgumentsOutcome::kVersion:
      std::fputs(appdb::VersionText(Description()).c_str(), out);
      return kExitExported;
    case appdb::ArgumentsOutcome::kBad:
      return Usage(err, error);
    case appdb::ArgumentsOutcome::kRun:
      break;
  }
  ExportOptions options;
  options.progress = platform::StatusLineAvailable();
  // Without a directory argument the default that ExportOptions brings stays in place.
  if (!state.directory.empty()) options.dir = state.directory;
  bool formatGiven = false;
  for (const auto& [name, value] : state.values) {
    // --layout takes a value as the formats do, so it is dealt with first; otherwise it would
    // count as the one format allowed.
    if (name == "--layout") {
      options.layoutPath = value;
      continue;
    }
    // Refuses a second format whichever comes first: with --csv a --jsonl b one pass sets
    // formatGiven and the next ends here, so target is not overwritten.
    if (formatGiven) return Usage(err, "give one of --sqlite, --csv, --jsonl");
    formatGiven = true;
    // What is neither --sqlite nor --csv is taken as JSON Lines, so another option with a value
    // must be handled above this line, as --layout is.
    options.format = name == "--sqlite" ? Format::kSqlite
                     : name == "--csv"  ? Format::kCsv
                                        : Format::kJsonLines;
    options.target = value;
  }
  for (const std::string& flag : state.flags) {
    if (flag == "--replace") options.replace = true;
    if (flag == "--force") options.force = true;
  }
  // Still false when no option with a value was given, or --layout alone: a layout does not choose
  // an output.
  if (!formatGiven) return Usage(err, "give one of --sqlite OUT.db, --csv DIR2, --jsonl DIR2");
  // Nothing is read before the data directory and the output are known to
  // be usable.
  if (const std::string why = appdb::CheckBeforeRun(state, Description()); !why.empty()) {
    // A reason from the check ends the run with the bad-argument code, before RunExport has
    // started.
    return Usage(err, why);
  }
  return RunExport(options, out, err);
}

}  // namespace dbexport
