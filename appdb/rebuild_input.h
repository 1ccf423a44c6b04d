// The look rekey takes at each store's input before it touches anything:
// the file the rebuild will read (D._SA when an interrupted rebuild left
// one, for the rebuild goes on from it and makes D._DA anew; D._DA
// otherwise), read-only, and whether it is plausibly a data file of the
// store. The index files are made anew from nothing and are not looked at.
//
// The rule. A data file is recognised when it holds at least its header
// slot and
//   1. its header gives the store's record length (297 bytes for CUSTDB,
//      512 for ACTDB), whatever else the header or the slots hold: a store
//      of this kind, damaged perhaps (free chain, counts, NotClosed, a
//      partial last slot, unreadable chains are the rebuild's to mend); or
//   2. its header gives no record length the engine knows (none from 21 to
//      65535 bytes: a garbage header), its size is not a whole number of
//      the other store's slots unless it is one of its own, and its slots
//      show records of this kind: for customers one live record (status 0)
//      or else only free slots whose links are -1 or slot numbers of the
//      file; for activities one head (status 0) or else only continuation
//      sections and such free slots.
// It is not recognised when it is missing (neither D._SA nor D._DA),
// cannot be read, is empty or shorter than one slot, its header gives
// another record length (a file of another kind), or, with a garbage
// header, it holds no slot after the header, its size fits the other
// store's slots and not its own, or no slot is a record (or free slot) of
// this kind (random bytes, a text file).
#pragma once

#include <string>

#include "appdb/rebuild_scan.h"

namespace appdb {

struct RebuildInputLook {
  std::string file;          // the name looked at: "CUSTDB._SA" or "CUSTDB._DA"
  std::string aside;         // the store's set-aside name, "CUSTDB._SA"
  bool setAside = false;     // file is the set-aside D._SA of an interrupted rebuild
  bool missing = false;      // neither D._SA nor D._DA is there
  bool recognised = false;
  std::string why;           // not recognised: why, in words ("its header gives ...")
};

// Looks at the input of kind's rebuild in directory ("" the current one),
// matching names as the engine does (case ignored where the spelling is
// not there). Reads only.
RebuildInputLook LookAtRebuildInput(const std::string& directory, const RebuildInputKind& kind);

// The line that names a file that is not recognised: "CUSTDB._DA is not
// recognised as a customer data file: <why>", or "CUSTDB._DA is missing (and
// there is no CUSTDB._SA)".
std::string NotRecognisedLine(const RebuildInputLook& look, const RebuildInputKind& kind);

// The host path of name in directory, matched as the engine matches it.
std::string StoreFilePath(const std::string& directory, const std::string& name);

}  // namespace appdb
