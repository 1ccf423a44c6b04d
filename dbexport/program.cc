// The command line of dbexport (program.h).
#include "dbexport/program.h"

#include <unistd.h>

#include "dbexport/export_run.h"

namespace dbexport {

namespace {

constexpr const char* kHelp =
    "Usage: dbexport --sqlite OUT.db [--layout FILE] [--replace] [--force] [DIR]\n"
    "       dbexport --csv DIR2 [--layout FILE] [--replace] [--force] [DIR]\n"
    "       dbexport --jsonl DIR2 [--layout FILE] [--replace] [--force] [DIR]\n"
    "\n"
    "Exports the customer database (CUSTDB) and the activity database (ACTDB) of\n"
    "the data directory DIR (default: the current directory) to a SQLite\n"
    "database, or to CSV or JSON Lines files, every live record once, in key 1\n"
    "order. The databases are only read: every file is opened read-only,\n"
    "nothing is written beside them, and the directory is locked shared while\n"
    "the export runs.\n"
    "\n"
    "  --sqlite OUT.db  one SQLite database with the tables customers and\n"
    "                   activities and an index for each key of the stores\n"
    "  --csv DIR2       DIR2/customers.csv and DIR2/activities.csv (RFC 4180,\n"
    "                   UTF-8, a header row)\n"
    "  --jsonl DIR2     DIR2/customers.jsonl and DIR2/activities.jsonl, one JSON\n"
    "                   object per record\n"
    "  --layout FILE    a JSON file naming fields inside the bytes the record\n"
    "                   layouts leave uninterpreted: {\"customers\": [{\"name\":\n"
    "                   \"street\", \"offset\": 83, \"width\": 30, \"type\": \"text\"}],\n"
    "                   \"activities\": [...]}; types text, blob, unsigned, signed\n"
    "                   (little-endian, 1, 2 or 4 bytes)\n"
    "  --replace        replace output files that exist already (refused otherwise)\n"
    "  --force          export a store that is not sound: what its raw records\n"
    "                   hold, sorted by key 1; every record left out is listed\n"
    "  --help           this text;  --version  the program's version\n"
    "\n"
    "Texts are converted from code page 437 to UTF-8 with trailing blanks removed;\n"
    "the activity date is also given as an ISO date (19YY-MM-DD) where it is a\n"
    "valid date, and bytes the layouts do not interpret are kept as they are\n"
    "(BLOB columns; hexadecimal in CSV and JSON Lines). Activities whose customer\n"
    "number no customer holds are exported and listed at the end. The counts\n"
    "exported are checked against the live records of the data files.\n"
    "\n"
    "Exit codes:\n"
    "  0  exported: every live record of both databases\n"
    "  1  refused, nothing written: a store is not sound (not closed properly or\n"
    "     damaged); run rekey first, or export with --force\n"
    "  2  the export could not run: a bad argument, a database file missing or\n"
    "     unreadable, an output that exists already, a failed write\n"
    "  3  exported with --force, and records were left out (listed)\n"
    "  252  another program (rekey) holds the data directory: nothing done\n";

int Usage(std::FILE* err, const std::string& what) {
  std::fprintf(err, "dbexport: %s\nTry 'dbexport --help' for more information.\n",
               what.c_str());
  return kExitCannotRun;
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  ExportOptions options;
  options.progress = ::isatty(STDERR_FILENO) == 1;
  bool formatGiven = false;
  bool dirGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      std::fputs(kHelp, out);
      return kExitExported;
    }
    if (a == "--version") {
      std::fprintf(out, "dbexport %s\n", kVersion);
      return kExitExported;
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue = a == "--sqlite" || a == "--csv" || a == "--jsonl" || a == "--layout";
    if (takesValue) {
      if (i + 1 >= args.size() || args[i + 1].empty()) return Usage(err, a + " needs a value");
      const std::string& value = args[++i];
      if (a == "--layout") {
        options.layoutPath = value;
        continue;
      }
      if (formatGiven) return Usage(err, "give one of --sqlite, --csv, --jsonl");
      formatGiven = true;
      options.format = a == "--sqlite" ? Format::kSqlite
                       : a == "--csv"  ? Format::kCsv
                                       : Format::kJsonLines;
      options.target = value;
    } else if (a == "--replace") {
      options.replace = true;
    } else if (a == "--force") {
      options.force = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage(err, "unknown option " + a);
    } else {
      if (dirGiven) return Usage(err, "one data directory at most");
      dirGiven = true;
      options.dir = a;
    }
  }
  if (!formatGiven) return Usage(err, "give one of --sqlite OUT.db, --csv DIR2, --jsonl DIR2");
  return RunExport(options, out, err);
}

}  // namespace dbexport
