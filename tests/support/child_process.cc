// Child processes for tests (see child_process.h).
#include "tests/support/child_process.h"

#include <poll.h>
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
  // The end of the pipe comes only when every copy of its write end is closed, so the caller must
  // have closed its own first.
  ChildResult result;
  char chunk[4096];
  ssize_t n;
  while ((n = read(output, chunk, sizeof chunk)) > 0) result.output.append(chunk, n);
  close(output);
  int status = 0;
  // Waited for only after the pipe is drained: a child with more output than the pipe holds would
  // block in its write and never exit.
  waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  // WEXITSTATUS has a meaning only for a normal exit, hence the -1 for a child ended by a signal.
  result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

ChildResult RunInChild(const std::function<void()>& body, int returnedCode) {
  // Text still buffered at the fork would be copied into the child and come out twice, once from
  // each process.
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
    // _exit skips the exit handlers and static destructors copied from the parent, and the C
    // streams' own flush with them, hence the flushes just above.
    _exit(returnedCode);
  }
  // While the parent held this end open, its read would never see the end of the output.
  close(fds[1]);
  return CatchOutput(pid, fds[0]);
}

StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir, const std::vector<int>& closed) {
  int in[2];
  int out[2];
  int err[2];
  if (pipe(in) != 0) return StartedProgram{};
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return StartedProgram{};
  }
  if (pipe(err) != 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    return StartedProgram{};
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // The child must not keep in[1]: holding the write end of its own standard input, it would
    // never read an end of file there.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // Entered before execv, so a relative program path is looked up from dir. A test sees exit
    // code 126 when dir cannot be entered and 127 when the program cannot be started.
    if (chdir(dir.c_str()) != 0) _exit(126);
    // Done after the dup2 calls, which would otherwise open these descriptors again.
    for (int fd : closed) close(fd);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The child's ends go whether or not the fork worked; with them open here, the output pipes
  // would never report their end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    for (int fd : {in[1], out[0], err[0]}) close(fd);
    return StartedProgram{};
  }
  return StartedProgram{pid, in[1], out[0], err[0]};
}

ChildResult FinishProgram(StartedProgram& started, const std::string& answers,
                          const std::string& seen) {
  if (started.pid < 0) return ChildResult{};
  // A program that ended before reading its answers must not end the test.
  signal(SIGPIPE, SIG_IGN);
  // The answers are a few bytes: they fit the pipe without blocking.
  size_t written = 0;
  while (written < answers.size()) {
    const ssize_t n =
        write(started.input, answers.data() + written, answers.size() - written);
    // A program that has already ended makes the write fail; its output and exit are still
    // collected below.
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // This gives the program its end of input; one that reads up to there would otherwise keep
  // running while the loop below waits for it.
  close(started.input);
  // Both streams at once, so that neither pipe can fill up and stop it.
  ChildResult result;
  result.output = seen;
  pollfd streams[2] = {{started.output, POLLIN, 0}, {started.errors, POLLIN, 0}};
  std::string* texts[2] = {&result.output, &result.errors};
  int open = 2;
  while (open > 0) {
    if (poll(streams, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(streams[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        texts[i]->append(chunk, static_cast<size_t>(n));
      } else {
        close(streams[i].fd);
        // poll skips an entry with a negative descriptor and sets its revents to 0, so the
        // finished stream is not read again.
        streams[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(started.pid, &status, 0);
  result.exited = WIFEXITED(status);
  result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // With pid back at -1, a second call returns at the top instead of using closed descriptors.
  started = StartedProgram{};
  return result;
}

ChildResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& dir, const std::string& answers) {
  StartedProgram started = StartProgram(program, args, dir);
  return FinishProgram(started, answers);
}

ChildResult RunProgram(const ProgramRun& run) {
  StartedProgram started = StartProgram(run.program, run.args, run.dir, run.closed);
  return FinishProgram(started, run.answers);
}

}  // namespace test_support
