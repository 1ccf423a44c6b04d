// Child processes for tests (see child_process.h).
#include "tests/support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console.h"

namespace test_support {

namespace {

// Everything the child writes to the pipe, up to its end; then the child's
// exit.
ChildResult CatchOutput(pid_t pid, int output) {
  ChildResult result;
  char chunk[4096];
  ssize_t n;
  while ((n = read(output, chunk, sizeof chunk)) > 0) result.output.append(chunk, n);
  close(output);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

ChildResult RunInChild(const std::function<void()>& body, int returnedCode) {
  platform::FlushOutput();
  std::fflush(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return ChildResult{};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    body();
    platform::FlushOutput();
    std::fflush(nullptr);
    _exit(returnedCode);
  }
  close(fds[1]);
  return CatchOutput(pid, fds[0]);
}

ChildResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& dir, const std::string& answers) {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return ChildResult{};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // A program that ended before reading its answers must not end the test.
  signal(SIGPIPE, SIG_IGN);
  // The answers are a few bytes: they fit the pipe without blocking.
  size_t written = 0;
  while (written < answers.size()) {
    const ssize_t n = write(in[1], answers.data() + written, answers.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(in[1]);
  return CatchOutput(pid, out[0]);
}

}  // namespace test_support
