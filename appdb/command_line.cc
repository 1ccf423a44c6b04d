// The programs' command line (see command_line.h).
#include "appdb/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/exit_chain.h"
#include "platform/status_line.h"

namespace appdb {

// Stays empty until TakeCommandLine moves a fully checked state in. OptionGiven and OptionValue
// read it, and before that they answer as if no option had been given.
CommandLineState CommandLine;

void ResetCommandLine() { CommandLine = CommandLineState{}; }

namespace {

constexpr int kExitInformed = 0;

// The pointer goes into d.options, so it holds only while the description lives and its options
// stay unchanged.
const ProgramOption* FindOption(const ProgramDescription& d, std::string_view arg) {
  for (const ProgramOption& o : d.options) {
    if (arg == o.name || (!o.shortName.empty() && arg == o.shortName)) return &o;
  }
  return nullptr;
}

// Text followed by a line end, unless empty or already ended.
void AddBlock(std::string* text, std::string_view block) {
  if (block.empty()) return;
  text->append(block);
  if (text->back() != '\n') text->push_back('\n');
}

// Decides which values TakeCommandLine makes absolute. A kText option still counts as a path when
// its value name is FILE.
bool NamesPath(const ProgramOption& o) {
  return o.kind != OptionValueKind::kText || o.valueName == "FILE";
}

// Only these options are tried by CheckBeforeRun; the value of an input option is not looked at
// there.
bool IsOutput(const ProgramOption& o) {
  return o.kind == OptionValueKind::kOutputFile || o.kind == OptionValueKind::kOutputDirectory;
}

std::string SystemReason(int error) { return std::strerror(error); }

// The directory that holds path ("." for a bare name, "/" for one in the root).
std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A directory in which a name can be made: empty, or why not.
std::string WritableDirectoryReason(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return SystemReason(errno);
  if (!S_ISDIR(st.st_mode)) return SystemReason(ENOTDIR);
  // Making a name in a directory takes write permission and also search permission, hence both
  // bits.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return SystemReason(errno);
  return {};
}

std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char here[4096];
  // Without a current directory to put in front, the name stays as typed. Otherwise "s.json" typed
  // in /data becomes "/data/s.json"; parts such as ".." are kept.
  if (::getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

// Callers need no return after it, because Halt ends the program. UsageLine brings its own line
// end, so the hint starts on a new line.
[[noreturn]] void Refuse(const ProgramDescription& d, const std::string& why) {
  platform::WriteErrorText(std::string(d.name) + ": " + why + "\n" + UsageLine(d) +
                           "Try '" + std::string(d.name) + " --help' for more.\n");
  platform::Halt(kExitBadArgument);
}

}  // namespace

// Takes the long name: ParseArguments stores that one even when the short one was typed. Options
// with a value are not found here but through OptionValue.
bool OptionGiven(std::string_view name) {
  for (const std::string& f : CommandLine.flags) {
    if (f == name) return true;
  }
  return false;
}

// When an option was given twice the first value counts: "--summary a --summary b" answers "a".
std::string OptionValue(std::string_view name) {
  for (const auto& [option, value] : CommandLine.values) {
    if (option == name) return value;
  }
  return {};
}

// Reads from left to right, and the first thing that settles the outcome ends the reading: "--help
// --bogus" is kHelp, "--bogus --help" is kBad. *state is complete only for kRun.
ArgumentsOutcome ParseArguments(const std::vector<std::string>& args,
                                const ProgramDescription& description,
                                CommandLineState* state, std::string* error) {
  *state = CommandLineState{};
  bool optionsEnded = false;
  bool haveDirectory = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only the first "--" is a marker. After it, names that begin with a dash can be given as the
    // directory, even "--" itself.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" counts as a directory name. An empty argument comes here too, so that arg[0] is
    // not read from it and it gets its own message below.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (haveDirectory) {
        *error = "only one data directory may be given (also got '" + arg + "')";
        return ArgumentsOutcome::kBad;
      }
      if (arg.empty()) {
        *error = "the data directory is an empty name";
        return ArgumentsOutcome::kBad;
      }
      state->directory = arg;
      haveDirectory = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") return ArgumentsOutcome::kHelp;
    if (arg == "--version") return ArgumentsOutcome::kVersion;
    // --name=value for an option with a value.
    const size_t equals = arg.find('=');
    // Cut at the first equals sign, so "--summary=a=b" is the option "--summary" with the value
    // "a=b".
    const std::string name = equals == std::string::npos ? arg : arg.substr(0, equals);
    const ProgramOption* option = FindOption(description, name);
    if (option == nullptr) {
      *error = "unknown option '" + arg + "'";
      return ArgumentsOutcome::kBad;
    }
    if (option->valueName.empty()) {
      // Tests for the sign and not for a value, so "--yes=" is refused as well.
      if (equals != std::string::npos) {
        *error = "option '" + std::string(option->name) + "' takes no value";
        return ArgumentsOutcome::kBad;
      }
      state->flags.emplace_back(option->name);
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, and ++i keeps the loop from reading it
      // again: "--summary --yes" gives the value "--yes" and sets no flag.
      value = args[++i];
    } else {
      *error = "option '" + std::string(option->name) + "' needs a " +
               std::string(option->valueName);
      return ArgumentsOutcome::kBad;
    }
    // Catches "--summary=" and an empty next argument. OptionValue can therefore use an empty
    // string to mean "not given".
    if (value.empty()) {
      *error = "option '" + std::string(option->name) + "' needs a " +
               std::string(option->valueName);
      return ArgumentsOutcome::kBad;
    }
    state->values.emplace_back(std::string(option->name), value);
  }
  // Checked after all arguments are read, so their order does not matter. Both lists are searched,
  // since either option of a pair may be a flag or take a value.
  for (const auto& [one, other] : description.exclusiveOptions) {
    const auto given = [state](std::string_view name) {
      for (const std::string& f : state->flags) {
        if (f == name) return true;
      }
      for (const auto& v : state->values) {
        if (v.first == name) return true;
      }
      return false;
    };
    if (given(one) && given(other)) {
      *error = "options '" + std::string(one) + "' and '" + std::string(other) +
               "' exclude each other";
      return ArgumentsOutcome::kBad;
    }
  }
  return ArgumentsOutcome::kRun;
}

