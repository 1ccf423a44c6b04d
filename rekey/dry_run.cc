// rekey --dry-run: what a rebuild would do, changing nothing (see dry_run.h).
#include "rekey/dry_run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "appdb/command_line.h"
#include "appdb/record_keys.h"
#include "appdb/records.h"
#include "appdb/schema.h"
#include "appdb/startup.h"
#include "engine/dos_file.h"
#include "engine/index_page.h"
#include "engine/status.h"
#include "platform/console.h"
#include "platform/dos_calls.h"
#include "rekey/command_line.h"
#include "rekey/converters.h"
#include "rekey/fix_logs.h"
#include "rekey/fix_program.h"
#include "rekey/fix_settings.h"
#include "rekey/fix_steps.h"
#include "rekey/rebuild_chained.h"
#include "rekey/rebuild_steps.h"
#include "rekey/summary_json.h"
#include "rekey/summary_text.h"
#include "varrec/chained_scan.h"
#include "varrec/section_layout.h"

namespace rekey {
namespace {

// A record the key phase would meet: its slot in the source and its unique
// keys (cut to 40 characters), in the order of the store's unique keys.
struct MetRecord {
  int64_t slot = 0;
  std::vector<std::string> keys;
};

// The key as an index page holds it: up to its first zero byte.
std::string StoredKey(const std::string& key) { return key.substr(0, key.find('\0')); }

// The unique keys of a store (their numbers, 1..keyCount).
std::vector<int> UniqueKeys(const engine::KeySpec* specs, uint16_t keyCount) {
  std::vector<int> keys;
  for (int k = 1; k <= keyCount; ++k) {
    if (specs[k - 1].duplicates == 0) keys.push_back(k);
  }
  return keys;
}

// The duplicates of the key phase, as it finds them (see dry_run.h). The
// stored key 1 of every record that keeps one goes into *key1 (when given).
void FindDuplicates(const std::vector<MetRecord>& records, const std::vector<int>& unique,
                    StoreForecast* f, std::unordered_set<std::string>* key1) {
  std::vector<bool> dropped(records.size(), false);
  for (size_t u = 0; u < unique.size(); ++u) {
    std::unordered_map<std::string, int64_t> taken;
    for (size_t r = 0; r < records.size(); ++r) {
      if (dropped[r]) continue;
      const std::string& key = records[r].keys[u];
      if (key.empty() && !AddEmptyKeys) continue;
      const auto [at, added] = taken.emplace(StoredKey(key), records[r].slot);
      if (added) continue;
      dropped[r] = true;
      ++f->duplicates;
      ForecastDrop d;
      d.slot = records[r].slot;
      d.reason = ForecastDrop::Reason::kDuplicate;
      d.keyNumber = unique[u];
      d.key = key;
      d.keptBy = at->second;
      f->drops.push_back(d);
    }
  }
  f->kept = static_cast<int64_t>(records.size()) - f->duplicates;
  // Key 1 of the records that stay (a record dropped for a later key has
  // its earlier keys removed again).
  if (key1 == nullptr || unique.empty() || unique.front() != 1) return;
  for (size_t r = 0; r < records.size(); ++r) {
    if (dropped[r] || (records[r].keys[0].empty() && !AddEmptyKeys)) continue;
    key1->insert(StoredKey(records[r].keys[0]));
  }
}

// Pages an index tree of n entries needs at most: every page but the root
// holds at least half of its 62 items.
uint64_t TreePages(int64_t n) {
  if (n <= 0) return 1;
  constexpr int64_t kHalf = engine::kMaxItems / 2;
  const int64_t leaves = (n + kHalf - 1) / kHalf;
  return static_cast<uint64_t>(leaves + leaves / (kHalf - 1) + 8);
}

// The new index file of a store whose every key has n entries: rows of one
// page per key, row 0 the key headers.
uint64_t IndexBytes(const engine::KeySpec* specs, uint16_t keyCount, int64_t n) {
  uint64_t row = 0;
  for (int k = 0; k < keyCount; ++k) {
    row += engine::kMaxItems * (specs[k].length + engine::kItemFixedBytes) + engine::kPageHeader;
  }
  return (TreePages(n) + 1) * row;
}

// The report entry of a duplicate (or, with key empty and keyNumber 0, of an
// unreadable record) of length bytes.
uint64_t EntryBytes(const ForecastDrop& d, uint64_t length) {
  if (d.reason == ForecastDrop::Reason::kUnreadable) {
    return std::string_view("Data not readable\r\nDump follows\r\n\r\n").size() + length;
  }
  return 4 + d.key.size() + 2 + std::string_view("with Number  duplicate!\r\n").size() +
         std::to_string(d.keyNumber).size() + std::string_view("Dump follows\r\n\r\n").size() +
         length;
}

// The file a store would be rebuilt from, opened for reading; false with
// f->cannotTell set when there is none or it cannot be opened.
bool OpenSource(const RebuildNames& names, engine::DosFile* file, StoreForecast* f) {
  const int aside = engine::ExistenceCheck(names.aside);
  const int data = engine::ExistenceCheck(names.dataFile);
  engine::ResetStatus();
  if (aside == platform::kDosOk) {
    f->source = names.aside;
    f->resumes = true;
  } else if (data == platform::kDosOk) {
    f->source = names.dataFile;
  } else if (engine::NotFound(aside) && engine::NotFound(data)) {
    f->cannotTell = "neither " + names.dataFile + " nor " + names.aside +
                    " is here: the rebuild would fail (error " +
                    std::to_string(engine::kRebuildNoData) + ")";
    return false;
  } else {
    f->cannotTell = names.dataFile + " cannot be looked at (DOS error " +
                    std::to_string(aside != platform::kDosOk && !engine::NotFound(aside) ? aside
                                                                                         : data) +
                    ")";
    return false;
  }
  *file = engine::MakeDosFile(f->source);
  engine::DosOpen(*file, true, true);
  if (!engine::EngineOk) {
    f->cannotTell = f->source + " cannot be opened for reading (error " +
                    std::to_string(engine::EngineError) + ")";
    engine::ResetStatus();
    return false;
  }
  return true;
}

bool CannotRead(engine::DosFile& file, StoreForecast* f, std::string_view what) {
  f->cannotTell = f->source + " " + std::string(what) + " (error " +
                  std::to_string(engine::EngineError) + "): the rebuild would fail";
  engine::ResetStatus();
  engine::DosClose(file);
  engine::ResetStatus();
  return false;
}

// The customer rebuild, slot by slot as RebuildStore reads them. The stored
// key 1 of every customer it keeps goes into *customers.
void ForecastCustomers(StoreForecast* f, std::unordered_set<std::string>* customers) {
  f->store = appdb::kCustomerStoreName;
  engine::KeySpecs specs{};
  const uint16_t keyCount = appdb::FillCustomerKeys(specs);
  const std::vector<int> unique = UniqueKeys(specs, keyCount);
  const RebuildNames names = MakeRebuildNames(appdb::kCustomerStoreName);
  engine::DosFile file;
  if (!OpenSource(names, &file, f)) return;
  constexpr uint32_t kSlot = appdb::kCustomerRecordSize;
  // As RebuildStore: the whole slots the file holds now, a read that comes
  // back short before the last of them a failure.
  const int64_t slots = engine::DosFileSize(file) / kSlot;
  if (engine::EngineOk) engine::DosSeek(file, 0);
  if (!engine::EngineOk) {
    CannotRead(file, f, "cannot be read");
    return;
  }
  uint8_t slot[kSlot];
  engine::DosReadExact(file, slot, kSlot);
  if (!engine::EngineOk) {
    CannotRead(file, f, "is shorter than its header slot or cannot be read");
    return;
  }
  const int32_t freeHead = OldFreeHead(slot, kSlot);
  FixedSlotCensus census;
  std::vector<MetRecord> records;
  for (int64_t n = 1; n < slots; ++n) {
    engine::DosReadExact(file, slot, kSlot);
    if (!engine::EngineOk) {
      CannotRead(file, f, "cannot be read");
      return;
    }
    const bool rejected = DataFixMode && !CustomerPassesChecks(slot);
    census.Note(slot, rejected);
    if (rejected) {
      ++f->rejected;
      ForecastDrop d;
      d.slot = n;
      d.reason = ForecastDrop::Reason::kRejected;
      d.key = std::string(appdb::Field(slot, appdb::kCustomerNumberOffset,
                                       appdb::kCustomerNumberWidth));
      f->drops.push_back(d);
      continue;
    }
    if (!IsLiveRecord(slot)) continue;
    MetRecord r;
    r.slot = n;
    for (int k : unique) r.keys.push_back(CutKey(appdb::BuildCustomerKey(slot, k)));
    records.push_back(std::move(r));
  }
  engine::ResetStatus();
  engine::DosClose(file);
  engine::ResetStatus();
  f->slots = census.Count(freeHead);
  FindDuplicates(records, unique, f, customers);
  // Sorted as the rebuild meets them: the rejections in the copy phase, the
  // duplicates after in the key phase.
  const int64_t accepted = f->slots.slots - f->rejected;
  f->newBytes = static_cast<uint64_t>(accepted + 1) * kSlot + IndexBytes(specs, keyCount, f->kept);
  for (const ForecastDrop& d : f->drops) {
    f->otherBytes += d.reason == ForecastDrop::Reason::kRejected ? kCustomerLogRecord
                                                                 : EntryBytes(d, kSlot);
  }
}

// Sections a rebuilt record of length bytes takes.
uint64_t SectionsOf(uint32_t length) {
  const uint32_t s = appdb::kActivitySectionLength;
  if (length <= varrec::HeadRoom(s)) return 1;
  return 1 + (length - varrec::HeadRoom(s) + varrec::ContinuationRoom(s) - 1) /
                 varrec::ContinuationRoom(s);
}

// An unreadable head at position of the activity file: its head slot is
// read (as the rebuild dumps it) and the drop noted; false, with
// f->cannotTell set, when that slot cannot be read.
bool NoteUnreadable(engine::DosFile& file, engine::RecRef position, StoreForecast* f) {
  const uint16_t s = appdb::kActivitySectionLength;
  std::vector<uint8_t> head(s);
  engine::ReadAt(file, varrec::SlotOffset(position, s), s, head.data());
  if (!engine::EngineOk) {
    return CannotRead(file, f, "has an unreadable record in a slot cut short");
  }
  ++f->unreadable;
  ForecastDrop d;
  d.slot = position;
  d.reason = ForecastDrop::Reason::kUnreadable;
  d.key = std::string(appdb::Field(head.data(), appdb::kActivityKeyOffset,
                                   appdb::kActivityKeyWidth));
  f->drops.push_back(d);
  f->otherBytes += EntryBytes(d, s);
  return true;
}

// ConvertActivity's checks of the data-fix mode on the rebuilt record
// newRecord: the date (normalised in place), then the customer, which must
// be one the customer rebuild keeps.
bool PassesActivityChecks(uint8_t* newRecord, const std::unordered_set<std::string>& customers) {
  if (!CheckActivityDate(newRecord + appdb::kActivityKeyOffset)) return false;
  const std::string customer(appdb::Field(newRecord, appdb::kActivityCustomerOffset,
                                          appdb::kActivityCustomerWidth));
  return customers.count(StoredKey(customer)) != 0;
}

// The activity at position (oldRecord as read) is rejected into the fix log.
void NoteRejectedActivity(const uint8_t* oldRecord, engine::RecRef position, StoreForecast* f) {
  ++f->rejected;
  ForecastDrop d;
  d.slot = position;
  d.reason = ForecastDrop::Reason::kRejected;
  d.key = std::string(appdb::Field(oldRecord, appdb::kActivityKeyOffset, appdb::kActivityKeyWidth));
  f->drops.push_back(d);
  f->otherBytes += kActivityLogRecord;
}

// The duplicates among the activities met (lengths[i] the rebuilt length of
// records[i]); the dumps of duplicates hold the whole record.
void FindActivityDuplicates(const std::vector<MetRecord>& records,
                            const std::vector<uint32_t>& lengths, const std::vector<int>& unique,
                            StoreForecast* f) {
  const size_t before = f->drops.size();
  FindDuplicates(records, unique, f, nullptr);
  std::unordered_map<int64_t, uint32_t> lengthOf;
  for (size_t i = 0; i < records.size(); ++i) lengthOf[records[i].slot] = lengths[i];
  for (size_t i = before; i < f->drops.size(); ++i) {
    f->otherBytes += EntryBytes(f->drops[i], lengthOf[f->drops[i].slot]);
  }
}

// The activity rebuild, head by head as RebuildChainedStore's scan finds
// them; customers holds the key 1 of the customers the rebuild keeps.
void ForecastActivities(StoreForecast* f, const std::unordered_set<std::string>& customers) {
  f->store = appdb::kActivityStoreName;
  f->chained = true;
  engine::KeySpecs specs{};
  const uint16_t keyCount = appdb::FillActivityKeys(specs);
  const std::vector<int> unique = UniqueKeys(specs, keyCount);
  const RebuildNames names = MakeRebuildNames(appdb::kActivityStoreName);
  engine::DosFile file;
  if (!OpenSource(names, &file, f)) return;
  const uint16_t s = appdb::kActivitySectionLength;
  std::vector<uint8_t> oldRecord(varrec::kMaxChainedLength);
  std::vector<uint8_t> newRecord(varrec::kMaxChainedLength + kActivityExtraRoom);
  std::vector<engine::RecRef> heads;
  std::vector<engine::RecRef> unreadable;
  std::vector<MetRecord> records;
  std::vector<uint32_t> lengths;  // of the records kept or dropped as duplicates
  uint64_t sections = 1;          // the new file's header slot
  engine::RecRef position = 0;
  for (;;) {
    uint16_t length = 0;
    const engine::RecRef before = position;
    varrec::ScanChainedRecord(file, s, &position, true, nullptr, &length,
                              varrec::kScanMostContinuations);
    if (!engine::EngineOk) {
      if ((engine::EngineError != engine::kVarRecordLayout &&
           engine::EngineError != engine::kShortRead) ||
          position <= before) {
        CannotRead(file, f, "cannot be read");
        return;
      }
      engine::ResetStatus();
      if (!NoteUnreadable(file, position, f)) return;
      unreadable.push_back(position);
      continue;
    }
    if (length == 0) break;
    varrec::ScanChainedRecord(file, s, &position, false, oldRecord.data(), &length,
                              varrec::kScanMostContinuations);
    if (!engine::EngineOk) {
      CannotRead(file, f, "cannot be read");
      return;
    }
    heads.push_back(position);
    const uint32_t rebuilt = BuildRebuiltActivity(oldRecord.data(), length, newRecord.data());
    if (DataFixMode && !PassesActivityChecks(newRecord.data(), customers)) {
      NoteRejectedActivity(oldRecord.data(), position, f);
      continue;
    }
    MetRecord r;
    r.slot = position;
    for (int k : unique) r.keys.push_back(CutKey(appdb::BuildActivityKey(newRecord.data(), k)));
    records.push_back(std::move(r));
    lengths.push_back(rebuilt);
    sections += SectionsOf(rebuilt);
  }
  engine::ResetStatus();
  if (!CountChainedSlots(file, s, heads, unreadable, &f->slots)) {
    CannotRead(file, f, "cannot be read");
    return;
  }
  engine::DosClose(file);
  engine::ResetStatus();
  FindActivityDuplicates(records, lengths, unique, f);
  f->newBytes = sections * s + IndexBytes(specs, keyCount, f->kept);
}

// ---- the report -----------------------------------------------------------

// A key as text: characters 32..126 as they are, others as \xNN.
std::string Shown(std::string_view key) {
  std::string out;
  for (const char c : key) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u < 127 && c != '\\' && c != '"') {
      out += c;
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", u);
      out += esc;
    }
  }
  return "\"" + out + "\"";
}

