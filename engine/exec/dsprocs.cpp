// The normal code procedures of a data space, the completion procedure, the
// compiled initialisation and the guarded callers of the procedure slots.
#include "engine/exec/dsprocs.h"

#include <algorithm>
#include <vector>

#include "engine/datatype.h"
#include "engine/dsalloc.h"
#include "engine/exec/codeentry.h"
#include "engine/exec/exec.h"
#include "engine/vi/virecord.h"
#include "mgsource/byteorder.h"
#include "mgsource/debug.h"
#include "mgsource/memory.h"

namespace {

// Null for a missing header, a null owner handle or an empty owner handle; every caller treats
// that as having no VI.
VIRecord* OwnerVI(DataSpaceHeader* h) {
  return h && h->owner && *h->owner ? reinterpret_cast<VIRecord*>(*h->owner) : nullptr;
}

// A data space with no owning VI never counts as bad here.
bool IsBad(DataSpaceHeader* h) {
  VIRecord* vi = OwnerVI(h);
  return vi && (vi->flags & kVIFlagBad);
}

// The kinds whose data spaces run initialisation and controllers.
bool KindRuns(DataSpaceHeader* h) {
  VIRecord* vi = OwnerVI(h);
  if (!vi) return false;
  // Only these viKind values run; a data space with no owning VI counts as not running.
  switch (vi->viKind) {
    case 1: case 2: case 4: case 6: case 7: case 8: case 9: return true;
    default: return false;
  }
}

void ClearSlots(DataSpaceHeader* h) {
  // Empties every slot from kDSProcFirst through kDSProcLast inclusive, so later guarded callers
  // find nothing to call.
  for (int32 s = kDSProcFirst; s <= kDSProcLast; ++s) DSProc(h, s) = nullptr;
}

DataSpaceHeader* Header(DataSpace ds) { return ds ? *ds : nullptr; }

// The normal procedures.
QueueElement* NormPrepareRun(DataSpace ds) {
  // A data space without a run element gives null; otherwise the element is set to start at the
  // top level with the completion trampoline as its code.
  QueueElement* e = (*ds)->runElement;
  if (!e) return nullptr;
  e->callKind = kCallTopLevelStart;
  e->code = reinterpret_cast<void*>(&DSCompletionTrampoline);
  return e;
}
QueueElement* NormResumeElement(DataSpace ds) {
  // Same set-up as preparing a run, but on the entrance's own element, which is part of the header
  // and so is never null.
  QueueElement* e = &(*ds)->entrance.ownElement;
  e->callKind = kCallTopLevelStart;
  e->code = reinterpret_cast<void*>(&DSCompletionTrampoline);
  return e;
}
QueueElement* NormContinueElement(DataSpace ds) {
  QueueElement* e = &(*ds)->entrance.ownElement;
  e->callKind = kCallTopLevelStart;
  // Unlike resuming, continuing puts the top-level code slot itself in the element, not the
  // completion trampoline.
  e->code = DSProc(*ds, kDSProcTopCode);
  return e;
}
// The data spaces whose clumps the calling thread is resetting now: linked
// data spaces may name each other in a ring, which is walked once.
thread_local std::vector<DataSpace> tResetting;

int32 NormResetClumps(DataSpace ds, QueueElement* element) {
  // Stops rings: if A links to B and B links back to A, resetting A resets B, which finds A
  // already on this thread's list and returns.
  if (std::find(tResetting.begin(), tResetting.end(), ds) != tResetting.end()) return 0;
  tResetting.push_back(ds);
  DataSpaceHeader* h = *ds;
  RemQEVIEntry(element, &h->entrance);
  // The linked data space is written by compiled code; none, or this data
  // space itself, has no clumps of another data space to reset.
  DataSpace linked = (*ds)->linkedDS;
  // The linked data space is reset with this data space's run element, not with the element passed
  // in.
  if (linked && linked != ds) DSCallResetClumps(linked, (*ds)->runElement);
  // Popped on the way out so a later, separate reset of the same data space is not mistaken for a
  // ring.
  tResetting.pop_back();
  return 0;
}
DataSpace NormDispose(DataSpace ds) { return ds; }
int32 NormNothing(DataSpace) { return 0; }
int32 NormReset(DataSpace ds, int32 code, int32 source, int32 kind) {
  // The arguments are reordered: source becomes subVI, kind becomes location, and code becomes
  // error.
  PostReset(ds, source, kind, code);
  return 0;
}
int32 CloneReset(DataSpace ds, int32 code, int32 source, int32 kind) {
  // A clone passes resets on to the data space that called it; with no caller, or itself as
  // caller, it posts the reset event itself.
  DataSpace caller = (*ds)->cloneCaller;
  if (!caller || caller == ds) {
    PostReset(ds, source, kind, code);
    return 0;
  }
  return DSCallResetProc(caller, code, source, kind);
}
DataSpace NormIdentity(DataSpace ds) { return ds; }

template <typename F>
void* Addr(F f) {
  return reinterpret_cast<void*>(f);
}

// Asserts for an empty required slot.
bool Required(DataSpaceHeader* h, int32 slot) {
  if (DSProc(h, slot)) return true;
  DBAssert(__FILE__, __LINE__, "an empty procedure slot was called");
  return false;
}

}  // namespace

