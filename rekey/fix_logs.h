// The two fix logs, into which the converters append the records they reject
// when DataFixMode is on. Both are files of fixed-size records (not text)
// with no header, in the current directory; runs append to what earlier runs
// wrote.
//
//   custlog._fx  297 bytes a record: the customer slot exactly as it was read
//                from the old data file (its first four bytes included)
//   actlog._fx   9692 bytes a record: the activity record area, the 92-byte
//                fixed part and the 9600-byte note area. Its first bytes are
//                the record as read (with the date normalised when that
//                check passed), at most 9692 of them; the rest is zero.
//                Only the first 92 + N bytes (N the note length at offset
//                90) are the record's own.
//
// A log that cannot be opened, created, positioned or written stops the
// program through FatalStop (49) after a line naming the log and the I/O
// error number.
#pragma once

#include <cstdint>
#include <string_view>

#include "appdb/records.h"
#include "appdb/schema.h"
#include "platform/record_file.h"

namespace rekey {

inline constexpr std::string_view kCustomerLogName = appdb::kCustomerFixLogName;
inline constexpr std::string_view kActivityLogName = appdb::kActivityFixLogName;
constexpr uint32_t kCustomerLogRecord = appdb::kCustomerRecordSize;
constexpr uint32_t kActivityLogRecord = appdb::kActivityMaxRecordSize;
// The exit code of every stop of a fix step.
constexpr uint16_t kFixStopCode = 49;

// Program-wide: each is open during its rebuild.
extern platform::RecordFile CustomerLog;
extern platform::RecordFile ActivityLog;

// Records written to the customer / activity fix log so far (a failed write
// is counted too).
extern int32_t CustomerRejects;
extern int32_t ActivityRejects;
// I/O error number of the last fix-log operation whose result was tested.
extern int16_t LastIoResult;

// Binds the log and opens it for reading and writing at the end of its last
// whole record, or creates it empty when it does not exist.
void OpenCustomerLog();
void OpenActivityLog();
// A failed close ends the program with the runtime's I/O error report.
void CloseCustomerLog();
void CloseActivityLog();

// Counts the record and appends it to its log. REQUIRES for the customer
// log: record holds 297 bytes; for the activity log: record holds length
// bytes (only the first 9692 are kept).
void LogCustomerReject(const uint8_t* record);
void LogActivityReject(const uint8_t* record, uint32_t length);

}  // namespace rekey
