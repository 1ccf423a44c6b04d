// The test driver of the program tests: rekey's main flow exactly as the
// program runs it, with settings and faults chosen on the command line (the
// program itself reads none). Options:
//   --data-fix                  DataFixMode on
//   --no-data-fix               DataFixMode off (whatever the build chose)
//   --no-ems                    the machine has no expanded memory: the page
//                               pool is planned on the heap (8 buffers)
//   --write-fault N fail|short|stop [persistent]
//                               the write N writes from the start (0 = the
//                               first) fails, comes up short or ends the
//                               process as a power loss would (exit 137)
//   --call-fault ENTRY N [ERR]  the Nth call (from 1) of a platform-call
//                               table entry (open, create, close, remove,
//                               rename, commit) fails with DOS error ERR (5)
//   --heap BYTES                the emulated heap's size
//   --ems-fault FN STATUS N     the call of EMS function FN (hex) that comes
//                               N calls after the start-up (0 = the first)
//                               and every later one answer STATUS (hex)
//   --ems-fault-at-start FN STATUS N
//                               the same, N calls from the program's start
//   --refuse-frame              the host refuses the address space of the
//                               EMS page frame
//   --count-writes FILE         writes the number of file writes made to FILE
//                               when the main flow returns
//   --file-fault CALL N once|from MARKER
//                               the Nth call (0 = the first) of a kind of file
//                               call (call_faults.h: open, read, short-read,
//                               seek, exists, sync, ...) fails, once or from
//                               then on; MARKER is made when it fires
//   --power-loss-log FILE [SUFFIX]
//                               records every change in the working directory
//                               to FILE for the power-loss model (commits of
//                               files whose names end in SUFFIX taken out)
//   --phase-writes FILE         writes to FILE, at the start of each phase of
//                               each rebuild, the number of file writes made
//                               so far (one line each)
//   --console-full-in-copy N    when the copy phase of the Nth rebuild (1 the
//                               customers', 2 the activities') starts,
//                               standard output becomes /dev/full, so that
//                               the next console write fails
//   --console-closed-in-copy N  the same with a pipe whose reading end is
//                               closed (a broken pipe: EPIPE)
//   --hold-in-copy N            when the copy phase of the Nth rebuild starts,
//                               the file "held" is made in the data directory
//                               and the rebuild waits until the file "release"
//                               appears there (at most 30 s) or a signal
//                               is held for the program
//   --hold-in-keys N            the same when the key phase of the Nth
//                               rebuild starts
//   --power-loss-dir DIR        the directory a later --power-loss-log
//                               records (the data directory unless given)
//   --disk-free BYTES           every disk has BYTES free
//   --no-directory-sync         syncs of directories do nothing (given after
//                               --power-loss-log, the recorder sees none)
//   --yes, --summary FILE, --backup DIR, --dry-run, --force
//                               as the program's own options
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "appdb/command_line.h"
#include "appdb/program_start.h"
#include "platform/dos_calls.h"
#include "platform/ems_manager.h"
#include "platform/exit_chain.h"
#include "platform/heap.h"
#include "platform/signals.h"
#include "rekey/command_line.h"
#include "rekey/fix_program.h"
#include "rekey/fix_settings.h"
#include "rekey/rebuild_store.h"
#include "tests/support/call_faults.h"
#include "tests/support/power_loss.h"