// A clone gets only the prepare-run and reset procedures, and its other slots keep whatever they
// held; a non-clone gets the full normal set. Both get the completion procedure in slot 25, and a
// null data space comes back unchanged.
DataSpace VINormalInitCProcsHelper(DataSpace ds, Bool32 clone) {
  DataSpaceHeader* h = Header(ds);
  if (!h) return ds;
  if (clone) {
    DSProc(h, 5) = Addr(&NormPrepareRun);
    DSProc(h, 13) = Addr(&CloneReset);
  } else {
    DSProc(h, 5) = Addr(&NormPrepareRun);
    DSProc(h, 6) = Addr(&NormResumeElement);
    DSProc(h, 7) = Addr(&NormContinueElement);
    DSProc(h, 8) = Addr(&NormResetClumps);
    DSProc(h, 9) = Addr(&NormDispose);
    DSProc(h, 11) = Addr(&NormNothing);
    DSProc(h, 12) = Addr(&NormNothing);
    DSProc(h, 13) = Addr(&NormReset);
    for (int32 s = 14; s <= 20; ++s) DSProc(h, s) = Addr(&NormNothing);
    DSProc(h, 21) = Addr(&DSCompletionTrampoline);
    DSProc(h, 24) = Addr(&NormIdentity);
  }
  DSProc(h, 25) = Addr(&DSCompletionProc);
  return ds;
}

int32 DSCompletionProc(DataSpace ds, QueueElement* element) {
  DataSpaceHeader* h = Header(ds);
  if (!h) return 0;
  QueueElement* run = h->runElement;
  // The element's kind is used only when it is the run element or the entrance's own element; any
  // other element, or none, is treated as kind 1.
  int32 kind = element && (element == run || element == &h->entrance.ownElement) ? element->callKind : 1;
  // The first completion of a top-level start marks the run entered and calls the top-level code;
  // a pending reset skips this and falls through to Done.
  if (kind == kCallTopLevelStart && run && !QEResetPending(run)) {
    run->callKind = kCallTopLevelEntered;
    run->entryContext = run->runningContext;
    DataSpace linked = h->linkedDS;
    // Compiled code reads this flag record: 65535 when a linked data space is used and 0 when it
    // is not.
    if (h->flagRecord) *h->flagRecord = linked ? 65535 : 0;
    DataSpace target = linked ? linked : ds;
    void* code = DSProc(*target, kDSProcTopCode);
    ExecContext* ctx = run->runningContext;
    // The element current on the run's context is passed; with no context, the run element itself
    // is passed.
    QueueElement* current = ctx ? ctx->current.load() : run;
    if (!code) {
      DBAssert(__FILE__, __LINE__, "completion: the VI has no top-level code");
      return 0;
    }
    return CallCompiledCode(code, target, current);
  }
  // Completion after the run has been entered, or a start with a pending reset or no run element,
  // ends the run.
  if (kind == kCallTopLevelStart || kind == kCallTopLevelEntered) {
    Done(ds);
    return 0;
  }
  DBAssert(__FILE__, __LINE__, "completion entered with an unexpected call kind");
  return 0;
}

