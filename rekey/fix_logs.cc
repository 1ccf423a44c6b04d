// The customer and activity fix logs (format in fix_logs.h).
#include "rekey/fix_logs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "appdb/errors.h"
#include "engine/dos_file.h"
#include "platform/console.h"
#include "platform/exit_chain.h"
#include "rekey/console_lines.h"
#include "rekey/rekey_state.h"
#include "rekey/unfinished_store.h"

namespace rekey {

platform::RecordFile CustomerLog;
platform::RecordFile ActivityLog;
int32_t CustomerRejects = 0;
int32_t ActivityRejects = 0;
int16_t LastIoResult = 0;

// Each log closed when it is open, and unbound, as at program start; the
// counters at 0.
void state_parts::ResetFixLogs() {
  for (platform::RecordFile* log : {&CustomerLog, &ActivityLog}) {
    std::destroy_at(log);
    std::construct_at(log);
  }
  CustomerRejects = 0;
  ActivityRejects = 0;
  LastIoResult = 0;
}

namespace {

static_assert(kCustomerLogRecord == 297);
static_assert(kActivityLogRecord == 92 + 9600);

// Keeps the result of the operation just made in LastIoResult.
int TestIo(platform::RecordFile& log) {
  const int io = log.IoResult();
  LastIoResult = static_cast<int16_t>(io);
  return io;
}

[[noreturn]] void StopWith(bool emptyLine, std::string_view text, int io) {
  if (emptyLine) WriteFixLine();
  WriteFixLine(std::string(text) + std::to_string(io));
  LeaveRebuildsUnfinished();
  appdb::FatalStop(kFixStopCode);
}

// Positions the log after its last whole record.
void SeekEnd(platform::RecordFile& log, std::string_view name) {
  const uint32_t records = log.Size();
  int io = TestIo(log);
  if (io == 0) {
    log.Seek(records);
    io = TestIo(log);
  }
  if (io != 0) StopWith(false, "Error finding EOF for  " + std::string(name) + " :", io);
}

// The customer log prints an empty line before its opening error and is
// positioned again after it was created; the activity log does neither.
void OpenLog(platform::RecordFile& log, std::string_view name, uint32_t recordSize,
             bool customerForm) {
  log.Assign(name, recordSize);
  // Only "not found" means absent: a log whose check fails otherwise holds
  // the only copy of earlier rejects, and creating it would empty it.
  const int check = engine::ExistenceCheck(name);
  if (!engine::NotFound(check)) {
    int io = check;
    if (io == 0) {
      log.Reset();
      io = TestIo(log);
    } else {
      LastIoResult = static_cast<int16_t>(io);
    }
    if (io != 0) StopWith(customerForm, "Error opening " + std::string(name) + " :", io);
    SeekEnd(log, name);
    return;
  }
  log.Rewrite();
  int io = TestIo(log);
  // A new log's name is committed before any reject is relied on (see
  // AppendRecord).
  if (io == 0) {
    log.CommitName();
    io = TestIo(log);
  }
  if (io != 0) StopWith(false, "Error creating " + std::string(name) + " :", io);
  if (customerForm) SeekEnd(log, name);
}

void CloseLog(platform::RecordFile& log) {
  log.Close();
  const int io = log.IoResult();
  if (io != 0) platform::RuntimeError(io);
}

// A rejected record is left out of the rebuilt store and lives on only in
// its log once the old data file is deleted: it is committed before the
// rebuild goes on.
void AppendRecord(platform::RecordFile& log, const void* record, std::string_view message) {
  log.BlockWrite(record, 1);
  int io = TestIo(log);
  if (io == 0) {
    log.Commit();
    io = TestIo(log);
  }
  if (io != 0) StopWith(true, message, io);
}

}  // namespace

void OpenCustomerLog() { OpenLog(CustomerLog, kCustomerLogName, kCustomerLogRecord, true); }
void OpenActivityLog() { OpenLog(ActivityLog, kActivityLogName, kActivityLogRecord, false); }
void CloseCustomerLog() { CloseLog(CustomerLog); }
void CloseActivityLog() { CloseLog(ActivityLog); }

void LogCustomerReject(const uint8_t* record) {
  ++CustomerRejects;
  AppendRecord(CustomerLog, record, "CUSTOMER fix log file error ");
}

void LogActivityReject(const uint8_t* record, uint32_t length) {
  ++ActivityRejects;
  std::array<uint8_t, kActivityLogRecord> area{};
  std::memcpy(area.data(), record, std::min<uint32_t>(length, kActivityLogRecord));
  AppendRecord(ActivityLog, area.data(), "Activity fix log file error ");
}

}  // namespace rekey
