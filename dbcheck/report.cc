// Text and JSON reports of a check (report.h).
//
// Text, per store:
//   CUSTDB: sound, 1,000,000 records, 4 keys
//   CUSTDB: sound, 1,000 records, 4 keys; 10 deleted records are not on the free chain
//   ACTDB: 3 problems
//     <place>: <what is wrong>          (at most 20 lines of a kind, all with --all)
//     ... and 12 more problems of this kind (free-chain); dbcheck --all lists them all
//     note: 10 deleted records are not on the free chain
//   CUSTDB: not checked: CUSTDB._IX is missing
// A journal that holds no before-images is a note as well ("the journal
// file CUSTDB._DI (1 byte) holds no before-images: an open rolls nothing
// back"), after the deleted records' note.
//
// JSON, one document:
//   {"directory": ".", "exitCode": 1, "stores": [
//     {"name": "ACTDB", "verdict": "damaged" | "sound" | "not checked",
//      "reason": "...", "records": 95, "keys": 2, "deletedSlots": 0,
//      "problemCount": 3,
//      "problems": [{"kind": "free-chain", "key": 0, "slot": 17, "page": 0,
//                    "text": "..."}],
//      "unlisted": {"free-chain": 12},
//      "notes": ["10 deleted records are not on the free chain"]}],
//    "allListed": false}
#include "dbcheck/report.h"

#include <vector>

#include "storecheck/words.h"

namespace dbcheck {

using namespace storecheck;

namespace {

const char* VerdictName(Verdict v) {
  switch (v) {
    case Verdict::kSound: return "sound";
    case Verdict::kDamaged: return "damaged";
    case Verdict::kNotChecked: return "not checked";
  }
  return "unknown";
}

// A JSON string; bytes outside ASCII are taken as Latin-1 characters so
// that the document is valid whatever a name holds.
std::string Json(const std::string& s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// The notes of a store: its deleted records left off the free chain, and
// a journal beside it that holds no before-images.
std::vector<std::string> Notes(const StoreResult& s) {
  std::vector<std::string> notes;
  if (s.deletedSlots > 0) {
    notes.push_back(Counted(s.deletedSlots, "deleted record is", "deleted records are") +
                    " not on the free chain");
  }
  if (!s.journalNote.empty()) notes.push_back(s.journalNote);
  return notes;
}

bool AllListed(const CheckResult& result) {
  for (const StoreResult& s : result.stores) {
    if (!s.listAll) return false;
  }
  return true;
}

}  // namespace

std::string TextReport(const CheckResult& result) {
  std::string out;
  for (const StoreResult& s : result.stores) {
    out += s.name + ": ";
    if (s.verdict == Verdict::kNotChecked) {
      out += "not checked: " + s.reason + "\n";
      continue;
    }
    if (s.verdict == Verdict::kSound) {
      out += "sound, " + Counted(s.records, "record", "records") + ", " +
             Counted(s.keys, "key", "keys");
      for (const std::string& note : Notes(s)) out += "; " + note;
      out += "\n";
      continue;
    }
    out += Counted(s.ProblemCount(), "problem", "problems") + "\n";
    for (int kind = 0; kind < kProblemKinds; ++kind) {
      const auto k = static_cast<ProblemKind>(kind);
      for (const Problem& p : s.problems) {
        if (p.kind == k) out += "  " + p.text + "\n";
      }
      if (const int64_t rest = s.Unlisted(k); rest > 0) {
        out += "  ... and " + Thousands(rest) + " more " + (rest == 1 ? "problem" : "problems") +
               " of this kind (" + KindName(k) + "); dbcheck --all lists them all\n";
      }
    }
    for (const std::string& note : Notes(s)) out += "  note: " + note + "\n";
  }
  return out;
}

std::string JsonReport(const CheckResult& result) {
  std::string out = "{\"directory\": " + Json(result.directory) +
                    ", \"exitCode\": " + std::to_string(result.ExitCode()) + ", \"stores\": [";
  for (size_t i = 0; i < result.stores.size(); ++i) {
    const StoreResult& s = result.stores[i];
    out += i ? ",\n  " : "\n  ";
    out += "{\"name\": " + Json(s.name) + ", \"verdict\": " + Json(VerdictName(s.verdict));
    if (s.verdict == Verdict::kNotChecked) out += ", \"reason\": " + Json(s.reason);
    out += ", \"records\": " + std::to_string(s.records) + ", \"keys\": " + std::to_string(s.keys) +
           ", \"deletedSlots\": " + std::to_string(s.deletedSlots) +
           ", \"problemCount\": " + std::to_string(s.ProblemCount()) + ", \"problems\": [";
    for (size_t j = 0; j < s.problems.size(); ++j) {
      const Problem& p = s.problems[j];
      out += j ? ",\n    " : "\n    ";
      out += "{\"kind\": " + Json(KindName(p.kind)) + ", \"key\": " + std::to_string(p.key) +
             ", \"slot\": " + std::to_string(p.slot) + ", \"page\": " + std::to_string(p.page) +
             ", \"text\": " + Json(p.text) + "}";
    }
    out += "], \"unlisted\": {";
    bool any = false;
    for (int kind = 0; kind < kProblemKinds; ++kind) {
      const int64_t rest = s.Unlisted(static_cast<ProblemKind>(kind));
      if (rest == 0) continue;
      out += (any ? ", " : "") + Json(KindName(static_cast<ProblemKind>(kind))) + ": " +
             std::to_string(rest);
      any = true;
    }
    out += "}, \"notes\": [";
    const std::vector<std::string> notes = Notes(s);
    for (size_t j = 0; j < notes.size(); ++j) out += (j ? ", " : "") + Json(notes[j]);
    out += "]}";
  }
  return out + "],\n \"allListed\": " + (AllListed(result) ? "true" : "false") + "}\n";
}

}  // namespace dbcheck
