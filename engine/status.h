// The engine's status pair, through which every engine operation reports,
// and the table of every status code the engine (and the layers above it)
// store in EngineError.
#pragma once

#include <cstdint>

namespace engine {

// Program-wide status pair: true / 0 after a successful operation.
extern bool EngineOk;
extern int16_t EngineError;
// Set only by the critical-error trap; cleared by ResetStatus and by the
// critical-error test.
extern bool DriveNotReady;
// Commit file (68h) is used by DosFlush; cleared below DOS 3.30.
extern bool UseCommit;

// EngineOk := true, EngineError := 0, DriveNotReady := false.
void ResetStatus();
// EngineOk := false, EngineError := code.
void Fail(int16_t code);

// Keeps the status pair across the steps of its scope: when it ends, the
// pair is put back as it was when the keeper was made, whatever the steps
// set. Made after a failure, it keeps the first failure's code across the
// clean-up that follows it (first error wins); made around a check, it
// keeps the caller's pair.
class KeptStatus {
 public:
  KeptStatus() : ok_(EngineOk), error_(EngineError) {}
  ~KeptStatus() {
    EngineOk = ok_;
    EngineError = error_;
  }
  KeptStatus(const KeptStatus&) = delete;
  KeptStatus& operator=(const KeptStatus&) = delete;

 private:
  bool ok_;
  int16_t error_;
};

// Status codes (decimal).
constexpr int16_t kIoErrorBase = 9500;  // + the I/O error number
constexpr int16_t kPathNotFound = 9900;
constexpr int16_t kTooManyFiles = 9901;
constexpr int16_t kFileNotFound = 9903;
constexpr int16_t kInvalidHandle = 9904;
constexpr int16_t kInvalidAccess = 9908;
constexpr int16_t kTooFewBuffers = 10000;
constexpr int16_t kAddRecordRolledBack = 10001;
constexpr int16_t kDeleteRecordRolledBack = 10002;
constexpr int16_t kAddKeyRolledBack = 10003;
constexpr int16_t kDeleteKeyRolledBack = 10004;
constexpr int16_t kNotClosedOrNoIndex = 10010;
constexpr int16_t kRecordTooShort = 10020;
constexpr int16_t kNoMemoryForKeys = 10030;
constexpr int16_t kTooManyKeys = 10050;
constexpr int16_t kBadKeyLength = 10055;
constexpr int16_t kHeaderTooManyKeys = 10060;
constexpr int16_t kShortRead = 10070;
constexpr int16_t kDiskFull = 10075;
constexpr int16_t kStoreNotListed = 10080;
constexpr int16_t kNoMemoryCreate = 10090;
constexpr int16_t kNoMemoryOpen = 10100;
constexpr int16_t kDriveNotReady = 10110;
constexpr int16_t kPageSizeKeyLength = 10120;
constexpr int16_t kPageSizeForm = 10121;
constexpr int16_t kKeyTooLong = 10125;
constexpr int16_t kDeleteRecordZero = 10135;
constexpr int16_t kDosFailure = 10140;
constexpr int16_t kCloseFailed = 10160;
constexpr int16_t kBadKeyNumber = 10164;
constexpr int16_t kBadFreeChain = 10170;
constexpr int16_t kJournalReplay = 10180;
constexpr int16_t kKeyNotFound = 10200;
constexpr int16_t kDeleteKeyFailed = 10220;
constexpr int16_t kAddKeyFailed = 10230;
constexpr int16_t kNoNextKey = 10250;
constexpr int16_t kNoKeyPosition = 10255;
constexpr int16_t kNoMemoryExitBuffer = 10304;
constexpr int16_t kExitFileOpen = 10305;
constexpr int16_t kReadOnlyDosError = 10397;
constexpr int16_t kRebuildNoData = 10410;
constexpr int16_t kRebuildNoMemory = 10411;
constexpr int16_t kRebuildLength = 10412;
constexpr int16_t kVarRecordLayout = 10415;
constexpr int16_t kRollBackReadOnly = 10430;
constexpr int16_t kReadOnlyJournal = 10440;
constexpr int16_t kInvalidStore = 10445;
constexpr int16_t kCallInProgress = 10446;
constexpr int16_t kSetUpTwice = 10450;
constexpr int16_t kNotSetUp = 10455;

}  // namespace engine
