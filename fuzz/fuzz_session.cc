// The fuzz targets' shared session (fuzz_session.h).
#include "fuzz/fuzz_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ems/ems_heap.h"
#include "engine/engine.h"
#include "engine/page_pool.h"
#include "engine/guards.h"
#include "platform/ems_manager.h"
#include "platform/heap.h"
#include "varrec/section_buffer.h"

namespace fuzz {
namespace {

constexpr uint32_t kArenaBytes = 2u * 1024 * 1024;
// Heap left beside the page pool: room for 12 buffers of the longest page.
constexpr uint32_t kPoolRoom = 12 * 3100;

// The EMS manager's pages and the page buffers the pool takes there.
constexpr uint16_t kEmsPages = 64;
constexpr uint16_t kEmsPoolPages = 8;

// The session's program-wide state.
std::string ScratchPath;
bool EngineStarted = false;
// Tells the pool's place only once EngineStarted is true; before that the initial value means
// nothing, so StartEngine tests both.
PoolPlace Place = PoolPlace::kConventional;

bool UsableDirectory(const char* path) {
  struct stat st {};
  return path != nullptr && *path != '\0' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(path, W_OK) == 0;
}

// Removes every entry of the current directory (the targets make no
// subdirectories).
void EmptyCurrentDirectory() {
  DIR* dir = ::opendir(".");
  if (dir == nullptr) return;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") ::unlink(name.c_str());
  }
  ::closedir(dir);
}

// Runs at exit through std::atexit. It empties the directory first because rmdir refuses one that
// still has entries, and steps out to "/" before removing it.
void RemoveScratchDirectory() {
  if (ScratchPath.empty()) return;
  if (::chdir(ScratchPath.c_str()) == 0) EmptyCurrentDirectory();
  if (::chdir("/") == 0) ::rmdir(ScratchPath.c_str());
}

// perror adds the text of errno, so call this straight after the failing system call. The abort
// skips atexit handlers, so the scratch directory stays on disk.
[[noreturn]] void HarnessFailure(const char* what) {
  std::perror(what);
  std::abort();
}

}  // namespace

// The old directory is held as an open descriptor, so the destructor can return to it without
// knowing its path.
ScratchDirectory::ScratchDirectory() : previous_(::open(".", O_RDONLY | O_DIRECTORY)) {
  if (previous_ < 0) HarnessFailure("current directory");
  if (ScratchPath.empty()) {
    const char* base = std::getenv("TMPDIR");
    if (!UsableDirectory(base)) base = UsableDirectory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/corvane-fuzz-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards.
    // ScratchPath is set only on success, and later inputs reuse it.
    if (::mkdtemp(pattern.data()) == nullptr) HarnessFailure("fuzz scratch directory");
    ScratchPath = pattern;
    std::atexit(RemoveScratchDirectory);
  }
  if (::chdir(ScratchPath.c_str()) != 0) HarnessFailure("fuzz scratch directory");
  EmptyCurrentDirectory();
}

ScratchDirectory::~ScratchDirectory() {
  if (::fchdir(previous_) != 0) HarnessFailure("current directory");
  ::close(previous_);
}

void WriteFile(const std::string& name, Piece bytes) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) HarnessFailure(name.c_str());
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done. An empty piece skips the
  // loop and leaves an empty file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) HarnessFailure(name.c_str());
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// Callers read MemAvail for ExpectHeapBack only after this returns, since setting up the pool
// changes the free heap.
void StartEngine(PoolPlace place) {
  if (EngineStarted && place == Place) return;
  if (!EngineStarted) {
    platform::HeapReset(kArenaBytes);
    engine::EngineUnitStart();
    varrec::VarRecUnitStart();
    ems::EMSHeapUnitStart();
    EngineStarted = true;
  } else {
    engine::EngineShutDown();
    // Place still names the old place here. The engine is shut down before the EMS heap and
    // manager under its pool are taken away.
    if (Place == PoolPlace::kEms) {
      ems::EMSHeapStop();
      platform::UninstallEmsManager();
    }
  }
  Place = place;
  if (place == PoolPlace::kEms) {
    if (!platform::InstallEmsManager(kEmsPages)) HarnessFailure("EMS manager");
    ems::EMSHeapStart(0);
    if (!ems::EMSHeapPresent()) HarnessFailure("EMS heap");
    engine::EngineSetUp(false, engine::kPoolCapFlag, kEmsPoolPages);
  } else {
    // The pool is offered all free heap but kPoolRoom, 37200 bytes.
    engine::EngineSetUp(false, platform::MemAvail() - kPoolRoom, 0);
  }
  if (!engine::EngineOk) {
    std::fprintf(stderr, "engine set-up failed: %d\n", engine::EngineError);
    std::abort();
  }
}

// Any difference aborts, a gain too: 1000 before and 900 now prints 100, while 1100 now prints
// -100.
void ExpectHeapBack(uint32_t before, const char* what) {
  const uint32_t now = platform::MemAvail();
  if (now == before) return;
  std::fprintf(stderr, "%s kept %ld bytes of the heap\n", what,
               static_cast<long>(before) - static_cast<long>(now));
  std::abort();
}

}  // namespace fuzz
