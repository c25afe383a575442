// Where panel objects find the data they show (message 41) and their type
// (message 35).  Objects do not hold their values: a display object asks up
// its chain of owners until a data controller answers with its value in the
// panel's data space; classes with parts of their own narrow the answer to
// the part's piece of the data.
//
// Object words and data offsets come from VI files: every offset is checked
// against the data-space handle before an answer is formed, and owner chains
// longer than any real panel nests are cut off.
#include <cstring>
#include <vector>

#include "engine/datamgr.h"
#include "engine/typemgr.h"
#include "engine/vi/viinst.h"
#include "mgsource/byteorder.h"
#include "mgsource/debug.h"
#include "mgsource/memory.h"
#include "mgsource/numconv.h"
#include "panel/datamsg.h"
#include "panel/textparts.h"
#include "panel/fppanel.h"
#include "panel/graphstate.h"
#include "engine/dsalloc.h"
#include "panel/panel_internal.h"
#include "rtlib/chartdata.h"
#include "rtlib/panellocators.h"

namespace {

// Data-controller failures are reported under this source name.
const char kDataFile[] = "data";

// Owner chains deeper than this are refused (a heap whose owners loop).
constexpr int32 kMaxChain = 256;
// Depth of nested OGetDataPtr calls on this thread. It goes up just before the message is sent and
// down after it returns, so it is back at zero when the outermost request ends.
thread_local int32 tChain = 0;
// The messages one request may send on (a heap whose owners loop through
// classes that ask twice would otherwise take exponential time).
constexpr int32 kMaxMessages = 4096;
// Counts every message sent during the current outermost request, not only its depth. OGetDataPtr
// resets it only when tChain is zero.
thread_local int32 tMessages = 0;

// The 16-bit cells of the Boolean and Ring answers, one per thread: an
// answer stays valid until the same thread's next request.
thread_local uInt16 tBoolCell = 0;
// Holds the ring's value converted to U16, for RingGetDataPtr's address-only answer.
thread_local uInt16 tRingCell = 0;

// Default hooks give no scale marker list and dispatch nothing with result 0. SetPanelDataHooks
// replaces them field by field.
UHandle NoMarkerList(ObjHeap, int32) { return nullptr; }
int32 NoDispatch(UHandle) { return 0; }
PanelDataHooks gHooks{&NoMarkerList, &NoDispatch};

// The empty answer: clears the caller's handle when one was given and returns 0, which every
// caller here reads as "no data".
int32 Nothing(UHandle* handle) {
  if (handle) *handle = nullptr;
  return 0;
}

// Keeps the low 32 bits of a pointer, and AddressOf widens them back with zero extension. The pair
// round-trips only pointers whose value fits in 32 bits.
int32 Address(const void* p) { return int32(uInt32(uintptr_t(p))); }
UPtr AddressOf(int32 a) { return reinterpret_cast<UPtr>(uintptr_t(uInt32(a))); }

// The answer for data at offset inside handle h.
int32 Answer(UHandle h, int32 offset, UHandle* handle) {
  // With a handle, the caller gets the handle plus an offset into it rather than an address. For
  // example, offset 40 in h sets *handle = h and returns 40; without a handle the result is the
  // address (*h) + 40.
  if (handle) {
    *handle = h;
    return offset;
  }
  return Address(*h + offset);
}

// FPGetDataSpace returns the root's slot, not the handle, and null when the heap is no panel. The
// slot is dereferenced here.
UHandle PanelDataSpace(ObjHeap heap) {
  UHandle* p = FPGetDataSpace(heap);
  return p ? *p : nullptr;
}

// True when count bytes at offset lie in the data space above its header.
bool InDataSpace(UHandle ds, int32 offset, int32 count, const char* who) {
  // The offset must lie at or above kPanelDataFloor and the count must not be negative. The end is
  // summed in 64 bits so it cannot wrap. Example: offset 100, count 8, handle size 104 gives an
  // end of 108 > 104, so the check fails and the offset is logged.
  if (ds && *ds && offset >= kPanelDataFloor && count >= 0 && int64(offset) + count <= DSGetHandleSize(ds))
    return true;
  DBPrintf("%s: panel data offset %ld outside the data space", who, long(offset));
  return false;
}

// The object's own type with typedefs skipped, so the type code can be checked directly. A zero
// TypeID or an unknown one gives null.
const TypeDescriptor* OwnTD(ObjHeap heap, int32 object) {
  TypeID id = DDOTypeID(heap, object);
  const TypeDescriptor* td = id ? TypeIDToTD(heap, id) : nullptr;
  return td ? SkipTypedefs(td) : nullptr;
}

// A part's 16-bit id word, compared against the kPart constants by the class procedures.
int16 PartId(ObjHeap heap, int32 part) { return ObjInt16(heap, part, kObjPartId); }

// Each mode comes as a pair, a plain form and a "Here" form, and both count the same for these
// tests.
bool IsDefaultMode(int32 mode) { return mode == kDataPtrDefault || mode == kDataPtrDefaultHere; }
bool IsOperateMode(int32 mode) { return mode == kDataPtrOperate || mode == kDataPtrOperateHere; }

// True when data of the two descriptors is laid out alike: their data-only
// forms (names, enumerations and units dropped) compare equal.
bool SameLayout(const TypeDescriptor* a, const TypeDescriptor* b) {
  // The first StripTD calls pass null to learn the stripped size. Below 4 bytes there is nothing
  // to compare, and the buffers get 8 spare bytes. Differences only in typedef or name are then
  // ignored.
  int32 na = StripTD(a, nullptr), nb = StripTD(b, nullptr);
  if (na < 4 || nb < 4) return false;
  std::vector<uChar> sa(size_t(na) + 8), sb(size_t(nb) + 8);
  TypeDescriptor* ta = reinterpret_cast<TypeDescriptor*>(sa.data());
  TypeDescriptor* tb = reinterpret_cast<TypeDescriptor*>(sb.data());
  StripTD(a, ta);
  StripTD(b, tb);
  return (TDCompare(ta, tb) & ~(kTDDiffTypedef | kTDDiffName)) == 0;
}

// True when offset names a block of at least size bytes inside the heap.
bool IsBlockOf(ObjHeap heap, int32 offset, int32 size) {
  // The end is the heap's end word plus one. The block must start past the heap header and one
  // block header, and end no further than that. The end is computed in 64 bits.
  uInt32 end = OHWord(heap, kOHEndOffset) + 1;
  if (offset < int32(kOHHeaderSize + kOHBlockHeader) || uInt32(offset) >= end) return false;
  int32 n = OHBlockSize(heap, offset);
  return n >= size && uInt64(uInt32(offset)) + uInt32(n) <= end;
}

// Asks the owner about part.
int32 AskOwner(ObjHeap heap, int32 object, int32 part, int32 mode, UHandle* handle) {
  // A zero owner word means the chain ended without a data controller, so the answer is empty. The
  // part is passed on unchanged so the owner knows what asked.
  int32 owner = ObjWord(heap, object, kPWOwner);
  if (!owner) return Nothing(handle);
  return OGetDataPtr(heap, owner, part, mode, handle);
}

// ---- The class procedures ----------------------------------------------------------

int32 DCOGetDataPtr(ObjHeap heap, int32 dco, int32, int32 mode, UHandle* handle) {
  // The controller answers from the panel's data space, so a panel without one cannot answer.
  UHandle ds = PanelDataSpace(heap);
  if (!ds || !*ds) {
    DBAssert(kDataFile, __LINE__, "FrontPanelDataController: the panel has no data space");
    return Nothing(handle);
  }
  TypeID id = DCOTypeID(heap, dco);
  const TypeDescriptor* td = id ? TypeIDToTD(heap, id) : nullptr;
  if (!td) return Nothing(handle);
  if (ObjWord(heap, dco, kPWDCORecord) == 0) {
    DBAssert(kDataFile, __LINE__, "FrontPanelDataController: the controller has no data-space record");
    return Nothing(handle);
  }
  // The record words must name the controller's record entry, whose
  // operate copy has the controller's type.
  const TypeDescriptor* rec =
      PanelEntryTD(heap, ObjWord(heap, dco, kPWDCORecord), ObjWord(heap, dco, kPWDCORecordTD), 0);
  // The record must be a cluster with at least two elements, its element count read at byte 4.
  // Element 1 is the operate copy, and its layout must match the controller's type.
  const TypeDescriptor* opd = rec && rec->code == kTDCluster && int16(GetNative16(reinterpret_cast<const uChar*>(rec) + 4)) >= 2
                                  ? ElemTD(rec, 1)
                                  : nullptr;
  if (!opd || !SameLayout(opd, td)) {
    DBPrintf("FrontPanelDataController: record of 0x%lx does not hold its type", long(dco));
    return Nothing(handle);
  }
  // FPTransferDCOData gives the offset of the operate copy, with zero meaning failure.
  int32 offset = FPTransferDCOData(heap, dco, td);
  int32 size = DataSize(td);
  if (!offset) {
    DBPrintf("FrontPanelDataController: record of 0x%lx outside the data space", long(dco));
    return Nothing(handle);
  }
  // The default copy lies right after the operate copy. For example, operate data at 200 with a
  // data size of 8 puts the default copy at 208, and the range check then covers the chosen copy.
  if (IsDefaultMode(mode)) offset += size;
  if (!InDataSpace(ds, offset, size, "FrontPanelDataController")) return Nothing(handle);
  // An offset into the data space with its handle, or an address when no handle was asked for.
  return Answer(ds, offset, handle);
}

// The part is dropped: the object asks its owner about itself, so owners only ever see the display
// object.
int32 DDOGetDataPtr(ObjHeap heap, int32 object, int32, int32 mode, UHandle* handle) {
  return AskOwner(heap, object, object, mode, handle);
}

int32 GrouperGetDataPtr(ObjHeap heap, int32 object, int32 part, int32 mode, UHandle* handle) {
  // Unlike DDOGetDataPtr, this passes the part through unchanged, so a part inside a group reaches
  // the owner as asked.
  return AskOwner(heap, object, part, mode, handle);
}

int32 TagGetDataPtr(ObjHeap heap, int32 tag, int32 part, int32 mode, UHandle* handle) {
  // The inline part's data lives in the tag's own heap block, at kPanelTagInlineByte. No handle is
  // given, and a block smaller than kPanelTagRecSize answers 0.
  if (part && PartId(heap, part) == kPartTagInline) {
    if (handle) *handle = nullptr;
    if (OHBlockSize(heap, tag) < kPanelTagRecSize) return 0;
    return Address(*heap + tag + kPanelTagInlineByte);
  }
  return DDOGetDataPtr(heap, tag, part, mode, handle);
}

int32 BooleanGetDataPtr(ObjHeap heap, int32 b, int32 part, int32 mode, UHandle* handle) {
  // A request for the whole Boolean goes up the chain. Only the value part is answered here, and
  // any other part gets nothing.
  if (!part) return DDOGetDataPtr(heap, b, part, mode, handle);
  if (PartId(heap, part) != kPartBoolValue) return Nothing(handle);
  // Asks for the Boolean's own data as an address and copies the value found there into the
  // per-thread cell. With no data the cell holds 0. The answer is always the cell's address, with
  // no handle.
  int32 r = AskOwner(heap, b, b, mode, nullptr);
  tBoolCell = r ? *AddressOf(r) : 0;
  if (handle) *handle = nullptr;
  return Address(&tBoolCell);
}

int32 VariantGetDataPtr(ObjHeap heap, int32 v, int32 part, int32 mode, UHandle* handle) {
  if (!part) return DDOGetDataPtr(heap, v, part, mode, handle);
  // Only the value part is answered, and only as an address. Passing a handle gets nothing.
  if (PartId(heap, part) != kPartVariantValue || handle) return Nothing(handle);
  int32 r = AskOwner(heap, v, part, mode, nullptr);
  // If the owner has no data for the part, the variant's own data is asked for instead.
  return r ? r : DDOGetDataPtr(heap, v, part, mode, nullptr);
}

int32 NumericGetDataPtr(ObjHeap heap, int32 num, int32 part, int32 mode, UHandle* handle) {
  // The whole numeric and its digital part share the same data. Every other part has none.
  if (!part || PartId(heap, part) == kPartDigital) return DDOGetDataPtr(heap, num, part, mode, handle);
  return Nothing(handle);
}

int32 ColorRampGetDataPtr(ObjHeap heap, int32 ramp, int32 part, int32 mode, UHandle* handle) {
  // The scale labels part is answered with the marker list from the installed hook, as an address
  // only. The default hook gives null, which becomes address 0.
  if (part && PartId(heap, part) == kPartScaleLabels) {
    if (handle) return Nothing(handle);
    return Address(PanelScaleMarkerList(heap, part));
  }
  return NumericGetDataPtr(heap, ramp, part, mode, handle);
}

int32 SlideGetDataPtr(ObjHeap heap, int32 slide, int32 part, int32 mode, UHandle* handle) {
  if (!part) return DDOGetDataPtr(heap, slide, part, mode, handle);
  int16 id = PartId(heap, part);
  // Scale labels go through the colour-ramp path, which answers them with the marker list.
  if (id == kPartScaleLabels) return ColorRampGetDataPtr(heap, slide, part, mode, handle);
  if (id != kPartDigital && id != kPartSlideHousing && id != kPartSlideFill) return Nothing(handle);
  int32 r = DDOGetDataPtr(heap, slide, part, mode, handle);
  const TypeDescriptor* td = OwnTD(heap, slide);
  // With a non-cluster type every accepted part shares the slide's whole data. With a cluster
  // type, the part's order word picks the element through ObjDataOffset, and a result of -1 means
  // no such element.
  if (!r || !td || td->code != kTDCluster) return r;
  int32 off = ObjDataOffset(&td, r, ObjInt16(heap, part, kObjPartOrder));
  return off == -1 ? Nothing(handle) : off;
}

int32 RingGetDataPtr(ObjHeap heap, int32 ring, int32 part, int32 mode, UHandle* handle) {
  // The text and items parts show the ring's value as U16 in a per-thread cell, and only as an
  // address.
  if (part && (PartId(heap, part) == kPartRingText || PartId(heap, part) == kPartRingItems)) {
    if (handle) return Nothing(handle);
    int32 r = AskOwner(heap, ring, ring, mode, nullptr);
    const TypeDescriptor* td = OwnTD(heap, ring);
    // The type code, with one bit cleared, must fall between kTDI8 and kTDCXT. Otherwise, or with
    // no data, the cell stays 0.
    int32 code = td ? (td->code & ~0x10) : 0;
    tRingCell = 0;
    if (r && code >= kTDI8 && code <= kTDCXT) ConvertNum(code, AddressOf(r), kTDU16, &tRingCell);
    return Address(&tRingCell);
  }
  return NumericGetDataPtr(heap, ring, part, mode, handle);
}

int32 ClusterGetDataPtr(ObjHeap heap, int32 cluster, int32 part, int32 mode, UHandle* handle) {
  // The cluster's whole data is fetched in the caller's form first. A part that is not in the
  // element list gets that whole answer.
  int32 r = AskOwner(heap, cluster, cluster, mode, handle);
  if (!r) return Nothing(handle);
  if (!part) return r;
  int32 list = ObjWord(heap, cluster, kPWClusterElements);
  if (!list || OHListFind(heap, list, part) < 0) return r;
  // The element's data must be laid out as the element object's type says.
  const TypeDescriptor* etd = nullptr;
  // ClusterEltOffset places the element inside r. A zero offset, or an element type whose layout
  // differs from the part object's type, gives nothing.
  int32 off = ClusterEltOffset(heap, cluster, part, r, &etd);
  const TypeDescriptor* ptd = OwnTD(heap, part);
  if (!off || (ptd && etd && !SameLayout(ptd, etd))) return Nothing(handle);
  return off;
}

int32 ArrayGetDataPtr(ObjHeap heap, int32 arr, int32 part, int32 mode, UHandle* handle) {
  if (!part) return DDOGetDataPtr(heap, arr, part, mode, handle);
  int32 priv = ObjWord(heap, arr, kPWArrayPrivate);
  UHandle ds = priv ? PanelDataSpace(heap) : nullptr;
  const TypeDescriptor* atd = OwnTD(heap, arr);
  if (!priv || !ds || !*ds || !atd || atd->code != kTDArray) return Nothing(handle);
  // The private record must be a cluster of at least four elements whose element 0 is an array.
  // Its first 12 bytes must lie in the data space.
  const TypeDescriptor* privTD = PanelEntryTD(heap, priv, ObjWord(heap, arr, kPWArrayPrivateTD), 12);
  if (!privTD || privTD->code != kTDCluster || int16(GetNative16(reinterpret_cast<const uChar*>(privTD) + 4)) < 4 ||
      ElemTD(privTD, 0)->code != kTDArray || !InDataSpace(ds, priv, 12, "Array"))
    return Nothing(handle);
  const uChar* a = reinterpret_cast<const uChar*>(atd);
  // The dimension count sits at byte 4 and the element descriptor follows 6 + 4 × dims bytes in.
  // For a 2-D array that is byte 14.
  int32 dims = int16(GetNative16(a + 4));
  const TypeDescriptor* elem = reinterpret_cast<const TypeDescriptor*>(a + 6 + 4 * dims);

  // An index display of the array shows the index of the dimension of its order.
  int32 k = IsBlockOf(heap, part, kObjPartOrder + 2) && ObjWord(heap, part, kPWOwner) == arr &&
                    PartId(heap, part) == kPartArrayIndex
                ? ObjInt16(heap, part, kObjPartOrder)
                : -1;
  if (k >= 0) {
    // The first word of the private record holds the handle of the index cells: one int32 per
    // dimension from byte 4. For k = 1 the cell is at offset 8, and the handle must hold at least
    // 12 bytes.
    UHandle cells = reinterpret_cast<UHandle>(uintptr_t(GetNative32(*ds + priv)));
    if (k >= dims || !cells || !*cells || DSGetHandleSize(cells) < 8 + 4 * k) {
      DBPrintf("Array: no index cell %ld for 0x%lx", long(k), long(arr));
      return Nothing(handle);
    }
    return Answer(cells, 4 + 4 * k, handle);
  }
  // Beyond index displays, only the array's element display has data.
  if (part != ObjWord(heap, arr, kPWArrayElement)) return Nothing(handle);
  const TypeDescriptor* ptd = OwnTD(heap, part);
  if (ptd && !SameLayout(ptd, elem)) return Nothing(handle);

  // Non-default modes ask the owner for the array handle's slot, and ArrayDisplayEltPtr picks the
  // shown element. Plain mode is flagged to it.
  if (!IsDefaultMode(mode)) {
    int32 r = AskOwner(heap, arr, arr, mode, nullptr);
    UPtr p = nullptr;
    UHandle array = nullptr;
    if (r) {
      UHandle* slot = reinterpret_cast<UHandle*>(AddressOf(r));
      p = ArrayDisplayEltPtr(heap, arr, slot, mode == kDataPtrPlain);
      array = *slot;
    }
    // If an element is found, its address is returned, or its offset from the array handle. If
    // not, operate modes fall back to the private copy and other modes get nothing.
    if (p || !IsOperateMode(mode)) {
      if (!p) return Nothing(handle);
      if (!handle) return Address(p);
      *handle = array;
      return int32(p - *array);
    }
  }
  // The private element copy.
  int32 off = AlignDatum(elem, priv + 12);
  if (!InDataSpace(ds, off, DataSize(elem), "Array")) return Nothing(handle);
  return Answer(ds, off, handle);
}

int32 RefNumGetDataPtr(ObjHeap heap, int32 ref, int32 part, int32 mode, UHandle* handle) {
  // A refnum has no parts with data.
  if (part) return Nothing(handle);
  return DDOGetDataPtr(heap, ref, part, mode, handle);
}

int32 GraphGetDataPtr(ObjHeap heap, int32 graph, int32 part, int32 mode, UHandle* handle) {
  if (!part) return DDOGetDataPtr(heap, graph, part, mode, handle);
  int16 id = PartId(heap, part);
  // Both flag parts point into the graph's state record in the data space. The offsets come from
  // GraphStateCursorOffsets.
  if (id == kPartGraphFlags || id == kPartGraphFlags2) {
    UHandle ds = PanelDataSpace(heap);
    int32 priv = ObjWord(heap, graph, kPWGraphState);
    int32 mover = 0, list = 0;
    if (!priv || !ds || !*ds || !PanelEntryTD(heap, priv, ObjWord(heap, graph, kPWGraphState + 1), 17) ||
        !GraphStateCursorOffsets(&mover, &list, nullptr))
      return Nothing(handle);
    // Part 8011 shows the cursor mover's four buttons, part 8014 the cursor list.
    const int32 off = priv + (id == kPartGraphFlags ? mover : list);
    if (!InDataSpace(ds, off, 4, "Graph/Chart")) return Nothing(handle);
    return Answer(ds, off, handle);
  }
  // The digital part is answered only as an address and only outside the default modes. Its order
  // word selects the data through GraphPartDataOffset.
  if (id == kPartDigital && !handle && !IsDefaultMode(mode))
    return Address(GraphPartDataOffset(heap, graph, nullptr, ObjInt16(heap, part, kObjPartOrder)));
  return Nothing(handle);
}

typedef int32 (*GetDataPtrMethod)(ObjHeap, int32, int32, int32, UHandle*);

// Maps a class to its data method. Scale and table get null here, and any class not listed uses
// DDOGetDataPtr.
GetDataPtrMethod GetDataPtrFor(int32 cls) {
  switch (cls) {
    case kClsFPDataController: return &DCOGetDataPtr;
    case kClsGrouperObject: return &GrouperGetDataPtr;
    case kClsScale: return nullptr;  // the scale's own method joins at start-up
    case kClsTable: return nullptr;  // so does the table's
    case kClsTag: return &TagGetDataPtr;
    case kClsBoolean: return &BooleanGetDataPtr;
    case kClsOleVariant: return &VariantGetDataPtr;
    case kClsNumeric:
    case kClsColorBox: return &NumericGetDataPtr;
    case kClsColorRamp: return &ColorRampGetDataPtr;
    case kClsSlide:
    case kClsKnob: return &SlideGetDataPtr;
    case kClsRing: return &RingGetDataPtr;
    case kClsCluster: return &ClusterGetDataPtr;
    case kClsArray: return &ArrayGetDataPtr;
    case kClsRefNum: return &RefNumGetDataPtr;
    case kClsGraphChart: return &GraphGetDataPtr;
    default: return &DDOGetDataPtr;
  }
}

TypeID DCOGetType(ObjHeap heap, int32 object) { return DCOTypeID(heap, object); }

// The Error forms return what ErrorMethod returns. The Null forms answer 0 or empty.
TypeID ErrorType(ObjHeap heap, int32 object) { return TypeID(ErrorMethod(heap, object)); }
TypeID NullType(ObjHeap, int32) { return 0; }
int32 ErrorDataPtr(ObjHeap heap, int32 object, int32, int32, UHandle* handle) {
  Nothing(handle);
  return ErrorMethod(heap, object);
}
int32 NullDataPtr(ObjHeap, int32, int32, int32, UHandle* handle) { return Nothing(handle); }
int32 ErrorDataSpace(ObjHeap heap, int32 object, int32) { return ErrorMethod(heap, object); }
int32 NullDataSpace(ObjHeap, int32, int32) { return 0; }

}  // namespace

