// The export of both stores (export_run.h): the stores opened read-only,
// the tables written in key 1 order (the tree walk of a sound store, or the
// raw data file sorted by key 1 with --force), the counts checked against
// the data files' live records, and the report. Whether a store is sound
// is the check's verdict alone (storecheck/soundness.h), which decides
// before the output is committed. With --force the rows are compared with
// the entries of key 1 that can be reached, and every record left out or
// taken from outside the store's used slots, and every row that key 1 does
// not reference as exported, is listed.
// A database file name that differs only in case from another, with
// neither spelt as the store's, is refused before any file is read. The
// rebuild report of each store (NAME._MS), when there is one, becomes a
// table of its entries after the store's own (dropped_customers,
// dropped_activities).
#include "dbexport/export_run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "appdb/data_directory_lock.h"
#include "appdb/interrupted_rebuild.h"
#include "appdb/rebuild_files.h"
#include "appdb/rebuild_input.h"
#include "appdb/rebuild_scan.h"
#include "appdb/name_case_check.h"
#include "appdb/records.h"
#include "appdb/report_reader.h"
#include "engine/store_format.h"
#include "storecheck/read_only_file.h"
#include "storecheck/store_schema.h"
#include "storecheck/words.h"
#include "exchange/cp437.h"
#include "exchange/layout_file.h"
#include "dbexport/batch_hand_over.h"
#include "dbexport/customer_numbers.h"
#include "dbexport/line_spool.h"
#include "dbexport/progress.h"
#include "storecheck/soundness.h"
#include "dbexport/store_reader.h"
#include "platform/directory_lock.h"
#include "platform/dos_calls.h"

namespace dbexport {

namespace {

using engine::RecRef;
using exchange::AppendCp437AsUtf8;
using exchange::TrimTrailingBlanks;

// Lines listed per kind (skipped records, activities without a customer).
constexpr size_t kListedPerKind = 20;

// What an export knows of each store: the schema (name, record length,
// keys, chained or not) and where key 1 lies in a record.
struct StoreKind {
  storecheck::StoreSchema schema;
  uint32_t keyOffset;
  uint32_t keyWidth;
  std::string_view name() const { return schema.name; }
  bool chained() const { return schema.chained; }
};
const StoreKind& CustomerKind() {
  static const StoreKind kind{storecheck::CustomerSchema(), appdb::kCustomerNumberOffset,
                              appdb::kCustomerNumberWidth};
  return kind;
}
const StoreKind& ActivityKind() {
  static const StoreKind kind{storecheck::ActivitySchema(), appdb::kActivityKeyOffset,
                              appdb::kActivityKeyWidth};
  return kind;
}
constexpr uint32_t kLongestKey1 = appdb::kActivityKeyWidth;

// Key 1 of a record as the tree orders it, zero-padded: byte order of the
// padded form is the tree's order (a key holds no zero byte, so a prefix
// sorts first).
struct SortEntry {
  std::array<uint8_t, kLongestKey1> key{};
  RecRef ref = 0;
};

SortEntry KeyOf(const StoreKind& kind, const uint8_t* data, uint32_t length, RecRef ref) {
  SortEntry e;
  e.ref = ref;
  if (length > kind.keyOffset) {
    const std::string_view k =
        TreeKey(data + kind.keyOffset, std::min(kind.keyWidth, length - kind.keyOffset));
    std::memcpy(e.key.data(), k.data(), k.size());
  }
  return e;
}

// A customer number as a number: its six bytes (cut at a zero byte, zero
// padded) big-endian, so that these numbers sort as the keys do.
uint64_t PackCustomer(const uint8_t* field, uint32_t available) {
  const std::string_view k = TreeKey(field, std::min(available, appdb::kCustomerNumberWidth));
  uint64_t v = 0;
  for (uint32_t i = 0; i < appdb::kCustomerNumberWidth; ++i) {
    v = (v << 8) | (i < k.size() ? static_cast<uint8_t>(k[i]) : 0);
  }
  return v;
}

std::string Grouped(int64_t n) { return storecheck::Thousands(n); }
// "1 record", "2 records".
std::string Records(int64_t n) { return storecheck::Counted(n, "record", "records"); }

std::string Printable(std::string_view bytes) {
  std::string out;
  AppendCp437AsUtf8(TrimTrailingBlanks(TreeKey(reinterpret_cast<const uint8_t*>(bytes.data()),
                                               static_cast<uint32_t>(bytes.size()))),
                    &out);
  return out;
}

class Export {
 public:
  Export(const ExportOptions& options, std::FILE* out, std::FILE* err)
      : options_(options), out_(out), err_(err), progress_(options.progress) {}

  int Run();

