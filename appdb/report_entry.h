// An entry of a rebuild report (D._MS): rekey writes it, the checking and
// export programs read it (report_reader.h). A report is a DOS text file of
// entries one after the other, each a run of lines ending in CR LF:
//
//   duplicate key (key phase of a rebuild):
//     "Key " <the key as built, its full width> CR LF
//     "with Number " <key number in decimal> " duplicate!" CR LF
//     "Dump follows" CR LF
//     <the record's bytes, raw: the record length of a store of fixed
//      records, the record's own length of a chained one> CR LF
//   unreadable record (copy phase of a chained rebuild):
//     "Data not readable" CR LF
//     "Dump follows" CR LF
//     <the slot's bytes, raw: one section> CR LF
//
// The dumps are raw bytes (CR, LF, Ctrl-Z and zero bytes included); only
// their lengths, which the store's layout fixes (report_reader.h), tell
// where a dump ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace appdb {

inline constexpr std::string_view kReportLineEnd = "\r\n";
inline constexpr std::string_view kReportKeyLine = "Key ";            // then the key
inline constexpr std::string_view kReportNumberLine = "with Number ";  // then k
inline constexpr std::string_view kReportDuplicateWord = " duplicate!";
inline constexpr std::string_view kReportDumpLine = "Dump follows";
inline constexpr std::string_view kReportUnreadableLine = "Data not readable";
// The longest key number a duplicate entry names (a store has at most 100
// keys): three digits.
inline constexpr size_t kReportKeyNumberDigits = 3;

// The entries as rekey writes them.
std::string DuplicateEntry(std::string_view key, int keyNumber, std::string_view dump);
std::string UnreadableEntry(std::string_view dump);

}  // namespace appdb
