// A data file read as rekey's rebuild reads it in its copy phase, from the
// host and read-only, so that the checking programs find the records the
// rebuild would copy (a set-aside file D._SA holds a store's records while
// its rebuild is in progress) and rekey can look at its input before it
// touches anything:
//   - customers (slots of 297 bytes): every whole slot after the header
//     slot; a slot whose 4-byte status is 0 is a live record, any other a
//     freed one; a partial last slot is not read;
//   - activities (512-byte sections): the raw scan of the chained records
//     (varrec/chain_read.h): the heads of live records in file order, each
//     record read along its chain; a record whose chain cannot be read is
//     the rebuild's "Data not readable" (its head slot's bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "appdb/read_only_file.h"
#include "appdb/schema.h"

namespace appdb {

// How a store's rebuild reads its data file.
struct RebuildInputKind {
  std::string_view store;     // "CUSTDB"
  std::string_view fixLog;    // the fix log of its step: "custlog._fx"
  std::string_view records;   // what its records are, in words: "customer"
  uint32_t slotLength;        // 297, 512
  bool chained;               // records are chains of sections
};
const RebuildInputKind& CustomerRebuildInput();
const RebuildInputKind& ActivityRebuildInput();
// Both, customers first (the order of the rebuilds).
const std::vector<const RebuildInputKind*>& RebuildInputs();

class RebuildScan {
 public:
  enum class Step { kRecord, kUnreadable, kEnd, kFailed };

  // Opens path (a host path) read-only; false with *why when it cannot be.
  bool Open(const std::string& path, const RebuildInputKind& kind, std::string* why);
  // The next record the copy phase meets: kRecord (data(), length()),
  // kUnreadable (an activity whose chain cannot be read: data() holds the
  // bytes of its head slot the file has), kEnd after the last, kFailed when
  // the file cannot be read (failure() says why). slot() is the record's
  // slot (its head's).
  Step Next();
  int64_t slot() const { return slot_; }
  // The next Next() reads the record whose slot (head) is slot again.
  void Seek(int64_t slot) { slot_ = slot - 1; }
  const uint8_t* data() const { return record_.data(); }
  uint32_t length() const { return static_cast<uint32_t>(record_.size()); }
  const std::string& failure() const { return failure_; }
  uint64_t size() const { return file_.size(); }
  // Whole slots after the header slot.
  int64_t slots() const;
  // The count bytes at offset, nil when the file does not hold them all or
  // the read fails (then failure() is set). Valid until the next call.
  const uint8_t* Bytes(uint64_t offset, uint32_t count);

 private:
  ReadOnlyFile file_;
  const RebuildInputKind* kind_ = nullptr;
  int64_t slot_ = 0;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> section_;
  std::string failure_;
  // A window of the file read in one piece.
  std::vector<uint8_t> window_;
  uint64_t windowAt_ = 0;
};

// What the copy phase would meet in a data file.
struct RebuildScanCount {
  bool read = false;       // the whole file was read
  std::string failure;     // why not
  int64_t records = 0;     // live records
  int64_t unreadable = 0;  // activities whose chain cannot be read
};
RebuildScanCount CountRebuildRecords(const std::string& path, const RebuildInputKind& kind);

}  // namespace appdb
