// Programs on a pseudo-terminal for tests (see terminal.h).
#include "tests/support/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace test_support {

pid_t StartOnTerminal(const std::string& program, int master, int slave,
                      const std::string& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    if (slave > STDERR_FILENO) close(slave);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

bool ReadUntil(int master, std::string& seen, const std::string& marker) {
  constexpr int kSafetyLimitMs = 20000;
  while (seen.find(marker) == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, kSafetyLimitMs) <= 0) return false;
    char chunk[512];
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) return false;
    seen.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace test_support
