// The reference reading of a chained record (chain_reference.h).
#include "fuzz/chain_reference.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "varrec/section_layout.h"

namespace fuzz {
namespace {

// Walks a chain section by section through the raw bytes of a file and adds up the counts it
// finds. The walk reports what it saw, and a second function sets its bounds, compares the total
// with the length that a reader returned and aborts on a difference. A walk that ends before its
// stop condition leaves inFile false, which counts as a difference.
constexpr uint64_t kMaxChainedLength = varrec::kMaxChainedLength;
constexpr uint32_t kTrailer = 6;

uint32_t Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

}  // namespace

ReferenceChain ReadReferenceChain(Piece file, uint32_t s, int64_t head, uint64_t most,
                                  uint64_t enough) {
  ReferenceChain chain;
  // Below 7 bytes a slot has no room for data beside the 6-byte trailer.
  if (s < kTrailer + 1) return chain;
  int64_t slot = head;
  for (uint64_t sections = 0; sections < most; ++sections) {
    // The whole slot must fit: with s = 512 and 4096 bytes, slot 7 ends exactly at 4096 and slot 8
    // fails. Slot 0, the header, is no section.
    if (slot < 1 || (static_cast<uint64_t>(slot) + 1) * s > file.size()) return chain;
    const uint8_t* section = file.data() + static_cast<uint64_t>(slot) * s;
    const uint32_t count = Le16(section + s - kTrailer);
    if (sections == 0) chain.headCount = count;
    chain.length += count;
    const int32_t next = Le32(section + s - 4);
    // Reaching `enough` ends the walk before the next link is judged.
    if (next == 0 || chain.length >= enough) {
      chain.inFile = true;
      return chain;
    }
    slot = next;
  }
  return chain;
}

void ExpectReferenceChain(Piece file, uint32_t s, int64_t head, uint32_t length,
                          ChainRules rules, const char* what) {
  // A chain that is read at all has at most one section per slot of the file.
  const ReferenceChain chain =
      ReadReferenceChain(file, s, head, file.size() / s + 1,
                         rules.cut ? kMaxChainedLength : UINT64_MAX);
  const uint64_t expected =
      rules.cut ? std::min(chain.length, kMaxChainedLength) : chain.length;
  if (chain.inFile && expected == length && chain.headCount >= rules.leastHead) return;
  std::fprintf(stderr,
               "%s read %u bytes from the head at slot %lld; the reference reading %s, "
               "%llu bytes, a head of %u\n",
               what, length, static_cast<long long>(head),
               chain.inFile ? "stays in the file" : "leaves the file",
               static_cast<unsigned long long>(chain.length), chain.headCount);
  std::abort();
}

}  // namespace fuzz
