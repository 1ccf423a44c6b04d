// A data file read as the rebuild reads it (rebuild_scan.h).
#include "appdb/rebuild_scan.h"

#include <algorithm>

#include "appdb/records.h"
#include "appdb/schema.h"
#include "varrec/chain_read.h"
#include "varrec/section_layout.h"

namespace appdb {

namespace {

// The reads go through a window of this size.
constexpr uint64_t kWindowBytes = uint64_t{1} << 20;

// Compares byte by byte, so neither the slot's alignment nor the host's byte order matters.
bool StatusIsZero(const uint8_t* slot) {
  for (uint32_t i = 0; i < kRecordStatusWidth; ++i) {
    if (slot[kRecordStatusOffset + i] != 0) return false;
  }
  return true;
}

}  // namespace

// The object is made on the first call and lives to the end of the program, so the pointer a scan
// keeps to it stays valid.
const RebuildInputKind& CustomerRebuildInput() {
  static const RebuildInputKind kind{kCustomerStoreName, kCustomerFixLogName, "customer", kCustomerRecordSize, false};
  return kind;
}

const RebuildInputKind& ActivityRebuildInput() {
  static const RebuildInputKind kind{kActivityStoreName, kActivityFixLogName, "activity",
                                     static_cast<uint32_t>(kActivitySectionLength), true};
  return kind;
}

const std::vector<const RebuildInputKind*>& RebuildInputs() {
  static const std::vector<const RebuildInputKind*> kinds{&CustomerRebuildInput(),
                                                          &ActivityRebuildInput()};
  return kinds;
}

bool RebuildScan::Open(const std::string& path, const RebuildInputKind& kind, std::string* why) {
  kind_ = &kind;
  // Slot 0 is the header, and Next() steps forward before it reads, so the first slot tried is 1.
  slot_ = 0;
  section_.assign(kind.slotLength, 0);
  return file_.Open(path, why);
}

// A 1000-byte customer file holds 3 whole slots and thus 2 after the header; the 109 bytes left
// over do not count. The zero case keeps the answer from becoming -1.
int64_t RebuildScan::slots() const {
  const uint64_t whole = file_.size() / kind_->slotLength;
  return whole == 0 ? 0 : static_cast<int64_t>(whole - 1);
}

const uint8_t* RebuildScan::Bytes(uint64_t offset, uint32_t count) {
  // A range past the end answers nil without setting failure_, which lets Next() tell it from a
  // read error.
  if (offset + count > file_.size()) return nullptr;
  if (offset < windowAt_ || offset + count > windowAt_ + window_.size()) {
    // The new window starts at the wanted offset, so a slot cut by the old window's edge is read
    // whole. From offset 0 the window holds 3530 customer slots, and slot 3530 starts the next one
    // at 1048410.
    const uint64_t want = std::max<uint64_t>(kWindowBytes, count);
    window_.resize(static_cast<size_t>(std::min(want, file_.size() - offset)));
    const int64_t got = file_.ReadAt(offset, window_.data(), window_.size(), &failure_);
    windowAt_ = offset;
    if (got < 0) {
      // An emptied window makes the next call read again rather than hand out stale bytes.
      window_.clear();
      return nullptr;
    }
    window_.resize(static_cast<size_t>(got));
    if (window_.size() < count) return nullptr;
  }
  return window_.data() + (offset - windowAt_);
}

RebuildScan::Step RebuildScan::Next() {
  const uint32_t s = kind_->slotLength;
  if (!kind_->chained) {
    // Every whole slot; the freed ones are passed over.
    while (slot_ < slots()) {
      ++slot_;
      const uint8_t* slot = Bytes(static_cast<uint64_t>(slot_) * s, s);
      if (slot == nullptr) return Step::kFailed;
      if (!StatusIsZero(slot)) continue;
      record_.assign(slot, slot + s);
      return Step::kRecord;
    }
    return Step::kEnd;
  }
  // The next head: a slot whose first four bytes the file holds and are 0.
  for (;;) {
    // The chain reader works with 32-bit offsets, so with 512-byte sections the scan goes no
    // further than slot 8388607.
    if (static_cast<uint64_t>(slot_) + 1 > UINT32_MAX / s) return Step::kEnd;
    ++slot_;
    const uint64_t at = static_cast<uint64_t>(slot_) * s;
    // Unlike for customers, a partial last slot is looked at if its status is there: in a file of
    // 1030 bytes, slot 2 at 1024 still counts.
    if (at + kRecordStatusWidth > file_.size()) return Step::kEnd;
    const uint8_t* status = Bytes(at, kRecordStatusWidth);
    if (status == nullptr) return Step::kFailed;
    if (StatusIsZero(status)) break;
  }
  bool failed = false;
  const auto read = [this, s, &failed](uint32_t offset, uint8_t* section) {
    const uint8_t* bytes = Bytes(offset, s);
    if (bytes == nullptr) {
      failed = !failure_.empty();
      return failed ? varrec::ChainRead::kReadFailed : varrec::ChainRead::kPastEnd;
    }
    std::copy(bytes, bytes + s, section);
    return varrec::ChainRead::kRead;
  };
  // Given full room for the chain read, then cut to the length it reports.
  record_.resize(varrec::kMaxChainedLength);
  uint32_t total = 0;
  const varrec::ChainRead r = varrec::ReadChainSections(
      read, s, static_cast<engine::RecRef>(slot_), false, record_.data(), &total,
      varrec::kScanMostContinuations, section_.data());
  if (r == varrec::ChainRead::kRead) {
    record_.resize(total);
    return Step::kRecord;
  }
  // A read error ends the scan, while a broken chain is only reported, and the next call goes on
  // with the following slot.
  if (r == varrec::ChainRead::kReadFailed) return Step::kFailed;
  // Unreadable: the head slot's bytes, as far as the file holds them.
  const uint64_t at = static_cast<uint64_t>(slot_) * s;
  // For that 1030-byte file, 6 bytes.
  const uint32_t held = static_cast<uint32_t>(std::min<uint64_t>(s, file_.size() - at));
  const uint8_t* head = Bytes(at, held);
  if (head == nullptr) return Step::kFailed;
  record_.assign(head, head + held);
  return Step::kUnreadable;
}

RebuildScanCount CountRebuildRecords(const std::string& path, const RebuildInputKind& kind) {
  RebuildScanCount count;
  RebuildScan scan;
  if (!scan.Open(path, kind, &count.failure)) return count;
  for (;;) {
    switch (scan.Next()) {
      case RebuildScan::Step::kRecord: ++count.records; continue;
      case RebuildScan::Step::kUnreadable: ++count.unreadable; continue;
      // Only reaching the end sets read; after a failure the counts cover just the part scanned
      // before it.
      case RebuildScan::Step::kEnd: count.read = true; return count;
      case RebuildScan::Step::kFailed: count.failure = scan.failure(); return count;
    }
  }
}

}  // namespace appdb
