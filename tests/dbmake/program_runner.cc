// Running the built dbmake with pipes.
#include "tests/dbmake/program_runner.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace dbmake_test {

void ProgramTest::SetUp() {
  char pattern[] = "/tmp/dbmake_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
}

void ProgramTest::TearDown() {
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

void ProgramTest::PutFile(const std::string& name, const Bytes& bytes) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void ProgramTest::PutText(const std::string& name, const std::string& text) const {
  PutFile(name, Bytes(text.begin(), text.end()));
}

void ProgramTest::PutShippedMessageFile(const std::string& name) const {
  std::ifstream in(CORVANE_SOURCE_DIR "/cvmsg.err", std::ios::binary);
  PutFile(name, Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

Bytes ProgramTest::FileBytes(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ProgramTest::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

RunResult RunDbmake(const std::string& dir, const std::string& answers) {
  RunResult result;
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(kDbmakePath, "dbmake", static_cast<char*>(nullptr));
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
  char chunk[4096];
  ssize_t n;
  while ((n = read(out[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace dbmake_test
