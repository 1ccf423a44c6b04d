// Problems, verdicts and exit codes of a check (check_result.h).
#include "storecheck/check_result.h"

#include <utility>

namespace storecheck {

const char* KindName(ProblemKind kind) {
  // With no default case, a compiler can warn when a new kind has no name here. A value outside
  // the enum falls through to "unknown".
  switch (kind) {
    case ProblemKind::kRebuildInProgress: return "rebuild-in-progress";
    case ProblemKind::kJournal: return "journal";
    case ProblemKind::kNotClosed: return "not-closed";
    case ProblemKind::kDataHeader: return "data-header";
    case ProblemKind::kDataSize: return "data-size";
    case ProblemKind::kFreeChain: return "free-chain";
    case ProblemKind::kLostSlot: return "lost-slot";
    case ProblemKind::kChainLink: return "chain-link";
    case ProblemKind::kChainLoop: return "chain-loop";
    case ProblemKind::kSectionCount: return "section-count";
    case ProblemKind::kRecordLength: return "record-length";
    case ProblemKind::kSharedSection: return "shared-section";
    case ProblemKind::kKeyHeader: return "key-header";
    case ProblemKind::kIndexSize: return "index-size";
    case ProblemKind::kPageLink: return "page-link";
    case ProblemKind::kPageTwice: return "page-twice";
    case ProblemKind::kPageItems: return "page-items";
    case ProblemKind::kKeyOrder: return "key-order";
    case ProblemKind::kLeafDepth: return "leaf-depth";
    case ProblemKind::kEntryCount: return "entry-count";
    case ProblemKind::kFreePages: return "free-pages";
    case ProblemKind::kLeakedPage: return "leaked-page";
    case ProblemKind::kMissingEntry: return "missing-entry";
    case ProblemKind::kDuplicateEntry: return "duplicate-entry";
    case ProblemKind::kDanglingEntry: return "dangling-entry";
    case ProblemKind::kWrongKey: return "wrong-key";
    case ProblemKind::kSharedUniqueKey: return "shared-unique-key";
    case ProblemKind::kKeyFields: return "key-fields";
    case ProblemKind::kNotZero: return "not-zero";
    case ProblemKind::kFlagByte: return "flag-byte";
    case ProblemKind::kNoteLength: return "note-length";
  }
  return "unknown";
}

int64_t StoreResult::ProblemCount() const {
  int64_t n = 0;
  // Sums the counters rather than the list, so problems that were not kept are included.
  for (const int64_t f : found) n += f;
  return n;
}

int64_t StoreResult::Unlisted(ProblemKind kind) const {
  int64_t listed = 0;
  for (const Problem& p : problems) listed += p.kind == kind ? 1 : 0;
  // With 25 problems of a kind found and 20 kept, the result is 5; with listAll it is 0.
  return found[static_cast<int>(kind)] - listed;
}

bool StoreResult::Keeps(ProblemKind kind) const {
  // Reads the count before the new problem is added: at 19 the twentieth is still kept, at 20 the
  // next is not.
  return listAll || found[static_cast<int>(kind)] < kMaxListed;
}

void StoreResult::Add(Problem problem) {
  const int kind = static_cast<int>(problem.kind);
  // Keeps must be asked before the count goes up, or one problem too few would be kept. The kind
  // was read beforehand, since problem may be moved from here.
  if (Keeps(problem.kind)) problems.push_back(std::move(problem));
  ++found[kind];
  // Only a sound verdict changes, so kNotChecked survives problems added later.
  if (verdict == Verdict::kSound) verdict = Verdict::kDamaged;
}

void StoreResult::NotChecked(std::string why) {
  // Replaces any earlier verdict, damaged included; problems already added stay in the list and in
  // the counts.
  verdict = Verdict::kNotChecked;
  reason = std::move(why);
}

int CheckResult::ExitCode() const {
  int code = kExitSound;
  for (const StoreResult& s : stores) {
    // Returns at once, while damage is only noted, so an unchecked second store outweighs a
    // damaged first one. With no stores the code stays kExitSound.
    if (s.verdict == Verdict::kNotChecked || s.report.state == ReportCount::kUnreadable) {
      return kExitNotChecked;
    }
    if (s.verdict == Verdict::kDamaged) code = kExitDamaged;
  }
  return code;
}

}  // namespace storecheck
