/*
 * Moves control values between a VI's data space and its front panel. Each control has an entry in
 * the data space's transfer table that names a DCOOpData record and kCopies copies of the value,
 * and FindSlot checks that entry against the data space's block before anything is touched. With
 * threads, diagram-side writers store into the transfer copy under the record's mutex, set
 * kDCONewForPanel and queue a show-value update. ProcessUpdateQueue drains that queue through
 * FPDisplayTransferData, which copies the transfer copy into the shown copy and redraws the
 * controller; without threads the panel is drawn at once. Strip-chart points written with threads
 * gather in a shadow history that ChartHistoryPrepare folds into the real history under the
 * chart's mutex.
 */
#include "panel/fpexec.h"

#include <atomic>
#include <cstring>

#include "engine/datamgr.h"
#include "engine/datatype.h"
#include "engine/exec/codeentry.h"
#include "engine/exec/dsprocs.h"
#include "engine/exec/exec.h"
#include "engine/exec/runcmd.h"
#include "engine/panelrec.h"
#include "engine/typemgr.h"
#include "engine/vi/virecord.h"
#include "mgsource/blockmove.h"
#include "mgsource/byteorder.h"
#include "mgsource/counted_strings.h"
#include "mgsource/debug.h"
#include "mgsource/memory.h"
#include "mgsource/thread.h"
#include "panel/fppanel.h"
#include "mgsource/gnrclist.h"
#include "panel/objects.h"
#include "panel/oinit.h"
#include "panel/osupport.h"
#include "panel/attrcall.h"
#include "panel/paneldisplay.h"
#include "panel/panel_internal.h"
#include "panel/textparts.h"
#include "rtlib/chartdata.h"

namespace {

// The signature that QueueOf requires at the head of a data space's update queue.
constexpr uInt32 kUpdateQueueSig = FourCC("UDQU");
// The room given to a fresh entry list when ProcessUpdateQueue finds the queue without one.
constexpr int32 kQueueRoomAfterDrain = 8;
// Flags of a controller's display object.
constexpr int32 kCtlDisplayWord = kPWDCODisplay;
// Bit 7 of a display object's flags word; InvalIfMarked clears it and redraws the object.
constexpr uInt32 kDisplayNeedsInval = 0x80;
// When this bit is set in the heap's flags, every transfer entry is given kDCOAlwaysShow.
constexpr uInt32 kHeapAlwaysShow = 1u << 24;
constexpr int16 kVIKindShowsInval = 1;
// A chart's words: its history record's data offset and its TypeID.
constexpr int32 kChartRecordWord = kPWGraphHistory;
constexpr int32 kChartTypeWord = kPWDDOTypeId;
// The reclaim skips a descriptor with this bit set in its flags word, which
// FPUpdateTransferOffsets lifts for its call.
constexpr uInt16 kTDNoReclaim = 0x1000;
// The top bit of a property's call word marks a write; the remaining bits are the selector.
constexpr uInt32 kPropertyWrite = 0x80000000u;

// Null for a null handle and for a handle with a null master pointer.
DataSpaceHeader* Hdr(DataSpace ds) { return ds && *ds ? *ds : nullptr; }
bool ThreadsOn() { return ExecThreadsOn() != 0; }
int32 BlockSize(DataSpace ds) { return DSGetHandleSize(reinterpret_cast<UHandle>(ds)); }

// True when [p, p + n) lies inside the data space's block.
bool Inside(DataSpace ds, const void* p, int64 n) {
  const uChar* base = reinterpret_cast<const uChar*>(*ds);
  const uChar* at = static_cast<const uChar*>(p);
  // With a 100-byte block, 4 bytes at offset 96 are inside and 5 are not; a negative length is
  // never inside.
  return n >= 0 && at >= base && int64(at - base) + n <= int64(BlockSize(ds));
}

// Holds a control's mutex for a scope (none without threads).  Taken alone.
class OpLock {
 public:
  // The record's mutex once the VI's code made it (the word holds what the
  // file gave until then).
  explicit OpLock(DCOOpData* op) : m_(op && ThreadsOn() && ThMutexIsLive(op->mutex) ? op->mutex : nullptr) {
    if (m_) ThMutexAcquire(m_);
  }
  ~OpLock() {
    if (m_) ThMutexRelease(m_);
  }
  OpLock(const OpLock&) = delete;
  OpLock& operator=(const OpLock&) = delete;

 private:
  ThMutex m_;
};

UpdateQueue* QueueOf(DataSpace ds) {
  DataSpaceHeader* h = Hdr(ds);
  UpdateQueue* q = h ? reinterpret_cast<UpdateQueue*>(h->updateQueue) : nullptr;
  if (q && q->signature != kUpdateQueueSig) {
    DBAssert(__FILE__, __LINE__, "not an update queue");
    return nullptr;
  }
  return q;
}

// Holds an update queue's mutex for a scope.  Taken alone.
class QueueLock {
 public:
  // q must not be null; the mutex is taken only when threads are on.
  explicit QueueLock(UpdateQueue* q) : m_(ThreadsOn() ? static_cast<ThMutex>(q->mutex) : nullptr) {
    if (m_) ThMutexAcquire(m_);
  }
  ~QueueLock() {
    if (m_) ThMutexRelease(m_);
  }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

