// The walk of an open record store that the store and journal targets make
// on damaged files: every record read, every key's tree checked, listed,
// looked up entry by entry and stepped through from its first entry; and,
// when asked, changes through the public operations (a record added and
// removed, a key inserted and removed) before the store is closed.
#pragma once

#include <cstdint>
#include <string>

#include "engine/dos_file.h"
#include "engine/record_store.h"
#include "engine/store_format.h"
#include "fuzz/fuzz_input.h"

namespace fuzz {

// Option bits of the store targets.
constexpr uint8_t kOptionReadOnly = 0x01;
constexpr uint8_t kOptionChange = 0x02;   // add and remove a record and a key
constexpr uint8_t kOptionJournal = 0x04;  // open in journal mode
constexpr uint8_t kOptionEmsPool = 0x08;  // the page pool in expanded memory

// The name of the store the targets open ("FZ": FZ._DA, FZ._IX, FZ._DI).
inline constexpr const char* kStoreName = "FZ";
inline const std::string kDataFileName = engine::ForceExtension(kStoreName, engine::kDataExtension);
inline const std::string kIndexFileName =
    engine::ForceExtension(kStoreName, engine::kIndexExtension);
inline const std::string kJournalFileName =
    engine::ForceExtension(kStoreName, engine::kJournalExtension);

// Opens store FZ of the current directory with the options, walks it,
// changes it when asked, and closes it; every failure is an answer, not a
// finding. dataBytes is the size of the data file (reads stop beyond it).
void OpenWalkAndClose(uint8_t options, uint64_t dataBytes);

}  // namespace fuzz
