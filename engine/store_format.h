// The files of a record store and the headers at their start: the file
// extensions, the data header (slot 0 of the data file), the key headers
// (row 0 of the index file) and the 26-byte header image both are written
// from. The one definition of these offsets, sizes and names; the engine's
// reader and writer (store_header.cc) and every other reader use it.
//
// Data file "_DA": slots of SlotSize bytes, slot n at n * SlotSize. Slot 0
// holds the data header in its first 21 bytes; the rest of slot 0 is zero.
//   offset  width  field
//        0      4  FreeHead of the data file, -1 when the chain is empty
//        4      4  FreeCount: slots on the free chain
//        8      4  UsedCount: highest record number handed out
//       12      4  record length (SlotSize), at least 21
//       16      4  KeyCount as a 32-bit signed value; only byte 16 is read
//       20      1  NotClosed: 1 while changes made outside journal mode are
//                  not yet flushed, otherwise 0
//
// Index file "_IX": rows of RowSize bytes, row r at r * RowSize; key k owns
// SlotSize bytes at KeyBase inside every row. Row 0 holds the key headers in
// the first 26 bytes of each key's area; the rest of that area is zero.
//   offset  width  field
//        0      4  FreeHead: first free page, -1 when none
//        4      4  FreeCount: pages on the free chain
//        8      4  UsedCount: highest page number handed out
//       12      4  page size, 62 * key length + 564
//       16      4  RootPage, 0 when the tree is empty
//       20      1  AllowDuplicates, 0 or 1
//       21      1  reserved, written as 0, never read
//       22      4  EntryCount: keys in the tree
//
// Journal file "_DI": its records are laid out in journal.cc.
//
// The header image (MakeHeaderImage) is these 26 bytes for a key; for the
// data file it is the first 20 bytes of the data header followed by six
// zero bytes. The journal records the same image.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/le.h"

namespace engine {

// The extensions of a store's three files.
inline constexpr std::string_view kDataExtension = "_DA";
inline constexpr std::string_view kIndexExtension = "_IX";
inline constexpr std::string_view kJournalExtension = "_DI";

constexpr int kDataHeaderSize = 21;
constexpr int kKeyHeaderSize = 26;
constexpr int kHeaderImageSize = 26;

// Fields of both headers and of the header image.
constexpr int kImageFreeHeadAt = 0;
constexpr int kImageFreeCountAt = 4;
constexpr int kUsedCountAt = 8;
constexpr int kSlotSizeAt = 12;
// Fields of the data header only.
constexpr int kKeyCountAt = 16;
constexpr int kNotClosedAt = 20;
constexpr uint8_t kNotClosedSet = 1;  // the byte of a store changed and not closed
// Fields of a key header only.
constexpr int kRootPageAt = 16;
constexpr int kDuplicatesAt = 20;
constexpr int kReservedAt = 21;
constexpr int kEntryCountAt = 22;
static_assert(kNotClosedAt + 1 == kDataHeaderSize);
static_assert(kEntryCountAt + 4 == kKeyHeaderSize);
static_assert(kKeyHeaderSize <= kHeaderImageSize);
// A free slot (or free page) starts with the 4-byte link to the next one;
// this link, and a FreeHead of this value, end a free chain.
constexpr int32_t kEndOfChain = -1;
constexpr uint32_t kFreeLinkSize = 4;  // the link, and the FreeHead field

// Accessors on header bytes (a data header, a key header or an image).
inline int32_t HeaderFreeHead(const uint8_t* header) { return GetI32(header + kImageFreeHeadAt); }
inline int32_t HeaderUsedCount(const uint8_t* header) { return GetI32(header + kUsedCountAt); }
inline uint32_t HeaderSlotSize(const uint8_t* header) { return GetU32(header + kSlotSizeAt); }
inline uint8_t DataHeaderNotClosed(const uint8_t* header) { return header[kNotClosedAt]; }
inline int32_t KeyHeaderRootPage(const uint8_t* header) { return GetI32(header + kRootPageAt); }
inline uint8_t KeyHeaderDuplicates(const uint8_t* header) { return header[kDuplicatesAt]; }

}  // namespace engine