 private:
  ThMutex m_;
};

// The posted word is set to 1 by the first QueueUpdate that finds it 0 and cleared by
// ProcessUpdateQueue when clearPosted is given, so that only one user event is outstanding at a
// time.
std::atomic_ref<int32> Posted(UpdateQueue* q) { return std::atomic_ref<int32>(q->posted); }

// A control's transfer record, every place checked against the data space.
struct Slot {
  DCOOpData* op = nullptr;
  uChar* copy[kCopies] = {};
  const TypeDescriptor* td[kCopies] = {};  // non-flat values only
  int32 size = 0;
  bool flat = true;
};

// The descriptor at this offset must be a cluster that lies wholly inside the type table and has
// kRecElements as the element count at byte 4.
const TypeDescriptor* RecordTD(DataSpaceHeader* h, uInt32 at) {
  UHandle types = h->typeDesc;
  const int32 n = types && *types ? DSGetHandleSize(types) : 0;
  if (int64(at) + 6 > n) return nullptr;
  const TypeDescriptor* td = reinterpret_cast<const TypeDescriptor*>(*types + at);
  if (td->code != kTDCluster || int64(at) + td->size > n || int16(GetNative16(*types + at + 4)) != kRecElements)
    return nullptr;
  return td;
}

// The entry's slot; false (with an assertion when report is set) for an
// index outside the table, a wrong index word or a record outside the data
// space.
bool FindSlot(DataSpace ds, int32 index, Slot* s, bool report = true) {
  DataSpaceHeader* h = Hdr(ds);
  const char* fault = nullptr;
  TransferEntry e{};
  // The table must exist and start after the header, the index must lie within dcoCount, and the
  // entry must fit in the block and carry its own index.
  if (!h || h->dcoCount <= 0 || h->dcoTableOffset < kDataSpaceHeaderSize) {
    fault = "no transfer table";
  } else if (index < 0 || index >= h->dcoCount) {
    fault = "transfer index out of range";
  } else {
    const int64 at = int64(h->dcoTableOffset) + int64(index) * int64(sizeof(TransferEntry));
    if (at + int64(sizeof(TransferEntry)) > BlockSize(ds)) {
      fault = "transfer table outside the data space";
    } else {
      std::memcpy(&e, reinterpret_cast<uChar*>(h) + at, sizeof e);
      if (e.index != index) fault = "transfer entry's index word";
    }
  }
  if (!fault) {
    uChar* base = reinterpret_cast<uChar*>(h);
    const int64 limit = BlockSize(ds);
    s->size = int32(e.size);
    s->flat = e.flat != 0;
    // The record lies in the data after the header, never over it.
    if (e.opData < uInt32(kDataSpaceHeaderSize) || e.copy0 < uInt32(kDataSpaceHeaderSize) ||
        int64(e.opData) + int64(sizeof(DCOOpData)) > limit || e.size == 0 || e.size > 0x7FFFFFF) {
      fault = "transfer record outside the data space";
    } else if (s->flat) {
      s->op = reinterpret_cast<DCOOpData*>(base + e.opData);
      // Flat copies sit back to back: with size 8 and copy0 at 200, they start at 200, 208, 216
      // and so on.
      if (int64(e.copy0) + int64(kCopies) * e.size > limit) {
        fault = "transfer copies outside the data space";
      } else {
        for (int32 k = 0; k < kCopies; ++k) s->copy[k] = base + e.copy0 + int64(k) * e.size;
      }
    } else if (const TypeDescriptor* rec = RecordTD(h, e.recordTD)) {
      s->op = reinterpret_cast<DCOOpData*>(base + e.opData);
      int64 off = e.copy0;
      // For a non-flat value, copy k takes its descriptor from element k+1 of the record's
      // cluster; each copy after the first is aligned, and every copy's data size must equal the
      // entry's size.
      for (int32 k = 0; k < kCopies && !fault; ++k) {
        const TypeDescriptor* td = ElemTD(rec, k + 1);
        // An offset already past the limit stays past it, so the check below fails without the
        // offset being aligned.
        if (k) off = off > limit ? limit + 1 : AlignDatum(td, int32(off));
        if (off < 0 || off + DataSize(td) > limit || DataSize(td) != s->size) {
          fault = "transfer copies outside the data space";
          break;
        }
        s->td[k] = td;
        s->copy[k] = base + off;
        off += DataSize(td);
      }
    } else {
      fault = "transfer record's descriptor";
    }
  }
  if (fault) {
    // When report is false, the failure is silent.
    if (report) DBAssert(__FILE__, __LINE__, fault);
    return false;
  }
  return true;
}

ObjHeap PanelOf(DataSpace ds) {
  DataSpaceHeader* h = Hdr(ds);
  return h ? reinterpret_cast<ObjHeap>(h->panel) : nullptr;
}

int32 ExtWord(ObjHeap heap, int32 at) {
  // An extension offset of 0 or less means the heap has no extension, and the word reads as 0.
  const int32 ext = int32(OHWord(heap, kOHExtension));
  return ext > 0 ? int32(GetNative32(*heap + ext + at)) : 0;
}

int32 ControllerList(ObjHeap heap) {
  const int32 root = heap && *heap ? ExtWord(heap, kHeapExtRoot) : 0;
  // Controllers are looked up by transfer index in the root's item list, so the list's order must
  // match the transfer table's.
  return root ? ObjWord(heap, root, kRootItemList / 4) : 0;
}

// The controller of the index; 0, with an assertion, outside the list.
int32 ControllerAt(ObjHeap heap, int32 index) {
  const int32 list = ControllerList(heap);
  if (!list || index < 0 || index >= ObjListCount(heap, list)) {
    DBAssert(__FILE__, __LINE__, "controller index out of range");
    return 0;
  }
  return ObjListGet(heap, list, index);
}

VIRecord* OwnerOf(DataSpace ds) {
  DataSpaceHeader* h = Hdr(ds);
  return h && h->owner && *h->owner ? reinterpret_cast<VIRecord*>(*h->owner) : nullptr;
}

// The display object a controller names; 0 when either word names no
// block of the heap (a damaged panel is refused at load, a list entry is
// still only a word).
int32 DisplayOf(ObjHeap heap, int32 controller) {
  // The controller must be a used block big enough to hold the display word, and the display must
  // be a used block of at least 4 bytes.
  if (!controller || !OHIsUsedBlockOf(heap, controller, 4 * (kCtlDisplayWord + 1))) return 0;
  const int32 display = ObjWord(heap, controller, kCtlDisplayWord);
  return display && OHIsUsedBlockOf(heap, display, 4) ? display : 0;
}

// A VI of kind 1 redraws a display object whose bit 7 is set whole first.
void InvalIfMarked(DataSpace ds, ObjHeap heap, int32 controller) {
  VIRecord* vi = OwnerOf(ds);
  const int32 display = DisplayOf(heap, controller);
  if (!vi || vi->viKind != kVIKindShowsInval || !display) return;
  // Word 0 of the display object is its flags word.
  const uInt32 flags = uInt32(ObjWord(heap, display, 0));
  if (!(flags & kDisplayNeedsInval)) return;
  ObjSetWord(heap, display, 0, int32(flags & ~kDisplayNeedsInval));
  OInval(heap, display, 0);
}

bool OnUIThread() {
  ExecContext* c = GetCurExecContext();
  // With an execution context, only slot 0 is the user-interface thread; with no context, the
  // answer is true only when threads are off.
  return c ? c->slot == 0 : !ThreadsOn();
}

MgErr CopyValue(DataSpace ds, int32 index, const Slot& s, const void* from, void* to) {
  if (s.flat) {
    MoveBlock(from, to, s.size);
    return kNoErr;
  }
  // Non-flat values go through the data space's transfer procedure, with the source and
  // destination addresses passed as 32-bit words.
  return DSCallTransferProc(ds, index, int32(uintptr_t(from)), int32(uintptr_t(to)));
}

void ScheduleElement(DataSpace ds, int32 argument) {
  DataSpaceHeader* h = Hdr(ds);
  // Only element numbers from 1 to qeCount-1 are scheduled, so element 0, the entrance's own
  // element in InitQETable, is refused.
  if (!h->qeTable || argument < 1 || argument >= h->qeCount) {
    DBAssert(__FILE__, __LINE__, "queue element number out of range");
    return;
  }
  if (QueueElement* q = h->qeTable[argument]) EnQRunQ(q);
}

bool BelongsTo(UHandle vi, DataSpace ds) {
  if (!vi || !*vi || !ds) return false;
  // Walks the VI's data space and its clones, for at most 100000 steps.
  int32 guard = 0;
  DataSpace d = reinterpret_cast<DataSpace>(reinterpret_cast<VIRecord*>(*vi)->dataSpace);
  for (; d && *d && guard < 100000; d = (*d)->nextClone, ++guard) {
    if (d == ds) return true;
  }
  return false;
}

ProtectedStripChartRec* ChartRec(uChar* base, int32 offset) {
  // A null base or a negative offset gives no record.
  return base && offset >= 0 ? reinterpret_cast<ProtectedStripChartRec*>(base + offset) : nullptr;
}

// The pending points of a record, as the history-copy routines see them.
ChartHistory* Pending(ProtectedStripChartRec* r) { return reinterpret_cast<ChartHistory*>(&r->pendingCount); }

// Gives the shadow the history's size and header words when the history's
// capacity changed; 0 or the resize error.
MgErr MatchShadow(ProtectedStripChartRec* r, bool both) {
  // The history must hold at least 8 bytes, the header words that are read below.
  if (!r->history || !*r->history || DSGetHandleSize(r->history) < 8) return kArgErr;
  const int32 size = DSGetHandleSize(r->history);
  // When the capacity word or the handle size differs, the shadow is resized, zeroed and its
  // pending points are dropped.
  if (GetNative32(*r->shadow) != GetNative32(*r->history) || DSGetHandleSize(r->shadow) != size) {
    if (MgErr err = DSSetHSzClr(r->shadow, size)) return err;
    std::memset(*r->shadow, 0, size_t(size));
    r->pendingCount = r->pendingValid = r->pendingStart = 0;
  }
  PutNative32(*r->shadow, GetNative32(*r->history));
  // The second header word is copied as well when both is set, as the 2D writer does.
  if (both) PutNative32(*r->shadow + 4, GetNative32(*r->history + 4));
  return kNoErr;
}

// Moves the pending points of the shadow into the history.
void Fold(ProtectedStripChartRec* r, int32 pointBytes) {
  const int32 p = r->pendingCount;
  if (p <= 0 || !r->history || !*r->history || !r->shadow || !*r->shadow) return;
  const int32 c = int32(GetNative32(*r->shadow));
  const int64 need = int64(r->headerOffset) + int64(c) * pointBytes;
  // The pending points are dropped, not folded, when the shadow and history disagree on capacity,
  // the points would not fit either handle, or start is out of range.
  if (c <= 0 || pointBytes <= 0 || r->headerOffset < 4 || int32(GetNative32(*r->history)) != c ||
      need > DSGetHandleSize(r->history) || need > DSGetHandleSize(r->shadow) || r->start < 0 || r->start >= c) {
    r->pendingCount = r->pendingValid = r->pendingStart = 0;
    return;
  }
  // No more than c points can survive in c slots.
  const int32 n = p < c ? p : c;
  // The shadow's slot j is the history's slot (start + j) mod c; with more
  // points than slots, the oldest surviving one is at the pending start.
  const int32 first = p < c ? 0 : r->pendingStart;
  uChar* from = *r->shadow + r->headerOffset;
  uChar* to = *r->history + r->headerOffset;
  for (int32 i = 0; i < n; ++i) {
    const int32 j = (first + i) % c;
    std::memcpy(to + size_t((r->start + j) % c) * size_t(pointBytes), from + size_t(j) * size_t(pointBytes),
                size_t(pointBytes));
  }
  // count grows by every point written, valid is capped at c (valid 3 plus n 4 with c 4 gives 4),
  // and start advances by pendingStart modulo c.
  r->count += p;
  r->valid = r->valid + n > c ? c : r->valid + n;
  r->start = int32((int64(r->start) + r->pendingStart) % c);
  r->pendingCount = r->pendingValid = r->pendingStart = 0;
}

}  // namespace

