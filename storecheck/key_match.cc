// Record to key: every live record has exactly one entry under each key
// (the entries found by the index walk, index_check.cc, were counted per
// record), and no two live records share a unique key. Keys are compared
// by a 64-bit hash of their characters; every mismatch, and every pair of
// records whose hashes agree under a unique key, is confirmed by building
// the keys again from the records' bytes, so that no problem rests on a
// hash alone. In the quick mode (store_check.h) the digests of the two
// directions are compared instead.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "storecheck/store_check.h"
#include "storecheck/words.h"
#include "engine/record_store.h"

namespace storecheck {

std::string StoredKey(const StoreSchema& schema, const uint8_t* record, int k) {
  std::string key = schema.buildKey(record, k);
  if (key.size() > static_cast<size_t>(engine::kMaxKeyLength)) key.resize(engine::kMaxKeyLength);
  const size_t zero = key.find('\0');
  if (zero != std::string::npos) key.resize(zero);
  return key;
}

uint64_t KeyHash(const uint8_t* text, size_t length) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = 0xC6A4A7935BD1E995ull ^ (length * kMul);
  while (length >= 8) {
    uint64_t v;
    std::memcpy(&v, text, 8);
    h = (h ^ v) * kMul;
    h ^= h >> 29;
    text += 8;
    length -= 8;
  }
  uint64_t v = 0;
  std::memcpy(&v, text, length);
  h = (h ^ v) * 0xFF51AFD7ED558CCDull;
  h ^= h >> 32;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

uint64_t StoredKeyHash(const StoreSchema& schema, const uint8_t* record, int k) {
  const std::string key = StoredKey(schema, record, k);
  return KeyHash(reinterpret_cast<const uint8_t*>(key.data()), key.size());
}

namespace {

uint64_t Finish(uint64_t h, uint64_t m1, uint64_t m2) {
  h ^= h >> 33;
  h *= m1;
  h ^= h >> 29;
  h *= m2;
  return h ^ (h >> 32);
}

}  // namespace

void PairDigest::Add(int64_t record, uint64_t keyHash) {
  const auto r = static_cast<uint64_t>(record);
  sum1 += Finish(keyHash ^ (r * 0x9E3779B97F4A7C15ull), 0xFF51AFD7ED558CCDull,
                 0xC4CEB9FE1A85EC53ull);
  sum2 += Finish(keyHash + r * 0xD6E8FEB86659FD93ull + 0x2545F4914F6CDD1Dull,
                 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull);
  ++pairs;
}

namespace {

bool Listed(const StoreCheck& c, ProblemKind kind) { return c.result.Keeps(kind); }

std::string KeyOfRecord(const StoreCheck& c, int64_t r, int k) {
  bool ok = false;
  const std::string key = c.StoredKeyOf(r, k, &ok);
  return ok ? Quoted(key) : std::string("(unreadable)");
}

// Live records with more than one entry or none under key k.
void CountEntries(StoreCheck& c, int k, KeyState& ks) {
  for (int64_t r = 1; r <= c.slots; ++r) {
    const auto i = static_cast<size_t>(r);
    if (c.state[i] != SlotState::kLive || ks.seen[i] == 1) continue;
    const std::string record = "record " + Thousands(r);
    if (ks.seen[i] == 0) {
      ks.mayShare = true;
      c.Report(ProblemKind::kMissingEntry, k, r, 0,
               record + ": key " + std::to_string(k) + " has no entry for " +
                   (Listed(c, ProblemKind::kMissingEntry) ? KeyOfRecord(c, r, k) : "it"));
    } else {
      c.Report(ProblemKind::kDuplicateEntry, k, r, 0,
               record + ": key " + std::to_string(k) + " holds " +
                   (ks.seen[i] == UINT8_MAX ? "255 or more" : std::to_string(ks.seen[i])) +
                   " entries for " +
                   (Listed(c, ProblemKind::kDuplicateEntry) ? KeyOfRecord(c, r, k) : "it"));
    }
  }
}

// Live records that share unique key k: records whose key hashes agree,
// grouped by their keys built again.
void FindSharedKeys(StoreCheck& c, int k, const KeyState& ks) {
  std::vector<std::pair<uint64_t, int64_t>> byHash;
  for (int64_t r = 1; r <= c.slots; ++r) {
    const auto i = static_cast<size_t>(r);
    if (c.state[i] == SlotState::kLive) byHash.emplace_back(ks.hashes[i], r);
  }
  std::sort(byHash.begin(), byHash.end());
  for (size_t from = 0; from < byHash.size();) {
    size_t to = from + 1;
    while (to < byHash.size() && byHash[to].first == byHash[from].first) ++to;
    if (to - from > 1) {
      std::map<std::string, std::vector<int64_t>> groups;
      for (size_t j = from; j < to; ++j) {
        bool ok = false;
        const std::string key = c.StoredKeyOf(byHash[j].second, k, &ok);
        if (ok) groups[key].push_back(byHash[j].second);
      }
      for (const auto& [key, records] : groups) {
        if (records.size() < 2) continue;
        std::string text = "records " + Thousands(records[0]) + " and " + Thousands(records[1]);
        if (records.size() > 2)
          text += " (and " + Thousands(static_cast<int64_t>(records.size() - 2)) + " more)";
        c.Report(ProblemKind::kSharedUniqueKey, k, records[0], 0,
                 text + " share " + Quoted(key) + " under the unique key " + std::to_string(k));
      }
    }
    from = to;
  }
}

}  // namespace

void MatchRecordsToKeys(StoreCheck& c) {
  if (!c.full) return;  // the digests are compared by QuickCheckSound
  for (int k = 1; k <= c.schema.keyCount; ++k) {
    KeyState& ks = c.keys[static_cast<size_t>(k - 1)];
    if (ks.treeComplete) CountEntries(c, k, ks);
    const bool unique = c.schema.keys[k - 1].duplicates == 0;
    // In a whole tree whose entries all match their records, the strict
    // order of a unique key already keeps its records apart.
    if (unique && (!ks.treeComplete || ks.mayShare)) {
      FindSharedKeys(c, k, ks);
    }
  }
}

bool QuickCheckSound(const StoreCheck& c) {
  if (c.full || c.quickUnsure || c.result.verdict != Verdict::kSound) return false;
  for (const KeyState& ks : c.keys) {
    if (!ks.treeComplete || ks.mayShare || !(ks.records == ks.entries)) return false;
  }
  return true;
}

}  // namespace storecheck
