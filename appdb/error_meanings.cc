// The status codes in plain words (see error_meanings.h).
#include "appdb/error_meanings.h"

#include "engine/status.h"
#include "platform/dos_calls.h"
#include "platform/io_errors.h"

namespace appdb {

namespace {

// Translates status codes and I/O error numbers into a meaning and a piece of advice for the
// operator. ErrorMeaning and ErrorAdvice both search the one table of engine codes first. A code
// that is not there but lies between kIoErrorBase and kPathNotFound is taken as the base plus an
// I/O error number, which IoErrorMeaning puts into words. Whatever is left gets a general text and
// no advice. Nothing here keeps state, so the calls may come in any order.
struct Explanation {
  // Should be unique in the table: both searches stop at the first match, so a second entry with
  // the same code would not be reached.
  int code;
  const char* meaning;
  // An empty string, not a null pointer, stands for no advice, because ErrorAdvice builds a
  // std::string from it.
  const char* advice;
};

// Used by the table and by ErrorAdvice, so a full disk gets the same advice whether the engine or
// a report file ran into it.
constexpr const char* kFreeSpace = "free some disk space";
// Also the advice for I/O errors other than a full disk, so the wording has to suit report and log
// files as well as the stores.
constexpr const char* kFiles = "check that the files are there and may be read and written";
constexpr const char* kMemory = "the program has too little memory; report it";

// The engine's codes.
constexpr Explanation kEngineCodes[] = {
    {engine::kPathNotFound, "path not found (a directory of the file's name is missing)", kFiles},
    {engine::kTooManyFiles, "too many open files", "close other programs and try again"},
    {engine::kFileNotFound, "file missing (file or path not found)", kFiles},
    {engine::kInvalidHandle, "invalid file handle", ""},
    {engine::kInvalidAccess, "invalid access code", ""},
    {engine::kTooFewBuffers, "fewer than 8 index page buffers could be set up", kMemory},
    {engine::kAddRecordRolledBack, "adding a record failed; the store was rolled back", ""},
    {engine::kDeleteRecordRolledBack, "deleting a record failed; the store was rolled back", ""},
    {engine::kAddKeyRolledBack, "adding a key failed; the store was rolled back", ""},
    {engine::kDeleteKeyRolledBack, "deleting a key failed; the store was rolled back", ""},
    {engine::kNotClosedOrNoIndex,
     "the store is marked as not closed properly, or its index file cannot be opened",
     "run rekey to rebuild it"},
    {engine::kRecordTooShort, "record length below 21", ""},
    {engine::kNoMemoryForKeys, "not enough memory for the key descriptors", kMemory},
    {engine::kTooManyKeys, "more than 100 keys", ""},
    {engine::kBadKeyLength, "a key length outside 1..40", ""},
    {engine::kHeaderTooManyKeys, "the data file header gives more than 100 keys (damaged header)",
     "run rekey to rebuild it"},
    {engine::kShortRead, "fewer bytes read than asked (a file cut short)", ""},
    {engine::kDiskFull, "disk full (fewer bytes written than asked)", kFreeSpace},
    {engine::kStoreNotListed, "the store is not in the list of open stores", ""},
    {engine::kNoMemoryCreate, "not enough memory to create the store", kMemory},
    {engine::kNoMemoryOpen, "not enough memory to open the store", kMemory},
    {engine::kDriveNotReady, "drive not ready", "check the drive or medium"},
    {engine::kPageSizeKeyLength, "a key's page size gives a key length outside 1..40 (damaged index)",
     "run rekey to rebuild it"},
    {engine::kPageSizeForm, "a key's page size is not of the form 62 x length + 564 (damaged index)",
     "run rekey to rebuild it"},
    {engine::kKeyTooLong, "a key longer than the key's length", ""},
    {engine::kDeleteRecordZero, "delete of record number 0", ""},
    {engine::kDosFailure, "a file operation failed (access denied, a read-only file or disk, or another DOS error)",
     "check the files' permissions and the disk"},
    {engine::kCloseFailed, "closing the store failed", kFiles},
    {engine::kBadKeyNumber, "key number 0 or above the store's key count", ""},
    {engine::kBadFreeChain, "a free chain holds an impossible slot number (damaged data file)",
     "run rekey to rebuild it"},
    {engine::kJournalReplay, "the journal cannot be replayed", ""},
    {engine::kKeyNotFound, "key not found", ""},
    {engine::kDeleteKeyFailed, "deleting a key failed", ""},
    {engine::kAddKeyFailed, "adding a key failed (duplicate)", ""},
    {engine::kNoNextKey, "no next key", ""},
    {engine::kNoKeyPosition, "no current key position to continue from", ""},
    {engine::kNoMemoryExitBuffer, "not enough memory for the exit-time file buffer", kMemory},
    {engine::kExitFileOpen, "the exit-time file failed to open in 11 attempts", kFiles},
    {engine::kReadOnlyDosError, "a file operation failed on a store opened read-only", kFiles},
    {engine::kRebuildNoData,
     "file missing: the data file cannot be set aside and there is no set-aside copy (_SA)",
     "check that the data file (_DA) is in the data directory"},
    {engine::kRebuildNoMemory, "not enough memory for the rebuild's record buffers", kMemory},
    {engine::kRebuildLength, "record or section length too large", ""},
    {engine::kVarRecordLayout, "a chained record cannot be read (damaged section chain)", ""},
    {engine::kRollBackReadOnly, "roll-back asked for on a store opened read-only", ""},
    {engine::kReadOnlyJournal, "the journal file holds an unfinished operation", ""},
    {engine::kInvalidStore, "not a valid open store", ""},
    {engine::kCallInProgress, "engine operation started while another one is in progress", ""},
    {engine::kSetUpTwice, "engine set-up called twice", ""},
    {engine::kNotSetUp, "engine not set up", ""},
};

}  // namespace

// Takes the bare I/O error number, without the base; callers holding a status code subtract
// kIoErrorBase first, as ErrorMeaning does.
std::string IoErrorMeaning(int io) {
  switch (io) {
    // Not reached through ErrorMeaning, whose range starts one above the base; it serves callers
    // that pass an I/O result directly.
    case platform::kIoOk: return "no error";
    case platform::kDosFileNotFound: return "file not found";
    case platform::kDosPathNotFound: return "path not found";
    case platform::kDosTooManyOpenFiles: return "too many open files";
    case platform::kDosAccessDenied: return "access denied";
    case platform::kDosInvalidHandle: return "invalid file handle";
    case platform::kDosInvalidAccess: return "invalid access code";
    case platform::kDosNotSameDevice: return "not the same device";
    case platform::kDosGeneralFailure: return "general failure";
    case platform::kDosSharingViolation: return "sharing violation (another program has the file)";
    case platform::kDosFileExists: return "file exists";
    case platform::kIoReadPastEnd: return "read past the end of the file";
    case platform::kIoDiskFull: return "disk full (a write could not complete)";
    case platform::kIoNotBound: return "file not bound";
    case platform::kIoNotOpen: return "file not open";
    case platform::kIoNotInput: return "file not open for input";
    case platform::kIoNotOutput: return "file not open for output";
    case platform::kIoDriveNotReady: return "drive not ready";
    // Keeps the number visible for values without a text of their own, so the result is not empty
    // for any input.
    default: return "I/O error " + std::to_string(io);
  }
}

std::string ErrorMeaning(int code) {
  for (const Explanation& e : kEngineCodes) {
    // The table goes first, so an entry whose code lay inside the I/O range would win over the
    // general I/O text.
    if (e.code == code) return e.meaning;
  }
  // Both ends are excluded: the base alone carries no I/O error, and kPathNotFound has its own
  // table entry. The upper limit keeps larger codes from being read as I/O errors.
  if (code > engine::kIoErrorBase && code < engine::kPathNotFound) {
    // With the base 9500, code 9601 leaves 101, and the text becomes "a report or log file failed:
    // disk full (a write could not complete)".
    return "a report or log file failed: " + IoErrorMeaning(code - engine::kIoErrorBase);
  }
  // Reached by the bare base and by codes outside the range that the table does not list; the
  // number is printed as it is, sign included.
  return "error " + std::to_string(code);
}

std::string ErrorAdvice(int code) {
  for (const Explanation& e : kEngineCodes) {
    // A match ends the search even when its advice is empty, so the I/O advice below is not tried
    // for a listed code.
    if (e.code == code) return e.advice;
  }
  // The same limits as in ErrorMeaning; change both together, or a code's advice will no longer
  // fit its meaning.
  if (code > engine::kIoErrorBase && code < engine::kPathNotFound) {
    const int io = code - engine::kIoErrorBase;
    // Only a full disk is singled out: 9601 gives 101 and the disk space advice, while 9605 gives
    // 105 and the file advice.
    if (io == platform::kIoDiskFull) return kFreeSpace;
    return kFiles;
  }
  // Callers can test for empty to leave the advice out.
  return "";
}

}  // namespace appdb
