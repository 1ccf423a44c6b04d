// The translation of a failed DOS call into the runtime's I/O error number,
// and the program-wide pending "drive not ready" it leaves behind.
#include "platform/io_errors.h"

#include "platform/dos_calls.h"
#include "platform/platform_state.h"

namespace platform {

namespace {

// The program-wide pending "drive not ready" of the buffered file I/O.
int PendingTextError = 0;

}  // namespace

void state_parts::ResetPendingTextError() { PendingTextError = 0; }

int TakePendingTextError() {
  const int code = PendingTextError;
  PendingTextError = 0;
  return code;
}

void SetPendingTextError(int code) { PendingTextError = code; }

int IoErrorOf(int dosError) {
  if (dosError == kDosFailOnInt24 || dosError == kDosDriveNotReady) {
    SetPendingTextError(kIoDriveNotReady);
    return kIoDriveNotReady;
  }
  return dosError;
}

}  // namespace platform