 private:
  // Writes a line to standard error (the progress line erased first).
  void Error(const std::string& line) {
    progress_.Erase();
    std::fprintf(err_, "dbexport: %s\n", line.c_str());
  }
  int CannotRun(const std::string& line) {
    Error(line);
    return kExitCannotRun;
  }
  int Refuse(const std::string& store, const std::vector<std::string>& problems);
  bool OpenStore(const StoreKind& kind, StoreReader* reader, std::string* error);
  // Exports one store; answers an exit code (kExitExported to go on).
  int ExportStore(const StoreKind& kind, StoreReader& reader, const TableLayout& table);
  // readFailure: the first failed read of the store's files that the
  // export is to report ("" when none).
  int WalkSound(const StoreKind& kind, StoreReader& reader, const TableLayout& table,
                std::string* readFailure);
  int ScanRaw(const StoreKind& kind, StoreReader& reader, const TableLayout& table);
  int ScanRebuildInput(const StoreKind& kind, const appdb::InterruptedRebuild& found,
                       const TableLayout& table);
  // Reads record ref: its bytes, or false with *problem.
  using RecordSource = std::function<bool(RecRef ref, const uint8_t** data, uint32_t* length,
                                          std::string* problem)>;
  // The live records of live, sorted by key 1 (of equal keys the lowest
  // record number's kept, as the rebuild keeps it), each out as a row; what
  // cannot be read or is left out is listed. compareWith: the store whose
  // key 1 the rows are compared with (none for a rebuild's input, whose
  // index is being built).
  int ScanRecords(const StoreKind& kind, const TableLayout& table,
                  const std::vector<RecRef>& live, const RecordSource& read,
                  const StoreReader* compareWith);
  // The row of one record out; false after a failed write (*error set).
  bool Put(const StoreKind& kind, const TableLayout& table, const uint8_t* data,
           uint32_t length, RecRef ref, std::string* error);
  // What --force listed of a store: records left out, rows taken from
  // outside the used slots, rows that key 1 does not reference so.
  struct Listed {
    int64_t leftOut = 0;
    int64_t outside = 0;
    int64_t unlike = 0;
    int64_t Total() const { return leftOut + outside + unlike; }
  };
  void Report(const std::string& table, const StoreKind& kind, int64_t exported, int64_t live,
              const Listed& listed);
  // The rows of the raw scan against the entries of key 1 (--force).
  void CompareWithKey1(const StoreKind& kind, const StoreReader& reader,
                       const std::vector<SortEntry>& exported,
                       const std::vector<RecRef>& skipped, Listed* listed);
  // Reads the store's report into *report (false: there is none); a report
  // that cannot be read fails with *error.
  bool LoadStoreReport(const StoreKind& kind, appdb::ReportFile* report, bool* failed,
                       std::string* error);
  // The table of a report's entries, read again entry by entry; an exit
  // code (kExitExported to go on).
  int ExportReport(const StoreKind& kind, const appdb::ReportFile& report,
                   const TableLayout& table);