const TypeDescriptor* GraphStateStaticTD() {
  // The descriptor block is built once, on the first call, inside a MemKeptScope. A null or empty
  // block makes every cursor helper below fail.
  static const UHandle block = [] {
    const MemKeptScope kept("graph state type");
    return GraphStateTD();
  }();
  return block && *block ? reinterpret_cast<const TypeDescriptor*>(*block) : nullptr;
}

bool GraphStateCursorOffsets(int32* mover, int32* list, const TypeDescriptor** listTD) {
  const TypeDescriptor* block = GraphStateStaticTD();
  if (!block) return false;
  // The plot-list handle and two int32, then the four Booleans at their
  // alignment, then the cursor array 4 bytes further at its own.
  const int32 m = AlignDatum(ElemTD(block, 3), 4 + 2 * 4);
  const TypeDescriptor* array = ElemTD(block, 4);
  if (mover) *mover = m;
  if (list) *list = AlignDatum(array, m + 4);
  if (listTD) *listTD = array;
  return true;
}

const TypeDescriptor* GraphCursorRecordTD() {
  const TypeDescriptor* block = GraphStateStaticTD();
  // The cursor record is the element type of the state's element 4. Its descriptor sits 6 + 4 ×
  // dims bytes into that array descriptor.
  const TypeDescriptor* array = block ? ElemTD(block, 4) : nullptr;
  if (!array) return nullptr;
  const int32 dims = int16(GetNative16(reinterpret_cast<const uChar*>(array) + 4));
  return reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uChar*>(array) + 6 + 4 * dims);
}

