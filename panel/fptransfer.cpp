/*
 * Copies front-panel control values into their data-space records for the run commands. At a run
 * start, the panel heap is walked; each data controller with flag bit 0 clear has its transfer
 * copy overwritten by its operate copy and marked new for the diagram. At a suspension, the heap
 * is walked the same way with the data space as the walk's context, and only the mark is set. Flag
 * words are changed while the record's mutex is held, when there is one.
 */
#include "panel/fptransfer.h"

#include "engine/datamgr.h"
#include "engine/exec/runcmd.h"
#include "engine/typemgr.h"
#include "engine/vi/virecord.h"
#include "mgsource/byteorder.h"
#include "panel/blink.h"
#include "panel/fpexec.h"
#include "panel/fppanel.h"
#include "mgsource/thread.h"
#include "panel/panel_internal.h"

namespace {

// Bit 0 of a controller's flag word. When it is set, the control gets neither the run-start copy
// nor the suspension mark.
constexpr uInt32 kControlSkipsTransfer = 0x1;

int32 UpdateOne(ObjHeap heap, int32 object, void*) {
  if (ObjClass(heap, object) == kClsFPDataController && !(uInt32(ObjWord(heap, object, 0)) & kControlSkipsTransfer))
    FPUpdateTransferSlot(heap, object);
  return 0;
}

// A control the diagram reads again after its VI was suspended: bit 0x10000
// of its flag word.
constexpr uInt32 kControlReadAfterSuspend = 0x10000;

int32 MarkOne(ObjHeap heap, int32 object, void* context) {
  if (ObjClass(heap, object) != kClsFPDataController) return 0;
  const uInt32 flags = uInt32(ObjWord(heap, object, 0));
  if (!(flags & kControlReadAfterSuspend) || (flags & kControlSkipsTransfer)) return 0;
  DCORecordPlace at;
  // The data space arrives through the walk's untyped context, as FPMarkSuspendedControls passes
  // it.
  if (!FindDCORecordIn(heap, object, static_cast<DataSpace>(context), &at)) return 0;
  ThMutex m = DCORecordMutex(at);
  if (m) ThMutexAcquire(m);
  uChar* word = reinterpret_cast<uChar*>(*at.ds) + at.offsets[kRecFlags];
  PutNative32(word, GetNative32(word) | kDCONewForDiagram);
  if (m) ThMutexRelease(m);
  return 0;
}

}  // namespace

void FPUpdateTransferSlot(ObjHeap heap, int32 control) {
  if (!heap || !*heap || !control || ObjClass(heap, control) != kClsFPDataController) return;
  UHandle vi = PanelHeapOwner(heap);
  // A VI record whose viKind is 0 stops here, before any data is moved.
  if (!vi || !*vi || VIRec(vi)->viKind == 0) return;
  // Pending diagram data becomes the value first, so that none is lost.
  if (!FPTransferDCOData(heap, control, nullptr)) return;
  DCORecordPlace at;
  if (!FindDCORecord(heap, control, &at)) return;
  // The panel's write: the value into the transfer copy, new for the diagram.
  ThMutex m = DCORecordMutex(at);
  if (m) ThMutexAcquire(m);
  uChar* data = reinterpret_cast<uChar*>(*at.ds);
  CopyData(ElemTD(at.rec, kRecTransfer), data + at.offsets[kRecOperate], data + at.offsets[kRecTransfer]);
  const uInt32 flags = GetNative32(data + at.offsets[kRecFlags]);
  // The pending bit is cleared because its data was already taken into the value. The new bit
  // makes the diagram read the fresh copy.
  PutNative32(data + at.offsets[kRecFlags], (flags & ~uInt32(kDCOTransferPending)) | kDCONewForDiagram);
  if (m) ThMutexRelease(m);
}

void FPUpdateTransferSlots(ObjHeap heap) {
  if (!heap || !*heap) return;
  OHForEachBlockWith(heap, &UpdateOne, nullptr);
}

void FPMarkSuspendedControls(ObjHeap heap, DataSpace ds) {
  if (!heap || !*heap || !ds || !*ds) return;
  OHForEachBlockWith(heap, &MarkOne, ds);
}

void PanelInstallRunHooks() {
  // The current hooks are copied first, so fields not set below keep their values when the whole
  // struct is installed.
  RunCmdHooks h = RunCmd();
  h.updateTransferSlots = &FPUpdateTransferSlots;
  h.clearSelection = &FPEmptySelection;
  h.blinkStartTimer = &BlinkStartTimer;
  h.blinkingOn = [](UHandle vi) -> Bool32 {
    return vi && *vi && HeapHasBlinkers(reinterpret_cast<VIRecord*>(*vi)->panelHeap);
  };
  SetRunCmdHooks(&h);
}
