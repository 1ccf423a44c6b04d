// The whole program-wide state of the project, put back to its start values
// in one call: every unit's own reset, from the top layer down, as the
// programs' own shutdown goes (each layer lets go of what it holds before
// the layers below it are reset). The one place that knows every unit.
#pragma once

namespace test_support {

// rekey, appdb, varrec, engine, ems, platform: each unit's Reset...State.
// The units above them (dbmake, dbcheck, dbexport, sampledb) hold no
// program-wide state.
void ResetProgramState();

}  // namespace test_support
