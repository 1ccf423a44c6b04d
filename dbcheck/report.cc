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
//   CUSTDB: a rebuild in progress: its records are in CUSTDB._SA (987,990 live
//     records found there), not in the half-built CUSTDB._DA; rekey finishes
//     the rebuild   (one line; the store's one finding, exit code 1)
// A journal that holds no before-images is a note as well ("the journal
// file CUSTDB._DI (1 byte) holds no before-images: an open rolls nothing
// back"), after the deleted records' note.
//
// The lines of the rebuild reports, one per store that has one (for
// standard error, beside the text report):
//   CUSTDB._MS (records a rebuild dropped): 5 entries: 3 duplicates, 1 not
//     readable, 1 torn; 1 repeats an earlier entry   (one line)
//   CUSTDB._MS: cannot be read: <why>
//
// JSON, one document:
//   {"directory": ".", "exitCode": 1, "stores": [
//     {"name": "ACTDB", "verdict": "damaged" | "sound" | "not checked",
//      "reason": "...", "records": 95, "keys": 2, "deletedSlots": 0,
//      "problemCount": 3,
//      "problems": [{"kind": "free-chain", "key": 0, "slot": 17, "page": 0,
//                    "text": "..."}],
//      "unlisted": {"free-chain": 12},
//      "notes": ["10 deleted records are not on the free chain"],
//      "rebuildInProgress": null | {"recordsIn": "CUSTDB._SA", "liveRecords": 95,
//                                   "notReadable": 0},
//      "report": null | {"file": "ACTDB._MS", "entries": 5, "duplicates": 3,
//                        "notReadable": 1, "torn": 1, "repeated": 1}
//                     | {"file": "ACTDB._MS", "error": "..."}}],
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

// The line of a store's report, "" when it has none.
std::string ReportLine(const ReportCount& r) {
  switch (r.state) {
    case ReportCount::kAbsent: return "";
    case ReportCount::kUnreadable: return r.file + ": cannot be read: " + r.why + "\n";
    case ReportCount::kCounted: break;
  }
  return r.file + " (records a rebuild dropped): " + ReportTallyText(r.tally) + "\n";
}

std::string ReportJson(const ReportCount& r) {
  switch (r.state) {
    case ReportCount::kAbsent: return "null";
    case ReportCount::kUnreadable:
      return "{\"file\": " + Json(r.file) + ", \"error\": " + Json(r.why) + "}";
    case ReportCount::kCounted: break;
  }
  const appdb::ReportTally& t = r.tally;
  return "{\"file\": " + Json(r.file) + ", \"entries\": " + std::to_string(t.total) +
         ", \"duplicates\": " + std::to_string(t.duplicates) +
         ", \"notReadable\": " + std::to_string(t.unreadable) +
         ", \"torn\": " + std::to_string(t.torn) +
         ", \"repeated\": " + std::to_string(t.repeated) + "}";
}

}  // namespace

std::string TextReport(const CheckResult& result) {
  std::string out;
  for (const StoreResult& s : result.stores) {
    if (!s.rebuildRecordsIn.empty()) {
      // Its one finding, which names the store.
      out += s.problems.front().text + "\n";
      continue;
    }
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

std::string ReportCountLines(const CheckResult& result) {
  std::string out;
  for (const StoreResult& s : result.stores) out += ReportLine(s.report);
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
    out += "], \"rebuildInProgress\": ";
    out += s.rebuildRecordsIn.empty()
               ? std::string("null")
               : "{\"recordsIn\": " + Json(s.rebuildRecordsIn) +
                     ", \"liveRecords\": " + std::to_string(s.records) +
                     ", \"notReadable\": " + std::to_string(s.rebuildUnreadable) + "}";
    out += ", \"report\": " + ReportJson(s.report) + "}";
  }
  return out + "],\n \"allListed\": " + (AllListed(result) ? "true" : "false") + "}\n";
}

}  // namespace dbcheck