// ---- Update queue ---------------------------------------------------------------------

MgErr QueueUpdate(DataSpace ds, int32 index, int32 argument, int32 kind) {
  // Adds an update to the data space's queue and posts one user event while none is outstanding.
  DataSpaceHeader* h = Hdr(ds);
  if (!h) return kArgErr;
  UpdateQueue* q = QueueOf(ds);
  if (!q) {
    // A data space without a queue runs a schedule update at once and drops a show-value update.
    if (kind == kUpdateSchedule) ScheduleElement(ds, argument);
    return kNoErr;
  }
  const UpdateEntry e{reinterpret_cast<UHandle>(ds), kind, index, argument};
  MgErr err;
  {
    QueueLock lock(q);
    // A queue without its entry list refuses the update with memory full.
    if (!q->entries) return kMemFullErr;
    // The entry goes at the end, so the queue is first in, first out.
    err = GLInsert(q->entries, &e, kUpdateEntrySize, 1, GLCount(q->entries, kUpdateEntrySize));
  }
  int32 idle = 0;
  // Only the caller that turns posted from 0 to 1 posts the event; the event carries the data
  // space and its owner.
  if (!err && Posted(q).compare_exchange_strong(idle, 1)) {
    ExecPostUserEvent(kUserEventPanelUpdate, int32(uintptr_t(ds)), int32(uintptr_t(h->owner)));
  }
  return err;
}

