// The JSON that rekey writes with --summary FILE: the run's summary
// (run_summary.h), written at every end of a run that got past the
// refusals at its start (the directory lock, names differing in case), also
// when no rebuild started (summary_exit_step.h), and the dry run's report
// (dry_run.h). The run's summary:
//
//   { "program": "rekey", "version": "2.01", "directory": <data directory>,
//     "exitCode": <n>, "rebuildStarted": <bool>, "dataFix": <bool>,
//     "consoleOutputLost": <bool>,
//     "interrupted": <bool>, "signal": <n> | null,
//     "backup": null | { "directory": <DIR>, "made": <bool>, "files": [<name>...],
//                        "bytes": <n>, "error": null | <text> },
//     "stores": [ { "store": "CUSTDB", "outcome": "rebuilt" | "failed" |
//                   "stopped" | "not reached",
//                   "kept": <n>, "duplicates": <n>, "unreadable": <n>,
//                   "rejected": <n>, "sections": <n> | null, "freeSlots": <n> | null,
//                   "notARecord": <n> | null, "slots": <n> | null,
//                   "reportFile": "CUSTDB._MS" | null,
//                   "fixLog": "custlog._fx",
//                   "error": <n> | null, "meaning": <text> | null,
//                   "advice": <text> | null, "dataSafeIn": <file> | null } ],
//     "failure": null | { "store": ..., "error": <n>, "meaning": <text>,
//                         "advice": <text>, "dataSafeIn": <file> | null } }
//
// "slots" are the old data file's whole slots after its header, and the
// counts add up to them: kept + duplicates + unreadable + rejected +
// sections + freeSlots + notARecord (slot_census.h); they are null until the
// store's copy phase has ended. A run ended by a signal writes it with
// "interrupted": true, the store whose step ran "stopped".
#pragma once

#include <string>
#include <string_view>

namespace rekey {

// s as a JSON string: quotes and backslashes escaped, control characters as
// \u00XX, bytes above 127 (names from the operator's file system, code page
// text) as the Latin-1 characters of the same number, so that the file is
// valid UTF-8.
std::string JsonQuoted(std::string_view s);

// The run's summary, from RunSummary and the exit code.
std::string SummaryJson(int exitCode);

// Writes json to file (made anew); a failure is told on standard error.
void WriteSummaryFile(const std::string& file, const std::string& json);

}  // namespace rekey
