// Test support for the journal tests: the engine and temporary directory of
// the B-tree tests, stores opened in journal mode, the store's files saved
// and put back, and a snapshot of the whole store (headers in memory and on
// disk, free chains read from the files, every tree with its shape and its
// entries as the checker, StepKey and LookupKey see them, and the live
// records) to compare a store with its state before and after an operation.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/btree_support.h"
#include "tests/support/le_bytes.h"
#include "engine/btree.h"
#include "engine/engine.h"
#include "engine/record_store.h"
#include "engine/status.h"
#include "engine/stores.h"
#include "engine/tree_check.h"

namespace journal_test {

using Bytes = std::vector<uint8_t>;

inline int32_t Get32(const Bytes& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return static_cast<int32_t>(u);
}
using test_support::Put32;
inline void Append16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Append32(Bytes& b, int64_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
inline void AppendBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// The 26-byte header image of the data file: FreeHead, FreeCount,
// UsedCount, record length, KeyCount, six zero bytes.
inline Bytes DataImage(int32_t freeHead, int32_t freeCount, int32_t usedCount,
                       int32_t recordLength, int32_t keyCount) {
  Bytes b;
  Append32(b, freeHead);
  Append32(b, freeCount);
  Append32(b, usedCount);
  Append32(b, recordLength);
  Append32(b, keyCount);
  b.resize(26, 0);
  return b;
}

// A header image record: tag 1000, descriptor number, image, link.
inline Bytes HeaderRecord(uint16_t number, const Bytes& image, int32_t link) {
  Bytes b;
  Append16(b, 1000);
  Append16(b, number);
  AppendBytes(b, image);
  Append32(b, link);
  return b;
}

// A page image record for a page of key length L: item count, key number,
// high half of the leftmost child, the packed items, page number, leftmost
// child.
inline Bytes PageRecord(uint16_t keyNumber, int keyLength, int32_t page, int32_t leftmost,
                        const std::vector<btree_test::DiskItem>& items) {
  const Bytes disk = btree_test::DiskPage(keyLength, leftmost, items);
  Bytes b;
  Append16(b, static_cast<uint16_t>(items.size()));
  Append16(b, keyNumber);
  Append16(b, static_cast<uint16_t>(static_cast<uint32_t>(leftmost) >> 16));
  b.insert(b.end(), disk.begin() + 6, disk.end());
  Append32(b, page);
  Append32(b, leftmost);
  return b;
}

// Everything a store holds, as far as its users can tell.
struct Snapshot {
  std::vector<Bytes> images;       // MakeHeaderImage of descriptors 0..KeyCount
  std::vector<Bytes> diskHeaders;  // the data header (21 bytes), key headers (26)
  std::vector<std::vector<int32_t>> chains;  // free chains read from the files
  std::vector<std::string> shapes;
  std::vector<std::vector<engine::TreeEntry>> entries;
  std::map<int32_t, Bytes> records;  // live records: slots not on the chain
  std::string faults;                // checker and walk findings, "" when sound

  bool operator==(const Snapshot&) const = default;

  std::string Describe() const {
    std::ostringstream out;
    for (size_t k = 0; k < images.size(); ++k) {
      out << "descriptor " << k << ": head " << Get32(images[k], 0) << " free "
          << Get32(images[k], 4) << " used " << Get32(images[k], 8);
      if (k > 0) out << " root " << Get32(images[k], 16) << " entries " << Get32(images[k], 22);
      const bool onDisk = diskHeaders[k].size() >= 20 && std::equal(diskHeaders[k].begin(), diskHeaders[k].begin() + 20,
                                     images[k].begin());
      out << (onDisk ? "" : " (differs on disk)") << " chain [";
      for (int32_t s : chains[k]) out << ' ' << s;
      out << " ]";
      if (k > 0) out << " shape " << shapes[k - 1] << " (" << entries[k - 1].size() << " entries)";
      out << '\n';
    }
    out << records.size() << " live records; faults: " << (faults.empty() ? "none" : faults);
    return out.str();
  }
};

// The chain of descriptor `key` from its FreeHead, links read from the file
// bytes; a link outside 1..UsedCount or a loop ends it with a fault.
inline std::vector<int32_t> ReadChain(const engine::RecordStore* store, int key,
                                      const Bytes& file, std::string* faults) {
  const engine::KeyDescriptor* d = store->Keys[key];
  std::vector<int32_t> chain;
  int32_t at = d->FreeHead;
  while (at != -1) {
    if (at < 1 || at > d->UsedCount || chain.size() > static_cast<size_t>(d->UsedCount)) {
      *faults += " chain " + std::to_string(key) + " broken at " + std::to_string(at) + ";";
      break;
    }
    chain.push_back(at);
    const size_t offset = key == 0 ? size_t{d->SlotSize} * at
                                   : size_t{store->RowSize} * at + d->KeyBase;
    at = Get32(file, offset);
  }
  if (chain.size() != static_cast<size_t>(d->FreeCount)) {
    *faults += " chain " + std::to_string(key) + " holds " + std::to_string(chain.size()) +
               " of " + std::to_string(d->FreeCount) + ";";
  }
  return chain;
}

// The entries of a key by StepKey from before the first one, found again
// by LookupKey.
inline std::vector<engine::TreeEntry> StepEntries(engine::RecordStore* store, int key,
                                                  std::string* faults) {
  std::vector<engine::TreeEntry> list;
  engine::KeyDescriptor* kd = store->Keys[key];
  kd->PositionValid = false;
  std::string text;
  engine::RecRef ref = 0;
  for (;;) {
    engine::ResetStatus();
    engine::inner::StepKey(store, key, &ref, &text);
    if (!engine::EngineOk) break;
    list.push_back({text, ref});
    if (list.size() > 100000) break;
  }
  if (engine::EngineError != engine::kNoNextKey) {
    *faults += " key " + std::to_string(key) + " step ends with " +
               std::to_string(engine::EngineError) + ";";
  }
  // Every entry of a small tree; in a large one every 8th and the last.
  const size_t stride = list.size() > 1000 ? 8 : 1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i % stride != 0 && i + 1 != list.size()) continue;
    const engine::TreeEntry& e = list[i];
    engine::RecRef found = 0;
    engine::LookupKey(store, key, &found, e.key);
    if (!engine::EngineOk || (!kd->AllowDuplicates && found != e.ref)) {
      *faults += " key " + std::to_string(key) + " lookup of " + e.key + " gives " +
                 std::to_string(found) + "/" + std::to_string(engine::EngineError) + ";";
      break;
    }
  }
  return list;
}