void DSRunInitProc(DataSpace ds) {
  DataSpaceHeader* h = Header(ds);
  VIRecord* vi = OwnerVI(h);
  if (!h || !vi) return;
  // A bad VI has its slots cleared first, so no earlier procedure stays in place.
  if (vi->flags & kVIFlagBad) ClearSlots(h);
  if (!KindRuns(h)) return;
  VICodeRec* code = VICodeRecord(vi->codeHandle);
  // Code that patching refused is only partly patched, and the code of a VI
  // stored bad was never patched: neither is entered.
  if (code && (code->refused || !code->patched)) return;
  // An empty init slot is filled from the entry word, an offset into the code: with size 1024,
  // entry 64 gives start+64, while entry 1024 leaves the slot empty and Required then asserts.
  if (!DSProc(h, kDSProcInit) && code) {
    uInt32 entry = GetNative32(code->start + 4 * kCodeWordEntry);
    if (entry < uInt32(code->size)) DSProc(h, kDSProcInit) = code->start + entry;
  }
  if (!Required(h, kDSProcInit)) return;
  reinterpret_cast<int32 (*)(DataSpace, int32)>(DSProc(h, kDSProcInit))(ds, 0);
}

// Returns kArgErr with no header or VI, kMemFullErr for a bad VI after clearing its slots, kNoErr
// for kinds that do not run, 1 for an empty slot, and otherwise the slot procedure's error.
MgErr DSInitDCOs(DataSpace ds) {
  DataSpaceHeader* h = Header(ds);
  VIRecord* vi = OwnerVI(h);
  if (!h || !vi) return kArgErr;
  if (vi->flags & kVIFlagBad) {
    ClearSlots(h);
    return kMemFullErr;
  }
  if (!KindRuns(h)) return kNoErr;
  // Priority, execution system and slot come from the VI and are set before the procedure is
  // called.
  h->basePriority = vi->priority;
  h->effPriority = vi->priority;
  h->execSystem = vi->execSystem;
  h->slot = ExecSysSlot(vi->priority, vi->execSystem);
  if (!Required(h, kDSProcInitDCOs)) return 1;
  MgErr err = reinterpret_cast<MgErr (*)(DataSpace)>(DSProc(h, kDSProcInitDCOs))(ds);
  // The header and VI are read again because the block may have moved during the call.
  h = *ds;
  vi = OwnerVI(h);
  // The DCO pass runs only after success, and only for the data space that the VI records as its
  // own.
  if (err || !vi || reinterpret_cast<DataSpace>(vi->dataSpace) != ds) return err;
  // Only VIs with DCOs and a version in the range [kDCONoShrinkFixFirst, kDCONoShrinkFixEnd) get
  // the flag pass.
  if (h->dcoCount <= 0 || vi->version < kDCONoShrinkFixFirst || vi->version >= kDCONoShrinkFixEnd) return err;
  const int32 size = DSGetHandleSize(reinterpret_cast<UHandle>(ds));
  const int32 tdSize = h->typeDesc ? DSGetHandleSize(h->typeDesc) : 0;
  for (int32 i = 0; i < h->dcoCount; ++i) {
    // Entry i starts at dcoTableOffset + i·4·kDCOWords bytes; 64-bit arithmetic keeps a large
    // count or offset from wrapping before the bounds check.
    int64_t at = int64_t(h->dcoTableOffset) + int64_t(i) * 4 * kDCOWords;
    // A table offset that lies inside the header, or an entry that runs past the handle, ends the
    // whole pass, not just this entry.
    if (h->dcoTableOffset < kDataSpaceHeaderSize || at + 4 * kDCOWords > size) break;
    auto* dco = reinterpret_cast<uChar*>(*ds) + at;
    // Entries whose fifth word is nonzero are skipped, as is any type-descriptor offset that
    // leaves fewer than 4 bytes in the type-descriptor handle.
    if (GetNative32(dco + 4 * kDCOWordFifth) != 0) continue;
    uInt32 tdOffset = GetNative32(dco + 4 * kDCOWordTD);
    if (int64_t(tdOffset) + 4 > tdSize) continue;
    auto* td = reinterpret_cast<TypeDescriptor*>(*h->typeDesc + tdOffset);
    // Descriptors that already carry the flag are not set or logged again.
    if (td->flags & kTDFlagNoShrink10) continue;
    td->flags |= kTDFlagNoShrink10;
    DBPrintf("SETTING cleared tdNoShrinkMask in dco %d of \"%z\"", i, vi->path);
  }
  return err;
}

