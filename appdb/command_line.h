// The command line of the maintenance programs, in the manner of repair and
// check tools: --help and --version (printed on standard output; nothing is
// touched and the program ends with 0), the program's own options, and one
// optional data directory, in which the program works exactly as it would
// in the current directory. Any other argument prints the usage on standard
// error and ends the program with 2 before anything is touched.
//
// The data directory becomes the current directory at start, so every file
// name the programs use stays relative to it (the databases, the fix logs,
// the reports and the message file cvmsg.err alike). Values of options that
// name a file are taken relative to the directory the program was started
// in, as the operator typed them, and made absolute before the change.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace appdb {

// One option beyond --help and --version.
struct ProgramOption {
  std::string_view name;       // "--yes"
  std::string_view shortName;  // "-y", or empty
  std::string_view valueName;  // "FILE" for an option with a value; empty for a flag
  std::string_view meaning;    // its line in the help
};

// What --help and --version print.
struct ProgramDescription {
  std::string_view name;     // the program's name, "rekey"
  std::string_view title;    // "Corvane Database Fix"
  std::string_view version;  // "2.01"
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

// The exit code of a bad argument.
constexpr int kExitBadArgument = 2;

// The program's start: reads argv into CommandLine. --help and --version
// print and end with 0; a bad argument, or a data directory that cannot be
// entered, prints the reason and the usage on standard error and ends with
// 2. Option values that name files are made absolute, then the data
// directory becomes the current directory (unless the description says
// otherwise). Returns only for a run.
void TakeCommandLine(int argc, char** argv, const ProgramDescription& description);

}  // namespace appdb