  const ExportOptions& options_;
  std::FILE* out_;
  std::FILE* err_;
  Progress progress_;
  std::unique_ptr<TableWriter> writer_;
  Row row_;
  std::string chain_;
  CustomerNumbers customers_;                // key 1 of every exported customer
  LineSpool skipped_;                        // what --force listed, per store
  std::vector<std::string> reportLines_;     // the counts, printed after the commit
  std::vector<std::string> notes_;           // the check's findings that stop nothing
  // Damage the walk of a store met (the store and what): the export of a
  // store that the check finds sound cannot go on past it.
  std::vector<std::pair<std::string, std::string>> walkProblems_;
  // Activities without a customer: the count and the first ones listed.
  int64_t orphanCount_ = 0;
  std::vector<std::pair<RecRef, std::string>> orphans_;
  bool anySkipped_ = false;
};

int Export::Refuse(const std::string& store, const std::vector<std::string>& problems) {
  for (size_t i = 0; i < problems.size() && i < kListedPerKind; ++i) {
    Error(store + ": " + problems[i]);
  }
  if (problems.size() > kListedPerKind) {
    Error(store + ": and " + Grouped(static_cast<int64_t>(problems.size() - kListedPerKind)) +
          " more problems");
  }
  Error(store + " is not sound: run rekey first to repair it (--force exports what the raw "
        "records hold); nothing was written");
  return kExitNotSound;
}

bool Export::OpenStore(const StoreKind& kind, StoreReader* reader, std::string* error) {
  if (!reader->Open(options_.dir, kind.name(), kind.chained(), error)) return false;
  if (reader->slotSize() != kind.schema.recordLength ||
      reader->keyCount() != kind.schema.keyCount ||
      (reader->indexUsable() && reader->key1Length() != kind.schema.keys[0].length)) {
    *error = std::string(kind.name()) + " in " + options_.dir + " is not the " +
             (kind.chained() ? "activity" : "customer") + " database (record length " +
             std::to_string(reader->slotSize()) + ", " + std::to_string(reader->keyCount()) +
             " keys)";
    return false;
  }
  return true;
}

bool Export::Put(const StoreKind& kind, const TableLayout& table, const uint8_t* data,
                 uint32_t length, RecRef ref, std::string* error) {
  if (!kind.chained()) {
    customers_.Add(PackCustomer(data + appdb::kCustomerNumberOffset, length));
  } else if (length > appdb::kActivityCustomerOffset) {
    const uint64_t customer = PackCustomer(data + appdb::kActivityCustomerOffset,
                                           length - appdb::kActivityCustomerOffset);
    if (!customers_.Contains(customer) &&
        ++orphanCount_ <= static_cast<int64_t>(kListedPerKind)) {
      orphans_.emplace_back(
          ref, Printable(std::string_view(
                   reinterpret_cast<const char*>(data) + appdb::kActivityCustomerOffset,
                   std::min(appdb::kActivityCustomerWidth,
                            length - appdb::kActivityCustomerOffset))));
    }
  }
  FillRow(table, data, length, ref, &row_);
  return writer_->WriteRow(row_, error);
}

// The walk of a sound store runs on a thread of its own, ahead of the
// writes: it follows key 1, reads each record and fills its row, in
// batches (batch_hand_over.h: a fixed few, so that it runs at most that far
// ahead); the rows are written here, in the walk's order, and everything
// the export keeps of them (the customer numbers, the activities without a
// customer, the progress, the walk's verdict) is taken here as each row is
// written, as if the walk ran here. A failed write stops the walk.

// A row the walk filled, with what the export keeps of its record.
struct WalkedRow {
  Row row;
  RecRef ref = 0;
  uint64_t customer = 0;     // customers: the customer number, packed
  bool orphan = false;       // activities: CUSTDB holds no such customer
  std::string orphanNumber;  // its customer number, printable
};

struct WalkBatch {
  std::vector<WalkedRow> rows;  // the first count in use (the others kept for reuse)
  size_t count = 0;
  // The walk's end after the rows: walked (or the damage it met).
  bool end = false;
  bool walked = false;
  std::string problem;
};

// Batches in flight, rows and bytes of text and blobs in a batch: a batch
// is passed on when either is reached. A row whose buffers grew beyond
// kKeptRowBytes gives them back before it is reused.
constexpr size_t kWalkBatches = 4;
constexpr size_t kRowsPerBatch = 512;
constexpr size_t kBytesPerBatch = 1 << 20;
constexpr size_t kKeptRowBytes = 16 * 1024;

size_t RowBytes(const Row& row, bool capacity) {
  size_t n = 0;
  for (const Value& v : row) n += capacity ? v.bytes.capacity() : v.bytes.size();
  return n;
}

int Export::WalkSound(const StoreKind& kind, StoreReader& reader, const TableLayout& table,
                      std::string* readFailure) {
  const std::string store(kind.name());
  const int64_t live = reader.CountLiveSlots();
  progress_.Start(store, live);
  // A read that failed before the walk: all a failed write leaves to report.
  const std::string failedBefore = reader.readError();
  BatchHandOver<WalkBatch> handOver(kWalkBatches);
  std::thread walker([&kind, &reader, &table, &handOver, this] {
    std::vector<uint8_t> seen(static_cast<size_t>(reader.fileSlots()) + 1, 0);
    std::string chain, problem;
    WalkBatch* batch = handOver.TakeEmpty();
    size_t bytes = 0;
    const auto pass = [&] {
      handOver.PutFull(batch);
      batch = handOver.TakeEmpty();
      if (batch != nullptr) batch->count = 0;
      bytes = 0;
    };
    if (batch != nullptr) batch->count = 0;
    const bool walked = batch != nullptr && reader.WalkKey1(
        [&](RecRef ref) {
          const uint8_t* data = nullptr;
          uint32_t length = 0;
          if (!reader.ReadRecord(ref, false, &data, &length, &chain, &problem)) return false;
          if (seen[ref]) {
            problem = "record " + std::to_string(ref) + " is reached from two entries of key 1";
            return false;
          }
          seen[ref] = 1;
          if (batch->rows.size() == batch->count) batch->rows.emplace_back();
          WalkedRow& w = batch->rows[batch->count++];
          if (RowBytes(w.row, true) > kKeptRowBytes) Row().swap(w.row);
          w.ref = ref;
          w.orphan = false;
          if (!kind.chained()) {
            w.customer = PackCustomer(data + appdb::kCustomerNumberOffset, length);
          } else if (length > appdb::kActivityCustomerOffset) {
            const uint64_t customer = PackCustomer(data + appdb::kActivityCustomerOffset,
                                                   length - appdb::kActivityCustomerOffset);
            // customers_ is complete (and sealed) before the activities' walk.
            if (!customers_.Contains(customer)) {
              w.orphan = true;
              w.orphanNumber = Printable(std::string_view(
                  reinterpret_cast<const char*>(data) + appdb::kActivityCustomerOffset,
                  std::min(appdb::kActivityCustomerWidth,
                           length - appdb::kActivityCustomerOffset)));
            }
          }
          FillRow(table, data, length, ref, &w.row);
          bytes += RowBytes(w.row, false);
          if (batch->count == kRowsPerBatch || bytes >= kBytesPerBatch) pass();
          return batch != nullptr;
        },
        &problem);
    if (batch == nullptr) return;  // stopped: nothing more is wanted
    batch->end = true;
    batch->walked = walked;
    batch->problem = problem;
    handOver.PutFull(batch);
  });

  int64_t exported = 0;
  std::string error;
  bool writeFailed = false;
  bool walked = false;
  std::string problem;
  for (;;) {
    WalkBatch* batch = handOver.TakeFull();
    for (size_t i = 0; i < batch->count && !writeFailed; ++i) {
      const WalkedRow& w = batch->rows[i];
      if (!kind.chained()) {
        customers_.Add(w.customer);
      } else if (w.orphan && ++orphanCount_ <= static_cast<int64_t>(kListedPerKind)) {
        orphans_.emplace_back(w.ref, w.orphanNumber);
      }
      if (!writer_->WriteRow(w.row, &error)) {
        writeFailed = true;
        break;
      }
      progress_.Step(++exported);
    }
    if (writeFailed) break;
    if (batch->end) {
      walked = batch->walked;
      problem = batch->problem;
      break;
    }
    handOver.PutEmpty(batch);
  }
  handOver.Stop();
  walker.join();
  if (writeFailed) {
    *readFailure = failedBefore;
    return CannotRun(error);
  }
  *readFailure = reader.readError();
  if (!walked) {
    walkProblems_.emplace_back(store, problem);
    return kExitNotSound;
  }
  if (exported != live) {
    walkProblems_.emplace_back(store, "key 1 leads to " + Records(exported) +
                                          ", the data file holds " + Grouped(live) + " live");
    return kExitNotSound;
  }
  progress_.Erase();
  Report(table.name, kind, exported, live, Listed{});
  return kExitExported;
}

int Export::ScanRaw(const StoreKind& kind, StoreReader& reader, const TableLayout& table) {
  return ScanRecords(
      kind, table, reader.LiveSlots(),
      [&](RecRef ref, const uint8_t** data, uint32_t* length, std::string* problem) {
        return reader.ReadRecord(ref, true, data, length, &chain_, problem);
      },
      &reader);
}

// The records of a store's rebuild in progress, read from the file that
// holds them as the rebuild reads it: each live record (for activities the
// heads whose chain can be read; the others are left out and listed).
int Export::ScanRebuildInput(const StoreKind& kind, const appdb::InterruptedRebuild& found,
                             const TableLayout& table) {
  const appdb::RebuildInputKind& input =
      kind.chained() ? appdb::ActivityRebuildInput() : appdb::CustomerRebuildInput();
  appdb::RebuildScan scan;
  std::string why;
  if (!scan.Open(appdb::StoreFilePath(options_.dir, found.recordsIn), input, &why)) {
    return CannotRun(found.recordsIn + " cannot be read (" + why + ")");
  }
  std::vector<RecRef> heads;
  for (;;) {
    const appdb::RebuildScan::Step step = scan.Next();
    if (step == appdb::RebuildScan::Step::kEnd) break;
    if (step == appdb::RebuildScan::Step::kFailed) {
      return CannotRun(found.recordsIn + " cannot be read (" + scan.failure() + ")");
    }
    heads.push_back(static_cast<RecRef>(scan.slot()));
  }
  return ScanRecords(
      kind, table, heads,
      [&](RecRef ref, const uint8_t** data, uint32_t* length, std::string* problem) {
        scan.Seek(ref);
        switch (scan.Next()) {
          case appdb::RebuildScan::Step::kRecord:
            *data = scan.data();
            *length = scan.length();
            return true;
          case appdb::RebuildScan::Step::kUnreadable:
            *problem = "record " + std::to_string(ref) + " of " + found.recordsIn +
                       ": its chain of sections cannot be read (a rebuild dumps it as \"Data "
                       "not readable\")";
            return false;
          default:
            *problem = "record " + std::to_string(ref) + " of " + found.recordsIn +
                       " cannot be read (" + scan.failure() + ")";
            return false;
        }
      },
      nullptr);
}

int Export::ScanRecords(const StoreKind& kind, const TableLayout& table,
                        const std::vector<RecRef>& live, const RecordSource& read,
                        const StoreReader* compareWith) {
  const std::string store(kind.name());
  // What is left out is listed as it is found: the records that cannot be
  // read, then those whose key 1 is taken.
  const std::string skippedAs = store + ": skipped ";
  int64_t leftOut = 0;
  std::vector<RecRef> skippedRefs;
  std::vector<SortEntry> entries;
  entries.reserve(live.size());
  std::string problem, error;
  for (const RecRef ref : live) {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!read(ref, &data, &length, &problem)) {
      skipped_.Add(skippedAs + problem);
      ++leftOut;
      skippedRefs.push_back(ref);
      continue;
    }
    entries.push_back(KeyOf(kind, data, length, ref));
  }
  std::sort(entries.begin(), entries.end(), [](const SortEntry& a, const SortEntry& b) {
    return a.key != b.key ? a.key < b.key : a.ref < b.ref;
  });
  progress_.Start(store, static_cast<int64_t>(entries.size()));
  // The exported entries are gathered at the front of entries, in order:
  // the last of them is the first (lowest numbered) of the run of equal
  // keys that the walk is in.
  size_t exported = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const SortEntry e = entries[i];
    if (exported > 0 && entries[exported - 1].key == e.key) {
      // Key 1 is unique: as the rebuild, the record of the lowest number keeps it.
      const char* k = reinterpret_cast<const char*>(e.key.data());
      skipped_.Add(skippedAs + "record " + std::to_string(e.ref) + ": key 1 \"" +
                   Printable(std::string_view(k, strnlen(k, kind.keyWidth))) +
                   "\" is taken by record " + std::to_string(entries[exported - 1].ref));
      ++leftOut;
      skippedRefs.push_back(e.ref);
      continue;
    }
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    read(e.ref, &data, &length, &problem);
    if (!Put(kind, table, data, length, e.ref, &error)) return CannotRun(error);
    entries[exported++] = e;
    progress_.Step(static_cast<int64_t>(exported));
  }
  entries.resize(exported);
  progress_.Erase();
  Listed listed;
  listed.leftOut = leftOut;
  if (compareWith != nullptr) {
    CompareWithKey1(kind, *compareWith, entries, skippedRefs, &listed);
  }
  if (listed.Total() > 0) anySkipped_ = true;
  Report(table.name, kind, static_cast<int64_t>(entries.size()),
         static_cast<int64_t>(live.size()), listed);
  return kExitExported;
}

