// The export's temporary files and their removal at a signal
// (temporary_files.h).
#include "dbexport/temporary_files.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace dbexport {

namespace {

// The program-wide notes, guarded by their lock (recursive: the note
// functions take it again inside a caller's TemporaryFilesLock).
struct Notes {
  std::recursive_mutex lock;
  std::vector<std::string> files;
  std::vector<std::string> directories;
};
// Never destroyed: the signal's thread may use them while the program ends.
Notes& TheNotes() {
  static Notes* const notes = new Notes;
  return *notes;
}

constexpr struct {
  int signal;
  const char* name;
} kStopSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const auto& s : kStopSignals) sigaddset(&set, s.signal);
  return set;
}

void Forget(std::vector<std::string>* list, const std::string& path) {
  const auto at = std::find(list->begin(), list->end(), path);
  if (at != list->end()) list->erase(at);
}

void WriteError(const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(2, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Waits for a stop signal; then removes what is noted and ends the process
// by that signal. The lock is never given back: no file is made or put in
// place any more.
[[noreturn]] void WaitForStop() {
  const sigset_t set = StopSet();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  Notes& notes = TheNotes();
  notes.lock.lock();
  for (const std::string& file : notes.files) ::unlink(file.c_str());
  for (auto d = notes.directories.rbegin(); d != notes.directories.rend(); ++d) {
    ::rmdir(d->c_str());
  }
  const char* name = "a signal";
  for (const auto& s : kStopSignals) {
    if (s.signal == signal) name = s.name;
  }
  WriteError(std::string("dbexport: stopped by ") + name +
             (notes.files.empty() ? "" : "; the files it was writing are removed") + "\n");
  // As any program that the signal ends: its default action, here.
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action ends the process
}

}  // namespace

TemporaryFilesLock::TemporaryFilesLock() { TheNotes().lock.lock(); }
TemporaryFilesLock::~TemporaryFilesLock() { TheNotes().lock.unlock(); }

void NoteTemporaryFile(const std::string& path) {
  std::lock_guard<std::recursive_mutex> hold(TheNotes().lock);
  TheNotes().files.push_back(path);
}

void ForgetTemporaryFile(const std::string& path) {
  std::lock_guard<std::recursive_mutex> hold(TheNotes().lock);
  Forget(&TheNotes().files, path);
}

void NoteMadeDirectory(const std::string& path) {
  std::lock_guard<std::recursive_mutex> hold(TheNotes().lock);
  TheNotes().directories.push_back(path);
}

void ForgetMadeDirectory(const std::string& path) {
  std::lock_guard<std::recursive_mutex> hold(TheNotes().lock);
  Forget(&TheNotes().directories, path);
}

void StopOnSignals() {
  const sigset_t set = StopSet();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(WaitForStop).detach();
}

}  // namespace dbexport
