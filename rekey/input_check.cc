// rekey's look at its input (see input_check.h).
#include "rekey/input_check.h"

#include "appdb/interrupted_rebuild.h"
#include "appdb/rebuild_input.h"
#include "appdb/rebuild_scan.h"
#include "appdb/command_line.h"
#include "platform/exit_chain.h"
#include "platform/status_line.h"
#include "rekey/command_line.h"
#include "rekey/fix_program.h"

namespace rekey {

// Looks at both stores before deciding, so one refused run names each unusable file. The lines for
// --force and for resumed rebuilds are not written here: the caller shows them, in a dry run too.
std::vector<std::string> RefuseUnrecognisedInput() {
  const std::string prefix = std::string(kProgramName) + ": ";
  const bool force = appdb::OptionGiven(kForceOption);
  std::vector<std::string> notes;
  std::string refusals;
  for (const appdb::RebuildInputKind* kind : appdb::RebuildInputs()) {
    const appdb::RebuildInputLook look = appdb::LookAtRebuildInput("", *kind);
    if (!look.recognised) {
      const std::string line = appdb::NotRecognisedLine(look, *kind);
      if (force) {
        notes.push_back(prefix + line + "; --force: the run goes on all the same");
      } else {
        refusals += prefix + line + "\n";
      }
    }
    // Looked up for an unrecognised store too, so under --force one store can give two notes:
    // first its file, then the rebuild to resume.
    const appdb::InterruptedRebuild found = appdb::FindInterruptedRebuild("", *kind);
    if (found.state != appdb::InterruptedRebuild::State::kNone) {
      notes.push_back(prefix + "this run resumes the interrupted rebuild of " +
                      std::string(kind->store) + ": " +
                      appdb::InterruptedRebuildText(found, *kind));
    }
  }
  // Stays empty under --force, where each such file went into notes instead. On a refusal the
  // notes gathered so far are dropped, as the program ends here.
  if (!refusals.empty()) {
    platform::WriteErrorText(refusals + prefix +
                             "nothing was touched; give the data directory of the databases, "
                             "or --force to rebuild from these files all the same\n");
    platform::Halt(kExitInputNotRecognised);
  }
  return notes;
}

}  // namespace rekey
