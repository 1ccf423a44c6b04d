// Fuzz target: a damaged message file loaded, every message number looked
// up, the titles read and messages formatted with every placeholder, then
// the list given back. The list and its texts live in the emulated heap.
// Input pieces (fuzz_input.h): the message file.
#include <cstddef>
#include <cstdint>

#include "appdb/errors.h"
#include "appdb/messages.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_session.h"
#include "platform/heap.h"

namespace {

constexpr const char* kBaseName = "FZ";
constexpr const char* kFileName = "FZ.err";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::FuzzInput input = fuzz::SplitInput(data, size, 1);
  const fuzz::ScratchDirectory scratch;
  fuzz::WriteFile(kFileName, input.pieces[0]);
  fuzz::StartEngine();
  const uint32_t heap = platform::MemAvail();
  appdb::SetErrorDetail("detail ^^^ ^e^ ^i^");
  appdb::LoadMessages(kBaseName);
  for (int n = 0; n <= 255; ++n) {
    appdb::MessageText(appdb::FindMessage(static_cast<uint8_t>(n)));
  }
  appdb::TitleLine(1);
  appdb::TitleLine(2);
  for (uint8_t kind : {0, 1, 194, 197, 255}) {
    appdb::FormatMessage(appdb::PackError(1, 3, input.options, kind), "NAME ^i^");
  }
  appdb::FreeMessages();
  fuzz::ExpectHeapBack(heap, "loading and freeing the messages");
  return 0;
}