void Export::CompareWithKey1(const StoreKind& kind, const StoreReader& reader,
                             const std::vector<SortEntry>& exported,
                             const std::vector<RecRef>& skipped, Listed* listed) {
  const std::string store(kind.name());
  const auto quoted = [](std::string_view key) { return "\"" + Printable(key) + "\""; };
  // Rows from slots beyond the header's UsedCount: outside the used slots
  // (whatever key 1 says of them).
  const int32_t used = reader.usedCount();
  std::vector<StoreReader::Entry> entries;
  std::string why;
  const bool compared = reader.ReachableKey1Entries(&entries, &why);
  if (!compared) notes_.push_back(store + ": the rows are not compared with key 1: " + why);
  // By slot: 1 + the index of its first entry, 0 when key 1 holds none.
  const auto slots = static_cast<size_t>(reader.fileSlots()) + 1;
  std::vector<uint32_t> entryOf(slots, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    const RecRef r = entries[i].ref;
    if (r >= 1 && static_cast<size_t>(r) < slots && entryOf[r] == 0) {
      entryOf[r] = static_cast<uint32_t>(i + 1);
    }
  }
  std::vector<uint8_t> taken(slots, 0);  // exported or already listed as skipped
  for (const RecRef r : skipped) taken[r] = 1;
  for (const SortEntry& e : exported) {
    taken[e.ref] = 1;
    const std::string record = "record " + std::to_string(e.ref);
    const char* k = reinterpret_cast<const char*>(e.key.data());
    const std::string_view key(k, strnlen(k, kind.keyWidth));
    if (used >= 0 && e.ref > used) {
      skipped_.Add(store + ": " + record +
                   " exported from outside the store's used slots (the data header's "
                   "UsedCount is " + Grouped(used) + ")");
      ++listed->outside;
    } else if (compared && entryOf[e.ref] == 0) {
      skipped_.Add(store + ": " + record + " exported (key 1 " + quoted(key) +
                   "), but key 1 holds no entry for it");
      ++listed->unlike;
    } else if (compared && entries[entryOf[e.ref] - 1].key != key) {
      skipped_.Add(store + ": " + record + " exported with key 1 " + quoted(key) +
                   ", but the entry of key 1 for it holds " +
                   quoted(entries[entryOf[e.ref] - 1].key));
      ++listed->unlike;
    }
  }
  // Records key 1 references that no row holds, in record order.
  std::sort(entries.begin(), entries.end(),
            [](const StoreReader::Entry& a, const StoreReader::Entry& b) { return a.ref < b.ref; });
  for (size_t i = 0; i < entries.size(); ++i) {
    const RecRef r = entries[i].ref;
    if (i > 0 && entries[i - 1].ref == r) continue;
    const bool inFile = r >= 1 && static_cast<size_t>(r) < slots;
    if (inFile && taken[r]) continue;
    skipped_.Add(store + ": left out record " + std::to_string(r) + ": key 1 " +
                 quoted(entries[i].key) + " references it, but " +
                 (inFile ? "it is no live record (a free or continuation slot)"
                         : "the data file ends before it (it holds " +
                               storecheck::Counted(reader.fileSlots(), "slot", "slots") +
                               " after its header)"));
    ++listed->leftOut;
  }
}

