// The command line of the maintenance programs, one convention for all of
// them, in the manner of repair and check tools: --help and --version
// (printed on standard output; nothing is touched and the program ends with
// 0), the program's own options, and one optional data directory, in which
// the program works exactly as it would in the current directory. Any other
// argument prints the usage on standard error and ends the program with 2
// before anything is touched.
//
// Before anything is read or touched the start also refuses, with exit code
// 2 and one line on standard error that gives the system's reason in words:
//   - a data directory that is missing, or is no directory (a file);
//   - an option naming an output file or directory that cannot be created
//     there (its directory missing, no directory, not writable; the name
//     taken by a directory where a file is wanted).
// The other refusals of every program also go to standard error (the data
// directory in use by another program: data_directory_lock.h), and a
// write error on standard output ends every program with 101
// (kExitOutputFailed).
//
// --version prints the suite version (the version of the whole set of
// programs, one number for all, the project's version) beside the version
// that the program's own dialogue shows, where it shows one.
//
// The data directory becomes the current directory at start, so every file
// name the programs use stays relative to it (the databases, the fix logs,
// the reports and the message file cvmsg.err alike). Values of options that
// name a file or a directory (value name FILE or DIR) are taken relative to
// the directory the program was started in, as the operator typed them, and
// made absolute before the change.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace appdb {

// What the value of an option names. Paths (every kind but kText, and any
// value named "FILE") are taken relative to the directory the program was
// started in; outputs are checked at start (see above).
enum class OptionValueKind {
  kText,             // anything else (or a flag)
  kInputFile,        // a file that is read
  kOutputFile,       // a file that the program creates or replaces
  kOutputDirectory,  // a directory that the program fills (and may create)
};

// One option beyond --help and --version.
struct ProgramOption {
  std::string_view name;       // "--yes"
  std::string_view shortName;  // "-y", or empty
  std::string_view valueName;  // "FILE" for an option with a value; empty for a flag
  std::string_view meaning;    // its line in the help
  OptionValueKind kind = OptionValueKind::kText;
};

// What --help and --version print.
struct ProgramDescription {
  std::string_view name;     // the program's name, "rekey"
  std::string_view title;    // "Corvane Database Fix"
  // The version the program's dialogue shows ("2.01"); empty for a program
  // whose output shows none (--version then gives the suite version alone).
  std::string_view version;
  std::string_view purpose;  // what it does (lines of text)
  std::vector<ProgramOption> options;
  std::string_view files;      // its files, one per line
  std::string_view exitCodes;  // its exit codes, one per line
  // The data directory becomes the current one at start; a program that
  // reports on a directory it cannot enter itself keeps it as a name.
  bool entersDirectory = true;
  // Pairs of options that must not be given together (--data-fix and
  // --no-data-fix): both given is a bad argument.
  std::vector<std::pair<std::string_view, std::string_view>> exclusiveOptions = {};
};

// What the command line asked for; program-wide, reset by ResetCommandLine.
struct CommandLineState {
  std::string directory;            // the data directory given; empty: the current one
  std::vector<std::string> flags;   // the flags given, by name
  std::vector<std::pair<std::string, std::string>> values;  // options with a value
};
extern CommandLineState CommandLine;
void ResetCommandLine();

// A flag (by its name, "--yes") was given.
bool OptionGiven(std::string_view name);
// The value of an option (by its name); empty when it was not given.
std::string OptionValue(std::string_view name);

enum class ArgumentsOutcome { kRun, kHelp, kVersion, kBad };
// Reads the arguments after the program's name into *state; for kBad,
// *error says why (one line).
ArgumentsOutcome ParseArguments(const std::vector<std::string>& args,
                                const ProgramDescription& description,
                                CommandLineState* state, std::string* error);

std::string UsageLine(const ProgramDescription& description);
std::string HelpText(const ProgramDescription& description);
std::string VersionText(const ProgramDescription& description);

// The version of the whole set of programs (the project's version).
std::string_view SuiteVersion();
// The name of the set of programs in --version.
inline constexpr std::string_view kSuiteName = "Corvane database programs";

// The exit code of a bad argument, a data directory that cannot be worked
// in and an output that cannot be created.
constexpr int kExitBadArgument = 2;
// The exit code of a program whose standard output could not be written
// (the runtime's console write error).
constexpr int kExitOutputFailed = 101;

// The checks made before anything is read or touched: the data directory
// given exists and is a directory, and every output option names a file or
// directory that can be created. Empty when all is well, else the reason
// ("cannot work in 'x': No such file or directory", "--summary: cannot
// create '/nonexistent/s.json': No such file or directory"). Option values
// are taken as given (relative to the current directory).
std::string CheckBeforeRun(const CommandLineState& state, const ProgramDescription& description);

// Whether a file or directory named path could be created (or replaced)
// now: empty when it can, else the system's reason in words.
std::string CannotCreateReason(const std::string& path, OptionValueKind kind);

// For a program that writes its standard output through a stdio stream:
// flushes out; when it could not be written, says so on err and answers
// kExitOutputFailed, else code.
int EndWithOutput(std::FILE* out, std::FILE* err, std::string_view program, int code);

// The program's start: reads argv into CommandLine. --help and --version
// print and end with 0 (101 when standard output cannot be written); a bad
// argument prints the reason and the usage on standard error and ends with
// 2; a data directory that cannot be entered or an output that cannot be
// created (CheckBeforeRun) prints the reason on standard error and ends
// with 2. Option values that name files are made absolute, then the data
// directory becomes the current directory (unless the description says
// otherwise). Returns only for a run.
void TakeCommandLine(int argc, char** argv, const ProgramDescription& description);

}  // namespace appdb
