#include "server/proxy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/exec/callchain.h"
#include "engine/exec/dsprocs.h"
#include "engine/exec/exec.h"
#include "engine/exec/runcmd.h"
#include "engine/datamgr.h"
#include "engine/link/linker.h"
#include "engine/vi/viinst.h"
#include "engine/vi/virecord.h"
#include "mgsource/counted_strings.h"
#include "mgsource/debug.h"
#include "mgsource/gnrclist.h"
#include "mgsource/memory.h"
#include "mgsource/printf.h"
#include "mgsource/thread.h"
#include "mgsource/window/wevent.h"
#include "server/tcpserver.h"
#include "server/viref.h"

QX_EXTERN_C void PxRunTrampoline();
// The entrance and the completion trampoline of the compiled-code layer
// (whose header cannot share a unit with the VI instances' header).
QX_EXTERN_C int32 VIEntrance(QueueElement* caller, VIEntranceRec* entrance);
QX_EXTERN_C QueueElement* VIExit(VIEntranceRec* entrance);
QX_EXTERN_C int32 RemQEVIEntry(QueueElement* element, VIEntranceRec* entrance);
QX_EXTERN_C void DSCompletionTrampoline();
void ExecSetVIRunning(Bool32 on);

namespace {

// ---- The proxy caller's data space ------------------------------------------------------
// After the header: the run element, its flag word, then the proxy's own
// record, the offsets of the terminals' values in this data space, the
// call's terminal table and the values.  The values are the reference's
// own: the target takes its inputs from them and leaves its outputs in them
// while the call holds the target's entrance, so that calls through other
// references to a non-reentrant target wait their turn at its entrance and
// never meet this call's data.
constexpr uInt32 kProxyRecTag = FourCC("PXCR");
constexpr int32 kRunAt = kDataSpaceHeaderSize;
constexpr int32 kFlagAt = kRunAt + int32(sizeof(QueueElement));
constexpr int32 kRecAt = kFlagAt + 4;
struct ProxyRec {
  uInt32 tag;         // "PXCR"
  DataSpace target;   // the data space the target runs on
  int32 terminals;    // of the target's connector pane
  int32 ownsTarget;   // the target data space is a clone made for this one
  uInt32 savedState;  // the target's state before the call
  int32 running;      // a call runs on this data space
  int32 valueBytes;   // of the terminals' values
};
constexpr int32 kOffsetsAt = kRecAt + int32(sizeof(ProxyRec));
int32 TableAt(int32 terminals) { return kOffsetsAt + 4 * terminals; }
int32 ValuesAt(int32 terminals) { return (TableAt(terminals) + 16 + 8 * terminals + 7) & ~7; }
int32 ProxyDSSize(int32 terminals, int32 valueBytes) { return ValuesAt(terminals) + valueBytes; }

constexpr uChar kProxyCallerSuffix[] = "\013ProxyCaller";
// The second flags' bit of a VI whose code is still to be made.
constexpr uInt32 kVIFlags2NeedsCode = 0x2000;

ProxyRec* RecOf(DataSpace ds) {
  if (!ds || !*ds || !(*ds)->owner || !*(*ds)->owner || VIRec((*ds)->owner)->viKind != kVIKindProxyCaller)
    return nullptr;
  if (DSGetHandleSize(reinterpret_cast<UHandle>(ds)) < kOffsetsAt) return nullptr;
  auto* r = reinterpret_cast<ProxyRec*>(reinterpret_cast<uChar*>(*ds) + kRecAt);
  return r->tag == kProxyRecTag ? r : nullptr;
}
int32* OffsetsOf(DataSpace ds) { return reinterpret_cast<int32*>(reinterpret_cast<uChar*>(*ds) + kOffsetsAt); }
ParamTable* TableOf(DataSpace ds, int32 terminals) {
  return reinterpret_cast<ParamTable*>(reinterpret_cast<uChar*>(*ds) + TableAt(terminals));
}

// The data-space's message lock, which a reset leaves held by this thread,
// given up at every level it is held.
void ReleaseMessageLock(DataSpace ds) {
  ThMutex m = ds && *ds ? (*ds)->entrance.dsMessageLock : nullptr;
  while (m && PlatRecMutexOwned(&m->section)) ThMutexRelease(m);
}

UHandle TargetOf(DataSpace target) { return target && *target ? (*target)->owner : nullptr; }

// The terminal count of a connector pane, -1 when it is none.
int32 PaneTerminals(UHandle vi) {
  UHandle pane = VIRec(vi)->connPane;
  if (!pane || !*pane) return 0;
  const int32 size = AZGetHandleSize(pane);
  if (size < 8 || TDCheckBounds(*pane, size) != kNoErr) return -1;
  const auto* p = reinterpret_cast<const TypeDescriptor*>(*pane);
  if (p->code != kTDFunction) return -1;
  int16 count = 0;
  std::memcpy(&count, *pane + 4, sizeof count);
  return count < 0 ? -1 : count;
}

// The offsets of the pane's terminal values after the table (each datum
// at a multiple of 8; -1 for a terminal without data) and their bytes.
int32 LayValues(UHandle pane, int32 terminals, int32* offsets) {
  int32 at = 0;
  for (int32 i = 0; i < terminals; ++i) {
    const int32 size = DataSize(ElemTD(reinterpret_cast<const TypeDescriptor*>(*pane), i));
    if (offsets) offsets[i] = size > 0 ? ValuesAt(terminals) + at : -1;
    if (size > 0) at += (size + 7) & ~7;
  }
  return at;
}

// Points the table's slots at the values (the block may have moved since
// the last call); a terminal is wired when the reference's call table says
// so (the request's inputs and the outputs it asks for).  One that is not
// keeps the target's own datum, where a caller that writes the call data
// space itself (a call by path) puts its inputs and reads its outputs.
void FillSlots(DataSpace ds) {
  ProxyRec* r = RecOf(ds);
  if (!r) return;
  const int32 n = r->terminals;
  ParamTable* table = TableOf(ds, n);
  const int32* offsets = OffsetsOf(ds);
  const AsyncRef a = static_cast<AsyncRef>((*ds)->pxCallAsync);
  const auto* wired = a && a->terminals && int32(a->param[2]) == n ? reinterpret_cast<const CallTermSlot*>(a->terminals)
                                                                   : nullptr;
  for (int32 i = 0; i < n; ++i) {
    table->slots[i].value = offsets[i] >= 0 ? reinterpret_cast<uChar*>(*ds) + offsets[i] : nullptr;
    table->slots[i].present = offsets[i] >= 0 && wired && wired[i].present ? 1 : 0;
  }
}

// Frees what the values hold and clears them (the target's pane, which
// laid them out, gives their types).
void ClearValues(DataSpace ds) {
  ProxyRec* r = RecOf(ds);
  UHandle target = r ? TargetOf(r->target) : nullptr;
  if (!r || !r->valueBytes) return;
  UHandle pane = target && *target ? VIRec(target)->connPane : nullptr;
  if (pane && *pane && PaneTerminals(target) == r->terminals && LayValues(pane, r->terminals, nullptr) == r->valueBytes)
    for (int32 i = 0; i < r->terminals; ++i) {
      const TypeDescriptor* td = ElemTD(reinterpret_cast<const TypeDescriptor*>(*pane), i);
      uChar* at = reinterpret_cast<uChar*>(*ds) + OffsetsOf(ds)[i];
      if (OffsetsOf(ds)[i] >= 0 && DataShape(td) != 0) DisposeData(td, at, at + DataSize(td));
    }
  std::memset(reinterpret_cast<uChar*>(*ds) + ValuesAt(r->terminals), 0, size_t(r->valueBytes));
}

// The standard preparation of a run (the run element at the completion).
typedef QueueElement* (*PrepareProc)(DataSpace);
PrepareProc gNormalPrepare = nullptr;

// The start of a run (user-interface thread, from the run command): the
// target shows as running (its former state kept for the end: the one
// another data space of the proxy that runs it already kept, for either
// may end last) and the table's slots point at the values, the call in
// progress.
QX_EXTERN_C QueueElement* PxCallerPrepareRun(DataSpace ds) {
  QueueElement* e = gNormalPrepare ? gNormalPrepare(ds) : nullptr;
  ProxyRec* r = RecOf(ds);
  UHandle target = r ? TargetOf(r->target) : nullptr;
  if (!r || !target || !*target) return e;
  uInt32 saved = VIRec(target)->eState;
  for (DataSpace d = reinterpret_cast<DataSpace>(VIRec((*ds)->owner)->dataSpace); d; d = (*d)->nextClone)
    if (ProxyRec* o = d != ds ? RecOf(d) : nullptr; o && o->running && TargetOf(o->target) == target)
      saved = o->savedState;
  r = RecOf(ds);
  r->savedState = saved;
  r->running = 1;
  const uInt32 s = VIRec(target)->eState & kVIStateMask;
  VIRec(target)->eState = (VIRec(target)->eState & ~kVIStateMask) | ((s & ~1u) | 2u);
  FillSlots(ds);
  TableOf(ds, r->terminals)->flags |= kParamTableCallInProgress;
  return e;
}

// Runs the proxy data space's call (execution thread): enters the target
// through its entrance with the call's table in the target's call word.
// The run element goes on at the completion when the target has run, which
// ends the run.
QX_EXTERN_C int32 PxCallerRunProc(DataSpace ds, QueueElement* element) {
  ProxyRec* r = RecOf(ds);
  const int32 finish = int32(reinterpret_cast<uintptr_t>(&DSCompletionTrampoline));
  if (!r || !element || !r->target || !*r->target || !(*r->target)->subVIEntry) return finish;
  DataSpace t = r->target;
  (*ds)->linkedDS = t;
  element->code = reinterpret_cast<void*>(&DSCompletionTrampoline);
  // The table the target takes when its entrance is given to this call
  // (the entrance installs it then: a call waiting there must not replace
  // the table of the call inside).
  (*ds)->callTable = TableOf(ds, r->terminals);
  if (!VIEntrance(element, &(*t)->entrance)) return 0;
  return int32(reinterpret_cast<uintptr_t>((*t)->subVIEntry));
}

// The reset of a proxy run: the entrance takes the run (and leaves the
// message lock held, which is given up at once, before the reset goes on
// and waits), then the target's clumps that run for it are reset.
QX_EXTERN_C int32 PxCallerResetClumps(DataSpace ds, QueueElement* element) {
  if (!RecOf(ds)) return 0;
  RemQEVIEntry(element, &(*ds)->entrance);
  ReleaseMessageLock(ds);
  DataSpace linked = (*ds)->linkedDS;
  if (linked && linked != ds && *linked) DSCallResetClumps(linked, (*ds)->runElement);
  return 0;
}

// The proxy data space's procedures: the standard ones, its top-level code
// the run procedure through the code entry.
void InstallCallerProcs(DataSpace ds) {
  VINormalInitCProcsHelper(ds, 0);
  if (!gNormalPrepare) gNormalPrepare = reinterpret_cast<PrepareProc>(DSProc(*ds, kDSProcPrepareRun));
  DSProc(*ds, kDSProcPrepareRun) = reinterpret_cast<void*>(&PxCallerPrepareRun);
  DSProc(*ds, kDSProcResetClumps) = reinterpret_cast<void*>(&PxCallerResetClumps);
  DSProc(*ds, kDSProcTopCode) = reinterpret_cast<void*>(&PxRunTrampoline);
  DSProc(*ds, 23) = reinterpret_cast<void*>(&PxCallerRunProc);
}

// Binds a proxy data space to the target data space: the values' offsets
// and the table.
void BindProxyDS(DataSpace ds, DataSpace target, bool ownsTarget) {
  ProxyRec* r = RecOf(ds);
  UHandle tvi = TargetOf(target);
  r->target = target;
  r->ownsTarget = ownsTarget ? 1 : 0;
  r->running = 0;
  LayValues(VIRec(tvi)->connPane, r->terminals, OffsetsOf(ds));
  ParamTable* table = TableOf(ds, r->terminals);
  table->tag = kParamTableTag;
  table->flags = 0;
  FillSlots(ds);
}

// A new proxy data space for the target data space: the first of the VI
// or a clone after it.
DataSpace NewProxyDS(UHandle proxy, DataSpace target, int32 terminals, int32 valueBytes, bool ownsTarget) {
  UHandle tvi = TargetOf(target);
  auto ds = reinterpret_cast<DataSpace>(DSNewHClr(ProxyDSSize(terminals, valueBytes)));
  if (!ds) return nullptr;
  DataSpaceHeader* h = *ds;
  h->owner = proxy;
  h->size = kDataSpaceHeaderSize;
  InitDataSpace(ds);
  h = *ds;
  InstallCallerProcs(ds);
  uChar* base = reinterpret_cast<uChar*>(*ds);
  auto* run = reinterpret_cast<QueueElement*>(base + kRunAt);
  run->dataSpace = ds;
  run->signature = kQueueElementSig;
  h->runElement = run;
  h->flagRecord = reinterpret_cast<uInt32*>(base + kFlagAt);
  h->basePriority = h->effPriority = int16(VIRec(tvi)->priority);
  h->execSystem = VIRec(tvi)->execSystem;
  h->slot = ExecSysSlot(VIRec(tvi)->priority, VIRec(tvi)->execSystem);
  if (h->slot < 0) h->slot = ExecSysSlot(VIRec(tvi)->priority, kESysStandard);
  auto* r = reinterpret_cast<ProxyRec*>(base + kRecAt);
  r->tag = kProxyRecTag;
  r->terminals = terminals;
  r->valueBytes = valueBytes;
  BindProxyDS(ds, target, ownsTarget);
  return ds;
}

// A data space of the proxy VI that no reference uses (its first, kept
// while clones live), or null.
DataSpace UnusedDS(UHandle proxy) {
  for (DataSpace d = reinterpret_cast<DataSpace>(VIRec(proxy)->dataSpace); d; d = (*d)->nextClone)
    if (ProxyRec* r = RecOf(d); r && !r->target && !(*d)->pxCallAsync) return d;
  return nullptr;
}

// The proxy caller of that name among the target's callers.
UHandle FindProxyCaller(UHandle target, ConstPStr name) {
  UHandle list = VIRec(target)->callers;
  if (!list || !*list) return nullptr;
  const int32 bytes = AZGetHandleSize(list);
  int32 count = 0;
  std::memcpy(&count, *list, 4);
  for (int32 i = 0; i < count && 4 + 4 * (i + 1) <= bytes; ++i) {
    UHandle caller = nullptr;
    std::memcpy(&caller, *list + 4 + 4 * i, 4);
    if (caller && *caller && VIRec(caller)->viKind == kVIKindProxyCaller && PStrCaseCmp(VIRec(caller)->name, name) == 0)
      return caller;
  }
  return nullptr;
}

void ReleaseTarget(ProxyRec* r) {
  if (r->ownsTarget && r->target) LinkDisposeDataSpace(reinterpret_cast<UHandle>(r->target), 0);
  r->target = nullptr;
  r->ownsTarget = 0;
}


// The end of the data space's run: the table and the target's call word
// let go, and the target back in its former state unless another data
// space of the proxy still runs it; the proxy idle when none runs.
void EndRun(DataSpace ds) {
  ProxyRec* r = RecOf(ds);
  r->running = 0;
  DataSpace t = r->target;
  const uInt32 saved = r->savedState;
  ParamTable* table = TableOf(ds, r->terminals);
  table->flags &= ~kParamTableCallInProgress;
  (*ds)->linkedDS = nullptr;
  (*ds)->callTable = nullptr;
  if (t && *t && (*t)->callTable == table) (*t)->callTable = nullptr;
  UHandle target = TargetOf(t);
  UHandle proxy = (*ds)->owner;
  bool proxyRuns = false, targetRuns = false;
  for (DataSpace d = reinterpret_cast<DataSpace>(VIRec(proxy)->dataSpace); d; d = (*d)->nextClone)
    if (ProxyRec* o = RecOf(d); o && o->running) {
      proxyRuns = true;
      targetRuns = targetRuns || TargetOf(o->target) == target;
    }
  if (!proxyRuns) VIRec(proxy)->eState = (VIRec(proxy)->eState & ~kVIStateMask) | kVIStateIdle;
  if (!target || !*target || targetRuns) return;
  // A top-level run of the target that was going when the call came and
  // has ended since leaves it idle.
  uInt32 back = saved & kVIStateMask;
  DataSpace first = reinterpret_cast<DataSpace>(VIRec(target)->dataSpace);
  if ((back & 2) && !(first && ExecTopRunActive(first))) back = (back & ~2u) | 1u;
  VIRec(target)->eState = (VIRec(target)->eState & ~kVIStateMask) | back;
  bool any = false;
  for (UHandle v = FirstLoadedVI(); v && !any; v = VIRec(v)->next) any = (VIRec(v)->eState & 2) != 0;
  ExecSetVIRunning(any ? 1 : 0);
}

// True when another data space of the proxy runs.
bool OtherRuns(DataSpace ds) {
  for (DataSpace d = reinterpret_cast<DataSpace>(VIRec((*ds)->owner)->dataSpace); d; d = (*d)->nextClone)
    if (ProxyRec* o = d != ds ? RecOf(d) : nullptr; o && o->running) return true;
  return false;
}
void SetIdle(UHandle vi) { VIRec(vi)->eState = (VIRec(vi)->eState & ~kVIStateMask) | kVIStateIdle; }

// A done event of the data space still queued.
int32 IsDoneOf(WindowRef, const WEventRecord* e, void* ds) {
  return e->code == kWEvUser && e->where == kUEVIDone && uInt32(e->globalWhere) == uInt32(uintptr_t(ds)) ? 1 : 0;
}

// Proxy caller VIs whose reset runs further up the user-interface thread's
// stack, with the data spaces whose disposal waits for its end.  A reset
// waits for the run's end in a loop that serves events, among them the
// client's close and the release of its reference; the data spaces the
// reset still reads, and the VI, outlive that (user-interface thread only).
struct ResetInProgress {
  UHandle vi;
  int32 depth;
  std::vector<DataSpace> disposeAfter;
};
std::vector<ResetInProgress> gResets;

ResetInProgress* ResetOf(UHandle vi) {
  for (ResetInProgress& r : gResets)
    if (r.vi == vi) return &r;
  return nullptr;
}

// Holds the proxy VI's data spaces for the scope's life; the outermost end
// disposes of those whose disposal was asked for meanwhile.
class ResetScope {
 public:
  explicit ResetScope(UHandle vi) : vi_(vi) {
    if (ResetInProgress* r = ResetOf(vi)) ++r->depth;
    else gResets.push_back(ResetInProgress{vi, 1, {}});
  }
  ~ResetScope() {
    ResetInProgress* r = ResetOf(vi_);
    if (--r->depth > 0) return;
    const std::vector<DataSpace> later = std::move(r->disposeAfter);
    gResets.erase(gResets.begin() + (r - gResets.data()));
    for (DataSpace ds : later) PxCallerDispose(vi_, ds);
  }
  ResetScope(const ResetScope&) = delete;
  ResetScope& operator=(const ResetScope&) = delete;