void Export::Report(const std::string& table, const StoreKind& kind, int64_t exported,
                    int64_t live, const Listed& listed) {
  std::string line = table + ": " + Records(exported) + " exported from " +
                     std::string(kind.name()) + ", ";
  if (listed.Total() == 0 && exported == live) {
    line += "equal to the live records of its data file (" + Grouped(live) + ")";
  } else {
    std::vector<std::string> parts;
    if (listed.leftOut > 0 || listed.Total() == 0) parts.push_back(Grouped(listed.leftOut) + " skipped");
    if (listed.outside > 0) {
      parts.push_back(Grouped(listed.outside) + " from outside the used slots");
    }
    if (listed.unlike > 0) parts.push_back(Grouped(listed.unlike) + " not as key 1 references them");
    line += "of the live records of its data file (" + Grouped(live) + "); ";
    for (size_t i = 0; i < parts.size(); ++i) line += (i > 0 ? ", " : "") + parts[i];
    line += " (listed above)";
  }
  reportLines_.push_back(line);
}

bool Export::LoadStoreReport(const StoreKind& kind, appdb::ReportFile* report,
                             bool* failed, std::string* error) {
  std::string why;
  switch (report->Open(options_.dir, kind.name(), kind.schema.report, &why)) {
    case appdb::ReportPresence::kAbsent:
      return false;
    case appdb::ReportPresence::kUnreadable:
      *failed = true;
      *error = appdb::ReportFileName(kind.name()) + " cannot be read: " + why;
      return false;
    case appdb::ReportPresence::kRead:
      break;
  }
  return true;
}

