// The engine's program-wide status pair and the flags beside it.
#include "engine/status.h"

#include "engine/engine_state.h"

namespace engine {

bool EngineOk = true;
int16_t EngineError = 0;
bool DriveNotReady = false;
bool UseCommit = true;

void state_parts::ResetStatusState() {
  EngineOk = true;
  EngineError = 0;
  DriveNotReady = false;
  UseCommit = true;
}

void ResetStatus() {
  EngineOk = true;
  EngineError = 0;
  DriveNotReady = false;
}

void Fail(int16_t code) {
  EngineOk = false;
  EngineError = code;
}

}  // namespace engine