int32 GraphCursorRecordSize() {
  const TypeDescriptor* rec = GraphCursorRecordTD();
  // 0 when no record descriptor exists.
  return rec ? DataSize(rec) : 0;
}

// Walks fields 0 to i-1, aligning each and adding its size. For example, a 4-byte field 0 at 0
// means field 1 starts at AlignDatum(its type, 4). An out-of-range i gives -1.
int32 GraphCursorFieldAt(int32 i) {
  const TypeDescriptor* rec = GraphCursorRecordTD();
  const int32 n = rec ? int16(GetNative16(reinterpret_cast<const uChar*>(rec) + 4)) : 0;
  if (i < 0 || i >= n) return -1;
  int32 at = 0;
  for (int32 j = 0; j < i; ++j) at = AlignDatum(ElemTD(rec, j), at) + DataSize(ElemTD(rec, j));
  return AlignDatum(ElemTD(rec, i), at);
}

// Returns a pointer into the data-space handle's memory at graphData plus the list offset. On any
// failure it returns null, and the type stays null.
UPtr GraphCursorListField(ObjHeap heap, int32 graphData, const TypeDescriptor** td) {
  if (td) *td = nullptr;
  UHandle ds = heap ? PanelDataSpace(heap) : nullptr;
  const TypeDescriptor* listTD = nullptr;
  int32 list = 0;
  if (!graphData || !ds || !*ds || !GraphStateCursorOffsets(nullptr, &list, &listTD)) return nullptr;
  if (!InDataSpace(ds, graphData + list, 4, "Graph/Chart")) return nullptr;
  if (td) *td = listTD;
  return *ds + graphData + list;
}