std::string DropLine(const StoreForecast& f, const ForecastDrop& d) {
  std::string line = "    slot " + std::to_string(d.slot) + ": ";
  switch (d.reason) {
    case ForecastDrop::Reason::kDuplicate:
      return line + "key " + Shown(d.key) + ", duplicate of key " + std::to_string(d.keyNumber) +
             " (the record in slot " + std::to_string(d.keptBy) + " keeps it)\n";
    case ForecastDrop::Reason::kUnreadable:
      return line + "key " + Shown(d.key) + ", not readable (its chain of sections)\n";
    case ForecastDrop::Reason::kRejected:
      return line + "key " + Shown(d.key) + ", rejected by the data checks (into " +
             std::string(f.chained ? kActivityLogName : kCustomerLogName) + ")\n";
  }
  return line + "\n";
}

const char* ReasonName(ForecastDrop::Reason r) {
  switch (r) {
    case ForecastDrop::Reason::kDuplicate: return "duplicate";
    case ForecastDrop::Reason::kUnreadable: return "not readable";
    case ForecastDrop::Reason::kRejected: return "rejected";
  }
  return "";
}

std::string StoreText(const StoreForecast& f) {
  std::string text = "\n" + f.store;
  if (!f.cannotTell.empty()) return text + ": cannot tell: " + f.cannotTell + ".\n";
  text += ", rebuilt from " + f.source +
          (f.resumes ? " (the interrupted rebuild it holds is resumed)" : "") + ":\n";
  const std::string fixLog(f.chained ? kActivityLogName : kCustomerLogName);
  text += SummaryCountLine("records kept", f.kept);
  text += SummaryCountLine("dropped as duplicates", f.duplicates);
  text += SummaryCountLine("dropped as unreadable", f.unreadable);
  text += SummaryCountLine("rejected into " + fixLog, f.rejected);
  text += SlotSummaryLines(f.slots, f.chained);
  if (!f.drops.empty()) {
    text += "  The records it would drop:\n";
    for (const ForecastDrop& d : f.drops) text += DropLine(f, d);
  }
  if (f.slots.notARecord > 0) {
    text += std::string("  Not a record (") + (f.chained ? "left out" : "kept as they were") +
            "): slot";
    if (f.slots.notARecord > 1) text += "s";
    for (size_t i = 0; i < f.slots.firstNotARecord.size(); ++i) {
      text += (i == 0 ? " " : ", ") + std::to_string(f.slots.firstNotARecord[i]);
    }
    const int64_t rest = f.slots.notARecord - static_cast<int64_t>(f.slots.firstNotARecord.size());
    if (rest > 0) text += " and " + std::to_string(rest) + " more";
    text += "\n";
  }
  return text;
}

