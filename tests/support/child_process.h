// Child processes for tests: a function run in a forked child, for the
// paths that end the program, and a built program run in a directory with
// answers on its standard input; of both, the exit code and everything the
// child wrote to standard output are caught.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace test_support {

struct ChildResult {
  bool exited = false;  // ended by exit, not by a signal
  int exitCode = -1;    // -1 when a signal ended it
  int signal = 0;       // the signal that ended it (programs only; 0 when it exited)
  std::string output;   // everything it wrote to standard output
  std::string errors;   // and to standard error (programs only)
};

// Runs body in a forked child with standard output caught; a body that
// returns ends the child with returnedCode. The program's console output
// and the C streams are flushed before the fork and after the body.
ChildResult RunInChild(const std::function<void()>& body, int returnedCode);

// Runs program with args (after its own name) in dir, with answers as its
// standard input (closed after they are written).
ChildResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& dir, const std::string& answers);

// The same in two steps, for a program that is to wait at its question while
// the test does something else: StartProgram starts it with pipes on its
// three standard streams (pid -1 when it could not); FinishProgram writes the
// answers, closes its standard input and catches the rest of its output
// (after `seen`, what the test read from `output` already) and its end.
struct StartedProgram {
  int pid = -1;
  int input = -1;   // its standard input
  int output = -1;  // its standard output
  int errors = -1;  // its standard error
};
// The descriptors among 0-2 in closed are closed when the program starts.
StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir, const std::vector<int>& closed = {});
ChildResult FinishProgram(StartedProgram& started, const std::string& answers,
                          const std::string& seen = {});

// RunProgram with the standard descriptors among 0-2 in closed left closed
// when the program starts (nothing is then written or caught there).
struct ProgramRun {
  std::string program;
  std::vector<std::string> args;
  std::string dir;
  std::string answers;
  std::vector<int> closed;
};
ChildResult RunProgram(const ProgramRun& run);

}  // namespace test_support
