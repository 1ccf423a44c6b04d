// The files an export has made and not yet put in place (the temporary
// files of output_file.h, and an output directory the export made), noted
// program-wide so that a signal removes them: SIGINT, SIGTERM and SIGHUP
// end dbexport as they end any program (the process is ended by the
// signal), after the noted files and then the noted directories are
// removed and a line on standard error says so.
//
// The signals are taken by a thread of their own (StopOnSignals): they are
// blocked in every other thread, and that thread waits for them. Creating a
// temporary file and noting it, renaming it into place and forgetting it,
// and removing it and forgetting it each happen under TemporaryFilesLock,
// which the signal's removal takes as well: it never sees a file made and
// not yet noted, or one renamed into place and still noted. The renames of
// a commit hold the lock together, so that a signal ends the program
// before the first or after the last of them.
//
// Nothing is noted once an export has ended: each temporary file is
// forgotten when it is renamed or removed, each directory when the output
// is committed or the directory removed.
#pragma once

#include <mutex>
#include <string>

namespace dbexport {

// Held while a temporary file is created and noted, renamed and forgotten,
// removed and forgotten, and across the renames of a commit.
class TemporaryFilesLock {
 public:
  TemporaryFilesLock();
  ~TemporaryFilesLock();
  TemporaryFilesLock(const TemporaryFilesLock&) = delete;
  TemporaryFilesLock& operator=(const TemporaryFilesLock&) = delete;
};

// REQUIRES: a TemporaryFilesLock is held.
void NoteTemporaryFile(const std::string& path);
void ForgetTemporaryFile(const std::string& path);
void NoteMadeDirectory(const std::string& path);
void ForgetMadeDirectory(const std::string& path);

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in every
// thread it starts afterwards) and starts the thread that waits for them.
// Called once, at the program's start, before any other thread exists.
void StopOnSignals();

}  // namespace dbexport