// null picks the Null forms and otherwise the Error forms. Every slot other than type and data
// pointer gets the data-space form.
ObjMethodAddr DataDefaultMethod(int32 slot, bool null) {
  switch (slot) {
    case kMsgOGetType: return reinterpret_cast<ObjMethodAddr>(null ? &NullType : &ErrorType);
    case kMsgOGetDataPtr: return reinterpret_cast<ObjMethodAddr>(null ? &NullDataPtr : &ErrorDataPtr);
    default: return reinterpret_cast<ObjMethodAddr>(null ? &NullDataSpace : &ErrorDataSpace);
  }
}

ObjMethodAddr DataMethodFor(int32 slot, int32 cls) {
  switch (slot) {
    case kMsgOGetType:
      // Data controllers answer their type from DCOTypeID, and every other class from DDOTypeID.
      return reinterpret_cast<ObjMethodAddr>(cls == kClsDataController || cls == kClsFPDataController ? &DCOGetType
                                                                                                      : &DDOTypeID);
    case kMsgOGetDataPtr: return reinterpret_cast<ObjMethodAddr>(GetDataPtrFor(cls));
    case kMsgODataSpace: return ODataSpaceMethodFor(cls);
    // Other slots have no method here.
    default: return nullptr;
  }
}

int32 OGetDataPtr(ObjHeap heap, int32 object, int32 part, int32 mode, UHandle* handle) {
  // Owner and part words come from the heap. The object must be a block the size of its class's
  // instance, and a part must hold its order word.
  if (!heap || !*heap || !object) return Nothing(handle);
  // Owner and part words are stored in the heap: each must name a block of
  // the heap large enough for what is read of it (the object's class's
  // instance; a part's id and order).
  if (!IsBlockOf(heap, object, ClassRecord(ObjClass(heap, object))->instanceSize) ||
      (part && !IsBlockOf(heap, part, kObjPartOrder + 2))) {
    DBPrintf("OGetDataPtr: 0x%lx or 0x%lx is no object of the heap", long(object), long(part));
    return Nothing(handle);
  }
  // Resets the message count only at the outermost call, so nested calls add to one budget.
  if (tChain == 0) tMessages = 0;
  // Depth is capped at 256 and messages at 4096 per outermost request. Both refusals happen before
  // the increment, so tChain stays balanced.
  if (tChain >= kMaxChain || ++tMessages > kMaxMessages) {
    DBPrintf("OGetDataPtr: owner chain of 0x%lx too deep", long(object));
    return Nothing(handle);
  }
  ++tChain;
  // A class without data leaves the handle alone.
  if (handle) *handle = nullptr;
  int32 r = OSendMessage<int32>(kMsgOGetDataPtr, heap, object, part, mode, handle);
  --tChain;
  return r;
}

