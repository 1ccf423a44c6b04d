// Helpers of the application-layer tests.
#include "tests/appdb/appdb_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/guards.h"
#include "ems/ems_heap.h"
#include "platform/console.h"
#include "platform/heap.h"
#include "varrec/section_buffer.h"

namespace appdb_test {

namespace {
constexpr const char* kNotesFile = "child_notes.txt";
}

void AppDbTest::SetUp() {
  char buffer[4096];
  ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
  previous_ = buffer;
  char pattern[] = "/tmp/appdb_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  platform::HeapReset();
  ems::EMSHeapUnitStart();
  engine::EngineUnitStart();
  varrec::VarRecUnitStart();
}

void AppDbTest::TearDown() {
  if (!previous_.empty()) (void)chdir(previous_.c_str());
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

void WriteFileBytes(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& name, const std::string& text) {
  WriteFileBytes(name, Bytes(text.begin(), text.end()));
}

Bytes ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileThere(const std::string& name) { return std::filesystem::exists(name); }

std::vector<std::string> DirectoryNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

ChildResult RunInChild(const std::function<void()>& body) {
  platform::FlushOutput();
  std::fflush(nullptr);
  int fds[2];
  ChildResult result;
  if (pipe(fds) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    body();
    platform::FlushOutput();
    std::fflush(nullptr);
    _exit(kBodyReturned);
  }
  close(fds[1]);
  char chunk[4096];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void NoteValue(const std::string& key, long long value) {
  std::ofstream out(kNotesFile, std::ios::app);
  out << key << '=' << value << '\n';
}

long long NotedValue(const std::string& key) {
  std::ifstream in(kNotesFile);
  std::string line;
  long long value = -1;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + "=") == 0)
      value = std::atoll(line.c_str() + key.size() + 1);
  }
  return value;
}

}  // namespace appdb_test
