// Benchmark of dbexport to SQLite against SQLite's own shell loading the
// same rows from CSV (.import --csv), measured in one run: N customers
// (1,000,000 by default) and N / 2 activities with notes of mixed lengths
// (one to twenty sections) are written as complete, sound stores (data
// files and B-trees of every key, built bottom-up here with pages filled as
// the engine's rules require), then
//   1. dbexport --sqlite (tables, the six key indexes, one transaction);
//   2. dbexport --csv of the same rows (timed apart, not compared);
//   3. the sqlite3 shell: the same tables and pragmas, .import --csv of both
//      files, then the same six indexes.
// The ratio is the shell's time over dbexport's (above 1: dbexport faster).
// Usage: bench_dbexport [customers] [work directory]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "appdb/record_keys.h"
#include "appdb/records.h"
#include "dbexport/export_run.h"
#include "engine/le.h"
#include "engine/record_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kCustomerSize = 297;
constexpr uint32_t kSection = 512;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- B-trees built bottom-up ------------------------------------------------

struct Entry {
  std::string key;  // no zero byte, at most 40 characters
  int32_t ref;
};

// The pages of one key: page n (from 1) at pages[n - 1], each in its on-disk
// form (count, leftmost child, items of key length + 9 bytes).
struct Tree {
  std::vector<Bytes> pages;
  int32_t root = 0;
  int32_t entries = 0;
};

class TreeBuilder {
 public:
  explicit TreeBuilder(int keyLength) : length_(keyLength) {}

  // entries sorted in the tree's order.
  Tree Build(const std::vector<Entry>& entries) {
    tree_ = Tree{};
    tree_.entries = static_cast<int32_t>(entries.size());
    std::vector<const Entry*> items;
    items.reserve(entries.size());
    for (const Entry& e : entries) items.push_back(&e);
    if (!items.empty()) tree_.root = Level(items, {});
    return std::move(tree_);
  }

 private:
  int32_t Page(const std::vector<const Entry*>& items, size_t from, size_t count,
               const std::vector<int32_t>& children, size_t childFrom) {
    Bytes page(engine::PageSizeFor(length_), 0);
    engine::PutU16(page.data(), static_cast<uint16_t>(count));
    engine::PutI32(page.data() + 2, children.empty() ? 0 : children[childFrom]);
    for (size_t i = 0; i < count; ++i) {
      uint8_t* item = page.data() + 6 + i * (length_ + 9);
      engine::PutI32(item, items[from + i]->ref);
      engine::PutI32(item + 4, children.empty() ? 0 : children[childFrom + 1 + i]);
      std::memcpy(item + 8, items[from + i]->key.data(), items[from + i]->key.size());
    }
    tree_.pages.push_back(std::move(page));
    return static_cast<int32_t>(tree_.pages.size());
  }

  // One level: pages of at most 62 items; between two pages one item goes
  // up to the level above, with the page right of it as its child. Every
  // page but the root gets at least 31 items.
  int32_t Level(const std::vector<const Entry*>& items, const std::vector<int32_t>& children) {
    const size_t m = items.size();
    if (m <= static_cast<size_t>(engine::kMaxItems)) return Page(items, 0, m, children, 0);
    const size_t p = (m + 1 + engine::kMaxItems) / (engine::kMaxItems + 1);
    const size_t kept = m - (p - 1);
    std::vector<const Entry*> up;
    std::vector<int32_t> pages;
    size_t at = 0;
    for (size_t i = 0; i < p; ++i) {
      const size_t count = kept / p + (i < kept % p ? 1 : 0);
      // Child j of a level lies left of item j and child j + 1 right of it,
      // so a page of items at..at+count-1 has children at..at+count, and the
      // item that goes up has the next page as its right child.
      pages.push_back(Page(items, at, count, children, at));
      at += count;
      if (i + 1 < p) up.push_back(items[at++]);
    }
    return Level(up, pages);
  }

  int length_;
  Tree tree_;
};

// The index file of a store: row 0 the key headers, page n of key k in row n.
Bytes IndexFile(const std::vector<Tree>& trees, const std::vector<int>& lengths,
                const std::vector<bool>& duplicates) {
  uint32_t rowSize = 0;
  size_t rows = 0;
  for (size_t k = 0; k < trees.size(); ++k) {
    rowSize += engine::PageSizeFor(lengths[k]);
    rows = std::max(rows, trees[k].pages.size());
  }
  Bytes file((rows + 1) * rowSize, 0);
  uint32_t base = 0;
  for (size_t k = 0; k < trees.size(); ++k) {
    const uint32_t size = engine::PageSizeFor(lengths[k]);
    uint8_t* h = file.data() + base;
    engine::PutI32(h, -1);
    engine::PutI32(h + 4, 0);
    engine::PutI32(h + 8, static_cast<int32_t>(trees[k].pages.size()));
    engine::PutU32(h + 12, size);
    engine::PutI32(h + 16, trees[k].root);
    h[20] = duplicates[k] ? 1 : 0;
    engine::PutI32(h + 22, trees[k].entries);
    for (size_t n = 0; n < trees[k].pages.size(); ++n) {
      std::memcpy(file.data() + (n + 1) * rowSize + base, trees[k].pages[n].data(), size);
    }
    base += size;
  }
  return file;
}