// A snapshot of an open store named `name` (files name._DA and name._IX).
inline Snapshot TakeSnapshot(engine::RecordStore* store, const std::string& name) {
  using namespace engine;
  Snapshot s;
  const Bytes data = btree_test::ReadFileBytes(name + "._DA");
  const Bytes index = store->KeyCount > 0 ? btree_test::ReadFileBytes(name + "._IX") : Bytes{};
  for (int k = 0; k <= store->KeyCount; ++k) {
    uint8_t image[kHeaderImageSize];
    inner::MakeHeaderImage(store, k, image);
    s.images.emplace_back(image, image + kHeaderImageSize);
    if (k == 0) {
      s.diskHeaders.push_back(btree_test::Slice(data, 0, kDataHeaderSize));
    } else {
      s.diskHeaders.push_back(btree_test::Slice(index, store->Keys[k]->KeyBase, kKeyHeaderSize));
    }
    s.chains.push_back(ReadChain(store, k, k == 0 ? data : index, &s.faults));
  }
  for (int k = 1; k <= store->KeyCount; ++k) {
    const std::string check = CheckTree(store, k);
    if (!check.empty()) s.faults += " " + check + ";";
    s.shapes.push_back(TreeShape(store, k));
    std::string error;
    s.entries.push_back(ListEntries(store, k, &error));
    if (!error.empty()) s.faults += " list " + error + ";";
    if (StepEntries(store, k, &s.faults) != s.entries.back()) {
      s.faults += " key " + std::to_string(k) + " StepKey differs from the tree;";
    }
  }
  const KeyDescriptor* d = store->Keys[0];
  for (int32_t r = 1; r <= d->UsedCount; ++r) {
    if (std::find(s.chains[0].begin(), s.chains[0].end(), r) != s.chains[0].end()) continue;
    s.records[r] = btree_test::Slice(data, size_t{d->SlotSize} * r, d->SlotSize);
  }
  ResetStatus();
  return s;
}

// The store's files, saved and put back.
struct StoreFiles {
  std::map<std::string, Bytes> files;

  static StoreFiles Save(const std::string& name) {
    StoreFiles f;
    for (const char* ext : {"._DA", "._IX", "._DI"}) {
      if (std::filesystem::exists(name + ext)) f.files[ext] = btree_test::ReadFileBytes(name + ext);
    }
    return f;
  }
  void Restore(const std::string& name) const {
    for (const char* ext : {"._DA", "._IX", "._DI"}) std::filesystem::remove(name + ext);
    for (const auto& [ext, bytes] : files) test_support::WriteFileBytes(name + ext, bytes);
  }
};

class JournalTest : public btree_test::BtreeTest {
 protected:
  // Opens a store through the public call, journal mode as asked.
  static engine::RecordStore* OpenJournal(const std::string& name, bool journal) {
    engine::RecordStore* store = nullptr;
    engine::OpenStore(&store, name, false, false, journal, false);
    return store;
  }
  static void AddRecord(engine::RecordStore* store, uint8_t fill, int32_t length = 32) {
    Bytes record(static_cast<size_t>(length), fill);
    std::fill(record.begin(), record.begin() + 4, uint8_t{0});  // live records start with 0
    engine::RecRef ref = 0;
    engine::InsertRecord(store, &ref, record.data());
    ASSERT_TRUE(engine::EngineOk) << "add record: " << engine::EngineError;
  }
};

}  // namespace journal_test