int Export::ExportReport(const StoreKind& kind, const appdb::ReportFile& report,
                         const TableLayout& table) {
  std::string error, why;
  if (!writer_->BeginTable(table, &error)) return CannotRun(error);
  bool writeFailed = false;
  const bool read = report.ForEach(
      [&](const appdb::ReportEntry& entry) {
        FillDroppedRow(table, entry, &row_);
        writeFailed = !writer_->WriteRow(row_, &error);
        return !writeFailed;
      },
      &why);
  if (writeFailed) return CannotRun(error);
  if (!read) return CannotRun(appdb::ReportFileName(kind.name()) + " cannot be read: " + why);
  if (!writer_->EndTable(&error)) return CannotRun(error);
  reportLines_.push_back(table.name + ": " +
                         storecheck::Counted(report.listed(), "row", "rows") +
                         " exported from " + appdb::ReportFileName(kind.name()) + " (" +
                         storecheck::ReportTallyText(report.tally()) + ")");
  return kExitExported;
}

int Export::ExportStore(const StoreKind& kind, StoreReader& reader, const TableLayout& table) {
  std::string error;
  if (!writer_->BeginTable(table, &error)) return CannotRun(error);
  std::string failed;
  const int code =
      options_.force ? ScanRaw(kind, reader, table) : WalkSound(kind, reader, table, &failed);
  if (options_.force) failed = reader.readError();
  // A read that failed (not damage: the file could not be read) ends the export.
  if (!failed.empty()) return CannotRun(failed);
  if (code != kExitExported) return code;
  if (!kind.chained()) customers_.Seal();
  if (!writer_->EndTable(&error)) return CannotRun(error);
  return kExitExported;
}