std::string StoreJson(const StoreForecast& f) {
  const bool told = f.cannotTell.empty();
  auto n = [told](int64_t v) { return told ? std::to_string(v) : std::string("null"); };
  std::string j = "    {\"store\": " + JsonQuoted(f.store) +
                  ", \"source\": " + (f.source.empty() ? "null" : JsonQuoted(f.source)) +
                  ", \"resumes\": " + (f.resumes ? "true" : "false") +
                  ", \"cannotTell\": " + (told ? "null" : JsonQuoted(f.cannotTell)) +
                  ", \"kept\": " + n(f.kept) + ", \"duplicates\": " + n(f.duplicates) +
                  ", \"unreadable\": " + n(f.unreadable) + ", \"rejected\": " + n(f.rejected) +
                  ", \"sections\": " + n(f.slots.sections) + ", \"freeSlots\": " + n(f.slots.free) +
                  ", \"notARecord\": " + n(f.slots.notARecord) + ", \"slots\": " + n(f.slots.slots) +
                  ", \"newFileBytes\": " + n(static_cast<int64_t>(f.newBytes)) + ", \"drops\": [";
  for (size_t i = 0; i < f.drops.size(); ++i) {
    const ForecastDrop& d = f.drops[i];
    j += (i == 0 ? "" : ", ");
    j += "{\"slot\": " + std::to_string(d.slot) + ", \"reason\": " + JsonQuoted(ReasonName(d.reason)) +
         ", \"key\": " + JsonQuoted(d.key) +
         ", \"keyNumber\": " + (d.keyNumber != 0 ? std::to_string(d.keyNumber) : "null") +
         ", \"keptBy\": " + (d.keptBy != 0 ? std::to_string(d.keptBy) : "null") + "}";
  }
  return j + "]}";
}

