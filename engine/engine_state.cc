// The engine's one reset (see engine_state.h).
#include "engine/engine_state.h"

#include "engine/page_pool.h"
#include "engine/stores.h"

namespace engine {

void ResetEngineState() {
  state_parts::ResetUnitStart();
  state_parts::ResetGuards();
  state_parts::ResetStatusState();
  Pool = PagePoolState{};
  inner::ClearStoreList();
}

}  // namespace engine