TypeID OGetType(ObjHeap heap, int32 object) {
  // An empty heap or a zero object gives type 0 without sending a message.
  if (!heap || !*heap || !object) return 0;
  return OSendMessage<TypeID>(kMsgOGetType, heap, object);
}

UHandle* FPGetDataSpace(ObjHeap heap) {
  if (!heap || !*heap || OHWord(heap, kOHKind) != kPanelHeapKind) {
    DBAssert(__FILE__, __LINE__, "FPGetDataSpace: not a front-panel heap");
    return nullptr;
  }
  // The extension's root word gives the root block. That block must be long enough to hold the
  // data-space word, and the result points into heap memory at that word.
  int32 ext = int32(OHWord(heap, kOHExtension));
  int32 root = ext > 0 ? int32(GetNative32(*heap + ext + kHeapExtRoot)) : 0;
  if (root <= 0 || OHBlockSize(heap, root) < 4 * (kPanelRootDataSpaceWord + 1)) {
    DBAssert(__FILE__, __LINE__, "FPGetDataSpace: the panel has no root");
    return nullptr;
  }
  return reinterpret_cast<UHandle*>(*heap + root + 4 * kPanelRootDataSpaceWord);
}

PanelDataHooks SetPanelDataHooks(const PanelDataHooks& hooks) {
  // A null field leaves the current hook in place. The previous pair is returned.
  PanelDataHooks old = gHooks;
  if (hooks.slideScaleMarkerList) gHooks.slideScaleMarkerList = hooks.slideScaleMarkerList;
  if (hooks.embUpdateDispatch) gHooks.embUpdateDispatch = hooks.embUpdateDispatch;
  return old;
}

