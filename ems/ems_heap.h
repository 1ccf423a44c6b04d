// The EMSHeap: variable-size blocks in expanded memory (64-byte units, a
// free table held in the page frame), block mapping through a four-window
// frame table, and eight saved mapping contexts.
#pragma once

#include <cstdint>

#include "platform/ems_manager.h"

namespace ems {

// Answers 0 (fail with error 121), 1 (return no block) or 2 (try again).
using AllocationFailureHook = int (*)(uint16_t size);
// Answers true to stop the program, false to continue.
using ErrorHook = bool (*)(int code);

extern AllocationFailureHook AllocationFailureHookProc;  // none by default
extern ErrorHook ErrorHookProc;                          // none by default

// An error of the heap is a failure of the program: without a hook (or when
// the hook answers true) the program ends with this exit code, through its
// exit chain. The application chooses it (the database start-up: its own
// failure code while it runs, the program's failure code once it has
// completed). Errors met while the program is ending that way are not
// reported again; the operation that met one gives its failure value.
constexpr uint8_t kDefaultErrorExitCode = 1;
extern uint8_t ErrorExitCode;

// Program start: the heap marks itself not present.
void EMSHeapUnitStart();
void EMSHeapStart(uint16_t pagesToLeaveFree);
void EMSHeapStop();
bool EMSHeapPresent();

// Block reference 0 = no block.
uint32_t AllocBlock(uint16_t size);
void FreeBlock(uint32_t reference, uint16_t size);
// The address of a block's first byte, nil after an error. In the frame
// (`how` kInFrame) the address lies in the page frame, as EMS shows the
// block. By address (kByAddress: for a user that reaches the block only
// through the address, and maps it again before every use after another
// map) the frame table, the maps, the errors and the manager's calls are the
// same, but a block of at most 16384 bytes is reached at its page's fixed
// address in the manager's memory, so that its maps copy nothing; a larger
// block, whose two pages lie apart there, is still shown in the frame.
uint8_t* MapBlock(uint32_t reference,
                  platform::EmsShowing how = platform::EmsShowing::kInFrame);
uint8_t SaveContext();                  // 1..8, 255 on error
void RestoreContext(uint8_t slot);

}  // namespace ems