 private:
  UHandle vi_;
};

}  // namespace

// ---- Proxy callers ----------------------------------------------------------------------

MgErr PxCallerNew(UHandle target, UHandle* proxyVI, DataSpace* proxyDS) {
  if (proxyVI) *proxyVI = nullptr;
  if (proxyDS) *proxyDS = nullptr;
  if (!target || !*target || !proxyVI || !proxyDS) return kArgErr;
  const uInt32 state = VIRec(target)->eState & kVIStateMask;
  // A bad VI, one whose code is still to be made, or code without an entry
  // for a caller cannot be called.
  DataSpace first = reinterpret_cast<DataSpace>(VIRec(target)->dataSpace);
  if (state == kVIStateBroken || (state == kVIStateIdle && (VIRec(target)->flags2 & kVIFlags2NeedsCode)) ||
      !first || !*first || !(*first)->subVIEntry) {
    DBPrintf("PxCallerNew: subVI (\"%p\") needs to be recompiled!!", VIRec(target)->name);
    return kArgErr;
  }
  const int32 terminals = PaneTerminals(target);
  if (terminals < 0) return kArgErr;
  const int32 valueBytes = terminals ? LayValues(VIRec(target)->connPane, terminals, nullptr) : 0;
  Str255 name;
  Str255 targetName;
  std::memcpy(targetName, VIRec(target)->name, size_t(VIRec(target)->name[0]) + 1);
  PPrintf(name, "%p.%p", targetName, kProxyCallerSuffix);

  // The data space the target runs on for this proxy.
  const bool reentrant = (VIRec(target)->flags & kVIFlagReentrant) != 0;
  DataSpace t = reentrant ? reinterpret_cast<DataSpace>(LinkNewDataSpace(target, 0))
                          : reinterpret_cast<DataSpace>(VIRec(target)->dataSpace);
  if (!t) return kMemFullErr;
  if (reentrant) {
    // The clone runs where the VI's first data space is routed.
    DataSpaceHeader* f = *reinterpret_cast<DataSpace>(VIRec(target)->dataSpace);
    DataSpaceHeader* c = *t;
    c->basePriority = f->basePriority;
    c->effPriority = f->effPriority;
    c->execSystem = f->execSystem;
    c->slot = f->slot;
    c->routingRow = f->routingRow;
  }
  auto dropTarget = [&] {
    if (reentrant) LinkDisposeDataSpace(reinterpret_cast<UHandle>(t), 0);
  };

  if (UHandle existing = FindProxyCaller(target, name)) {
    DataSpace ds = UnusedDS(existing);
    if (ds && RecOf(ds)->terminals == terminals && RecOf(ds)->valueBytes == valueBytes) BindProxyDS(ds, t, reentrant);
    else ds = NewProxyDS(existing, t, terminals, valueBytes, reentrant);
    if (!ds) {
      dropTarget();
      return kMemFullErr;
    }
    *proxyVI = existing;
    *proxyDS = ds;
    return kNoErr;
  }
  UHandle vi = NewVICore(kVIKindProxyCaller, name, -1);
  if (!vi) {
    dropTarget();
    return kMemFullErr;
  }
  VIRec(vi)->priority = VIRec(target)->priority;
  VIRec(vi)->execSystem = VIRec(target)->execSystem;
  auto fail = [&]() -> MgErr {
    if (VIRec(vi)->dataSpace) {
      if (ProxyRec* r = RecOf(reinterpret_cast<DataSpace>(VIRec(vi)->dataSpace))) r->ownsTarget = 0;
    }
    DisposeVI(vi, 1);
    dropTarget();
    return kMemFullErr;
  };
  UHandle pane = VIRec(target)->connPane;
  const void* typeBlock = pane && *pane ? static_cast<const void*>(*pane) : nullptr;
  if (!AddExtern(vi, -1, VIRec(vi)->name, kLinkClassCodes[kLinkClassVI], targetName, typeBlock,
                 kLinkClassCodes[kLinkClassVI], nullptr, nullptr) ||
      !FindProxyCaller(target, VIRec(vi)->name))
    return fail();
  DataSpace ds = NewProxyDS(vi, t, terminals, valueBytes, reentrant);
  if (!ds) return fail();
  const int16 linked = AddLinkEntry(ds, VIRec(vi)->name, nullptr, kLinkClassCodes[kLinkClassDataSpace], nullptr);
  if (linked == 1) DBPrintf("PxCallerNew: Public already exists for \"%p\"!", VIRec(vi)->name);
  else if (linked != 0) return fail();
  *proxyVI = vi;
  *proxyDS = ds;
  return kNoErr;
}