std::string Directory() {
  char here[4096];
  return ::getcwd(here, sizeof here) != nullptr ? here : "";
}

}  // namespace

int RunDryRun() {
  appdb::DatabaseStartUp(&appdb::EmsPoolRequest, &appdb::HeapToUse, appdb::VarRecordSize);
  StoreForecast customers;
  StoreForecast activities;
  std::unordered_set<std::string> kept;
  ForecastCustomers(&customers, &kept);
  ForecastActivities(&activities, kept);
  appdb::DatabaseShutDown();

  const bool told = customers.cannotTell.empty() && activities.cannotTell.empty();
  const int64_t dropped = customers.duplicates + customers.unreadable + customers.rejected +
                          activities.duplicates + activities.unreadable + activities.rejected;
  uint64_t needed = 0;
  for (const StoreForecast* f : {&customers, &activities}) needed += f->newBytes + f->otherBytes;
  uint64_t free = 0;
  const bool freeKnown = platform::DosCalls.diskFree(".", &free) == platform::kDosOk;
  const bool room = freeKnown && free >= needed;
  const int code = !told ? kDryRunCannotTell : dropped > 0 ? kDryRunDrops : kDryRunNothingDropped;

  std::string text = std::string(kProgramName) + " " + std::string(kDryRunOption) + " in " +
                     Directory() + ": what a rebuild would do (nothing was changed)" +
                     (DataFixMode ? ", with the data checks of the data-fix mode" : "") + "\n";
  text += StoreText(customers) + StoreText(activities) + "\n";
  if (told) {
    text += "Disk: the new files need at most " + std::to_string(needed) + " bytes; ";
    text += freeKnown ? std::to_string(free) + " are free: " +
                            (room ? "there is room" : "there may NOT be room")
                      : "the free space cannot be read";
    text += ".\n";
  }
  text += !told          ? "It cannot tell what a rebuild would do; exit code 2.\n"
          : dropped == 0 ? "A rebuild would drop no record; exit code 0.\n"
                         : "A rebuild would drop " + std::to_string(dropped) +
                               (dropped == 1 ? " record" : " records") + "; exit code 1.\n";
  platform::Write(text);

  const std::string file = appdb::OptionValue(kSummaryOption);
  if (!file.empty()) {
    std::string j = "{\n  \"program\": \"rekey\",\n  \"version\": " + JsonQuoted(kVersion) +
                    ",\n  \"directory\": " + JsonQuoted(Directory()) +
                    ",\n  \"dryRun\": true,\n  \"dataFixMode\": " +
                    (DataFixMode ? "true" : "false") +
                    ",\n  \"exitCode\": " + std::to_string(code) + ",\n  \"stores\": [\n" +
                    StoreJson(customers) + ",\n" + StoreJson(activities) + "\n  ],\n";
    j += "  \"room\": {\"needed\": " + std::to_string(needed) + ", \"free\": " +
         (freeKnown ? std::to_string(free) : "null") + ", \"enough\": " +
         (room ? "true" : "false") + "}\n}\n";
    WriteSummaryFile(file, j);
  }
  return code;
}

}  // namespace rekey
