// Long random sequences of inserts, deletes, look-ups and steps on several
// keys of several stores at once, with only 8 page buffers, checked after
// every step against an ordered set, with the tree checker now and then,
// and again after the stores are closed and opened again.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "btree_support.h"
#include "ems/ems_heap.h"
#include "platform/ems_manager.h"

namespace btree_test {
namespace {

using engine::EngineError;
using engine::EngineOk;
using engine::RecRef;
using Entry = std::pair<std::string, RecRef>;  // std::string orders bytes unsigned

struct KeyModel {
  int store = 0;  // index into the stores
  int key = 0;
  int length = 0;
  bool duplicates = false;
  std::set<Entry> entries;
  std::vector<std::string> pool;  // key strings the duplicates are drawn from
  bool cursorSet = false;         // the last entry a step returned
  Entry cursor;
};

class RandomTest : public BtreeTest {
 protected:
  std::string RandomText(int maxLength) {
    static const char kAlphabet[] = {'A', 'B', 'C', 'a', '0', '~', '\x80', '\xE9', '\xFF'};
    const int n = 1 + static_cast<int>(rng_() % static_cast<uint32_t>(maxLength));
    std::string s;
    for (int i = 0; i < n; ++i) s += kAlphabet[rng_() % sizeof kAlphabet];
    return s;
  }
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  // A key string for an operation: mostly an existing entry (the one at or
  // after a random probe, so that entries anywhere in the tree are taken),
  // else a new one.
  Entry Choose(KeyModel& m, bool preferExisting) {
    const std::string text =
        m.duplicates ? m.pool[Pick(static_cast<int>(m.pool.size()))] : RandomText(m.length);
    const Entry probe{text, 1 + Pick(1000000)};
    if (preferExisting && !m.entries.empty() && Pick(10) < 8) {
      auto it = m.entries.lower_bound(probe);
      return it == m.entries.end() ? *m.entries.begin() : *it;
    }
    return probe;
  }

  // The first entry after (text, ref) in the tree's order.
  static std::set<Entry>::const_iterator After(const KeyModel& m, const Entry& e) {
    if (m.duplicates) return m.entries.upper_bound(e);
    return m.entries.upper_bound(Entry{e.first, INT32_MAX});
  }
  static std::set<Entry>::const_iterator FindText(const KeyModel& m, const std::string& text) {
    auto it = m.entries.lower_bound(Entry{text, INT32_MIN});
    return it != m.entries.end() && it->first == text ? it : m.entries.end();
  }

  void DoInsert(KeyModel& m) {
    Entry e = Choose(m, Pick(5) == 0);
    if (Pick(50) == 0) e.first = std::string(m.length + 1, 'Z');
    engine::InsertKey(stores_[m.store], m.key, e.second, e.first);
    e.first = e.first.substr(0, engine::kMaxKeyLength);  // what the engine takes
    int16_t expected = 0;
    if (static_cast<int>(e.first.size()) > m.length) {
      expected = engine::kKeyTooLong;
    } else if (m.duplicates ? m.entries.count(e) != 0 : FindText(m, e.first) != m.entries.end()) {
      expected = engine::kAddKeyFailed;
    }
    ASSERT_EQ(EngineError, expected) << "insert " << e.first << "/" << e.second;
    if (expected == 0) m.entries.insert(e);
  }

  void DoRemove(KeyModel& m) {
    Entry e = Choose(m, true);
    std::set<Entry>::const_iterator target =
        m.duplicates ? m.entries.find(e) : FindText(m, e.first);
    if (!m.duplicates && Pick(2) == 0) e.second = 1 + Pick(1000000);  // any ref will do
    engine::RemoveKey(stores_[m.store], m.key, e.second, e.first);
    const int16_t expected = target == m.entries.end() ? engine::kDeleteKeyFailed : 0;
    ASSERT_EQ(EngineError, expected) << "remove " << e.first << "/" << e.second;
    if (target != m.entries.end()) m.entries.erase(target);
  }

  void DoLookup(KeyModel& m) {
    const Entry e = Choose(m, Pick(2) == 0);
    RecRef ref = -1;
    engine::LookupKey(stores_[m.store], m.key, &ref, e.first);
    m.cursorSet = false;  // the look-up moved the key's position
    const auto it = FindText(m, e.first);
    if (it == m.entries.end()) {
      ASSERT_EQ(EngineError, engine::kKeyNotFound) << "lookup " << e.first;
    } else {
      ASSERT_TRUE(EngineOk) << "lookup " << e.first << ": " << EngineError;
      ASSERT_EQ(ref, it->second) << "lookup " << e.first;
    }
  }