std::string UsageLine(const ProgramDescription& d) {
  std::string line = "Usage: " + std::string(d.name);
  for (const ProgramOption& o : d.options) {
    line += " [" + std::string(o.name);
    if (!o.valueName.empty()) line += " " + std::string(o.valueName);
    line += "]";
  }
  line += " [DIRECTORY]\n";
  return line;
}

std::string HelpText(const ProgramDescription& d) {
  std::string text = UsageLine(d);
  text += "\n";
  AddBlock(&text, d.purpose);
  text += "\nIt works in DIRECTORY, or in the current directory when none is given.\n";
  text += "\nOptions:\n";
  auto optionLine = [&text](std::string left, std::string_view meaning) {
    left = "  " + left;
    // Meanings start in column 20, counted from 0. A left part of up to 18 characters, indent
    // included, is padded to 20; a longer one gets two spaces and pushes its meaning to the right.
    if (left.size() + 2 <= 20) left.resize(20, ' ');
    else left += "  ";
    text += left + std::string(meaning) + "\n";
  };
  for (const ProgramOption& o : d.options) {
    std::string left;
    if (!o.shortName.empty()) left = std::string(o.shortName) + ", ";
    left += std::string(o.name);
    if (!o.valueName.empty()) left += " " + std::string(o.valueName);
    optionLine(left, o.meaning);
  }
  // These two are not in d.options, because ParseArguments handles them itself, so their lines are
  // added by hand.
  optionLine("-h, --help", "show this help and end (nothing is touched)");
  optionLine("--version", "show the version and end (nothing is touched)");
  text += "\nFiles, in the data directory:\n";
  AddBlock(&text, d.files);
  text += "\nExit codes:\n";
  AddBlock(&text, d.exitCodes);
  return text;
}

std::string VersionText(const ProgramDescription& d) {
  std::string text = std::string(d.name) + " (" + std::string(kSuiteName) + ") " +
                     std::string(SuiteVersion()) + "\n" + std::string(d.title);
  if (!d.version.empty()) text += ", dialogue version " + std::string(d.version);
  return text + "\n";
}