void ProcessUpdateQueue(int32 dataSpace, int32 viHandle, int32 clearPosted) {
  // Both handles arrive as 32-bit words and must be a VI and one of its data spaces before the
  // queue is read.
  DataSpace ds = reinterpret_cast<DataSpace>(uintptr_t(uInt32(dataSpace)));
  UHandle vi = reinterpret_cast<UHandle>(uintptr_t(uInt32(viHandle)));
  if (!BelongsTo(vi, ds)) return;
  UpdateQueue* q = QueueOf(ds);
  if (!q) return;
  if (clearPosted) Posted(q).store(0);
  // total is the count at the first look, so entries added while this call runs wait for the next
  // event.
  int32 total = -1;
  for (int32 handled = 0; total < 0 || handled < total; ++handled) {
    UpdateEntry e{};
    int32 removed = 0, held = 0;
    {
      QueueLock lock(q);
      // A list lost earlier is remade here so that later updates can be queued.
      if (!q->entries) q->entries = GLNew(kQueueRoomAfterDrain, kUpdateEntrySize);
      held = q->entries ? GLCount(q->entries, kUpdateEntrySize) : 0;
      if (held) removed = GLRemove(q->entries, &e, kUpdateEntrySize, 0);
    }
    if (total < 0) total = held;
    // An empty queue returns on the first pass.
    if (total == 0) return;
    DataSpace eds = reinterpret_cast<DataSpace>(e.dataSpace);
    // An entry that could not be removed, or whose data space is not this VI's or one of its
    // clones, becomes a no-op.
    if (!removed || !BelongsTo(vi, eds)) e.kind = kUpdateNoop;
    switch (e.kind) {
      case kUpdateNoop: DBPrintf("kUQNoop!!!"); break;
      case kUpdateShowValue: FPDisplayTransferData(eds, e.index, PanelOf(eds)); break;
      case kUpdateSchedule: ScheduleElement(eds, e.argument); break;
      default: DBAssert(__FILE__, __LINE__, "unknown update kind"); break;
    }
  }
}

// ---- Panel side ----------------------------------------------------------------------

void FPDisplayTransferData(DataSpace ds, int32 index, ObjHeap heap) {
  Slot s;
  if (!FindSlot(ds, index, &s)) return;
  // Flat values keep the previous shown value when ExecUseOldData holds; non-flat values need
  // ExecUseOldDataOnArrays as well.
  const bool keepOld = s.flat ? ExecUseOldData() : (ExecUseOldData() && ExecUseOldDataOnArrays());
  // The shown copy is saved as the previous copy before it is overwritten.
  if (keepOld) CopyValue(ds, index, s, s.copy[kCopyShown], s.copy[kCopyPrevious]);
  {
    OpLock lock(s.op);
    // The transfer copy becomes the shown copy under the record's mutex, and the pending-for-panel
    // flag is cleared with it.
    CopyValue(ds, index, s, s.copy[kCopyTransfer], s.copy[kCopyShown]);
    s.op->flags &= ~kDCONewForPanel;
  }
  if (heap && *heap) {
    if (const int32 controller = ControllerAt(heap, index)) {
      InvalIfMarked(ds, heap, controller);
      // The previous value is passed only when it was kept.
      PanelDisplayValues(heap, controller, keepOld ? s.copy[kCopyPrevious] : nullptr, s.copy[kCopyShown]);
    }
  }
  // A non-flat previous copy is emptied once it has been displayed.
  if (!s.flat) EmptyData(s.td[kCopyPrevious], s.copy[kCopyPrevious], s.copy[kCopyPrevious] + s.size);
}

void FPShowPendingIndicators(ObjHeap heap) {
  // Runs only with threads on, and only for the data space bound to the heap.
  DataSpace ds = heap && *heap && ThreadsOn() ? FPBoundDataSpace(heap) : nullptr;
  const DataSpaceHeader* h = Hdr(ds);
  for (int32 i = 0, n = h ? h->dcoCount : 0; i < n; ++i) {
    Slot s;
    if (!FindSlot(ds, i, &s)) continue;
    bool pending;
    {
      OpLock lock(s.op);
      pending = s.op->flags & kDCONewForPanel;
    }
    if (pending) FPDisplayTransferData(ds, i, heap);
  }
}

int32 FPGetTransferData(DataSpace ds, int32 index) {
  Slot s;
  // Returns 1 once a pending value has been read into the shown copy; 0 when threads are off, the
  // slot is bad or nothing is pending.
  if (!ThreadsOn() || !FindSlot(ds, index, &s)) return 0;
  {
    OpLock lock(s.op);
    if (!(s.op->flags & kDCONewForPanel)) return 0;
  }
  // With threads, mode 1 copies the transfer copy and clears kDCONewForPanel.
  ReadDCOTransferData(ds, index, s.op, s.copy[kCopyShown], s.copy[kCopyShown], s.size, s.flat, 1);
  return 1;
}