void PanelInstallDataHooks() {
  // Makes OGetDataPtr the panel's data procedure and installs the chart, text-part and
  // data-manager hooks.
  SetPanelGetDataPtrProc(&OGetDataPtr);
  SetChartPanelHooks({.findPart = &FindPart});
  PanelInstallTextPartHooks();
  PanelInstallDataMgrHooks();
}

// Forwards to the installed hooks, or to the defaults until SetPanelDataHooks replaces them.
UHandle PanelScaleMarkerList(ObjHeap heap, int32 part) { return gHooks.slideScaleMarkerList(heap, part); }
int32 PanelEmbUpdateDispatch(UHandle record) { return gHooks.embUpdateDispatch(record); }

int32 DisplayValQuiet(ObjHeap heap, int32 object, const void* value, int32 flags) {
  // Answers 0 unless FindPart finds the object's part 10 and the heap has an extension.
  if (!value || !heap || !*heap || !FindPart(heap, object, 10, 0)) return 0;
  int32 ext = int32(OHWord(heap, kOHExtension));
  if (ext <= 0) return 0;
  // Key focus is zeroed while the display message runs and restored afterwards.
  uInt32 focus = GetNative32(*heap + ext + kHeapExtKeyFocus);
  PutNative32(*heap + ext + kHeapExtKeyFocus, 0);
  int32 reply = OSendMessage<int32>(kMsgODisplayVal, heap, object, flags, value);
  // The extension offset is read again before the restore, in case the message changed it.
  ext = int32(OHWord(heap, kOHExtension));
  PutNative32(*heap + ext + kHeapExtKeyFocus, focus);
  return reply;
}