  // A few steps: from a fresh search, or on from where the last step of
  // this key left off (re-positioning when the key was changed since).
  void DoSteps(KeyModel& m) {
    engine::RecordStore* store = stores_[m.store];
    Entry from;
    if (m.cursorSet && Pick(2) == 0) {
      from = m.cursor;
    } else {
      from = Choose(m, Pick(2) == 0);
      uint8_t key[engine::kKeyBytes];
      engine::inner::MakeSearchKey(from.first, key);
      RecRef ref = from.second;
      engine::ResetStatus();
      engine::inner::LocateKey(store, m.key, &ref, key);
      ASSERT_EQ(EngineError, 0);
      ASSERT_EQ(EngineOk, m.duplicates ? m.entries.count(from) != 0
                                       : FindText(m, from.first) != m.entries.end());
    }
    const int steps = 1 + Pick(4);
    for (int i = 0; i < steps; ++i) {
      const auto next = After(m, from);
      std::string text = from.first;
      RecRef ref = from.second;
      engine::ResetStatus();
      engine::inner::StepKey(store, m.key, &ref, &text);
      if (next == m.entries.end()) {
        ASSERT_EQ(EngineError, engine::kNoNextKey) << "step after " << from.first;
        m.cursorSet = false;
        return;
      }
      ASSERT_TRUE(EngineOk) << "step after " << from.first << ": " << EngineError << " (key "
                            << m.store << "/" << m.key << ", step " << i << ")";
      ASSERT_EQ(Entry(text, ref), *next) << "step after " << from.first << "/" << from.second;
      from = *next;
      m.cursor = from;
      m.cursorSet = true;
    }
  }

  void CheckAll(const char* when) {
    for (const KeyModel& m : models_) {
      engine::RecordStore* store = stores_[m.store];
      ASSERT_EQ(engine::CheckTree(store, m.key), "") << when;
      std::string error;
      const auto listed = engine::ListEntries(store, m.key, &error);
      ASSERT_EQ(error, "");
      ASSERT_EQ(listed.size(), m.entries.size()) << when;
      size_t i = 0;
      for (const Entry& e : m.entries) {
        ASSERT_EQ(listed[i].key, e.first) << when << " entry " << i;
        if (m.duplicates) {
          ASSERT_EQ(listed[i].ref, e.second) << when << " entry " << i;
        }
        ++i;
      }
    }
  }

  void Reopen() {
    for (size_t i = 0; i < stores_.size(); ++i) Close(&stores_[i]);
    for (size_t i = 0; i < stores_.size(); ++i) stores_[i] = Open(names_[i]);
    for (KeyModel& m : models_) m.cursorSet = false;
  }

  void Run(uint32_t seed, int operations) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    rng_.seed(seed);
    names_ = {"RA", "RB", "RC"};
    const std::vector<std::vector<engine::KeySpec>> specs = {
        {{6, 0}, {32, 1}, {1, 0}}, {{40, 1}, {6, 1}}, {{32, 0}}};
    for (size_t s = 0; s < names_.size(); ++s) {
      stores_.push_back(Make(names_[s], specs[s]));
      for (size_t k = 0; k < specs[s].size(); ++k) {
        KeyModel m;
        m.store = static_cast<int>(s);
        m.key = static_cast<int>(k) + 1;
        m.length = specs[s][k].length;
        m.duplicates = specs[s][k].duplicates != 0;
        for (int i = 0; i < 40; ++i) m.pool.push_back(RandomText(m.length));
        models_.push_back(std::move(m));
      }
    }
    for (int op = 0; op < operations; ++op) {
      // Grow, shrink, grow again: the trees gain and lose levels.
      const int phase = op * 3 / operations;
      const int insertShare = phase == 1 ? 25 : 60;
      const int removeShare = phase == 1 ? 60 : 20;
      KeyModel& m = models_[Pick(static_cast<int>(models_.size()))];
      const int r = Pick(100);
      if (r < insertShare) {
        DoInsert(m);
      } else if (r < insertShare + removeShare) {
        DoRemove(m);
      } else if (r < insertShare + removeShare + 10) {
        DoLookup(m);
      } else {
        DoSteps(m);
      }
      if (HasFatalFailure()) {
        ADD_FAILURE() << "at operation " << op;
        return;
      }
      if (op % 2000 == 1999) {
        CheckAll("periodic check");
        if (HasFatalFailure()) return;
      }
      if (op == operations / 2) Reopen();
    }
    CheckAll("at the end");
    Reopen();
    CheckAll("after reopening");
  }

  std::mt19937 rng_;
  std::vector<std::string> names_;
  std::vector<engine::RecordStore*> stores_;
  std::vector<KeyModel> models_;
};

TEST_F(RandomTest, MixedOperationsOnSixKeysOfThreeStores) { Run(20240611u, 200000); }

// The same with 45 buffers in expanded memory: they lie in ten EMS pages, of
// which the four windows of the page frame show only four at a time, so a
// buffer address kept across the fetch of other pages would go stale.
TEST_F(RandomTest, MixedOperationsWithThePoolInExpandedMemory) {
  engine::EngineShutDown();
  ASSERT_TRUE(platform::InstallEmsManager(40));
  ems::EMSHeapUnitStart();
  ems::EMSHeapStart(0);
  ASSERT_TRUE(ems::EMSHeapPresent());
  const uint32_t result = engine::EngineSetUp(false, engine::kPoolCapFlag | (256 * 1024), 45);
  ASSERT_TRUE(EngineOk) << EngineError;
  ASSERT_EQ(result, 45u << 16);
  ASSERT_TRUE(engine::PoolInEms);
  Run(77003u, 40000);
  engine::EngineShutDown();
  ems::EMSHeapStop();
  platform::UninstallEmsManager();
}

}  // namespace
}  // namespace btree_test