std::string CannotCreateReason(const std::string& given, OptionValueKind kind) {
  const bool directory = kind == OptionValueKind::kOutputDirectory;
  std::string path = given;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // A trailing slash asks for a directory: "out/" was shortened to "out" above, which is refused
  // for a file. A plain "/" is not shortened and is caught by the directory test below.
  if (!directory && path.size() < given.size()) return SystemReason(EISDIR);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (directory) {
      if (!S_ISDIR(st.st_mode)) return SystemReason(ENOTDIR);
      if (::access(path.c_str(), W_OK | X_OK) != 0) return SystemReason(errno);
      // An existing directory is filled in place, so its parent need not be writable.
      return {};
    }
    if (S_ISDIR(st.st_mode)) return SystemReason(EISDIR);
    if (::access(path.c_str(), W_OK) != 0) return SystemReason(errno);
  } else if (errno != ENOENT) {
    // Only a missing name may go on to the parent check. Other errors, such as a plain file in the
    // middle of the path, are reported as they are.
    return SystemReason(errno);
  }
  // A new name (and a replaced file, made beside it first) needs its
  // directory to exist and to take new names.
  return WritableDirectoryReason(Parent(path));
}

std::string CheckBeforeRun(const CommandLineState& state, const ProgramDescription& d) {
  if (!state.directory.empty()) {
    struct stat st;
    if (::stat(state.directory.c_str(), &st) != 0) {
      return "cannot work in '" + state.directory + "': " + SystemReason(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
      return "cannot work in '" + state.directory + "': " + SystemReason(ENOTDIR);
    }
  }
  // Relative values are looked up from the current directory, so this must run before
  // TakeCommandLine changes it.
  for (const auto& [option, value] : state.values) {
    for (const ProgramOption& o : d.options) {
      if (o.name != option || !IsOutput(o)) continue;
      if (const std::string why = CannotCreateReason(value, o.kind); !why.empty()) {
        return std::string(o.name) + ": cannot create '" + value + "': " + why;
      }
    }
  }
  return {};
}

int EndWithOutput(std::FILE* out, std::FILE* err, std::string_view program, int code) {
  // Both tests are needed: fflush reports on what was still buffered, while ferror remembers a
  // write that failed earlier.
  const bool failed = std::fflush(out) != 0 || std::ferror(out) != 0;
  if (!failed) return code;
  // The precision is given because a string_view need not end in a zero byte.
  std::fprintf(err, "%.*s: standard output could not be written\n",
               static_cast<int>(program.size()), program.data());
  std::fflush(err);
  return kExitOutputFailed;
}

void TakeCommandLine(int argc, char** argv, const ProgramDescription& description) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::string error;
  CommandLineState state;
  switch (ParseArguments(args, description, &state, &error)) {
    case ArgumentsOutcome::kHelp:
      platform::Write(HelpText(description));
      platform::Halt(kExitInformed);
    case ArgumentsOutcome::kVersion:
      platform::Write(VersionText(description));
      platform::Halt(kExitInformed);
    case ArgumentsOutcome::kBad:
      Refuse(description, error);
    case ArgumentsOutcome::kRun:
      break;
  }
  // Runs while the values are still as typed, so that the messages show the operator's own
  // spelling.
  if (const std::string why = CheckBeforeRun(state, description); !why.empty()) {
    Refuse(description, why);
  }
  // Must come before the chdir: Absolute asks for the current directory, which afterwards would be
  // the data directory and not the one the program was started in.
  for (auto& [option, value] : state.values) {
    for (const ProgramOption& o : description.options) {
      if (o.name == option && NamesPath(o)) value = Absolute(value);
    }
  }
  // Can still fail after the check above, which only showed that a directory is there; entering it
  // needs search permission.
  if (description.entersDirectory && !state.directory.empty() &&
      ::chdir(state.directory.c_str()) != 0) {
    Refuse(description, "cannot work in '" + state.directory + "': " + SystemReason(errno));
  }
  // Stored last, so CommandLine never holds a refused command line or a path still waiting to be
  // made absolute.
  CommandLine = std::move(state);
}

}  // namespace appdb
