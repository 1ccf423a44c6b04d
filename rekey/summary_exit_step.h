// The exit step that ends every run of rekey with its summary
// (run_summary.h): at any end of the program once it has joined (a normal
// end, a fix step's stop, the runtime's error report) it marks the store
// whose step still runs as stopped, writes the text form (summary_text.h) to
// standard error when the run started rebuilding, and the JSON form
// (summary_json.h) to the --summary file when one was asked for. A run ended
// by a signal runs no exit step: it writes the JSON itself
// (WriteSummaryFileNow), and no text.
#pragma once

#include <string>

namespace rekey {

// At the start of the main flow: joins the exit step (once); file is the
// --summary file (empty: none).
void JoinRunSummary(std::string file);

// Writes the JSON to the --summary file now (when one was asked for).
void WriteSummaryFileNow(int exitCode);

}  // namespace rekey