namespace {

long CallCountdown = -1;
int CallError = platform::kDosAccessDenied;

bool FaultNow() {
  if (CallCountdown <= 0) return false;
  return --CallCountdown == 0;
}

int FailingOpen(const char* name, uint8_t mode, int16_t* handle) {
  if (FaultNow()) return CallError;
  return platform::DefaultDosCalls().open(name, mode, handle);
}
int FailingCreate(const char* name, int16_t* handle) {
  if (FaultNow()) return CallError;
  return platform::DefaultDosCalls().create(name, handle);
}
int FailingClose(int16_t handle) {
  if (FaultNow()) return CallError;
  return platform::DefaultDosCalls().close(handle);
}
int FailingRemove(const char* name) {
  if (FaultNow()) return CallError;
  return platform::DefaultDosCalls().remove(name);
}
int FailingRename(const char* from, const char* to) {
  if (FaultNow()) return CallError;
  return platform::DefaultDosCalls().rename(from, to);
}
int FailingCommit(int16_t handle) {
  if (FaultNow()) return CallError;
  return platform::DefaultDosCalls().commit(handle);
}

std::string PowerLossDir = ".";
uint64_t DiskFree = 0;
long ConsoleFullAtCopy = 0;
long ConsoleClosedAtCopy = 0;
long HoldAtCopy = 0;
long HoldAtKeys = 0;
std::ofstream PhaseWrites;

// The EMS fault, armed when the copy phase of the first rebuild starts
// (after the start-up's own EMS calls).
struct {
  bool wanted = false;
  uint8_t function = 0;
  uint8_t status = 0;
  uint32_t after = 0;
} EmsFault;

// Makes "held" and waits (at most 30 s) until "release" appears or a signal
// is held for the program (it then ends at its next record).
void HoldHere() {
  const int held = open("held", O_WRONLY | O_CREAT, 0644);
  if (held >= 0) close(held);
  for (int waited = 0;
       waited < 3000 && access("release", F_OK) != 0 && platform::PendingSignal() == 0; ++waited) {
    usleep(10000);
  }
}

void OnRebuildPhase(rekey::RebuildPhase phase) {
  if (PhaseWrites.is_open()) PhaseWrites << platform::Seam.writes << std::endl;
  if (phase == rekey::RebuildPhase::kKeys && --HoldAtKeys == 0) HoldHere();
  if (phase != rekey::RebuildPhase::kCopy) return;
  if (EmsFault.wanted) {
    platform::ArmEmsFault(EmsFault.function, EmsFault.status, EmsFault.after, true);
    EmsFault.wanted = false;
  }
  if (--ConsoleFullAtCopy == 0) {
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(3);
    close(full);
  }
  if (--ConsoleClosedAtCopy == 0) {
    int fds[2];
    if (pipe(fds) != 0 || dup2(fds[1], STDOUT_FILENO) < 0) _exit(3);
    close(fds[0]);
    close(fds[1]);
  }
  if (--HoldAtCopy == 0) HoldHere();
}

bool ArmCallFault(const std::string& entry, long n) {
  CallCountdown = n;
  if (entry == "open") {
    platform::DosCalls.open = FailingOpen;
  } else if (entry == "create") {
    platform::DosCalls.create = FailingCreate;
  } else if (entry == "close") {
    platform::DosCalls.close = FailingClose;
  } else if (entry == "remove") {
    platform::DosCalls.remove = FailingRemove;
  } else if (entry == "rename") {
    platform::DosCalls.rename = FailingRename;
  } else if (entry == "commit") {
    platform::DosCalls.commit = FailingCommit;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--heap") == 0) {
      platform::HeapReset(static_cast<uint32_t>(std::atol(argv[i + 1])));
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--refuse-frame") == 0) platform::RefuseFrameReservation();
  }
  appdb::StartProgramParts();
  std::string countFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--heap" && i + 1 < argc) {
      ++i;
    } else if (a == "--count-writes" && i + 1 < argc) {
      countFile = argv[++i];
    } else if (a == "--phase-writes" && i + 1 < argc) {
      PhaseWrites.open(argv[++i]);
      rekey::RebuildPhaseObserver = OnRebuildPhase;
    } else if (a == "--console-full-in-copy" && i + 1 < argc) {
      ConsoleFullAtCopy = std::atol(argv[++i]);
      rekey::RebuildPhaseObserver = OnRebuildPhase;
    } else if (a == "--file-fault" && i + 4 < argc) {
      test_support::FileCall call;
      if (!test_support::FileCallFromName(argv[++i], &call)) return 2;
      const long n = std::atol(argv[++i]);
      const bool persistent = std::strcmp(argv[++i], "from") == 0;
      static std::unique_ptr<test_support::ScopedFileCallFault> fault;
      fault = std::make_unique<test_support::ScopedFileCallFault>(
          call, n, persistent, platform::kDosGeneralFailure, argv[++i]);
    } else if (a == "--power-loss-log" && i + 1 < argc) {
      const std::string log = argv[++i];
      std::string lostCommits;
      if (i + 1 < argc && argv[i + 1][0] != '-') lostCommits = argv[++i];
      test_support::InstallPowerLossRecorder(PowerLossDir, log, lostCommits);
    } else if (a == "--power-loss-dir" && i + 1 < argc) {
      PowerLossDir = argv[++i];
    } else if (a == "--disk-free" && i + 1 < argc) {
      DiskFree = std::strtoull(argv[++i], nullptr, 10);
      platform::DosCalls.diskFree = [](const char*, uint64_t* bytes) {
        *bytes = DiskFree;
        return platform::kDosOk;
      };
    } else if (a == "--no-directory-sync") {
      platform::DosCalls.syncDirectory = [](const char*) { return platform::kDosOk; };
    } else if (a == std::string(rekey::kBackupOption) && i + 1 < argc) {
      appdb::CommandLine.values.emplace_back(std::string(rekey::kBackupOption), argv[++i]);
    } else if (a == std::string(rekey::kDryRunOption)) {
      appdb::CommandLine.flags.emplace_back(rekey::kDryRunOption);
    } else if (a == "--console-closed-in-copy" && i + 1 < argc) {
      ConsoleClosedAtCopy = std::atol(argv[++i]);
      rekey::RebuildPhaseObserver = OnRebuildPhase;
    } else if (a == "--hold-in-copy" && i + 1 < argc) {
      HoldAtCopy = std::atol(argv[++i]);
      rekey::RebuildPhaseObserver = OnRebuildPhase;
    } else if (a == "--hold-in-keys" && i + 1 < argc) {
      HoldAtKeys = std::atol(argv[++i]);
      rekey::RebuildPhaseObserver = OnRebuildPhase;
    } else if (a == std::string(rekey::kYesOption)) {
      appdb::CommandLine.flags.emplace_back(rekey::kYesOption);
    } else if (a == std::string(rekey::kForceOption)) {
      appdb::CommandLine.flags.emplace_back(rekey::kForceOption);
    } else if (a == std::string(rekey::kSummaryOption) && i + 1 < argc) {
      appdb::CommandLine.values.emplace_back(std::string(rekey::kSummaryOption), argv[++i]);
    } else if ((a == "--ems-fault" || a == "--ems-fault-at-start") && i + 3 < argc) {
      EmsFault.function = static_cast<uint8_t>(std::strtol(argv[++i], nullptr, 16));
      EmsFault.status = static_cast<uint8_t>(std::strtol(argv[++i], nullptr, 16));
      EmsFault.after = static_cast<uint32_t>(std::atol(argv[++i]));
      if (a == "--ems-fault") {
        EmsFault.wanted = true;
        rekey::RebuildPhaseObserver = OnRebuildPhase;
      } else {
        platform::ArmEmsFault(EmsFault.function, EmsFault.status, EmsFault.after, true);
      }
    } else if (a == "--refuse-frame") {
    } else if (a == "--data-fix") {
      rekey::DataFixMode = true;
    } else if (a == "--no-data-fix") {
      rekey::DataFixMode = false;
    } else if (a == "--no-ems") {
      platform::UninstallEmsManager();
    } else if (a == "--write-fault" && i + 2 < argc) {
      const long n = std::atol(argv[++i]);
      const std::string kind = argv[++i];
      bool persistent = false;
      if (i + 1 < argc && std::strcmp(argv[i + 1], "persistent") == 0) {
        persistent = true;
        ++i;
      }
      platform::IoSeam::Fault fault = platform::IoSeam::Fault::kFail;
      if (kind == "short") fault = platform::IoSeam::Fault::kShort;
      if (kind == "stop") fault = platform::IoSeam::Fault::kStop;
      platform::ArmWriteFault(n, fault, persistent);
    } else if (a == "--call-fault" && i + 2 < argc) {
      const std::string entry = argv[++i];
      const long n = std::atol(argv[++i]);
      if (i + 1 < argc && argv[i + 1][0] != '-') CallError = std::atoi(argv[++i]);
      if (!ArmCallFault(entry, n)) return 2;
    } else {
      return 2;
    }
  }
  const int code = rekey::RunFixProgram();
  if (!countFile.empty()) std::ofstream(countFile) << platform::Seam.writes << "\n";
  platform::Halt(code);
}