Bytes DataHeader(uint32_t slot, int32_t used, int32_t keys) {
  Bytes h(slot, 0);
  engine::PutI32(h.data(), -1);
  engine::PutI32(h.data() + 4, 0);
  engine::PutI32(h.data() + 8, used);
  engine::PutU32(h.data() + 12, slot);
  engine::PutI32(h.data() + 16, keys);
  return h;
}

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::vector<Entry> Sorted(std::vector<Entry> e, bool duplicates) {
  std::sort(e.begin(), e.end(), [&](const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;  // bytewise, unsigned, prefix first
    return duplicates && a.ref < b.ref;
  });
  return e;
}

std::string Base36(uint32_t n, int width) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string s(width, '0');
  for (int i = width - 1; i >= 0; --i, n /= 36) s[i] = kDigits[n % 36];
  return s;
}

void PutText(uint8_t* at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) at[i] = i < text.size() ? text[i] : ' ';
}

// ---- the sample database -----------------------------------------------------

void MakeDatabase(const std::string& dir, uint32_t customers) {
  std::mt19937 random(20261220);
  const char* names[] = {"M\x81ller", "Schmidt", "Garc\xA1" "a", "Dupont", "\x8E" "berg", "Smith",
                         "Nu\xA4" "ez", "Lef\x8Avre", "Br\x94" "ndby", "Olsen"};
  const char* cities[] = {"Berlin", "M\x81nchen", "Paris", "Madrid", "K\x94ln", "Oslo"};

  // Customers, in a shuffled slot order.
  std::vector<uint32_t> order(customers);
  for (uint32_t i = 0; i < customers; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  Bytes cust = DataHeader(kCustomerSize, static_cast<int32_t>(customers), 4);
  cust.resize((static_cast<size_t>(customers) + 1) * kCustomerSize, 0);
  std::vector<Entry> keys[4];
  for (uint32_t slot = 1; slot <= customers; ++slot) {
    const uint32_t c = order[slot - 1];
    uint8_t* r = cust.data() + static_cast<size_t>(slot) * kCustomerSize;
    PutText(r + 4, Base36(c, 6), 6);
    PutText(r + 10, names[random() % 10], 10);
    PutText(r + 20, cities[random() % 6], 10);
    for (int i = 30; i < 51; ++i) r[i] = static_cast<uint8_t>(random());
    PutText(r + 51, std::string(names[random() % 10]) + " & " + names[random() % 10] + " " +
                        Base36(c, 4), 32);
    for (int i = 83; i < 297; ++i) r[i] = static_cast<uint8_t>(random() % 96 + 32);
    for (int k = 1; k <= 4; ++k) {
      std::string key = appdb::BuildCustomerKey(r, k);
      key = key.substr(0, std::min(key.find('\0'), size_t{40}));
      keys[k - 1].push_back(Entry{key, static_cast<int32_t>(slot)});
    }
  }
  WriteFile(dir + "/CUSTDB._DA", cust);
  cust = Bytes();
  const std::vector<int> custLengths = {6, 10, 10, 32};
  const std::vector<bool> custDups = {false, true, true, true};
  std::vector<Tree> trees;
  for (int k = 0; k < 4; ++k) {
    trees.push_back(TreeBuilder(custLengths[k]).Build(Sorted(std::move(keys[k]), custDups[k])));
  }
  WriteFile(dir + "/CUSTDB._IX", IndexFile(trees, custLengths, custDups));

  // Activities: N / 2, for random customers, notes of 0 to 9,600 bytes.
  Bytes act = DataHeader(kSection, 0, 2);
  std::vector<Entry> akeys[2];
  const uint32_t activities = customers / 2;
  int32_t next = 1;
  Bytes record;
  for (uint32_t a = 0; a < activities; ++a) {
    const uint32_t roll = random() % 100;
    const uint32_t note = roll < 70 ? random() % 200 : roll < 95 ? 200 + random() % 1300
                                                                 : random() % 9601;
    record.assign(92 + note, 0);
    const std::string key = Base36(random() % customers, 6) +
                            std::to_string(1000000 + (random() % 100) * 10000 +
                                           (1 + random() % 12) * 100 + 1 + random() % 28)
                                .substr(1) +
                            Base36(a, 4);
    PutText(record.data() + 4, key, 16);
    PutText(record.data() + 20, std::string("Visit at ") + names[random() % 10], 60);
    for (int i = 80; i < 90; ++i) record[i] = static_cast<uint8_t>(random());
    engine::PutU16(record.data() + 90, static_cast<uint16_t>(note));
    for (uint32_t i = 0; i < note; ++i) record[92 + i] = static_cast<uint8_t>(random() % 200 + 40);
    // Sections: the head, then the continuations in the slots after it.
    const int32_t head = next;
    size_t at = 0;
    for (bool first = true; first || at < record.size(); first = false) {
      const size_t room = first ? kSection - 6 : kSection - 7;
      const size_t n = std::min(room, record.size() - at);
      const size_t slot = static_cast<size_t>(next++);
      act.resize((slot + 1) * kSection, 0);
      uint8_t* s = act.data() + slot * kSection;
      if (!first) s[0] = 1;
      std::memcpy(s + (first ? 0 : 1), record.data() + at, n);
      at += n;
      engine::PutU16(s + kSection - 6, static_cast<uint16_t>(n));
      engine::PutI32(s + kSection - 4, at < record.size() ? next : 0);
    }
    for (int k = 1; k <= 2; ++k) {
      std::string k1 = appdb::BuildActivityKey(record.data(), k);
      akeys[k - 1].push_back(Entry{k1.substr(0, std::min(k1.find('\0'), size_t{40})), head});
    }
  }
  engine::PutI32(act.data() + 8, next - 1);
  WriteFile(dir + "/ACTDB._DA", act);
  act = Bytes();
  const std::vector<int> actLengths = {16, 32};
  const std::vector<bool> actDups = {false, true};
  trees.clear();
  for (int k = 0; k < 2; ++k) {
    trees.push_back(TreeBuilder(actLengths[k]).Build(Sorted(std::move(akeys[k]), actDups[k])));
  }
  WriteFile(dir + "/ACTDB._IX", IndexFile(trees, actLengths, actDups));
}

int Export(dbexport::Format format, const std::string& target, const std::string& dir) {
  dbexport::ExportOptions o;
  o.format = format;
  o.target = target;
  o.dir = dir;
  o.replace = true;
  return dbexport::RunExport(o, stdout, stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t customers = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 1000000;
  const std::string work = argc > 2 ? argv[2] : "/tmp/bench_dbexport";
  namespace fs = std::filesystem;
  fs::remove_all(work);
  fs::create_directories(work + "/data");
  const std::string data = work + "/data";

  auto start = Clock::now();
  MakeDatabase(data, customers);
  std::printf("sample database: %u customers, %u activities, made in %.2f s\n", customers,
              customers / 2, Since(start));

  start = Clock::now();
  if (Export(dbexport::Format::kSqlite, work + "/export.db", data) != 0) return 1;
  const double sqliteExport = Since(start);
  start = Clock::now();
  if (Export(dbexport::Format::kCsv, work + "/csv", data) != 0) return 1;
  const double csvExport = Since(start);

  // The shell: the same tables, pragmas and indexes, the rows from CSV.
  std::ofstream script(work + "/import.sql");
  script << "PRAGMA journal_mode = OFF;\nPRAGMA synchronous = OFF;\n"
            "PRAGMA locking_mode = EXCLUSIVE;\nPRAGMA cache_size = -262144;\nBEGIN;\n"
            "CREATE TABLE customers (record INTEGER, customer_number TEXT, key_field_2 TEXT, "
            "key_field_3 TEXT, uninterpreted_30 BLOB, key_field_4 TEXT, uninterpreted_83 BLOB);\n"
            "CREATE TABLE activities (record INTEGER, customer_number TEXT, activity_date "
            "TEXT, activity_date_iso TEXT, key_rest TEXT, activity_text TEXT, "
            "uninterpreted_80 BLOB, note_length INTEGER, note TEXT, tail BLOB);\n"
            ".import --csv --skip 1 " << work << "/csv/customers.csv customers\n"
            "CREATE UNIQUE INDEX customers_key_1 ON customers (customer_number);\n"
            "CREATE INDEX customers_key_2 ON customers (key_field_2);\n"
            "CREATE INDEX customers_key_3 ON customers (key_field_3);\n"
            "CREATE INDEX customers_key_4 ON customers (key_field_4 COLLATE NOCASE);\n"
            ".import --csv --skip 1 " << work << "/csv/activities.csv activities\n"
            "CREATE UNIQUE INDEX activities_key_1 ON activities (customer_number, "
            "activity_date, key_rest);\n"
            "CREATE INDEX activities_key_2 ON activities (customer_number, activity_text "
            "COLLATE NOCASE);\nCOMMIT;\n";
  script.close();
  const std::string command =
      "sqlite3 " + work + "/shell.db < " + work + "/import.sql > /dev/null";
  start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "the sqlite3 shell failed: %s\n", command.c_str());
    return 1;
  }
  const double shellImport = Since(start);

  std::printf("dbexport --sqlite:              %.2f s\n", sqliteExport);
  std::printf("dbexport --csv (not compared):  %.2f s\n", csvExport);
  std::printf("sqlite3 .import --csv:          %.2f s\n", shellImport);
  std::printf("ratio (shell / dbexport):       %.2f\n", shellImport / sqliteExport);
  fs::remove_all(work);
  return 0;
}