void PxCallerDispose(UHandle proxyVI, DataSpace proxyDS) {
  if (!proxyVI || !*proxyVI || !RecOf(proxyDS) || (*proxyDS)->owner != proxyVI) return;
  if ((*proxyDS)->pxCallAsync) {
    DBAssert(__FILE__, __LINE__, "PxCallerDispose: the data space still has a call");
    return;
  }
  // A reset of the VI's runs further up the stack still reads its data
  // spaces: they go when it ends.
  if (ResetInProgress* r = ResetOf(proxyVI)) {
    if (std::find(r->disposeAfter.begin(), r->disposeAfter.end(), proxyDS) == r->disposeAfter.end())
      r->disposeAfter.push_back(proxyDS);
    return;
  }
  // A run still going is reset first (the reset waits for its end); the
  // end of a run whose done event is still queued is made here, and the
  // event goes.
  const uInt32 state = VIRec(proxyVI)->eState & kVIStateMask;
  if (ExecTopRunActive(proxyDS) && (state == 2 || state == 6 || state == 14)) {
    ResetScope held(proxyVI);
    AbortVI(proxyDS);
    ReleaseMessageLock(proxyDS);
  }
  if (RecOf(proxyDS)->running) {
    WPurgeEvents(kWRootWindow, &IsDoneOf, proxyDS);
    EndRun(proxyDS);
  }
  ClearValues(proxyDS);
  ReleaseTarget(RecOf(proxyDS));
  // The first data space holds the clones: it stays, unused, while any
  // lives, and the VI goes with the last one used.
  DataSpace first = reinterpret_cast<DataSpace>(VIRec(proxyVI)->dataSpace);
  if (proxyDS != first) DisposeDataSpace(proxyDS, 1);
  for (DataSpace d = first; d; d = (*d)->nextClone)
    if (ProxyRec* r = RecOf(d); !r || r->target || (*d)->pxCallAsync) return;
  DisposeVI(proxyVI, 1);
}