int Export::Run() {
  exchange::LayoutFile layout;
  if (!options_.layoutPath.empty()) {
    if (std::string e = exchange::ReadLayoutFile(options_.layoutPath, &layout); !e.empty()) {
      return CannotRun("layout " + e);
    }
  }
  const TableLayout customers = exchange::CustomerTable(layout.customers);
  const TableLayout activities = exchange::ActivityTable(layout.activities);
  if (!options_.replace) {
    for (const TableLayout* t : {&customers, &activities}) {
      const std::string path = OutputFileName(options_.format, options_.target, t->name);
      if (storecheck::PathExists(path)) return CannotRun(path + " exists already (--replace replaces it)");
    }
  }

  // The data directory is locked shared for the whole export: a program
  // that changes the databases (rekey) cannot run meanwhile.
  platform::DirectoryLock lock;
  if (const int rc = lock.Acquire(options_.dir, platform::DirectoryLock::Mode::kShared);
      rc != platform::kDosOk) {
    Error(appdb::DirectoryLockRefusal(rc) + "; nothing was written");
    return kExitDirectoryInUse;
  }

  // A file name with several spellings and none exactly the store's would
  // be read by a guess (DOS would see one file): refused before any is read.
  std::vector<appdb::NeededName> names;
  for (const StoreKind* kind : {&CustomerKind(), &ActivityKind()}) {
    appdb::AddStoreNames(kind->name(),
                         {engine::kDataExtension, engine::kIndexExtension,
                          engine::kJournalExtension, appdb::kReportExtension},
                         false, &names);
  }
  if (const std::vector<std::string> spellings = appdb::NamesDifferingInCase(options_.dir, names);
      !spellings.empty()) {
    return CannotRun(appdb::NamesDifferingInCaseLine(spellings) + "; nothing was written");
  }

  // A store whose rebuild is in progress has its records elsewhere than its
  // own files say: refused, or with --force exported from where they are.
  const appdb::InterruptedRebuild inProgress[] = {
      appdb::FindInterruptedRebuild(options_.dir, appdb::CustomerRebuildInput()),
      appdb::FindInterruptedRebuild(options_.dir, appdb::ActivityRebuildInput())};
  const auto rebuilding = [&inProgress](size_t i) {
    return inProgress[i].state != appdb::InterruptedRebuild::State::kNone;
  };
  if (!options_.force && (rebuilding(0) || rebuilding(1))) {
    for (size_t i = 0; i < 2; ++i) {
      if (rebuilding(i)) {
        Error(appdb::InterruptedRebuildText(inProgress[i], *appdb::RebuildInputs()[i]));
      }
    }
    Error("nothing was written (--force exports the records from where they are)");
    return kExitNotSound;
  }

  StoreReader customerStore, activityStore;
  std::string error;
  if (!rebuilding(0) && !OpenStore(CustomerKind(), &customerStore, &error)) {
    return CannotRun(error);
  }
  if (!rebuilding(1) && !OpenStore(ActivityKind(), &activityStore, &error)) {
    return CannotRun(error);
  }

  // The rebuild reports, and the tables of their entries.
  appdb::ReportFile customerReport, activityReport;
  bool reportFailed = false;
  const bool haveCustomerReport =
      LoadStoreReport(CustomerKind(), &customerReport, &reportFailed, &error);
  if (reportFailed) return CannotRun(error);
  const bool haveActivityReport =
      LoadStoreReport(ActivityKind(), &activityReport, &reportFailed, &error);
  if (reportFailed) return CannotRun(error);
  const TableLayout droppedCustomers = DroppedTable(customers);
  const TableLayout droppedActivities = DroppedTable(activities);
  if (!options_.replace) {
    for (const auto& [have, t] : {std::pair{haveCustomerReport, &droppedCustomers},
                                  std::pair{haveActivityReport, &droppedActivities}}) {
      const std::string path = OutputFileName(options_.format, options_.target, t->name);
      if (have && options_.format != Format::kSqlite && storecheck::PathExists(path)) {
        return CannotRun(path + " exists already (--replace replaces it)");
      }
    }
  }

  // The check of the stores runs beside the export, on a thread of its own
  // (it only reads the files and keeps no state), one store after the
  // other so that only one store's check state is held at a time, and its
  // verdict alone decides before the output is committed: the output of a
  // store that is not sound is dropped, so nothing of it appears. Without
  // --force no further store is exported once a finished check found its
  // store unsound.
  const struct {
    StoreReader* reader;
    const StoreKind* kind;
  } stores[] = {{&customerStore, &CustomerKind()}, {&activityStore, &ActivityKind()}};
  std::vector<std::promise<storecheck::Soundness>> promised(std::size(stores));
  std::vector<std::shared_future<storecheck::Soundness>> checks;
  for (auto& p : promised) checks.push_back(p.get_future().share());
  const bool checked[] = {!rebuilding(0), !rebuilding(1)};
  const std::future<void> checking = std::async(
      std::launch::async, [dir = options_.dir, checked, promised = std::move(promised)]() mutable {
        const storecheck::StoreSchema* schemas[] = {&CustomerKind().schema,
                                                    &ActivityKind().schema};
        for (size_t i = 0; i < std::size(checked); ++i) {
          // A store being rebuilt: not the files that hold its records.
          promised[i].set_value(checked[i] ? storecheck::CheckSoundness(dir, *schemas[i])
                                           : storecheck::Soundness{});
        }
      });
  const auto knownUnsound = [&] {
    if (options_.force) return false;
    for (const auto& check : checks) {
      if (check.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
          !check.get().problems.empty()) {
        return true;
      }
    }
    return false;
  };

  switch (options_.format) {
    case Format::kSqlite: writer_ = MakeSqliteWriter(options_.target); break;
    case Format::kCsv: writer_ = MakeCsvWriter(options_.target); break;
    case Format::kJsonLines: writer_ = MakeJsonLinesWriter(options_.target); break;
  }
  int code = kExitExported;
  const auto exportStore = [&](size_t i, StoreReader& reader, const TableLayout& table) {
    if (!rebuilding(i)) return ExportStore(*stores[i].kind, reader, table);
    std::string e;
    if (!writer_->BeginTable(table, &e)) return CannotRun(e);
    const int c = ScanRebuildInput(*stores[i].kind, inProgress[i], table);
    if (c != kExitExported) return c;
    if (!stores[i].kind->chained()) customers_.Seal();
    if (!writer_->EndTable(&e)) return CannotRun(e);
    Error(appdb::InterruptedRebuildText(inProgress[i], *appdb::RebuildInputs()[i]) +
          "; --force: exported from " + inProgress[i].recordsIn +
          ", read as the rebuild reads it");
    return kExitExported;
  };
  for (size_t i = 0; i < std::size(stores); ++i) {
    if (code != kExitExported || knownUnsound()) break;
    code = exportStore(i, *stores[i].reader, stores[i].kind->chained() ? activities : customers);
  }
  if (code == kExitExported && haveCustomerReport) {
    code = ExportReport(CustomerKind(), customerReport, droppedCustomers);
  }
  if (code == kExitExported && haveActivityReport) {
    code = ExportReport(ActivityKind(), activityReport, droppedActivities);
  }

  // The verdict of each store: the check's problems. Damage that the walk
  // of a store met which the check finds sound stops the export: the rows
  // cannot be written as the store holds them.
  int refused = kExitExported;
  for (size_t i = 0; i < checks.size(); ++i) {
    const storecheck::Soundness& soundness = checks[i].get();
    if (rebuilding(i)) continue;
    StoreReader* store = stores[i].reader;
    for (const std::string& note : soundness.notes) notes_.push_back(store->name() + ": " + note);
    if (soundness.problems.empty()) {
      for (const auto& [name, p] : walkProblems_) {
        if (name == store->name()) {
          return CannotRun(name + ": " + p + ", although the check finds the store sound; " +
                           "nothing was written");
        }
      }
      continue;
    }
    if (options_.force) {
      for (const std::string& p : soundness.problems) {
        Error(store->name() + ": " + p + " (exported the raw records: --force)");
      }
    } else {
      refused = Refuse(store->name(), soundness.problems);
    }
  }
  if (refused != kExitExported) return refused;
  if (code != kExitExported) return code;
  if (!writer_->Commit(options_.replace, &error)) return CannotRun(error);

  for (const std::string& s : notes_) std::fprintf(out_, "%s\n", s.c_str());
  if (!skipped_.PrintTo(out_, &error)) {
    return CannotRun("the list of what was left out cannot be read back (" + error +
                     "); the output is in place");
  }
  for (const std::string& s : reportLines_) std::fprintf(out_, "%s\n", s.c_str());
  if (orphanCount_ > 0) {
    std::fprintf(out_,
                 "activities with a customer number that CUSTDB does not hold: %s "
                 "(exported all the same)\n",
                 Grouped(orphanCount_).c_str());
    for (size_t i = 0; i < orphans_.size() && i < kListedPerKind; ++i) {
      std::fprintf(out_, "  record %d: customer number \"%s\"\n", orphans_[i].first,
                   orphans_[i].second.c_str());
    }
    if (orphanCount_ > static_cast<int64_t>(kListedPerKind)) {
      std::fprintf(out_, "  and %s more\n",
                   Grouped(orphanCount_ - static_cast<int64_t>(kListedPerKind)).c_str());
    }
  }
  std::fflush(out_);
  return anySkipped_ ? kExitSkipped : kExitExported;
}

}  // namespace

int RunExport(const ExportOptions& options, std::FILE* out, std::FILE* err) {
  Export e(options, out, err);
  return e.Run();
}

}  // namespace dbexport
