// The program's exit chain. A step joins by saving the current ExitProc and
// putting its own there; when it runs it puts the saved one back, so the
// steps run in the reverse order of joining. Halt runs the chain and ends
// the process; RuntimeError is the runtime's own error report.
#pragma once

namespace platform {

using ExitStep = void (*)();

// The step that runs next at program end; nil ends the chain.
extern ExitStep ExitProc;
// The code the program ends with (readable by exit steps).
extern int ExitCode;

// Runs the exit chain, flushes standard output and ends with code.
[[noreturn]] void Halt(int code);
// Prints "Runtime error N" on standard error, runs the chain, ends with N.
[[noreturn]] void RuntimeError(int code);
// Runs the chain without ending the process (tests).
void RunExitChain();

}  // namespace platform