// ---- Guarded callers ----------------------------------------------------------------

void DSCallProc5(DataSpace ds) {
  DataSpaceHeader* h = Header(ds);
  if (!h) return;
  // Unlike the element callers, a bad VI stops this call after the assertion.
  if (IsBad(h)) {
    DBAssert(__FILE__, __LINE__, "DSCallProc5: the VI is bad");
    return;
  }
  if (!Required(h, 5)) return;
  reinterpret_cast<QueueElement* (*)(DataSpace)>(DSProc(h, 5))(ds);
}

static QueueElement* ElementProc(DataSpace ds, int32 slot) {
  DataSpaceHeader* h = Header(ds);
  if (!h) return nullptr;
  // Here a bad VI only asserts and the slot still runs; an empty slot falls back to the entrance's
  // own element.
  if (IsBad(h)) DBAssert(__FILE__, __LINE__, "element procedure: the VI is bad");
  if (!Required(h, slot)) return &h->entrance.ownElement;
  return reinterpret_cast<QueueElement* (*)(DataSpace)>(DSProc(h, slot))(ds);
}

QueueElement* DSGetResumeElement(DataSpace ds) { return ElementProc(ds, kDSProcResumeElement); }
QueueElement* DSGetContinueElement(DataSpace ds) { return ElementProc(ds, kDSProcContinueElement); }

void DSCallResetClumps(DataSpace ds, QueueElement* element) {
  DataSpaceHeader* h = Header(ds);
  if (!h) return;
  if (IsBad(h)) {
    DBAssert(__FILE__, __LINE__, "DSCallResetClumps: the VI is bad");
    return;
  }
  if (!Required(h, kDSProcResetClumps)) return;
  // word432 is cleared only after the procedure has run; every early return leaves it as it was.
  reinterpret_cast<int32 (*)(DataSpace, QueueElement*)>(DSProc(h, kDSProcResetClumps))(ds, element);
  (*ds)->word432 = 0;
}

void DSCallDisposeProc(DataSpace ds) {
  DataSpaceHeader* h = Header(ds);
  // Null headers, bad VIs and empty slots are all skipped without an assertion.
  if (!h || IsBad(h) || !DSProc(h, kDSProcDispose)) return;
  reinterpret_cast<DataSpace (*)(DataSpace)>(DSProc(h, kDSProcDispose))(ds);
}

// The callers that give 2 for a bad VI and 1 (after an assertion) for an
// empty slot.
#define QX_GUARDED(slot, call)                     \
  DataSpaceHeader* h = Header(ds);                  \
  if (!h) return 1;                                 \
  if (IsBad(h)) return 2;                           \
  if (!Required(h, slot)) return 1;                 \
  return call;

