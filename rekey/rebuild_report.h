// The rebuild report D._MS: a DOS text file of entries, each a run of lines
// ending in CR LF, for the records a rebuild had to leave out (the entries'
// layout: appdb/report_entry.h, which the programs that read reports share).
//
// The report is opened at the first entry of a run. It is appended to, never
// replaced: a run that resumes an interrupted rebuild must not lose the dumps
// of the records the interrupted run already removed. Every entry is written
// through before the call returns; an unreadable record's entry is also
// committed at once, a duplicate's by the next Commit, which comes before its
// record is removed (duplicate_removals.h), so that a record is never removed
// without its dump on disk. An entry that cannot be written whole, and the
// entries a failed commit was for, are cut off again, so that the report
// holds whole entries only. The raw dumps may hold Ctrl-Z bytes, so the end
// of an existing report is its size (a text file's append would cut it at a
// Ctrl-Z near the end).
//
// I/O error numbers are the runtime's: the DOS error number of a failed
// call, 101 for a write that could not complete (disk full), 152 for a drive
// that is not ready.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rekey {

class RebuildReport {
 public:
  explicit RebuildReport(std::string fileName) : name_(std::move(fileName)) {}
  ~RebuildReport() { Close(); }
  RebuildReport(const RebuildReport&) = delete;
  RebuildReport& operator=(const RebuildReport&) = delete;

  // Each returns true once the entry is written through (AddUnreadable:
  // and committed); otherwise false with EngineOk false and EngineError
  // 9500 + the first I/O error number, the entries not committed cut off.
  bool AddUnreadable(const uint8_t* bytes, uint32_t count);
  bool AddDuplicate(std::string_view key, int keyNumber, const uint8_t* bytes,
                    uint32_t count);
  // Commits the entries written since the last commit (true at once when
  // there are none); on failure as above.
  bool Commit();

  // Closes the report if it was opened in this run; errors are discarded.
  void Close();
  bool Opened() const { return opened_; }

 private:
  bool Open();
  bool WriteEntry(std::string entry, bool commit);
  // Cuts the entries not committed off again (errors of the cut are
  // discarded) and fails with io.
  bool CutUncommitted(int io);
  bool Failed(int io);

  std::string name_;
  int16_t handle_ = -1;
  bool opened_ = false;
  bool uncommitted_ = false;    // entries written since the last commit
  uint32_t committedEnd_ = 0;   // the report's end at the last commit
};

}  // namespace rekey