// The table is the loaded data's: an entry that names no record in the data
// space is left unbound, unreported (a call of the code that names it is).
void FPSetTransferEntry(DataSpace ds, ObjHeap heap, int32 index) {
  Slot s;
  DataSpaceHeader* h = Hdr(ds);
  // A bad entry is skipped without an assertion.
  if (!ThreadsOn() || !h || index < 0 || index >= h->dcoCount || !FindSlot(ds, index, &s, false)) return;
  uInt32 set = 0;
  if (heap && *heap) {
    const int32 list = ControllerList(heap);
    VIRecord* vi = OwnerOf(ds);
    // The flags are chosen only when the controller list has exactly one controller per transfer
    // entry; otherwise both are cleared.
    if (list && ObjListCount(heap, list) == h->dcoCount) {
      // The heap's always-show bit or the VI's print-at-completion flag gives kDCOAlwaysShow;
      // otherwise a hidden display gives kDCOHidden.
      if ((OHWord(heap, kOHFlags) & kHeapAlwaysShow) || (vi && (vi->flags2 & kVIFlags2PrintAtCompletion))) {
        set = kDCOAlwaysShow;
      } else {
        const int32 display = DisplayOf(heap, ObjListGet(heap, list, index));
        if (display && (uInt32(ObjWord(heap, display, 0)) & kObjFlagHidden)) set = kDCOHidden;
      }
    }
  }
  OpLock lock(s.op);
  // Only the hidden and always-show bits are replaced; the other flags are kept.
  s.op->flags = (s.op->flags & ~(kDCOHidden | kDCOAlwaysShow)) | set;
}

// Finds the controller's index by linear search and rebinds the first match only.
void FPRebindTransferEntry(ObjHeap heap, int32 controller) {
  const int32 list = ControllerList(heap);
  if (!list) return;
  DataSpace ds = FPBoundDataSpace(heap);
  for (int32 i = 0; i < ObjListCount(heap, list); ++i) {
    if (ObjListGet(heap, list, i) == controller) {
      FPSetTransferEntry(ds, heap, i);
      return;
    }
  }
}

void FPBindTransferTable(DataSpace ds) {
  DataSpaceHeader* h = Hdr(ds);
  if (!h) return;
  ObjHeap heap = PanelOf(ds);
  // Records whether the panel has a controller list, which WriteDCOTransferData and StoreOnly test
  // before redrawing.
  h->hasDataControllers = ControllerList(heap) != 0;
  for (int32 i = 0; i < h->dcoCount; ++i) {
    // An entry that names no record inside the data space (damaged stored
    // data) would end the program at the first call of the code that names
    // it: the VI is not executable instead, its run refused as a broken VI's.
    Slot s;
    if (FindSlot(ds, i, &s, false)) {
      FPSetTransferEntry(ds, heap, i);
    } else if (OwnerOf(ds) && !(OwnerOf(ds)->flags & kVIFlagNotExecutable)) {
      // The VI is marked once; later bad entries find the flag already set and do not propagate it
      // again.
      OwnerOf(ds)->flags |= kVIFlagNotExecutable;
      PropagateVIBad(h->owner, 1);
    }
  }
}

void FPUpdateTransferOffsets(DataSpace ds) {
  DataSpaceHeader* h = Hdr(ds);
  if (!h) return;
  for (int32 i = 0; i < h->dcoCount; ++i) {
    Slot s;
    // Only non-flat entries have descriptors to reclaim through.
    if (!FindSlot(ds, i, &s) || s.flat) continue;
    // The reclaim skips a descriptor marked 0x1000; copy 2's mark is lifted
    // for the call and put back after it.
    uChar* word = reinterpret_cast<uChar*>(const_cast<TypeDescriptor*>(s.td[kCopyCode2])) + 2;
    const uInt16 before = GetNative16(word);
    PutNative16(word, uInt16(before & ~kTDNoReclaim));
    uChar* copy2 = s.copy[kCopyCode2];
    const int32 given = ReclaimDataMemory(s.td[kCopyCode2], copy2, copy2 + DataSize(s.td[kCopyCode2]));
    PutNative16(word, before);
    // When the reclaim reports a nonzero result, the diagram is told that copy 2 is new.
    if (given) SetDCOOpDataFlags(s.op, kDCONewForDiagram, 1);
  }
}

void ChartHistoryPrepare(ObjHeap heap, int32 chart) {
  // Nothing is folded while execution is busy.
  if (!heap || !*heap || !chart || ExecBusy()) return;
  DataSpace ds = FPBoundDataSpace(heap);
  if (!ds || !*ds) return;
  const int32 at = ObjWord(heap, chart, kChartRecordWord);
  // The chart's record must lie after the header and wholly inside the block.
  if (at < kDataSpaceHeaderSize || int64(at) + int64(sizeof(ProtectedStripChartRec)) > BlockSize(ds)) return;
  ProtectedStripChartRec* r = ChartRec(reinterpret_cast<uChar*>(*ds), at);
  // Nothing is ever pending without threads, or before the VI's code made
  // the record's mutex (the word holds what the file gave until then).
  if (!ThreadsOn() || !ThMutexIsLive(r->mutex) || !r->shadow) return;
  const TypeDescriptor* td = TypeIDToTD(heap, TypeID(ObjWord(heap, chart, kChartTypeWord)));
  // A 2D chart is an array or array view with a dimension count of 2 at byte 4.
  const bool twoD = td && (td->code == kTDArray || td->code == kTDArrayView) &&
                    int16(GetNative16(reinterpret_cast<const uChar*>(td) + 4)) == 2;
  ThMutexAcquire(r->mutex);
  int32 pointBytes = r->pointSize;
  if (twoD && r->shadow && *r->shadow && DSGetHandleSize(r->shadow) >= 8) {
    // A 2D point is pointSize times the shadow's second header word; a product out of range gives
    // 0, which makes Fold drop the pending points.
    const int64 b = int64(r->pointSize) * int32(GetNative32(*r->shadow + 4));
    pointBytes = b > 0 && b < 0x7FFFFFFF ? int32(b) : 0;
  }
  Fold(r, pointBytes);
  ThMutexRelease(r->mutex);
}

// ---- Diagram side --------------------------------------------------------------------

