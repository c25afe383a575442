// The engine's start-up blocks, made once by MemInit through the data-space
// hook, before the managers' mutexes exist.
#include "engine/dsalloc.h"
#include "engine/exec/rttable.h"
#include "mgsource/debug.h"
#include "mgsource/memory.h"

namespace {
AZPAllocBlocks gBlocks{};
}

// Each call increments runs and allocates every block again, replacing the earlier pointers; a
// failed allocation only asserts, so fields may still be null afterwards.
void AZPAllocInit() {
  const MemKeptScope kept("start-up blocks");
  gBlocks.runs += 1;
  gBlocks.linkerTable = AZNewPClr(3004);
  gBlocks.linkerNames = AZNewPClr(160);
  gBlocks.block4000a = AZNewPClr(4000);
  gBlocks.block4000b = AZNewPClr(4000);
  gBlocks.block268 = AZNewPClr(268);
  gBlocks.emptyHandle = AZNewHandle(0);
  gBlocks.rtTable = QXRTTable;
  if (!gBlocks.linkerTable || !gBlocks.linkerNames || !gBlocks.block4000a || !gBlocks.block4000b ||
      !gBlocks.block268 || !gBlocks.emptyHandle)
    DBAssert(__FILE__, __LINE__, "AZPAllocInit: out of memory");
  // Both hooks are optional: without newPairTable, pairTable keeps its earlier value, which is
  // null on the first run because gBlocks is value-initialised.
  const EnginePanelHooks* hooks = GetEnginePanelHooks();
  if (hooks->newPairTable) gBlocks.pairTable = hooks->newPairTable(kPairTableEntries);
  if (hooks->initTransactionStack) hooks->initTransactionStack();
}

const AZPAllocBlocks* AZPBlocks() { return &gBlocks; }
