// The rebuild report D._MS: a DOS text file of entries, each a run of lines
// ending in CR LF, for the records a rebuild had to leave out.
//
//   unreadable record (copy phase of a chained rebuild):
//     "Data not readable" CR LF
//     "Dump follows" CR LF
//     <the slot's bytes, raw> CR LF
//   duplicate key (key phase):
//     "Key " <key> CR LF
//     "with Number " <key number in decimal> " duplicate!" CR LF
//     "Dump follows" CR LF
//     <the record's bytes, raw> CR LF
//
// The report is opened at the first entry of a run. It is appended to, never
// replaced: a run that resumes an interrupted rebuild must not lose the dumps
// of the records the interrupted run already removed. Every entry is written
// through and committed before the call returns, so that a record is never
// removed without its dump on disk. An entry that cannot be written whole is
// cut off again, so that the report holds whole entries only. The raw dumps may hold Ctrl-Z bytes, so
// the end of an existing report is its size (a text file's append would cut
// it at a Ctrl-Z near the end).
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

  // Each returns true once the entry is on disk; otherwise false with
  // EngineOk false and EngineError 9500 + the first I/O error number.
  bool AddUnreadable(const uint8_t* bytes, uint32_t count);
  bool AddDuplicate(std::string_view key, int keyNumber, const uint8_t* bytes,
                    uint32_t count);

  // Closes the report if it was opened in this run; errors are discarded.
  void Close();
  bool Opened() const { return opened_; }

 private:
  bool Open();
  bool WriteEntry(std::string entry);
  bool Failed(int io);

  std::string name_;
  int16_t handle_ = -1;
  bool opened_ = false;
};

}  // namespace rekey