MgErr WriteDCOTransferData(DataSpace ds, int32 index, DCOOpData* op, void* copy0, const void* source, int32 size,
                           int32 flat, int32 mode) {
  DataSpaceHeader* h = Hdr(ds);
  Slot s;
  if (!h || !FindSlot(ds, index, &s)) return kArgErr;
  // Every argument must match the transfer table; a mismatch is asserted and refused.
  if (op != s.op || copy0 != s.copy[kCopyShown] || size != s.size || (flat != 0) != s.flat || !source) {
    DBAssert(__FILE__, __LINE__, "transfer arguments differ from the transfer table");
    return kArgErr;
  }
  bool displayOnly = false;
  // With transfer mode 0, mode 3 counts as 0, and mode 0 returns at once with threads or only
  // displays the value without them.
  if (h->transferMode == 0) {
    if (mode == 3) mode = 0;
    if (mode == 0) {
      if (ThreadsOn()) return kNoErr;
      displayOnly = true;
    }
  }
  ObjHeap heap = PanelOf(ds);
  // Without threads, the value is drawn at once, and it is stored in copy0 only when the display
  // returned no error and more than a display was asked for.
  if (!ThreadsOn()) {
    MgErr shown = kNoErr;
    if (heap && *heap) {
      if (const int32 controller = ControllerAt(heap, index)) {
        InvalIfMarked(ds, heap, controller);
        shown = PanelDisplayValues(heap, controller, source == copy0 ? nullptr : copy0, source);
      }
    }
    if (displayOnly || shown) return kNoErr;
    // A flat value equal to copy0 is not copied.
    if (source != copy0 && (!flat || BlockCmp(source, copy0, size) != 0)) {
      if (MgErr err = CopyValue(ds, index, s, source, copy0)) return err;
    }
    if (mode != 0) op->flags |= kDCONewForDiagram;
    return kNoErr;
  }
  bool notify;
  uInt32 flags;
  MgErr err = kNoErr;
  {
    OpLock lock(op);
    // An update is queued only when mode is not 1 and no panel update is already pending.
    notify = mode != 1 && !(op->flags & kDCONewForPanel);
    bool stored = true;
    // A flat value equal to the transfer copy is neither stored nor announced unless the
    // equal-transfer option is set; mode 2 still flags the diagram.
    if (s.flat && notify && !(op->options & kDCOOptTransferEqual) &&
        BlockCmp(source, s.copy[kCopyTransfer], size) == 0) {
      stored = false;
      notify = false;
      if (mode == 2) op->flags |= kDCONewForDiagram;
    } else {
      err = CopyValue(ds, index, s, source, s.copy[kCopyTransfer]);
    }
    if (stored) {
      // Mode 0 flags the panel, mode 1 flags only the diagram and clears the panel flag, and any
      // other mode flags both.
      if (mode == 0) op->flags |= kDCONewForPanel;
      else if (mode == 1) op->flags = (op->flags & ~kDCONewForPanel) | kDCONewForDiagram;
      else op->flags |= kDCONewForDiagram | kDCONewForPanel;
    }
    flags = op->flags;
  }
  // With the show-from-UI-thread option, a write made on that thread is displayed at once instead
  // of queued.
  if ((op->options & kDCOOptShowFromUIThread) && heap && OnUIThread()) {
    FPDisplayTransferData(ds, index, heap);
    notify = false;
  }
  // An update is queued for an always-shown control, or for one that is not hidden on a panel with
  // data controllers.
  if (notify && heap &&
      ((flags & kDCOAlwaysShow) || (h->hasDataControllers && !(flags & kDCOHidden)))) {
    QueueUpdate(ds, index, 0, kUpdateShowValue);
  }
  return err;
}

MgErr ReadDCOTransferData(DataSpace ds, int32 index, DCOOpData* op, void* copy0, void* destination, int32 size,
                          int32 flat, int32 mode) {
  Slot s;
  if (!FindSlot(ds, index, &s)) return kArgErr;
  if (op != s.op || copy0 != s.copy[kCopyShown] || size != s.size || (flat != 0) != s.flat || !destination) {
    DBAssert(__FILE__, __LINE__, "transfer arguments differ from the transfer table");
    return kArgErr;
  }
  const bool threads = ThreadsOn();
  OpLock lock(op);
  // Mode 0 reads only a value that is new for the diagram; with threads, mode 1 reads only one
  // that is new for the panel.
  if (mode == 0 && !(op->flags & kDCONewForDiagram)) return kNoErr;
  if (threads && mode == 1 && !(op->flags & kDCONewForPanel)) return kNoErr;
  // With threads the value comes from the transfer copy, and without them from the shown copy.
  const void* from = threads ? s.copy[kCopyTransfer] : s.copy[kCopyShown];
  MgErr err = from == destination ? kNoErr : CopyValue(ds, index, s, from, destination);
  // The flag that the read consumed is cleared.
  if (mode == 0) op->flags &= ~kDCONewForDiagram;
  if (threads && mode == 1) op->flags &= ~kDCONewForPanel;
  return err;
}

namespace {
// The store-only rule of the flat writes: no redraw is due for the control.
bool StoreOnly(DataSpace ds, uInt32 flags) {
  ObjHeap heap = PanelOf(ds);
  // True when the control is not always shown and either there is no panel, the panel has no
  // controllers, or the control is hidden.
  return !(flags & kDCOAlwaysShow) && (!heap || !Hdr(ds)->hasDataControllers || (flags & kDCOHidden));
}
}  // namespace

MgErr WriteFlatTransferData(DataSpace ds, int32 index, DCOOpData* op, void* copy0, void* destination,
                            const void* source, int32 size) {
  if (!Hdr(ds) || !op || !Inside(ds, op, sizeof *op) || !source || !destination || !Inside(ds, destination, size))
    return kArgErr;
  {
    OpLock lock(op);
    // A store-only write moves the bytes directly, flags both sides and queues nothing.
    if (StoreOnly(ds, op->flags)) {
      MoveBlock(source, destination, size);
      op->flags |= kDCONewForDiagram | kDCONewForPanel;
      return kNoErr;
    }
  }
  // Any other write takes the full path as a flat mode-2 write.
  return WriteDCOTransferData(ds, index, op, copy0, source, size, 1, 2);
}

