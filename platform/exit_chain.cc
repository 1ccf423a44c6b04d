// The program's exit chain in the runtime's style: each step saved the
// ExitProc it found when it joined and puts it back when it runs, so Halt
// runs the steps in the reverse order of joining.
#include "platform/exit_chain.h"

#include "platform/console.h"
#include "platform/platform_state.h"
#include "platform/status_line.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace platform {

ExitStep ExitProc = nullptr;
int ExitCode = 0;

void state_parts::ResetExitChain() {
  ExitProc = nullptr;
  ExitCode = 0;
}

void RunExitChain() {
  for (;;) {
    ExitStep step = ExitProc;
    if (step == nullptr) break;
    ExitProc = nullptr;
    step();  // puts the step it saved back into ExitProc
  }
}

void Halt(int code) {
  ExitCode = code;
  RunExitChain();
  FlushOutput();
  std::fflush(nullptr);
  _exit(ExitCode);
}

void RuntimeError(int code) {
  WriteErrorLine("Runtime error " + std::to_string(code));
  Halt(code);
}

}  // namespace platform