void PxCallerFinish(DataSpace ds, Bool32 aborted) {
  ProxyRec* r = RecOf(ds);
  if (!r) return;
  AsyncRef a = static_cast<AsyncRef>((*ds)->pxCallAsync);
  ReleaseMessageLock(ds);
  // A run reset before it entered the target ends without having run it.
  if (r->running) EndRun(ds);
  else if (!OtherRuns(ds)) SetIdle((*ds)->owner);
  // A call stopped unheard (its reference going) tells nobody.
  if (a && a->callState == kVIRefCallRunning) VIRefNotifyCallDone(a, aborted ? kVIRefDoneReset : kVIRefDoneSuccessful);
}

void PxErrorNotify(DataSpace ds, MgErr code, ConstPStr source) {
  if (!RecOf(ds)) return;
  AsyncRef a = static_cast<AsyncRef>((*ds)->pxCallAsync);
  if (!a || !a->completion) return;
  a->error = code;
  if (a->errorText) AZDisposePtr(a->errorText);
  a->errorText = nullptr;
  if (source) {
    a->errorText = AZNewPtr(int32(source[0]) + 1);
    if (a->errorText) std::memcpy(a->errorText, source, size_t(source[0]) + 1);
  }
  a->callState = kVIRefDoneErrorStop;
  a->completion(a);
}

