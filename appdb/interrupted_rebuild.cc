// An interrupted rebuild as the files show it (interrupted_rebuild.h).
#include "appdb/interrupted_rebuild.h"

#include "appdb/read_only_file.h"
#include "appdb/rebuild_files.h"
#include "appdb/rebuild_input.h"
#include "appdb/schema.h"
#include "engine/dos_file.h"
#include "engine/index_page.h"
#include "engine/le.h"
#include "engine/record_store.h"
#include "engine/store_format.h"

namespace appdb {

namespace {

// "1,234,567".
std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits still to come, this one included, are a multiple
    // of three: 1234567 gets them at i = 1 and i = 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// Every key header of the index file says no page was handed out.
bool IndexHasNoPages(const std::string& path, const RebuildInputKind& kind) {
  engine::KeySpecs specs{};
  const uint16_t keys = kind.chained ? FillActivityKeys(specs) : FillCustomerKeys(specs);
  ReadOnlyFile index;
  std::string why;
  // An index that cannot be opened, or is too short for a key header, counts as not empty, so the
  // caller does not report a keying rebuild on it.
  if (!index.Open(path, &why)) return false;
  uint64_t base = 0;
  for (uint16_t k = 0; k < keys; ++k) {
    uint8_t header[engine::kKeyHeaderSize];
    if (index.ReadAt(base, header, sizeof header, &why) != sizeof header) return false;
    if (engine::HeaderUsedCount(header) != 0 || engine::KeyHeaderRootPage(header) != 0) {
      return false;
    }
    // Each key's header is looked for one page after the previous one, the page size following
    // from that key's length; the specs must therefore be filled in the order the keys have in the
    // file.
    base += engine::PageSizeFor(specs[k].length);
  }
  return true;
}

}  // namespace

InterruptedRebuild FindInterruptedRebuild(const std::string& directory,
                                          const RebuildInputKind& kind) {
  InterruptedRebuild found;
  const std::string store(kind.store);
  const std::string aside = engine::ForceExtension(store, kAsideExtension);
  const std::string asidePath = StoreFilePath(directory, aside);
  // The set-aside file decides alone and is tested first: while it exists the data file is only
  // half-built and must not be counted. The state is kCopying even when the count fails; count
  // then carries the failure.
  if (PathExists(asidePath)) {
    found.state = InterruptedRebuild::State::kCopying;
    found.recordsIn = aside;
    found.count = CountRebuildRecords(asidePath, kind);
    return found;
  }
  const std::string data = engine::ForceExtension(store, engine::kDataExtension);
  const std::string dataPath = StoreFilePath(directory, data);
  ReadOnlyFile file;
  std::string why;
  uint8_t header[engine::kDataHeaderSize];
  // The order matters: header holds bytes to judge only after the open and a full read have
  // succeeded. A different record length, or a mark of 0 (closed), leaves the state at kNone.
  if (!file.Open(dataPath, &why) ||
      file.ReadAt(0, header, sizeof header, &why) != sizeof header ||
      engine::HeaderSlotSize(header) != kind.slotLength ||
      engine::DataHeaderNotClosed(header) == 0) {
    return found;
  }
  if (!PathExists(StoreFilePath(directory, std::string(kind.fixLog))) ||
      !IndexHasNoPages(
          StoreFilePath(directory, engine::ForceExtension(store, engine::kIndexExtension)), kind)) {
    return found;
  }
  const RebuildScanCount count = CountRebuildRecords(dataPath, kind);
  // A kKeying finding therefore has at least one live record; a data file without any is reported
  // as kNone.
  if (count.records == 0) return found;
  found.state = InterruptedRebuild::State::kKeying;
  found.recordsIn = data;
  found.count = count;
  return found;
}

// Call it only for a state other than kNone, which would get the keying words at the end.
std::string InterruptedRebuildText(const InterruptedRebuild& found, const RebuildInputKind& kind) {
  const std::string store(kind.store);
  std::string counted;
  // With 1234 records and 2 unreadable ones this gives "1,234 live records found there, 2 not
  // readable"; the second part is left out at zero.
  if (found.count.read) {
    counted = Grouped(found.count.records) +
              (found.count.records == 1 ? " live record" : " live records") + " found there";
    if (found.count.unreadable > 0) {
      counted += ", " + Grouped(found.count.unreadable) + " not readable";
    }
  } else {
    counted = "it cannot be read: " + found.count.failure;
  }
  if (found.state == InterruptedRebuild::State::kCopying) {
    return store + ": a rebuild in progress: its records are in " + found.recordsIn + " (" +
           counted + "), not in the half-built " +
           engine::ForceExtension(store, engine::kDataExtension) + "; rekey finishes the rebuild";
  }
  return store + ": a rebuild in progress: its records are in " + found.recordsIn + " (" +
         counted + "), complete but still marked not closed, the rebuild cut in its key " +
         "phase; rekey finishes the rebuild";
}

}  // namespace appdb
