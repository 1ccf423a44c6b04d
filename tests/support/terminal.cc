// Programs on a pseudo-terminal for tests (see terminal.h).
#include "tests/support/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace test_support {

// Runs a program in a forked child whose controlling terminal and standard streams are the slave
// side, while the test watches the master side. ReadUntil collects output into the caller's
// string, which WithoutStatusLines can then strip of drawn and erased text. WaitForKeyMode and
// PendingInput instead inspect the slave's own mode and input queue.
pid_t StartOnTerminal(const std::string& program, int master, int slave,
                      const std::string& dir) {
  return StartOnTerminal(program, {}, master, slave, dir);
}

pid_t StartOnTerminal(const std::string& program, const std::vector<std::string>& args,
                      int master, int slave, const std::string& dir) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    // TIOCSCTTY needs a session leader that has no controlling terminal yet, so setsid comes
    // first.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    // A slave numbered 0 to 2 is itself a standard stream now and must stay open.
    if (slave > STDERR_FILENO) close(slave);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; 126 above means the directory change failed.
    _exit(127);
  }
  return pid;
}

bool ReadUntil(int master, std::string& seen, const std::string& marker) {
  constexpr int kSafetyLimitMs = 20000;
  // Searching all of seen finds a marker split across two reads, and one already there returns
  // without reading.
  while (seen.find(marker) == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    // The limit applies to each wait, so it starts afresh after every chunk.
    if (poll(&p, 1, kSafetyLimitMs) <= 0) return false;
    char chunk[512];
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) return false;
    seen.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

bool WaitForKeyMode(int slave) {
  constexpr auto kSafetyLimit = std::chrono::seconds(20);
  const auto until = std::chrono::steady_clock::now() + kSafetyLimit;
  while (std::chrono::steady_clock::now() < until) {
    termios mode{};
    if (tcgetattr(slave, &mode) != 0) return false;
    if ((mode.c_lflag & (ICANON | ECHO)) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::string PendingInput(int slave) {
  termios saved{};
  if (tcgetattr(slave, &saved) != 0) return "(no terminal)";
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // With VMIN and VTIME both 0, read returns 0 on an empty queue instead of blocking, which ends
  // the loop below.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(slave, TCSANOW, &raw);
  std::string pending;
  char buffer[256];
  // Reading consumes the bytes, so the program no longer gets them.
  for (ssize_t n; (n = read(slave, buffer, sizeof buffer)) > 0;) pending.append(buffer, n);
  tcsetattr(slave, TCSANOW, &saved);
  return pending;
}

std::string WithoutStatusLines(const std::string& shown) {
  const std::string erase = "\x1b[K";
  std::string rest;
  size_t at = 0;
  while (at < shown.size()) {
    if (shown.compare(at, erase.size(), erase) != 0) {
      rest += shown[at++];
      continue;
    }
    at += erase.size();
    // A drawn line runs to ESC [ <digits> D; an erase is ESC [ K alone.
    const size_t next = shown.find('\x1b', at);
    if (next == std::string::npos || shown.compare(next, 2, "\x1b[") != 0) continue;
    size_t end = next + 2;
    while (end < shown.size() && shown[end] >= '0' && shown[end] <= '9') ++end;
    // "a ESC[K busy ESC[4D b", without the spaces, gives "ab"; with no digits or no D, only the
    // erase is dropped.
    if (end > next + 2 && end < shown.size() && shown[end] == 'D') at = end + 1;
  }
  return rest;
}

}  // namespace test_support