namespace {
MgErr CopyHandleInto(UHandle from, UHandle* to) {
  const int32 n = from && *from ? DSGetHandleSize(from) : 0;
  // A null destination gets a new handle; a null or empty source gives a handle of size 0.
  if (!*to) {
    *to = DSNewHandle(n);
    if (!*to) return kMemFullErr;
  } else if (DSSetHandleSize(*to, n) != kNoErr) {
    return kMemFullErr;
  }
  if (n) MoveBlock(*from, **to, n);
  return kNoErr;
}
}  // namespace

MgErr WriteFlatHandleTransferData(DataSpace ds, int32 index, DCOOpData* op, void* copy0, UHandle* destination,
                                  UHandle* source, int32 size) {
  if (!Hdr(ds) || !op || !Inside(ds, op, sizeof *op) || !source || !destination ||
      !Inside(ds, destination, sizeof(UHandle)))
    return kArgErr;
  {
    OpLock lock(op);
    if (StoreOnly(ds, op->flags)) {
      MgErr err = CopyHandleInto(*source, destination);
      if (!err) op->flags |= kDCONewForDiagram | kDCONewForPanel;
      return err;
    }
  }
  // Passes the handle pointers to the full path as a non-flat mode-2 write.
  return WriteDCOTransferData(ds, index, op, copy0, source, size, 0, 2);
}

MgErr ReadFlatTransferData(DCOOpData* op, const void* source, void* destination, int32 size) {
  // Null arguments or a size of 0 or less copy nothing and still return no error.
  if (!op || !source || !destination || size <= 0) return kNoErr;
  OpLock lock(op);
  MoveBlock(source, destination, size);
  return kNoErr;
}

MgErr ReadFlatHandleTransferData(DCOOpData* op, UHandle* source, UHandle* destination) {
  if (!op || !source || !destination) return kArgErr;
  OpLock lock(op);
  return CopyHandleInto(*source, destination);
}

void SetDCOOpDataFlags(DCOOpData* op, uInt32 bits, int32 set) {
  if (!op) return;
  OpLock lock(op);
  op->flags = set ? op->flags | bits : op->flags & ~bits;
}

MgErr InitDisposeDCOOpDataFlags(DCOOpData* op, int32 init) {
  if (!op) return kArgErr;
  // Without threads, the mutex word is set to null and no mutex is made.
  if (!ThreadsOn()) {
    op->mutex = nullptr;
    return kNoErr;
  }
  // With threads, init makes the mutex, and dispose destroys it only when it is live.
  if (init) return ThMutexCreate(&op->mutex, "DCOOpData");
  if (ThMutexIsLive(op->mutex)) ThMutexDestroy(op->mutex);
  op->mutex = nullptr;
  return kNoErr;
}

MgErr LatchedBoolTxDataHasBeenRead(DataSpace ds, int32 index, DCOOpData* op, int32 copy0, int32 size,
                                   int32 objectOffset, uChar* values, int32 state, int32 tracked) {
  // Bit 0 of state is the value read and bit 1 the value to rest at; when they are equal there is
  // nothing to reset.
  const uChar read = uChar(state & 1), rest = uChar((state >> 1) & 1);
  if (read == rest) return kNoErr;
  if (!Hdr(ds) || !op || !values || copy0 < 0 || size <= 0) return kArgErr;
  ObjHeap heap = PanelOf(ds);
  // A boolean that the panel is still tracking keeps its value; only the diagram flag is set.
  const bool held = tracked && heap && *heap && IsBoolTracking(heap, objectOffset);
  if (ThreadsOn()) {
    // The byte written is the one at copy0 + 3 * size: with copy0 at 40 and size 1, it is byte 43
    // of values.
    uChar* at = reinterpret_cast<uChar*>(uintptr_t(values) + uintptr_t(copy0) + uintptr_t(3) * uintptr_t(size));
    if (int64(copy0) + int64(3) * size < 0 || !Inside(ds, at, 1)) return kArgErr;
    bool queue = false;
    {
      OpLock lock(op);
      if (held) {
        op->flags |= kDCONewForDiagram;
      } else {
        *at = rest;
        queue = !(op->flags & kDCONewForPanel) && heap;
        op->flags |= kDCONewForDiagram | kDCONewForPanel;
      }
    }
    if (queue) QueueUpdate(ds, index, 0, kUpdateShowValue);
    return kNoErr;
  }
  // Without threads nothing happens unless there is a panel.
  if (!heap || !*heap) return kNoErr;
  op->flags |= kDCONewForDiagram;
  if (held) return kNoErr;
  if (!Inside(ds, reinterpret_cast<uChar*>(uintptr_t(values) + uintptr_t(copy0)), 1)) return kArgErr;
  // The rest value is stored at copy0 and drawn with the read value as the old one.
  values[copy0] = rest;
  PanelDisplayValues(heap, objectOffset, &read, &rest);
  return kNoErr;
}

void InitQETable(DataSpace ds, QueueElement** table, int32 count) {
  DataSpaceHeader* h = Hdr(ds);
  if (!h) return;
  h->qeCount = count;
  h->qeTable = table;
  int32 i = 0;
  // Numbers each element of the chain, starting at the entrance's own element, and stores it at
  // its number in the table.
  for (QueueElement* q = &h->entrance.ownElement; q; q = q->chain, ++i) {
    // A chain longer than count is asserted, and the elements after the table's end are left
    // unnumbered.
    if (!table || i >= count) {
      DBAssert(__FILE__, __LINE__, "queue-element chain longer than its table");
      return;
    }
    table[i] = q;
    q->qeIndex = i;
  }
}

// ---- Strip charts ----------------------------------------------------------------------

