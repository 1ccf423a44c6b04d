// The export's cached read-only file: every byte as the file holds it, read
// in order (many blocks a call) or in any order, to the file's last byte
// and not beyond; a file cut short after it was opened answers nil from
// the cut on, with the reason, and every byte before the cut as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dbexport/cached_file.h"
#include "tests/support/files.h"
#include "tests/support/fresh_state_test.h"
#include "tests/support/temp_dir.h"

namespace dbexport_test {
namespace {

using CachedFileTest = test_support::FreshStateTest;
using dbexport::CachedFile;

uint8_t ByteAt(uint64_t i) { return static_cast<uint8_t>((i * 7 + i / 4096) & 0xff); }

// A file of size bytes, byte i ByteAt(i).
std::string MakeFile(const test_support::TempDir& temp, uint64_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint64_t i = 0; i < size; ++i) bytes[i] = ByteAt(i);
  const std::string path = temp.path() + "/f";
  test_support::WriteFileBytes(path, bytes);
  return path;
}

// Whether count bytes at offset are the file's.
bool Matches(const CachedFile& f, uint64_t offset, uint64_t count) {
  const uint8_t* p = f.At(offset, count);
  if (p == nullptr) return false;
  for (uint64_t i = 0; i < count; ++i) {
    if (p[i] != ByteAt(offset + i)) return false;
  }
  return true;
}

TEST_F(CachedFileTest, EveryByteInOrderAndOutOfOrderToTheEnd) {
  test_support::TempDir temp;
  ASSERT_TRUE(temp.Make("/tmp/dbexport_cached_XXXXXX"));
  // Past the buffers (256 blocks of 4 KiB) and ending inside a block.
  const uint64_t size = 2 * 1024 * 1024 + 123;
  CachedFile f;
  std::string error;
  ASSERT_TRUE(f.Open(MakeFile(temp, size), &error)) << error;
  // In order, in records of 297 bytes (some across a block boundary).
  for (uint64_t at = 0; at + 297 <= size; at += 297) ASSERT_TRUE(Matches(f, at, 297)) << at;
  EXPECT_TRUE(Matches(f, size - 1, 1));
  EXPECT_EQ(f.At(size - 1, 2), nullptr);
  EXPECT_EQ(f.At(size, 1), nullptr);
  // Out of order, and in order again from the start.
  for (uint64_t k = 0; k < 2000; ++k) {
    const uint64_t at = (k * 1000003) % (size - 64);
    ASSERT_TRUE(Matches(f, at, 64)) << at;
  }
  for (uint64_t at = 0; at + 4096 <= size; at += 4096) ASSERT_TRUE(Matches(f, at, 4096)) << at;
  EXPECT_EQ(f.readError(), "");
}

TEST_F(CachedFileTest, AFileCutShortAfterItWasOpenedAnswersNilFromTheCut) {
  test_support::TempDir temp;
  ASSERT_TRUE(temp.Make("/tmp/dbexport_cached_XXXXXX"));
  const uint64_t size = 1024 * 1024;
  const std::string path = MakeFile(temp, size);
  CachedFile f;
  std::string error;
  ASSERT_TRUE(f.Open(path, &error)) << error;
  // Cut inside a block that a read ahead in order would take.
  const uint64_t cut = 40 * 4096 + 1000;
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
  uint64_t at = 0;
  for (; at + 512 <= cut - cut % 4096; at += 512) ASSERT_TRUE(Matches(f, at, 512)) << at;
  EXPECT_EQ(f.readError(), "");
  EXPECT_EQ(f.At(cut - cut % 4096, 16), nullptr);
  EXPECT_EQ(f.readError(), "the file is shorter than when it was opened");
  EXPECT_TRUE(Matches(f, 0, 512));
}

}  // namespace
}  // namespace dbexport_test
