// The look at a rebuild's input (rebuild_input.h).
#include "appdb/rebuild_input.h"

#include <string_view>

#include "appdb/rebuild_files.h"
#include "appdb/records.h"
#include "engine/dos_file.h"
#include "engine/le.h"
#include "engine/record_store.h"
#include "engine/store_format.h"
#include "platform/dos_calls.h"
#include "varrec/section_layout.h"

namespace appdb {

namespace {

// The record lengths a data header can give.
constexpr uint32_t kShortestRecord = engine::kMinRecordLength;
constexpr uint32_t kLongestRecord = 65535;

// There are two kinds and only activities are chained, so that flag is enough to pick the opposite
// one.
const RebuildInputKind& OtherKind(const RebuildInputKind& kind) {
  return kind.chained ? CustomerRebuildInput() : ActivityRebuildInput();
}

// "a customer", "an activity".
std::string Article(const RebuildInputKind& kind) {
  // The search answers 0 only when the first letter is a vowel, so "activity" gets "an " and
  // "customer" gets "a ".
  return kind.records.find_first_of("aeiou") == 0 ? "an " : "a ";
}

std::string Num(uint64_t n) { return std::to_string(n); }

// A free slot's link: -1 at the end of the chain, else a slot of the file.
bool IsFreeLink(int32_t link, int64_t slots) { return link == -1 || (link >= 1 && link <= slots); }

// With a garbage header: do the slots show records of kind? "" when they do.
std::string WhyNoRecords(RebuildScan& scan, const RebuildInputKind& kind) {
  const int64_t slots = scan.slots();
  const uint32_t s = kind.slotLength;
  bool allOther = true;  // every slot a free slot (or a continuation)
  for (int64_t n = 1; n <= slots; ++n) {
    // The header fills slot 0, so slot n starts at n * s: customer slot 1 is at byte 297.
    const uint8_t* slot = scan.Bytes(static_cast<uint64_t>(n) * s, kRecordStatusWidth);
    if (slot == nullptr) return "it cannot be read (" + scan.failure() + ")";
    const int32_t status = engine::GetI32(slot + kRecordStatusOffset);
    // One live record settles the question, so the scan stops here; otherwise it runs to the last
    // slot.
    if (status == 0) return "";
    // A continuation section is told by its first byte. It must not clear allOther, because its
    // status need not be a valid free link.
    const bool continuation = kind.chained && slot[0] == varrec::kContinuationMarker;
    if (!continuation && !IsFreeLink(status, slots)) allOther = false;
  }
  // A store whose records were all deleted passes here. The caller has already turned away a file
  // without slots, for which the loop would not run and allOther would stay true.
  if (allOther) return "";
  return "its header is not a data file header and none of its " + Num(slots) +
         (slots == 1 ? " slot" : " slots") + " of " + Num(s) + " bytes is a live " +
         std::string(kind.records) + " record" +
         (kind.chained ? " (a head), a continuation section" : "") +
         " or a free slot";
}

// Why the open file is not a data file of kind; "" when it is one.
std::string WhyNotRecognised(RebuildScan& scan, const RebuildInputKind& kind) {
  const uint64_t size = scan.size();
  const uint32_t s = kind.slotLength;
  if (size == 0) return "it is empty";
  if (size < s) {
    return "it holds " + Num(size) + " bytes, less than the header slot of " + Num(s) + " bytes";
  }
  const uint8_t* header = scan.Bytes(0, engine::kDataHeaderSize);
  if (header == nullptr) return "it cannot be read (" + scan.failure() + ")";
  const uint32_t length = engine::HeaderSlotSize(header);
  if (length == s) return "";
  // A length in this range is taken as a real header of some other file, so the slots are not
  // consulted. Only a length outside it goes on to the tests of size and slots.
  if (length >= kShortestRecord && length <= kLongestRecord) {
    return "its header gives records of " + Num(length) + " bytes, not the " + Num(s) +
           " bytes of " + Article(kind) + std::string(kind.records) + " data file";
  }
  if (scan.slots() == 0) {
    return "its header is not a data file header and it holds no slot after it";
  }
  const RebuildInputKind& other = OtherKind(kind);
  // For customers, 5120 bytes is 10 slots of 512 but 17 slots of 297 with 71 left over, so it is
  // refused. A size that fits both, such as 152064, is left to the slots to decide.
  if (size % s != 0 && size % other.slotLength == 0) {
    return "its header is not a data file header and its size, " + Num(size) +
           " bytes, is a whole number of " + Num(other.slotLength) + "-byte slots (" +
           std::string(other.records) + " records), not of " + Num(s) + "-byte ones";
  }
  return WhyNoRecords(scan, kind);
}

}  // namespace

// An empty directory and "." both leave the name bare, and a trailing slash is not doubled.
std::string StoreFilePath(const std::string& directory, const std::string& name) {
  std::string path = name;
  if (!directory.empty() && directory != ".") {
    path = directory.back() == '/' ? directory + name : directory + "/" + name;
  }
  return platform::HostPath(path.c_str());
}

RebuildInputLook LookAtRebuildInput(const std::string& directory, const RebuildInputKind& kind) {
  RebuildInputLook look;
  const std::string store(kind.store);
  look.aside = engine::ForceExtension(store, kAsideExtension);
  const std::string data = engine::ForceExtension(store, engine::kDataExtension);
  // The set-aside file wins even when the data file exists too, since that one may be only partly
  // rebuilt.
  look.setAside = PathExists(StoreFilePath(directory, look.aside));
  look.file = look.setAside ? look.aside : data;
  const std::string path = StoreFilePath(directory, look.file);
  // Missing means that both names are absent. An entry that exists but does not open, such as a
  // directory, is reported below as unreadable instead.
  if (!look.setAside && !PathExists(path)) {
    look.missing = true;
    look.why = "it is missing";
    return look;
  }
  RebuildScan scan;
  std::string why;
  if (!scan.Open(path, kind, &why)) {
    look.why = "it cannot be read (" + why + ")";
    return look;
  }
  look.why = WhyNotRecognised(scan, kind);
  look.recognised = look.why.empty();
  return look;
}

std::string NotRecognisedLine(const RebuildInputLook& look, const RebuildInputKind& kind) {
  // A missing look carries the data file's name in file, so the line names both places.
  if (look.missing) return look.file + " is missing (and there is no " + look.aside + ")";
  return look.file + " is not recognised as " + Article(kind) + std::string(kind.records) +
         " data file: " + look.why;
}

}  // namespace appdb