MgErr InitDisposeProtectedStripChartRec(uChar* base, int32 offset, int32 pointSize, int32 headerOffset, int32 init) {
  ProtectedStripChartRec* r = ChartRec(base, offset);
  if (!r) return kArgErr;
  // Zeroes the record from the mutex to its end, so that only the fields after the mutex are
  // reset.
  auto clearThreadPart = [r] { std::memset(&r->mutex, 0, sizeof *r - offsetof(ProtectedStripChartRec, mutex)); };
  if (!ThreadsOn()) {
    clearThreadPart();
    return kNoErr;
  }
  // Dispose destroys the mutex when it is live and frees the shadow before clearing.
  if (!init) {
    if (ThMutexIsLive(r->mutex)) ThMutexDestroy(r->mutex);
    if (r->shadow) DSDisposeHandle(r->shadow);
    clearThreadPart();
    return kNoErr;
  }
  clearThreadPart();
  if (MgErr err = ThMutexCreate(&r->mutex, "StripChart")) {
    r->mutex = nullptr;
    return err;
  }
  const int32 size = r->history && *r->history ? DSGetHandleSize(r->history) : 0;
  // The shadow is a zeroed handle as large as the history, which must be at least 8 bytes; without
  // it the mutex is destroyed and memory full is returned.
  r->shadow = size >= 8 ? DSNewHClr(size) : nullptr;
  if (!r->shadow) {
    // A record without its shadow is never written or folded.
    ThMutexDestroy(r->mutex);
    clearThreadPart();
    return kMemFullErr;
  }
  // The shadow starts with the history's two header words, and the first of them gives the
  // capacity.
  PutNative32(*r->shadow, GetNative32(*r->history));
  PutNative32(*r->shadow + 4, GetNative32(*r->history + 4));
  r->pointSize = pointSize;
  r->headerOffset = headerOffset;
  r->capacity = GetNative32(*r->history);
  return kNoErr;
}

MgErr WriteVectStripChartHistoryData(uChar* base, int32 offset, int32 pointSize, int32 headerOffset,
                                     const void* points, int32 count) {
  if (count <= 0) return kNoErr;
  ProtectedStripChartRec* r = ChartRec(base, offset);
  if (!r) return kArgErr;
  // Without threads, points go straight into the record's history.
  if (!ThreadsOn())
    return Copy1DToChartHistory(pointSize, headerOffset, points, count, reinterpret_cast<ChartHistory*>(r));
  // With threads, points go into the shadow's pending part under the mutex, after the shadow is
  // matched to the history.
  if (!ThMutexIsLive(r->mutex) || !r->shadow) return kMemFullErr;
  ThMutexAcquire(r->mutex);
  MgErr err = MatchShadow(r, false);
  if (!err) err = Copy1DToChartHistory(pointSize, headerOffset, points, count, Pending(r));
  ThMutexRelease(r->mutex);
  return err;
}

MgErr Write2DStripChartHistoryData(uChar* base, int32 offset, int32 pointSize, int32 headerOffset, UHandle source,
                                   uInt32 options) {
  ProtectedStripChartRec* r = ChartRec(base, offset);
  if (!r) return kArgErr;
  if (!ThreadsOn())
    return Copy2DToChartHistory(pointSize, headerOffset, nullptr, 0, source, reinterpret_cast<ChartHistory*>(r),
                                options);
  if (!ThMutexIsLive(r->mutex) || !r->shadow) return kMemFullErr;
  ThMutexAcquire(r->mutex);
  MgErr err = MatchShadow(r, true);
  if (!err) {
    err = Copy2DToChartHistory(pointSize, headerOffset, nullptr, 0, source, Pending(r), options);
  }
  ThMutexRelease(r->mutex);
  return err;
}

// ---- Property nodes ----------------------------------------------------------------------

int32 AttributeNodeTransfer(const int32* call, QueueElement* element) {
  // Runs only on the user-interface thread; every path returns 1.
  if (!OnUIThread()) {
    DBAssert(__FILE__, __LINE__, "property node off the user-interface thread");
    return 1;
  }
  if (!call) return 1;
  DataSpace ds = element ? element->dataSpace : nullptr;
  // The element's pending updates are processed first, with posted left set, so that the
  // properties act on current values.
  if (ds && *ds && (*ds)->owner) ProcessUpdateQueue(int32(uintptr_t(ds)), int32(uintptr_t((*ds)->owner)), 0);
  // Words 2 to 7 of the call are the heap, object, type handle, type offset, data offset and
  // property count; word 8 + i is the call word of property i.
  ObjHeap heap = reinterpret_cast<ObjHeap>(uintptr_t(uInt32(call[2])));
  const int32 object = call[3];
  UHandle types = reinterpret_cast<UHandle>(uintptr_t(uInt32(call[4])));
  const int32 typesAt = call[5];
  int32 data = call[6];
  const int32 count = call[7];
  if (!types || !*types || typesAt < 0 || count <= 0) return 1;
  const int32 typesSize = DSGetHandleSize(types);
  // The property types follow the descriptor's 6-byte head, each starting
  // with its own length.
  int64 at = int64(typesAt) + 6;
  for (int32 i = 0; i < count; ++i) {
    if (at + 4 > typesSize) {
      DBAssert(__FILE__, __LINE__, "property types outside their descriptor");
      break;
    }
    const TypeDescriptor* td = reinterpret_cast<const TypeDescriptor*>(*types + at);
    const uInt32 word = uInt32(call[8 + i]);
    const bool last = i == count - 1;
    // A clear top bit makes the call a read; only the final property is marked last.
    DoDDOAttrCall(heap, object, types, int32(at), (word & kPropertyWrite) ? 0 : 1, last ? 1 : 0,
                  int32(word & ~kPropertyWrite), reinterpret_cast<void*>(uintptr_t(uInt32(data))));
    const int32 len = td->size;
    // A descriptor shorter than 4 bytes ends the walk.
    if (len < 4) break;
    data += DataSize(td);
    at += len;
    // The data offset is aligned to the next property's type before that property is called.
    if (!last && at + 4 <= typesSize) data = AlignDatum(reinterpret_cast<const TypeDescriptor*>(*types + at), data);
  }
  return 1;
}
