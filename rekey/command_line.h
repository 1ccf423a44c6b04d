// rekey's command line: what --help and --version print, and its options
// --yes, --summary FILE, --backup DIR, --dry-run, --force, --data-fix and
// --no-data-fix (appdb/command_line.h has the conventions).
#pragma once

#include <string_view>

#include "appdb/command_line.h"

namespace rekey {

inline constexpr std::string_view kYesOption = "--yes";
inline constexpr std::string_view kSummaryOption = "--summary";
inline constexpr std::string_view kBackupOption = "--backup";
inline constexpr std::string_view kDryRunOption = "--dry-run";
inline constexpr std::string_view kForceOption = "--force";
// The data-fix mode on, or off, for this run (the build's default
// otherwise); not both.
inline constexpr std::string_view kDataFixOption = "--data-fix";
inline constexpr std::string_view kNoDataFixOption = "--no-data-fix";

const appdb::ProgramDescription& FixProgramDescription();

}  // namespace rekey
