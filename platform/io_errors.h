// The I/O error numbers of the runtime's files, as IoResult reports them
// after every operation (0, a DOS error number, 100 read past end, 101 disk
// full, 102 not bound, 103 not open, 104 not open for input, 105 not open
// for output, 152 drive not ready), the one translation of a failed DOS call
// into such a number, and the pending "drive not ready" it leaves for the
// engine's critical-error test.
#pragma once

namespace platform {

constexpr int kIoOk = 0;
constexpr int kIoReadPastEnd = 100;
constexpr int kIoDiskFull = 101;
constexpr int kIoNotBound = 102;
constexpr int kIoNotOpen = 103;
constexpr int kIoNotInput = 104;
constexpr int kIoNotOutput = 105;
constexpr int kIoDriveNotReady = 152;

// The I/O error number of a failed DOS call: its DOS error number, except
// that a drive that is not ready (21, or 83 after the critical-error
// handler failed the call) gives 152, which is also left pending.
int IoErrorOf(int dosError);

// A pending "drive not ready" (152) of the program's buffered file I/O;
// reading it clears it.
int TakePendingTextError();
void SetPendingTextError(int code);

}  // namespace platform