void PxResetCallers(DataSpace ds) {
  if (!RecOf(ds)) return;
  UHandle proxy = (*ds)->owner;
  DataSpace first = reinterpret_cast<DataSpace>(VIRec(proxy)->dataSpace);
  auto runs = [](DataSpace d) {
    ProxyRec* r = RecOf(d);
    return r && (r->running || ExecTopRunActive(d));
  };
  // The first data space stands for the whole VI: its abort resets every
  // run of the VI, unless it runs a call of its own, which alone is reset
  // (a kill of one reference's call leaves the others' calls alone).
  std::vector<DataSpace> resets;
  if (ds == first && !runs(ds)) {
    for (DataSpace d = first; d; d = (*d)->nextClone)
      if (runs(d)) resets.push_back(d);
  } else {
    resets.push_back(ds);
  }
  // Each reset waits in a loop that serves events: what it reads stays
  // until the last one ends, and a run ended meanwhile is not reset again.
  ResetScope held(proxy);
  for (DataSpace d : resets) {
    if (!runs(d)) continue;
    AbortVI(d);
    ReleaseMessageLock(d);
  }
}

ParamTable* PxCallerTable(DataSpace ds) {
  ProxyRec* r = RecOf(ds);
  if (!r) return nullptr;
  if (!r->running) FillSlots(ds);
  return TableOf(ds, RecOf(ds)->terminals);
}

int32 PxCallerTerminals(DataSpace ds) {
  ProxyRec* r = RecOf(ds);
  return r ? r->terminals : -1;
}

DataSpace PxCallerTargetDS(DataSpace ds) {
  ProxyRec* r = RecOf(ds);
  return r ? r->target : nullptr;
}

void ServerInstallProxyHooks() {
  RunCmdHooks h = RunCmd();
  h.pxCallerFinish = &PxCallerFinish;
  h.pxResetCallers = &PxResetCallers;
  h.pxErrorNotify = &PxErrorNotify;
  SetRunCmdHooks(&h);
}