int32 DSCallProc11(DataSpace ds) {
  QX_GUARDED(11, reinterpret_cast<int32 (*)(DataSpace)>(DSProc(h, 11))(ds))
}
int32 DSCallResetProc(DataSpace ds, int32 code, int32 source, int32 kind) {
  DataSpaceHeader* h = Header(ds);
  if (!h) return 1;
  if (IsBad(h)) return 2;
  if (!Required(h, kDSProcReset)) return 1;
  // The reset procedure's own result is dropped; the caller gets 0 whenever it ran.
  reinterpret_cast<int32 (*)(DataSpace, int32, int32, int32)>(DSProc(h, kDSProcReset))(ds, code, source, kind);
  return 0;
}
int32 DSCallChkRangeProc(DataSpace ds, int32 a, int32 b, int32 c) {
  DataSpaceHeader* h = Header(ds);
  // Range checking gives 0, not an error code, whenever it cannot run.
  if (!h || IsBad(h) || !DSProc(h, kDSProcChkRange)) return 0;
  return reinterpret_cast<int32 (*)(DataSpace, int32, int32, int32)>(DSProc(h, kDSProcChkRange))(ds, a, b, c);
}
int32 DSCallProc17(DataSpace ds, int32 a) {
  QX_GUARDED(17, reinterpret_cast<int32 (*)(DataSpace, int32)>(DSProc(h, 17))(ds, a))
}
int32 DSCallTransferProc(DataSpace ds, int32 a, int32 b, int32 c) {
  QX_GUARDED(kDSProcTransfer,
             reinterpret_cast<int32 (*)(DataSpace, int32, int32, int32)>(DSProc(h, kDSProcTransfer))(ds, a, b, c))
}
int32 DSCallProc19(DataSpace ds, int32 a, int32 b) {
  QX_GUARDED(19, reinterpret_cast<int32 (*)(DataSpace, int32, int32)>(DSProc(h, 19))(ds, a, b))
}
int32 DSCallDatalogProc(DataSpace ds, int32 a, int32 b) {
  QX_GUARDED(kDSProcDatalog, reinterpret_cast<int32 (*)(DataSpace, int32, int32)>(DSProc(h, kDSProcDatalog))(ds, a, b))
}
#undef QX_GUARDED

// ---- Posted events --------------------------------------------------------------------

int32 Done(DataSpace ds) {
  DataSpaceHeader* h = Header(ds);
  if (!h) return 0;
  QueueElement* run = h->runElement;
  ExecContext* ctx = run ? run->runningContext : nullptr;
  // Profiling accumulation for this run stops before the done event is posted.
  if (ctx && ctx->profiling) ProfileStopStartAccum(reinterpret_cast<UPtr>(&run->profileAccum), 0);
  // Posted first: whoever sees the run ended finds its done event queued.
  // The event may be handled and the VI run again before this thread goes
  // on (a loaded machine): only this run leaves, not the next.
  const uInt32 thisRun = ExecTopRunId(ds);
  ExecPostUserEvent(kUserEventDone, int32(reinterpret_cast<intptr_t>(ds)));
  ExecTopRunFinished(ds, thisRun);
  return 0;
}

void Suspend(DataSpace ds) { ExecPostUserEvent(kUserEventSuspend, int32(reinterpret_cast<intptr_t>(ds))); }

void PostReset(DataSpace ds, int32 subVI, int32 location, int32 error) {
  DataSpaceHeader* h = Header(ds);
  if (!h) return;
  // The data space's current resetCount goes with the event as its last argument.
  ExecPostUserEvent(kUserEventReset, int32(reinterpret_cast<intptr_t>(ds)), subVI, location, error, h->resetCount);
}

// ---- The moved-block step -------------------------------------------------------------

void DSBlockMoved(UHandle handle) {
  auto ds = reinterpret_cast<DataSpace>(handle);
  DataSpaceHeader* h = Header(ds);
  if (!h) return;
  VIRecord* vi = OwnerVI(h);
  // Only the low four bits of eState are compared; states 2, 6, 9 and 14 only assert, and the step
  // still goes on.
  const uInt32 state = vi ? vi->eState & 0xF : 0;
  if (state == 2 || state == 6 || state == 9 || state == 14) {
    DBAssert(__FILE__, __LINE__, "a running VI's data space moved");
  }
  // The dispose procedure runs first; then, if an init-DCO procedure is present, the DCOs are set
  // up again in the moved block.
  DSCallDisposeProc(ds);
  if (DSProc(*ds, kDSProcInitDCOs)) DSInitDCOs(ds);
}

void InitDSProcs() {
  // The moved-block step takes effect only after this registration.
  SetDataSpaceMovedProc(&DSBlockMoved);
  InstallVICodeHooks();
}
