// The import's command line (program.h) and the options it gives the run.
#include "dbimport/program.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "dbimport/import_run.h"
#include "platform/status_line.h"

namespace dbimport {

// Describes the program's command line and turns the parsed one into a run of the import.
// RunImportProgram reads the shared appdb::CommandLine, so TakeCommandLine must have run first, as
// main does. It gathers the options into an ImportOptions, has InputRefusal look at the named
// input and only then calls RunImport. A wrong combination of options ends in Usage, an input of
// the wrong kind in kExitCannotRun, so in both cases the import itself is not started.
const appdb::ProgramDescription& ImportProgramDescription() {
  // Built once, on the first call, and kept until the program ends, so callers may hold the
  // reference. The option names below are matched again as plain strings in RunImportProgram: a
  // name changed here must change there too.
  static const appdb::ProgramDescription d{
      "dbimport",
      "Corvane Database Import",
      "",  // no dialogue that shows a version
      "Adds the rows of the tables that dbexport writes (a SQLite database, or\n"
      "CSV or JSON Lines files; give one of --sqlite, --csv, --jsonl) to the\n"
      "customer database (CUSTDB) and the activity database (ACTDB), each record\n"
      "with every key, as the application adds them. All or nothing: every row\n"
      "is read, converted and checked before the first write, the databases must\n"
      "be sound (as dbcheck checks them) and the directory is locked while the\n"
      "import runs.\n"
      "\n"
      "Texts go back from UTF-8 to code page 437, padded with blanks to their\n"
      "fields; blobs (hexadecimal in CSV and JSON Lines) and numbers to their\n"
      "bytes. A character code page 437 does not have, a text longer than its\n"
      "field, a blob of the wrong size, a malformed row, a zero byte in a key\n"
      "field, or a unique key that the store or another row holds already, refuses\n"
      "the import, naming the table, row, column and value. The record numbers\n"
      "are not used (the records get new ones); the ISO date, when given, must be\n"
      "the date of activity_date. Activities whose customer number no customer\n"
      "holds are added and listed.",
      {
          {"--sqlite", "", "IN.db", "the tables customers and activities of a SQLite database",
           appdb::OptionValueKind::kInputFile},
          {"--csv", "", "DIR2", "DIR2/customers.csv, DIR2/activities.csv",
           appdb::OptionValueKind::kInputFile},
          {"--jsonl", "", "DIR2", "DIR2/customers.jsonl, DIR2/activities.jsonl",
           appdb::OptionValueKind::kInputFile},
          {"--customers-only", "", "", "import the customers table only"},
          {"--activities-only", "", "", "import the activities table only"},
          {"--dropped", "", "",
           "import the tables dropped_customers and dropped_activities\n"
           "                    (the records a rebuild dropped, as dbexport writes them)"},
          {"--layout", "", "FILE",
           "the layout file of the export (dbexport --help): named\n"
           "                    fields inside the uninterpreted bytes go back to them",
           appdb::OptionValueKind::kInputFile},
          {"--skip-duplicates", "", "FILE",
           "add the other rows when unique keys are taken, and list\n"
           "                    the rows skipped in FILE",
           appdb::OptionValueKind::kOutputFile},
          {"--create", "", "",
           "make new empty databases first, as dbmake makes them\n"
           "                    (refused when a database file is there)"},
          {"--backup", "", "DIR",
           "copy every database file into DIR (empty or new) and check\n"
           "                    the copies before the first write",
           appdb::OptionValueKind::kOutputDirectory},
          {"--summary", "", "FILE", "write the summary as JSON to FILE",
           appdb::OptionValueKind::kOutputFile},
      },
      "  CUSTDB._DA, CUSTDB._IX, ACTDB._DA, ACTDB._IX   the records are added\n"
      "                                                 (made new with --create)",
      "  0    every row read was added\n"
      "  1    refused, nothing written: a database is not sound; run rekey first\n"
      "  2    the import could not run, nothing written: a bad argument, an input\n"
      "       missing or unreadable, a database missing (with --create: there),\n"
      "       an output that cannot be created, a backup that cannot be made\n"
      "  3    added; rows whose unique key was taken were skipped as asked\n"
      "       (--skip-duplicates; listed in its file)\n"
      "  4    refused, nothing written: rows that cannot be imported (listed)\n"
      "  5    a write failed part-way: the database is marked as not closed;\n"
      "       run rekey to repair it (it keeps the records added)\n"
      "  6    the same after a backup was made (--backup): restore the backup\n"
      "       (copy its files over the data directory) or run rekey\n"
      "  101  standard output could not be written\n"
      "  251  the engine could not start (memory)\n"
      "  252  another program holds the data directory: nothing done\n"
      "  253  file names that differ only in case: nothing done\n"
      "  128+N  ended by signal N during the writes: the store being written is\n"
      "       marked as not closed; run rekey (or restore the backup)",
  };
  return d;
}

namespace {

// Answers the exit code instead of ending the program, so a caller can write "return Usage(...)".
// The usage line comes from the same description as --help and cannot drift from it.
int Usage(const std::string& why) {
  std::fprintf(stderr, "dbimport: %s\n%sTry 'dbimport --help' for more.\n", why.c_str(),
               appdb::UsageLine(ImportProgramDescription()).c_str());
  return appdb::kExitBadArgument;
}

// The input named by --sqlite (a SQLite database file) or --csv / --jsonl
// (a directory of files), looked at before anything else: empty when it is
// there and of its kind, else why not.
std::string InputRefusal(const std::string& option, const std::string& path, bool directory) {
  struct stat st = {};
  // Built before the calls that can fail, so that putting the text together does not come between
  // such a call and its errno.
  const std::string named = option + ": cannot read '" + path + "': ";
  if (::stat(path.c_str(), &st) != 0) return named + std::strerror(errno);
  // The errno texts are borrowed for the wrong kind of path, so "--csv rows.csv" on a plain file
  // reads like a system error. Whether the directory holds the tables' files is not looked at
  // here.
  if (directory && !S_ISDIR(st.st_mode)) return named + std::strerror(ENOTDIR);
  if (directory) return "";
  // Only --sqlite gets this far. The test has to come before the open: on some platforms a
  // directory opens as a stream and merely yields no bytes, which would then pass for an empty
  // database below.
  if (S_ISDIR(st.st_mode)) return named + std::strerror(EISDIR);
  // A SQLite database begins with its 16-byte header string.
  constexpr char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                      'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  char head[sizeof kSqliteHeader] = {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return named + std::strerror(errno);
  in.read(head, sizeof head);
  if (in.gcount() == 0) return "";  // an empty file is an empty database
  // The count is tested first: a file of 10 bytes is refused even when all 10 match. memcmp rather
  // than a string comparison, because the header's closing zero byte must match as well.
  if (in.gcount() != sizeof head || std::memcmp(head, kSqliteHeader, sizeof head) != 0) {
    return option + ": '" + path + "' is not a SQLite database";
  }
  return "";
}

}  // namespace

int RunImportProgram() {
  const appdb::CommandLineState& state = appdb::CommandLine;
  ImportOptions options;
  options.progress = platform::StatusLineAvailable();
  bool formatGiven = false;
  // Only the options that carry a value are handled in this loop; the plain switches are asked for
  // by name after it.
  for (const auto& [name, value] : state.values) {
    if (name == "--layout") {
      options.layoutPath = value;
    } else if (name == "--skip-duplicates") {
      options.skipReport = value;
    } else if (name == "--summary") {
      options.summaryPath = value;
    } else if (name == "--backup") {
      options.backupDir = value;
    } else {
      // Every name not matched above is taken for an input format, so a new option with a value
      // needs its own branch before this one. With "--csv a --jsonl b" the first sets formatGiven
      // and the second ends here.
      if (formatGiven) return Usage("give one of --sqlite, --csv, --jsonl");
      formatGiven = true;
      options.format = name == "--sqlite" ? InputFormat::kSqlite
                       : name == "--csv"  ? InputFormat::kCsv
                                          : InputFormat::kJsonLines;
      options.source = value;
    }
  }
  // The switches work crosswise: --activities-only turns the customers off, and --customers-only
  // the activities. With neither, both tables are imported; with both, nothing is left, which is
  // refused further down.
  options.customers = !appdb::OptionGiven("--activities-only");
  options.activities = !appdb::OptionGiven("--customers-only");
  options.dropped = appdb::OptionGiven("--dropped");
  options.create = appdb::OptionGiven("--create");
  // Without a format, options.source was never set, so this must precede the look at the input.
  if (!formatGiven) return Usage("give one of --sqlite IN.db, --csv DIR2, --jsonl DIR2");
  // The option's name again from the format, for the messages of InputRefusal.
  const std::string option = options.format == InputFormat::kSqlite ? "--sqlite"
                             : options.format == InputFormat::kCsv  ? "--csv"
                                                                    : "--jsonl";
  // CSV and JSON Lines name a directory, SQLite a single file; the last argument tells which kind
  // is expected.
  if (const std::string why =
          InputRefusal(option, options.source, options.format != InputFormat::kSqlite);
      !why.empty()) {
    std::fprintf(stderr, "dbimport: %s; nothing was written\n", why.c_str());
    return appdb::EndWithOutput(stdout, stderr, "dbimport", kExitCannotRun);
  }
  // Reached only when both switches were given. It comes after the look at the input, so an
  // unreadable input is reported first.
  if (!options.customers && !options.activities) {
    return Usage("give one of --customers-only, --activities-only");
  }
  // The outcome goes through EndWithOutput, and its answer, not the code itself, is what the
  // program exits with.
  const int code = RunImport(options, stdout, stderr);
  return appdb::EndWithOutput(stdout, stderr, "dbimport", code);
}

}  // namespace dbimport
