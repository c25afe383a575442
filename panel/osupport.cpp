/*
 * Serves front-panel objects kept in an object heap: it shows, hides and queries parts by part id,
 * reads control labels, edits ring items, tracks the object under the mouse, runs the busy cursor,
 * maps built-in picture indexes, handles text-part actions and builds ring menus. Ring items can
 * live in three parallel stores: a counted-string list in a text part, a record table part, and a
 * per-item flags array in the data space. Insertions and removals keep these stores at the same
 * index. Text-part actions enter through TextPartDoit, which routes keys to helpers that edit the
 * text record and update heap extension words such as key focus and stashed text. Module globals
 * hold the tracked object, the busy-cursor state, cached cursor images, the picture tables and the
 * text clipboard. Only the tracked Boolean is locked, by a mutex that BoolTrackMutexInit creates.
 */
#include "panel/osupport.h"
#include "panel/transact.h"

#include <algorithm>
#include <cstring>

#include "engine/datatype.h"
#include "engine/exec/runcmd.h"
#include "engine/objswap.h"
#include "engine/panelrec.h"
#include "engine/typemgr.h"
#include "engine/vi/virecord.h"
#include "engine/vi/panelroutines.h"
#include "mgsource/byteorder.h"
#include "mgsource/counted_strings.h"
#include "mgsource/datetime.h"
#include "mgsource/debug.h"
#include "mgsource/draw/dcolor.h"
#include "mgsource/draw/dport.h"
#include "mgsource/draw/fonts.h"
#include "mgsource/draw/icursor.h"
#include "mgsource/draw/image.h"
#include "mgsource/draw/imagegeom.h"
#include "mgsource/memory.h"
#include "mgsource/objlist.h"
#include "mgsource/thread.h"
#include "mgsource/printf.h"
#include "mgsource/walert.h"
#include "mgsource/window/lmenu.h"
#include "mgsource/window/menus.h"
#include "mgsource/window/menutrack.h"
#include "mgsource/window/wport.h"
#include "mgsource/window/wsysinfo.h"
#include "mgsource/window/textcaret.h"
#include "mgsource/window/textdraw.h"
#include "mgsource/window/textedit.h"
#include "panel/objects.h"
#include "panel/oinit.h"
#include "panel/textparts.h"
#include "rtlib/objunits.h"
#include "rtlib/panellocators.h"

namespace {

// Part id of a control's label text; GetCtrlLabel reads it, and key handling treats label edits
// apart from other text parts.
constexpr int32 kLabelPart = 16;
constexpr int32 kClsControlOf19 = 19;  // controls a display object as class 18 does
constexpr int32 kRingFlagsWord = 15;    // the data-space offset of the ring's item flags

// Part id stored as a 16-bit field of the part.
int16 PartIdOf(ObjHeap heap, int32 part) { return ObjInt16(heap, part, kObjPartId); }

// Tests kObjFlagHidden in word 0, the object's flags word.
bool Hidden(ObjHeap heap, int32 part) { return (uInt32(ObjWord(heap, part, 0)) & kObjFlagHidden) != 0; }

// ---- Rings ----------------------------------------------------------------------------

// The size of a handle of either zone, -1 for one of neither.
int32 AnyHandleSize(const void* h) {
  // Data-space handles are tried before application-zone ones; a pointer that neither zone accepts
  // gives -1, which callers treat as no handle.
  if (DSCheckHandle(h) == kNoErr) return DSGetHandleSize(UHandle(const_cast<void*>(h)));
  if (AZCheckHandle(h) == kNoErr) return AZGetHandleSize(UHandle(const_cast<void*>(h)));
  return -1;
}
// Anything that is not a data-space handle is resized as an application-zone handle, so callers
// pass only handles that AnyHandleSize accepted.
MgErr AnySetHandleSize(UHandle h, int32 size) {
  return DSCheckHandle(h) == kNoErr ? DSSetHandleSize(h, size) : AZSetHandleSize(h, size);
}

// The item texts of a text part (a ring's part 12) when the handle is ours and its
// strings fit it; null otherwise (a list that does not fit is reported).
CPStrHandle PartTexts(ObjHeap heap, int32 part) {
  // The block must reach past the handle word at kRingTextWord, else there is no text list.
  if (!part || OHBlockSize(heap, part) < kRingTextWord + 4) return nullptr;
  auto h = reinterpret_cast<CPStrHandle>(uintptr_t(OHWord(heap, uInt32(part + kRingTextWord))));
  const int32 size = h ? AnyHandleSize(h) : -1;
  if (size < 0) return nullptr;
  const UPtr p = reinterpret_cast<UPtr>(*h);
  // Layout: a native 32-bit count, then that many Pascal strings, each a length byte followed by
  // its bytes; a handle under 4 bytes gives n of -1 and fails.
  const int32 n = size >= 4 ? int32(GetNative32(p)) : -1;
  int64 at = 4;
  int32 walked = 0;
  // Walks the strings by their length bytes, stopping at the count or the handle's end. Example:
  // size 10, count 2, strings of lengths 2 and 1: at goes 4, 7, 9, walked ends at 2, and 9 <= 10
  // passes.
  for (; n >= 0 && walked < n && at < size; ++walked) at += 1 + p[at];
  // Fails when fewer strings fit than are counted, or when the last string runs past the end.
  if (n < 0 || walked != n || at > size) {
    QX_ASSERT_MSG(false, "ring texts do not fit their handle");
    return nullptr;
  }
  return h;
}

// The text part found is handed back through textPart even when its texts fail the check, so
// callers can still reach the part's text record.
CPStrHandle RingTexts(ObjHeap heap, int32 ring, int32* textPart) {
  const int32 part = FindPart(heap, ring, kRingTextPart, 0);
  if (textPart) *textPart = part;
  return PartTexts(heap, part);
}

// A null handle counts as zero items.
int32 TextCount(CPStrHandle h) { return h ? int32(GetNative32(reinterpret_cast<UPtr>(*h))) : 0; }

// The table part when its count fits its block (reported otherwise: no table).
int32 CheckedTable(ObjHeap heap, int32 part) {
  if (!part) return 0;
  // A block too small to hold the count word gives -1, and any negative count fails.
  const int32 n = OHBlockSize(heap, part) >= kRingItemsAt ? ObjInt16(heap, part, kRingItemCountAt) : -1;
  if (n < 0 ||
      kRingItemsAt + kRingItemSize * n > OHBlockSize(heap, part)) {
    QX_ASSERT_MSG(false, "ring item table does not fit its block");
    return 0;
  }
  return part;
}

int32 RingTable(ObjHeap heap, int32 ring) { return CheckedTable(heap, FindPart(heap, ring, kRingTablePart, 0)); }

// The cell of the ring's item-flags array in the data space, null when the
// ring has none.
UPtr FlagsCell(ObjHeap heap, int32 ring) {
  // The ring's block must reach word kRingFlagsWord. Its value is an offset into the panel's data
  // space, and 0 means the ring has no flags.
  if (OHBlockSize(heap, ring) < 4 * (kRingFlagsWord + 1)) return nullptr;
  const int32 at = ObjWord(heap, ring, kRingFlagsWord);
  return at ? FPHeapDataPtr(heap, at) : nullptr;
}

UHandle FlagsArray(UPtr cell) {
  // The cell holds a 32-bit handle value. Only a data-space handle whose count and 4-byte entries
  // fit its size is accepted.
  UHandle a = cell ? reinterpret_cast<UHandle>(uintptr_t(GetNative32(cell))) : nullptr;
  if (!a || DSCheckHandle(a) != kNoErr) return nullptr;
  const int32 n = int32(GetNative32(*a));
  return n >= 0 && int64(n) * 4 + 4 <= DSGetHandleSize(a) ? a : nullptr;
}

MgErr InsertFlag(ObjHeap heap, int32 ring, int32 index, Bool32 disabled) {
  UPtr cell = FlagsCell(heap, ring);
  if (!cell) return kNoErr;
  UHandle a = FlagsArray(cell);
  if (!a) {
    // A nonzero word that fails the check is left alone, not replaced.
    if (GetNative32(cell)) return kNoErr;  // a word that names no array of ours
    // An empty cell gets a new cleared array, holding just a zero count.
    if (!(a = DSNewHClr(4))) return kMemFullErr;
    // The cell is looked up again after the allocation instead of reusing the earlier pointer; if
    // it cannot be found, the new array is freed.
    if (!(cell = FlagsCell(heap, ring))) {
      DSDisposeHandle(a);
      return kNoErr;
    }
    PutNative32(cell, uInt32(uintptr_t(a)));
  }
  const int32 n = int32(GetNative32(*a));
  // Grows by one entry before touching the contents, so a failed resize leaves the array as it
  // was.
  if (DSSetHandleSize(a, 4 + 4 * (n + 1)) != kNoErr) return kMemFullErr;
  // The index is clamped to 0..n, so an out-of-range index inserts at the front or the end.
  if (index < 0) index = 0;
  if (index > n) index = n;
  // Shifts entries index..n-1 up one slot. Example: n 3, index 1 moves 8 bytes from offset 8 to
  // offset 12, then the new flag goes at offset 8.
  std::memmove(*a + 4 + 4 * (index + 1), *a + 4 + 4 * index, size_t(4 * (n - index)));
  PutNative32(*a + 4 + 4 * index, disabled ? 1u : 0u);
  PutNative32(*a, uInt32(n + 1));
  return kNoErr;
}

// Here an out-of-range index does nothing. The handle keeps its size; only the count is lowered.
void RemoveFlag(ObjHeap heap, int32 ring, int32 index) {
  UHandle a = FlagsArray(FlagsCell(heap, ring));
  if (!a) return;
  const int32 n = int32(GetNative32(*a));
  if (index < 0 || index >= n) return;
  std::memmove(*a + 4 + 4 * index, *a + 4 + 4 * (index + 1), size_t(4 * (n - 1 - index)));
  PutNative32(*a, uInt32(n - 1));
}

// Gives 0 when the ring has no flags array or the index lies outside it.
int32 FlagOf(ObjHeap heap, int32 ring, int32 index) {
  UHandle a = FlagsArray(FlagsCell(heap, ring));
  return a && index >= 0 && index < int32(GetNative32(*a)) ? int32(GetNative32(*a + 4 + 4 * index)) : 0;
}

// ---- Tracking -------------------------------------------------------------------------

ObjHeap gTrackHeap = nullptr;
// The tracked object and its heap, as set by SetTrackObject.
int32 gTrackObject = 0;
// A state value read and written only through TrackState.
int32 gTrackState = 0;
// Created by BoolTrackMutexInit; while it is null, the Boolean globals are used without locking.
ThMutex gBoolMutex = nullptr;
ObjHeap gBoolHeap = nullptr;  // the tracked Boolean: under gBoolMutex
int32 gBoolObject = 0;

// Sets both halves of the pair under the mutex, so IsBoolTracking never sees a heap from one call
// and an object from another.
void SetTrackedBool(ObjHeap heap, int32 object) {
  if (gBoolMutex) ThMutexAcquire(gBoolMutex);
  gBoolHeap = heap;
  gBoolObject = object;
  if (gBoolMutex) ThMutexRelease(gBoolMutex);
}

// ---- Cursors and pictures -------------------------------------------------------------

RsrcFileRef gCursorFile = 0;
// Cursor images by cursor number; each stays 0 until GetCursorImage loads it.
int32 gCursorImages[kCursorCount] = {};
// Busy-cursor state: 0 idle, 1 busy with the cursor not yet shown, 2 showing the busy cursor.
int32 gBusyState = 0;
uInt32 gBusyDeadline = 0;
// Reference time for IntervalElapsed.
uInt32 gIntervalStart = 0;

// Compares by signed difference, so the test holds across the millisecond counter's wraparound.
// Example: deadline 0xFFFFFFF0 and now 0x10 differ by 0x20, which is positive, so the deadline has
// passed.
bool Passed(uInt32 deadline) { return int32(MilliSecs() - deadline) >= 0; }

struct PictTable {
  int32 first, last;
  int32* entries;
};
// One slot per index in each range, both ends included: 375, 94 and 29 slots.
int32 gPicts1[383 - 9 + 1], gPicts2[2093 - 2000 + 1], gPicts3[7028 - 7000 + 1];
const PictTable kPictTables[] = {{9, 383, gPicts1}, {2000, 2093, gPicts2}, {7000, 7028, gPicts3}};

// Slot for an index inside one of the three ranges; null for an index outside all of them.
int32* PictSlot(int32 index) {
  for (const PictTable& t : kPictTables)
    if (index >= t.first && index <= t.last) return &t.entries[index - t.first];
  return nullptr;
}

}  // namespace

// ---- Parts ----------------------------------------------------------------------------

int32 SetPartIdVisible(ObjHeap heap, int32 object, int32 partId, Bool32 show) {
  // Returns 1 when any part changed; a missing heap or object changes nothing.
  if (!heap || !*heap || !object) return 0;
  int32 changed = 0;
  ForEachPart(heap, object, [&](int32 part) {
    // Skips parts with other ids and parts already in the wanted state.
    if (PartIdOf(heap, part) != partId || Hidden(heap, part) == !show) return;
    const uInt32 flags = uInt32(ObjWord(heap, part, 0));
    // OInval comes after the flag is cleared when showing and before it is set when hiding, so the
    // part counts as shown at every invalidation.
    if (show) {
      ObjSetWord(heap, part, 0, int32(flags & ~kObjFlagHidden));
      OInval(heap, part, 0);
    } else {
      OInval(heap, part, 0);
      ObjSetWord(heap, part, 0, int32(flags | kObjFlagHidden));
    }
    changed = 1;
  });
  return changed;
}

// Also gives 1 when no part has the id, and when the heap or object is missing.
int32 PartIdAllHidden(ObjHeap heap, int32 object, int32 partId) {
  if (!heap || !*heap || !object) return 1;
  int32 hidden = 1;
  ForEachPart(heap, object, [&](int32 part) {
    if (PartIdOf(heap, part) == partId && !Hidden(heap, part)) hidden = 0;
  });
  return hidden;
}

// The stored key is compared as an unsigned 16-bit value; a zero key never matches.
int32 ObjHasPartKey(ObjHeap heap, int32 object, int32 key) {
  if (!heap || !*heap || !object || !key) return 0;
  int32 has = 0;
  ForEachPart(heap, object, [&](int32 part) {
    if (int32(uInt16(ObjInt16(heap, part, kObjPartKey))) == key) has = 1;
  });
  return has;
}

int32 IsActiveElementPart(ObjHeap heap, int32 object, int32 part) {
  if (!heap || !*heap || !object || !part) return 0;
  // The active test needs the object's block to hold the active-element word; it then compares the
  // part's order with that word.
  const bool indicator = (uInt32(ObjWord(heap, object, 0)) & kObjFlagIndicator) != 0;
  const bool active = OHBlockSize(heap, object) >= 4 * (kPWActiveElement + 1) &&
                      ObjInt16(heap, part, kObjPartOrder) == ObjWord(heap, object, kPWActiveElement);
  const bool knob = ObjClass(heap, object) == kClsKnob;
  // A knob's part is active unless the object is a control's cluster and
  // the part of its active element; another's only as a control's cluster's
  // part of another element.  The type is looked up only when it decides.
  if (knob ? indicator || !active : indicator || active) return knob ? 1 : 0;
  // An object without a type id, or one whose type is not found, counts as not a cluster. Example:
  // a non-knob cluster whose part is not the active one gives 1; the same object with a
  // non-cluster type gives 0.
  const TypeID id = TypeID(ObjWord(heap, object, kPWDDOTypeId));
  const TypeDescriptor* td = id ? TypeIDToTD(heap, id) : nullptr;
  const bool cluster = td && td->code == kTDCluster;
  return knob != cluster ? 1 : 0;
}

// Trims blanks at both ends in place: space, backspace, form feed, line feed, carriage return and
// tab. Example: length 5 holding ' ab' and two tabs keeps 'ab', length 2. An all-blank string ends
// empty, because len comes to 0.
void PStrTrimLeading(PStr s) {
  if (!s) return;
  auto blank = [](uChar c) { return c == ' ' || c == 8 || c == 12 || c == 10 || c == 13 || c == 9; };
  int32 n = s[0], from = 1;
  while (from <= n && blank(s[from])) ++from;
  while (n >= from && blank(s[n])) --n;
  const int32 len = n - from + 1;
  std::memmove(s + 1, s + from, size_t(len));
  s[0] = uChar(len);
}

// The text's bytes start with a 32-bit count. At most 255 bytes are copied, so the length fits the
// length byte; a part without a text record leaves the buffer empty.
void PartTextToPStr(ObjHeap heap, int32 part, PStr buffer) {
  if (!buffer) return;
  buffer[0] = 0;
  TRecord text = PartTextRecord(heap, part);
  if (!text) return;
  UHandle bytes = TGetText(text);
  const int32 n = std::min<int32>(int32(GetNative32(*bytes)), 255);
  std::memcpy(buffer + 1, *bytes + 4, size_t(n));
  buffer[0] = uChar(n);
}

// Returns one static buffer that every call overwrites; it is empty on any failure.
PStr GetCtrlLabel(ObjHeap heap, int32 control) {
  static uChar label[256];
  label[0] = 0;
  if (!heap || !*heap || !control) return label;
  const int32 cls = ObjClass(heap, control);
  // A data controller, or a class-19 object, is replaced by the display object named in its
  // display word.
  if ((cls == kClsFPDataController || cls == kClsControlOf19) && OHBlockSize(heap, control) >= 4 * (kPWDCODisplay + 1))
    control = ObjWord(heap, control, kPWDCODisplay);
  // Only data display objects have labels; anything else is reported and gets the empty label.
  if (!control || !OHIsUsedBlock(heap, control) || ClassRecord(ObjClass(heap, control))->categoryB != kCatDDO) {
    QX_ASSERT_MSG(false, "GetCtrlLabel: not a data display object");
    return label;
  }
  if (const int32 part = FindPart(heap, control, kLabelPart, 0)) {
    PartTextToPStr(heap, part, label);
    PStrTrimLeading(label);
  }
  return label;
}

// Finds the n-th control, counting from 1, through the extension's root, the root's item list and
// the controller's display word; each hop checks its block before reading it. Both outputs are
// emptied first, so any failure leaves them empty and returns 0.
Bool32 FPControlKindAndName(ObjHeap heap, int32 n, PStr kind, PStr name) {
  kind[0] = name[0] = 0;
  if (!heap || !*heap || n < 1) return 0;
  const int32 ext = int32(OHWord(heap, kOHExtension));
  if (ext <= 0 || !OHUsedBlockHolds(heap, ext, kHeapExtRoot + 4)) return 0;
  const int32 root = int32(GetNative32(*heap + ext + kHeapExtRoot));
  if (root <= 0 || !OHUsedBlockHolds(heap, root, kRootItemList + 4)) return 0;
  const int32 list = ObjWord(heap, root, kRootItemList / 4);
  if (list <= 0 || !OHUsedBlockHolds(heap, list, 4) || n > ObjListCount(heap, list)) return 0;
  const int32 controller = ObjListGet(heap, list, n - 1);
  if (controller <= 0 || !OHUsedBlockHolds(heap, controller, 4 * (kPWDCODisplay + 1))) return 0;
  const int32 display = ObjWord(heap, controller, kPWDCODisplay);
  if (display <= 0 || !OHUsedBlockHolds(heap, display, int32(sizeof(ObjLeadingFields))) ||
      ClassRecord(ObjClass(heap, display))->categoryB != kCatDDO)
    return 0;
  GetObjClassName(heap, display, kind);
  const uChar* label = GetCtrlLabel(heap, display);
  // Copies the label together with its length byte, at most 256 bytes.
  std::memcpy(name, label, size_t(label[0]) + 1);
  return 1;
}

// ---- Rings ----------------------------------------------------------------------------

int32 RingItemCountChecked(ObjHeap heap, int32 ring) {
  // The text list wins when present; the table's count is used only for a ring without valid
  // texts.
  if (CPStrHandle texts = RingTexts(heap, ring, nullptr)) return TextCount(texts);
  const int32 table = RingTable(heap, ring);
  return table ? ObjInt16(heap, table, kRingItemCountAt) : 0;
}

// Either count is 0 when its store is missing or fails its check.
void RingItemCounts(ObjHeap heap, int32 ring, int32* texts, int32* table) {
  *texts = TextCount(RingTexts(heap, ring, nullptr));
  const int32 t = RingTable(heap, ring);
  *table = t ? ObjInt16(heap, t, kRingItemCountAt) : 0;
}

// Inserts at the same clamped index into every store the ring has, so texts, table records and
// flags stay aligned. A null text inserts an empty string.
MgErr RingInsertItem(ObjHeap heap, int32 ring, ConstPStr text, const void* record, int32 index, Bool32 disabled) {
  if (!heap || !*heap || !ring) return kArgErr;
  int32 textPart = 0;
  CPStrHandle texts = RingTexts(heap, ring, &textPart);
  int32 table = RingTable(heap, ring);
  if (!texts && !table) {
    QX_ASSERT_MSG(false, "ring without item texts or item table");
    return kArgErr;
  }
  if (index < 0) index = 0;
  // When both stores exist, the text count rules.
  const int32 n = texts ? TextCount(texts) : ObjInt16(heap, table, kRingItemCountAt);
  if (index > n) index = n;
  const uChar empty[1] = {0};
  if (texts && CPStrInsert(texts, text ? text : empty, index) != kNoErr) return kMemFullErr;
  if (table) {
    // If the table cannot grow, the text just inserted is removed again, so both stores keep the
    // same length. The table offset is passed by address, and its updated value is used for the
    // copy below.
    if (ResizePartObject(heap, ring, &table, index) != kNoErr) {
      if (texts) CPStrRemove(texts, index);
      return kMemFullErr;
    }
    if (record) {
      std::memcpy(*heap + table + kRingItemsAt + kRingItemSize * index, record, kRingItemSize);
      // Items are placed again only when a record was copied in.
      PlaceRingItems(heap, ring, table);
    }
  }
  // A ring without a flags array succeeds here with nothing to insert.
  return InsertFlag(heap, ring, index, disabled);
}

MgErr RingRemoveItem(ObjHeap heap, int32 ring, int32 index) {
  if (!heap || !*heap || !ring) return kArgErr;
  CPStrHandle texts = RingTexts(heap, ring, nullptr);
  int32 table = RingTable(heap, ring);
  // The count comes from the texts first, else from the table; an empty ring is an error.
  const int32 n = texts ? TextCount(texts) : table ? ObjInt16(heap, table, kRingItemCountAt) : 0;
  if (n <= 0) return kArgErr;
  // The index is clamped to 0..n-1, so any index removes some item.
  if (index < 0) index = 0;
  if (index > n - 1) index = n - 1;
  if (texts) CPStrRemove(texts, index);
  // The table shrinks only when the index lies within its own count, which can be smaller than the
  // text count.
  if (table && index < ObjInt16(heap, table, kRingItemCountAt)) ShrinkPartObject(heap, ring, &table, index);
  RemoveFlag(heap, ring, index);
  return kNoErr;
}

// Empties every store of the ring: texts to a bare zero count, the table to its header with item
// count and current item 0, and the flags count to 0.
MgErr RingSetItemText(ObjHeap heap, int32 ring) {
  if (!heap || !*heap || !ring) return kArgErr;
  if (CPStrHandle texts = RingTexts(heap, ring, nullptr)) {
    // The handle is cut to its 4-byte count before the count is zeroed; a failed resize returns
    // with the later stores untouched.
    if (MgErr err = AnySetHandleSize(reinterpret_cast<UHandle>(texts), 4)) return err;
    PutNative32(reinterpret_cast<UPtr>(*texts), 0);
  }
  if (int32 table = RingTable(heap, ring)) {
    if (MgErr err = OHSetBlockSize(heap, &table, kRingItemsAt)) return err;
    PutNative16(*heap + table + kRingItemCountAt, 0);
    PutNative16(*heap + table + kRingCurrentAt, 0);
  }
  if (UHandle a = FlagsArray(FlagsCell(heap, ring))) PutNative32(*a, 0);
  return kNoErr;
}

// Replaces the destination ring's items with copies of the source's, inserting each one at its own
// index.
MgErr RingSetItems(ObjHeap srcHeap, int32 src, ObjHeap dstHeap, int32 dst) {
  if (!srcHeap || !*srcHeap || !src || !dstHeap || !*dstHeap || !dst) return kArgErr;
  if (MgErr err = RingSetItemText(dstHeap, dst)) return err;
  CPStrHandle texts = RingTexts(srcHeap, src, nullptr);
  const int32 table = RingTable(srcHeap, src);
  const int32 nTexts = TextCount(texts), nItems = table ? ObjInt16(srcHeap, table, kRingItemCountAt) : 0;
  if (texts && table && nTexts != nItems) QX_ASSERT_MSG(false, "ring texts and pictures differ in count");
  // With both stores, only the shorter count is copied, so every destination item gets both a text
  // and a record.
  const int32 n = texts && table ? (nTexts < nItems ? nTexts : nItems) : texts ? nTexts : nItems;
  for (int32 i = 0; i < n; ++i) {
    uChar text[256] = {0};
    // A missing text list copies an empty string.
    if (texts) std::memcpy(text, CPStrIndex(texts, i), size_t(1 + CPStrIndex(texts, i)[0]));
    uChar record[kRingItemSize];
    if (table) std::memcpy(record, *srcHeap + table + kRingItemsAt + kRingItemSize * i, kRingItemSize);
    // Only bit 0 of the source flag carries over, as the disabled state. An error stops the copy
    // and leaves the items inserted so far in place.
    if (MgErr err = RingInsertItem(dstHeap, dst, text, table ? record : nullptr, i, FlagOf(srcHeap, src, i) & 1))
      return err;
  }
  return kNoErr;
}

// ---- Tracking -------------------------------------------------------------------------

void SetTrackObject(ObjHeap heap, int32 object, ObjHeap* prevHeap, int32* prevObject, Bool32 set) {
  // The previous pair is always reported; with set false the call only queries.
  if (prevHeap) *prevHeap = gTrackHeap;
  if (prevObject) *prevObject = gTrackObject;
  if (!set) return;
  // A heap disposed since the object was tracked (its panel closed while a
  // caller held the pair to put back) is forgotten, not read.
  if (!OHHeapListed(heap)) heap = nullptr, object = 0;
  gTrackHeap = heap;
  gTrackObject = object;
  // The tracked Boolean follows: cleared for no object, set when the object is a Boolean, and
  // otherwise left as it was.
  if (!heap || !object)
    SetTrackedBool(nullptr, 0);
  else if (*heap && ObjClass(heap, object) == kClsBoolean)
    SetTrackedBool(heap, object);
}

// The same query-or-set pattern as SetTrackObject.
void TrackState(int32 value, int32* previous, Bool32 set) {
  if (previous) *previous = gTrackState;
  if (set) gTrackState = value;
}

// 1 only when heap and object are both nonzero and match the tracked Boolean.
int32 IsBoolTracking(ObjHeap heap, int32 object) {
  if (gBoolMutex) ThMutexAcquire(gBoolMutex);
  const int32 tracking = heap && object && gBoolHeap == heap && gBoolObject == object ? 1 : 0;
  if (gBoolMutex) ThMutexRelease(gBoolMutex);
  return tracking;
}

// Creating is idempotent; any other call destroys the mutex and clears it, after which the Boolean
// globals are used without locking.
MgErr BoolTrackMutexInit(Bool32 create, Bool32) {
  if (create) {
    // Made whether or not execution threads run: external code may ask
    // from threads of its own.
    return gBoolMutex ? kNoErr : ThMutexCreate(&gBoolMutex, nullptr);
  }
  if (gBoolMutex) ThMutexDestroy(gBoolMutex);
  gBoolMutex = nullptr;
  return kNoErr;
}

// ---- Cursors --------------------------------------------------------------------------

void SetCursorImageFile(RsrcFileRef file) { gCursorFile = file; }

// Loads an image on first request and caches it. A failed load leaves 0, so the next call tries
// again. The busy cursor uses image id -2; the others use kCursorImageBase plus their number.
int32 GetCursorImage(int32 number) {
  if (number < 0 || number >= kCursorCount) return 0;
  if (!gCursorImages[number]) {
    int32 image = 0;
    const int32 id = number == kBusyCursorNumber ? -2 : kCursorImageBase + number;
    if (IGet(gCursorFile, kImageCursor, id, &image, 1) == kNoErr) gCursorImages[number] = image;
  }
  return gCursorImages[number];
}

// Numbers outside the cursor table pass straight to ISetCursor; table numbers are set only when
// their image loads.
void SetCursorByNumber(int32 number, int32 argument) {
  if (number < 0 || number >= kCursorCount) {
    ISetCursor(number, argument);
    return;
  }
  if (const int32 image = GetCursorImage(number)) ISetCursor(image, argument);
}

// Returns whether the caller counts as busy. On leaving busy, it returns 1 only if the busy cursor
// was showing. A first busy call starts a 100 ms grace period; later calls name the busy cursor
// once it passes. Example: calls at 0, 50 and 120 ms return 0, 1 and 1, naming the cursor only on
// the third.
int32 BusyCursorState(Bool32 busy, int32* cursor) {
  if (!busy) {
    const int32 was = gBusyState == 2 ? 1 : 0;
    gBusyState = 0;
    return was;
  }
  switch (gBusyState) {
    case 0:
      gBusyState = 1;
      gBusyDeadline = MilliSecs() + 100;
      return 0;
    case 1:
      if (Passed(gBusyDeadline)) {
        gBusyState = 2;
        gBusyDeadline = MilliSecs() + 250;
        if (cursor) *cursor = kBusyCursorNumber;
      }
      return 1;
    case 2:
      if (Passed(gBusyDeadline)) gBusyDeadline = MilliSecs() + 250;
      if (cursor) *cursor = kBusyCursorNumber;
      return 1;
    default:
      QX_ASSERT_MSG(false, "BusyCursorState: bad state");
      gBusyState = 0;
      return 0;
  }
}

// cursor starts at -1, so while busy a cursor is set only when BusyCursorState names one. When a
// busy spell ends with the busy cursor shown, ISetCursor gets -1 and -2.
void UpdateCursor(Bool32 busy) {
  int32 cursor = -1;
  const int32 answer = BusyCursorState(busy, &cursor);
  if (!busy) {
    if (answer) ISetCursor(-1, -2);
  } else if (cursor >= 0) {
    SetCursorByNumber(cursor, -2);
  }
  StopStep();
}

void StopStep() {}

// Skips the grace period: the busy cursor shows at once, and BusyCursorState goes on from state 2.
void BusyCursorShowNow() {
  gBusyState = 2;
  gBusyDeadline = MilliSecs() + 250;
  SetCursorByNumber(kBusyCursorNumber, -2);
}

// A nonzero start resets the reference time first. A true answer moves the reference to now, so
// the answer is 1 at most once per interval, and the unsigned difference survives wraparound.
// Example: start 1000, ms 500, now 1600 gives 1, and the next interval counts from 1600.
int32 IntervalElapsed(uInt32 start, uInt32 ms) {
  if (start) gIntervalStart = start;
  const uInt32 now = MilliSecs();
  if (now - gIntervalStart > ms) {
    gIntervalStart = now;
    return 1;
  }
  return 0;
}

// ---- Built-in pictures ------------------------------------------------------------------

int32 CheckPictIndex(int32 index) {
  // Indexes outside the three tables are reported and give 0.
  if (const int32* slot = PictSlot(index)) return *slot;
  DBPrintf("index %ld", long(index));
  QX_ASSERT_MSG(false, "CheckPictIndex: no such picture");
  return 0;
}

// Stores the image for an index in one of the tables; any other index is refused.
MgErr SetBuiltInPict(int32 index, int32 image) {
  int32* slot = PictSlot(index);
  if (!slot) return kArgErr;
  *slot = image;
  return kNoErr;
}

namespace {
// Maps caller indexes to table indexes: below 9 they shift up by 1999, and 1000 to 1999 shift up
// by 7000; the rest stay as they are. Example: 5 becomes 2004, and 383 stays 383.
int32 BuiltInTableIndex(int32 index) {
  if (index < 9) return index + 1999;
  if (index >= 1000 && index <= 1999) return index + 7000;
  return index;
}
}  // namespace

// Zero is never a built-in picture; other indexes count when their mapped index has a slot.
Bool32 IsBuiltInPictIndex(int32 index) { return index != 0 && PictSlot(BuiltInTableIndex(index)) != nullptr; }

int32 GetPictIndex(int32 index) {
  if (index == 0) return 0;
  index = BuiltInTableIndex(index);
  int32 pict = CheckPictIndex(index);
  if (pict && IGetKind(pict) == kImageProc) {
    // A picture that keeps state of its own (a line's end points) gets a
    // copy for each use.
    PictMessageBlock block{};
    int32 copy = 0;
    // If the message fails, reports no result, or the duplicate fails, the shared table image is
    // used.
    if (IProcImageMessage(pict, 10, &block) == kNoErr && block.result && IDuplicate(pict, &copy) == kNoErr)
      pict = copy;
  }
  // Packs the negated table index into the high 16 bits and the image's low 16 bits below, so a
  // positive table index gives a negative result. Example: index 2004 with image 0x0123 gives
  // 0xF82C0123.
  return int32((uInt32(-index) << 16) | (uInt32(pict) & 0xFFFF));
}

// Recovers the table index from the high half. The image counts as owned only when it is a proc
// image different, in its low 16 bits, from the table's shared image. Non-negative refs and
// unknown indexes give 0.
int32 OwnedBuiltInPict(int32 ref) {
  if (ref >= 0) return 0;
  const int32 image = ref & 0xFFFF;
  const int32* slot = PictSlot(-(ref >> 16));
  return slot && image && image != (*slot & 0xFFFF) && IKindOf(image) == kImageProc ? image : 0;
}

// Releases only per-use copies; the table's shared images are never released here.
void ReleaseBuiltInPict(int32 ref) {
  if (const int32 image = OwnedBuiltInPict(ref)) IRelease(image);
}

// Gives the reference its own copy of an owned image and keeps the index half. A reference without
// an owned image is left alone and counts as success; false comes only from a failed duplicate.
bool CopyBuiltInPict(int32* ref) {
  const int32 image = OwnedBuiltInPict(*ref);
  if (!image) return true;
  int32 copy = 0;
  if (IDuplicate(image, &copy) != kNoErr || !copy) return false;
  *ref = int32((uInt32(*ref) & 0xFFFF0000u) | (uInt32(copy) & 0xFFFF));
  return true;
}

// ---- Text parts and keys ------------------------------------------------------------------

namespace {

constexpr int32 kClsOwner84 = 84;  // holds cosmetics as clusters and panels do
constexpr uInt32 kObjFlagSizesToText = 1u << 17;  // the object sizes itself to its text
// Makes a line feed typed into the part act as Enter.
constexpr uInt32 kObjFlagLineFeedEnters = 1u << 21;
constexpr uInt32 kOwnerModeKeepFocus = 0x80000;   // the owner VI's flags word 2
// Kinds of change reported to VIDocMod: one for an edited text part, one for an edited label.
constexpr uInt32 kDocModTextPart = 0x80000100, kDocModLabel = 0x80000004;
constexpr int32 kSelLabelStateWord = 10;          // a SelLabel's state: bit 1 lets Up and Down end here
constexpr uInt32 kSelLabelArrowsEnd = 2;
constexpr int32 kUnitLabelRecordPart = 8009;
constexpr int32 kUnitLabelTargetWord = 11;        // the object whose unit label it edits
// Part id of a ring's display text; RingDrawDisplay draws it and RingPopupMenu takes its bounds.
constexpr int32 kRingDisplayPart = 81;
constexpr int32 kLabelFontMask = 141;             // what a pasted run takes of the label's font
// Key codes for the panel's own editing commands; kActionFocusKey is the action that SendKeyAction
// sends.
enum : int32 {
  kKeyEnter = 2, kKeyCut = 30, kKeyCopy = 31, kKeyPaste = 32, kKeyRevert = 33, kKeyEndEntry = 34,
  kActionFocusKey = 15,
};

// Made on first use by PanelTextClipboard and freed by PanelDisposeTextClipboard.
TRecord gTextClipboard = nullptr;
// Bounds of the last self-sizing text part whose edit ended with a change; LastChangedBounds reads
// it.
Rect gLastChangedBounds{};

// Address of the 32-bit word at byte offset at in the heap's extension block; null when there is
// no extension or it ends too soon. ExtWord reads a missing word as 0, and SetExtWord skips it.
uChar* ExtAt(ObjHeap heap, int32 at) {
  const int32 ext = int32(OHWord(heap, kOHExtension));
  return ext > 0 && OHBlockSize(heap, ext) >= at + 4 ? *heap + ext + at : nullptr;
}
uInt32 ExtWord(ObjHeap heap, int32 at) {
  const uChar* p = ExtAt(heap, at);
  return p ? GetNative32(p) : 0;
}
void SetExtWord(ObjHeap heap, int32 at, uInt32 value) {
  if (uChar* p = ExtAt(heap, at)) PutNative32(p, value);
}
// The heap's kind word tells a front panel's heap from others.
bool FrontPanelHeap(ObjHeap heap) { return OHWord(heap, kOHKind) == kPanelHeapKind; }
// True when the owning VI's second flags word has kOwnerModeKeepFocus.
bool OwnerKeepsFocus(ObjHeap heap) {
  UHandle vi = PanelHeapOwner(heap);
  return vi && *vi && (VIRec(vi)->flags2 & kOwnerModeKeepFocus) != 0;
}
// Copied byte for byte from the object's bounds field in the heap.
Rect BoundsOf(ObjHeap heap, int32 object) {
  Rect r;
  std::memcpy(&r, *heap + object + kObjBounds, sizeof r);
  return r;
}
// An object named by a word of the heap: a used block holding at least the
// leading fields.
bool IsObject(ObjHeap heap, int32 object) {
  return object > 0 && OHIsUsedBlockOf(heap, object, int32(sizeof(ObjLeadingFields)));
}

// The action sent as the panel's key delivery: its answer is the result.
int32 SendKeyAction(ObjHeap heap, int32 object, void* frame, ActionParams* params) {
  return OSendMessage<int32>(kMsgODoit, heap, object, frame, kActionFocusKey, params);
}

// The root frame of a panel's path, ended.
void RootPath(ObjHeap heap, TransactionFrame* top) {
  // One frame naming the root object from the extension, then an all-zero frame that ends the
  // path.
  top[0] = TransactionFrame{int32(ExtWord(heap, kHeapExtRoot)), kCatFPSC, 2, 0};
  top[1] = TransactionFrame{};
}

// A key handled by the text: a SelLabel lets Escape, and Up and Down when
// its state says so, end here; the text redrawn unless its owner is hidden.
int32 EditingKey(ObjHeap heap, int32 part, TRecord text, const ActionParams* p, int32 key, int32 result) {
  // On a SelLabel, Escape (character 27) returns without reaching the text.
  if (ObjClass(heap, part) == kClsSelLabel) {
    if (key == kTKeyChar && p->character == 27) return result;
    const bool arrowsEnd = OHBlockSize(heap, part) >= 4 * (kSelLabelStateWord + 1) &&
                           (uInt32(ObjWord(heap, part, kSelLabelStateWord)) & kSelLabelArrowsEnd);
    if (arrowsEnd && (key == kTKeyUp || key == kTKeyDown)) return result;
  }
  // The owner word is checked as an object before its flags are read; a missing owner counts as
  // shown.
  const int32 owner = ObjWord(heap, part, kObjOwner / 4);
  const bool ownerHidden = IsObject(heap, owner) && Hidden(heap, owner);
  TKey(text, key, p->character, p->modifiers, !ownerHidden);
  const int16 id = PartIdOf(heap, part);
  // On a front panel, and for label or id-0 parts, the result never keeps bit 0x80.
  if (FrontPanelHeap(heap) || id == kLabelPart || id == 0) result &= ~0x80;
  return result;
}

// Sets kObjFlagTextModified, which EndEntry later clears and acts on.
void MarkModified(ObjHeap heap, int32 part) {
  ObjSetWord(heap, part, 0, int32(uInt32(ObjWord(heap, part, 0)) | kObjFlagTextModified));
}

// Enter (2) and end of entry (34).
int32 EndEntry(ObjHeap heap, int32 part, TRecord text, int32 key, int32 result) {
  // A dialog-filter word in the extension marks a dialog's heap.
  const bool dialog = ExtWord(heap, kHeapExtDialogFilter) != 0;
  const bool keep = OwnerKeepsFocus(heap);
  // Bit 0 is cleared for end of entry, outside dialogs, or when the owner keeps focus; so in a
  // dialog without keep-focus, Enter leaves it set.
  if (key == kKeyEndEntry || !dialog || keep) result &= ~1;
  // The text is deactivated in those same cases, and only when the heap has a window.
  if (ExtWord(heap, kHeapExtWindow) && (!dialog || keep || key == kKeyEndEntry)) TDeactivate(text, 1);
  const uInt32 flags = uInt32(ObjWord(heap, part, 0));
  // An unmodified text ends without reporting a change.
  if (!(flags & kObjFlagTextModified)) {
    // A see-through text shows what lies under it: drawn again all the same.
    DColor back = 0;
    TGetColors(text, nullptr, &back);
    if (back == kTransparentColor) OInval(heap, part, 0);
    return result;
  }
  // A modified text has its flag cleared, sets 0x40 in the result and reports to the owning VI by
  // part id: ids 0, 25 and 82 as a text-part change, the label as a label change.
  ObjSetWord(heap, part, 0, int32(flags & ~kObjFlagTextModified));
  result |= 0x40;
  const int16 id = PartIdOf(heap, part);
  UHandle vi = PanelHeapOwner(heap);
  if (id == 0 || id == 25 || id == 82) VIDocMod(vi, nullptr, kDocModTextPart);
  else if (id == kLabelPart) VIDocMod(vi, nullptr, kDocModLabel);
  // Self-sizing parts also set 0x80 and leave their bounds for LastChangedBounds.
  if (flags & kObjFlagSizesToText) {
    result |= 0x80;
    gLastChangedBounds = BoundsOf(heap, part);
  }
  OInval(heap, part, 0);
  return result;
}

// Revert: the text set aside in the heap's word 6 replaces the one edited.
TRecord Revert(ObjHeap heap, int32 part, TRecord text) {
  // The stash word is cleared before anything else, so a saved record is used at most once.
  TRecord saved = reinterpret_cast<TRecord>(uintptr_t(ExtWord(heap, kHeapExtStashedText)));
  if (!saved) return text;
  SetExtWord(heap, kHeapExtStashedText, 0);
  // A stashed record that is the edited one leaves nothing to swap.
  if (saved == text) return text;
  // The edited record is deactivated and freed, and the saved one takes its place in the
  // label-text word. If the edited record was the focus text, the saved one takes that word too.
  // It is drawn only when the heap has a window.
  TDeactivate(text, 0);
  TDispose(text);
  ObjSetWord(heap, part, kPWLabelText, int32(uintptr_t(saved)));
  if (ExtWord(heap, kHeapExtFocusText) == uInt32(uintptr_t(text))) SetExtWord(heap, kHeapExtFocusText, uInt32(uintptr_t(saved)));
  if (ExtWord(heap, kHeapExtWindow)) TDraw(saved);
  return saved;
}

// The record a cut or copy goes to: the one the action carries (the panel
// clipboard's data command), else the shared text clipboard.
TRecord CarriedOrClipboard(const ActionParams* p, TRecord text) {
  // A carried record that is the edited text itself is not used; the clipboard is taken instead.
  return p->text && TRecord(p->text) != text ? TRecord(p->text) : PanelTextClipboard();
}

// Handles a key for a text part, replacing *textInOut when Revert swaps the record. The tracking
// flag is cleared first, whatever the key.
int32 TextKey(ObjHeap heap, int32 part, TRecord* textInOut, ActionParams* p, int32 result) {
  TRecord text = *textInOut;
  p->flags &= ~kActionTracking;
  int32 key = p->keyCode;
  // With kObjFlagLineFeedEnters, a typed line feed is handled as Enter.
  if ((uInt32(ObjWord(heap, part, 0)) & kObjFlagLineFeedEnters) && key == kTKeyChar && p->character == '\n')
    key = kKeyEnter;
  const int32 owner = ObjWord(heap, part, kObjOwner / 4);
  const Bool32 redraw = !(IsObject(heap, owner) && Hidden(heap, owner));
  const int16 id = PartIdOf(heap, part);
  switch (key) {
    case kKeyEnter:
    case kKeyEndEntry:
      return EndEntry(heap, part, text, key, result);
    case kKeyCut:
      TCut(text, CarriedOrClipboard(p, text), redraw);
      MarkModified(heap, part);
      return result;
    case kKeyCopy:
      TCopy(text, CarriedOrClipboard(p, text));
      return result;
    case kKeyPaste:
      // The paste keeps the text's font, in label style, for parts other than id 0 and the label.
      TextPartPaste(p, text, redraw, id != 0 && id != kLabelPart);
      MarkModified(heap, part);
      return result;
    case kKeyRevert:
      *textInOut = Revert(heap, part, text);
      return result;
    // Movement keys and codes 14 and 15 go to the text without marking it modified; every other
    // key marks it first.
    case kTKeyUp: case kTKeyLeft: case kTKeyRight: case kTKeyHome: case kTKeyEnd: case kTKeyPageUp:
    case kTKeyPageDown: case 14: case 15:
      return EditingKey(heap, part, text, p, key, result);
    default:
      MarkModified(heap, part);
      return EditingKey(heap, part, text, p, key, result);
  }
}

}  // namespace

// The label-text word is checked by TCheckedRecord before use; a block too small to hold that word
// gives null.
TRecord PartTextRecord(ObjHeap heap, int32 part) {
  if (!heap || !*heap || !IsObject(heap, part) || OHBlockSize(heap, part) < 4 * (kPWLabelText + 1)) return nullptr;
  return TCheckedRecord(uInt32(ObjWord(heap, part, kPWLabelText)));
}

TRecord PanelTextClipboard() {
  // An empty rectangle and no text, in the app font, black on transparent.
  if (!gTextClipboard) {
    const Rect none{0, 0, 0, 0};
    gTextClipboard = TNew(&none, 0, nullptr, 0, kAppFont, kBlackColor, kTransparentColor);
  }
  return gTextClipboard;
}

void PanelDisposeTextClipboard() {
  if (gTextClipboard) TDispose(gTextClipboard);
  gTextClipboard = nullptr;
}

Rect LastChangedBounds() { return gLastChangedBounds; }

// Entry point for an action on a text part. Bit 0 of the result is set on entry. It is cleared
// when the part has no text record, when a focus request does not make it the key focus, or when
// EndEntry clears it.
int32 TextPartDoit(ObjHeap heap, int32 part, ActionParams* p, int32 flags) {
  if (!heap || !*heap || !IsObject(heap, part) || !p) return flags;
  // The action learns which part it reached, by id and order, before anything can fail.
  p->partId = PartIdOf(heap, part);
  p->partOrder = ObjInt16(heap, part, kObjPartOrder);
  int32 result = flags | 1;
  TRecord text = PartTextRecord(heap, part);
  if (!text) return result & ~1;
  const int32 action = p->eventCode;
  // Action 1 asks for focus. After the focus update, the selection is set and the text activated
  // only if this part became the key focus; activation also needs a window.
  if (action == 1) {
    FPKeyFocusUpdate(heap, part, FrontPanelHeap(heap) || OwnerKeepsFocus(heap), text);
    if (int32(ExtWord(heap, kHeapExtKeyFocus)) != part) {
      result &= ~1;
    } else {
      TSelectText(text, p->selStart, p->selEnd);
      if (ExtWord(heap, kHeapExtWindow)) TActivate(text, 1);
    }
  } else if (action == 6 || action == 7) {
    result = TextKey(heap, part, &text, p, result);
  } else if (p->flags & kActionTracking) {
    if (action == 3) TTrackTo(text, p->point, action);
    else if (action != 4) p->flags &= ~kActionTracking;
  }
  // The record, possibly swapped by a revert, goes back in the action.
  p->text = text;
  return result;
}

MgErr TextPartPaste(ActionParams* p, TRecord text, Bool32 draw, Bool32 labelStyle) {
  if (!text) {
    QX_ASSERT_MSG(false, "TextPartPaste: no text record");
    return kArgErr;
  }
  // A record carried by the action is the text to insert; else the clipboard's.
  TRecord from = p && p->text && p->text != text ? TRecord(p->text) : PanelTextClipboard();
  int32 start = 0;
  TGetSelection(text, &start, nullptr);
  // Without label style, the paste is drawn as the caller asked.
  if (!labelStyle) {
    TPaste(from, text, draw);
    return kNoErr;
  }
  // In label style the paste goes in undrawn. The pasted run, from the old selection start to the
  // new caret, then gets the text's earlier font through kLabelFontMask. The caret is left after
  // the run and the font is freed.
  const int32 font = TGetFont(text);
  TPaste(from, text, 0);
  int32 caret = start;
  TGetSelection(text, nullptr, &caret);
  TSelectText(text, start, caret);
  TSetFont(text, font, kLabelFontMask, draw);
  TSelectText(text, caret, caret);
  TDisposeFont(font);
  return kNoErr;
}

// Gives an object the key focus with a selection by sending a focus action from the root on a
// fresh transaction frame, then scrolls both selection ends into view.
int32 FPSendKeyToObj(ObjHeap heap, int32 object, int32 selStart, int32 selEnd) {
  if (!heap || !*heap || !IsObject(heap, object) || !ExtAt(heap, 0)) return 0;
  // The stack top is saved here and put back afterwards, whatever the send did.
  void* const previous = TRPushFrame();
  int32 result = 0;
  if (TRStackTop() && GetObjAttrRec(heap, object, nullptr, nullptr)) {
    ActionParams p{};
    p.eventCode = 1;
    p.focusObject = object;
    p.selStart = selStart;
    p.selEnd = selEnd;
    const uInt32 flags = uInt32(ObjWord(heap, object, 0));
    // The text-focus flag is set for the send. Afterwards it is cleared only if it was clear
    // before and the object is still there.
    ObjSetWord(heap, object, 0, int32(flags | kObjFlagTextFocus));
    const int32 root = int32(ExtWord(heap, kHeapExtRoot));
    if (IsObject(heap, root)) result = SendKeyAction(heap, root, TRStackTop(), &p);
    if (!(flags & kObjFlagTextFocus) && IsObject(heap, object))
      ObjSetWord(heap, object, 0, int32(uInt32(ObjWord(heap, object, 0)) & ~kObjFlagTextFocus));
  }
  TRSetStackTop(previous);
  // The extension's focus text is used when the object became the key focus; otherwise the
  // object's own text record.
  TRecord text = int32(ExtWord(heap, kHeapExtKeyFocus)) == object
                     ? reinterpret_cast<TRecord>(uintptr_t(ExtWord(heap, kHeapExtFocusText)))
                     : PartTextRecord(heap, object);
  if (text && DSCheckHandle(text) == kNoErr) {
    TScrollToOffset(text, selEnd, 1);
    TScrollToOffset(text, selStart, 1);
  }
  return result;
}

// Sends a revert key to the focused object along its saved transaction path, so the stashed text
// is put back. It does nothing without a key focus or a stashed text.
MgErr HeapStashText(ObjHeap heap, int32 object) {
  if (!heap || !*heap || !ExtAt(heap, 0)) return kNoErr;
  if (!ExtWord(heap, kHeapExtKeyFocus) || !ExtWord(heap, kHeapExtStashedText)) return kNoErr;
  ActionParams p{};
  p.eventCode = 6;
  p.keyCode = kKeyRevert;
  p.character = '!';
  void* const previous = TRPushFrame();
  // Goes on only when pushing a frame gave a new stack top.
  auto* const top = static_cast<TransactionFrame*>(TRStackTop());
  if (top && top != previous) {
    TransactionFrame* frame = top;
    const UPtr block = TRStackBlock();
    // Room for the saved path and its end frame up to the block's end.
    const int32 room = int32((block + kTransactionStackBytes - reinterpret_cast<UPtr>(top)) / 16) - 1;
    int32 count = 0;
    UHandle saved = reinterpret_cast<UHandle>(uintptr_t(ExtWord(heap, kHeapExtSavedFrames)));
    // Copies the saved path from the application-zone handle in the extension. The copy stops at
    // the handle's end, at the room, or at a frame of kind 0, which is not counted.
    if (object && saved && AZCheckHandle(saved) == kNoErr) {
      const int32 n = AZGetHandleSize(saved) / 16;
      for (; count < n && count < room; ++count) {
        std::memcpy(&top[count], *saved + 16 * count, 16);
        if (top[count].kind == 0) break;
      }
      // The path is always ended right after the copied frames.
      top[count] = TransactionFrame{};
    }
    if (count > 0) {
      // The saved frame of the object, else the path's last frame.
      frame = &top[count - 1];
      for (int32 i = 0; i < count; ++i)
        if (top[i].object == object) frame = &top[i];
    } else {
      // Without a saved path, the root frame alone is used, so the revert goes to the root.
      RootPath(heap, top);
    }
    if (IsObject(heap, frame->object)) SendKeyAction(heap, frame->object, frame, &p);
  }
  TRSetStackTop(previous);
  // A stash still set afterwards is reported and its word cleared.
  if (ExtWord(heap, kHeapExtStashedText)) {
    DBPrintf("Heap Stash Text isn't null");
    QX_ASSERT_MSG(false, "HeapStashText: a stashed text is left");
    SetExtWord(heap, kHeapExtStashedText, 0);
  }
  return kNoErr;
}

// ---- Ring display, text sizes, placement, unit labels ---------------------------------------

int32 RingDrawDisplay(ObjHeap heap, int32 ring, int32* partOut) {
  // Draws the ring's display-part text in the part's bounds with the menu colours. The part found
  // is reported even when it has no text, and the result is always 0.
  const int32 part = heap && *heap && IsObject(heap, ring) ? FindPart(heap, ring, kRingDisplayPart, 0) : 0;
  if (partOut) *partOut = part;
  TRecord text = part ? PartTextRecord(heap, part) : nullptr;
  if (!text) return 0;
  UHandle bytes = TGetText(text);
  const int32 n = int32(GetNative32(*bytes));
  const Rect r = BoundsOf(heap, part);
  const int32 font = TGetFont(text);
  TBox(&r, 0, n ? *bytes + 4 : nullptr, n, font, gMenuColours.text, gMenuColours.background, kBlackColor,
       kWhiteColor);
  TDisposeFont(font);
  return 0;
}

int32 PartTextSize(ObjHeap heap, int32 object, int32 partId) {
  // Width of the digit 0 in the part's font, or in the app font when the part has no text record;
  // a missing part is reported and gives 0.
  const int32 part = heap && *heap && IsObject(heap, object) ? FindPart(heap, object, partId, 0) : 0;
  if (!part) {
    QX_ASSERT_MSG(false, "PartTextSize: no such part");
    return 0;
  }
  TRecord text = PartTextRecord(heap, part);
  const int32 font = text ? TGetFont(text) : kAppFont;
  Point size{0, 0};
  TTextSize(reinterpret_cast<const uChar*>("0"), 1, font, &size);
  // The font is freed only when it came from the record.
  if (text) TDisposeFont(font);
  return size.h;
}

// Sizes and invalidates a new cosmetic in a cluster, a class-84 owner or a front panel. Only a
// cosmetic with the text-focus flag goes further: the creation action becomes a focus request with
// all its text selected. The path gets the object's index in its owner's list and a frame for the
// object. Then 129 is returned; every other case gives 0.
int32 PlaceNewObject(ObjHeap heap, int32 owner, int32 object, TransactionFrame* path, ActionParams* creation) {
  if (!heap || !*heap || !IsObject(heap, object) || ClassRecord(ObjClass(heap, object))->categoryB != kCatCOSM)
    return 0;
  const int32 ownerClass = IsObject(heap, owner) ? ObjClass(heap, owner) : -1;
  if (ownerClass != kClsCluster && ownerClass != kClsOwner84 && ownerClass != kClsFrontPanel) {
    QX_ASSERT_MSG(false, "PlaceNewObject: an owner that holds no cosmetics");
    return 0;
  }
  OSize(heap, object, nullptr, 0);
  OInval(heap, object, 0);
  if (!(uInt32(ObjWord(heap, object, 0)) & kObjFlagTextFocus)) return 0;
  if (creation) {
    creation->selStart = 0;
    creation->selEnd = kPartOrderHighest;
    creation->eventCode = 1;
  }
  if (path) {
    // The owner's element list: a cluster's elements, else its parts.
    const int32 word = ownerClass == kClsCluster && OHBlockSize(heap, owner) >= 4 * (kPWClusterElements + 1)
                           ? kPWClusterElements
                           : PartListWord(heap, owner);
    const int32 list = ObjWord(heap, owner, word);
    // The last position holding the object wins; the index is 0 when the object is absent.
    int32 index = 0;
    if (list > 0 && OHIsUsedBlock(heap, list))
      for (int32 i = 0; i < ObjListCount(heap, list); ++i)
        if (ObjListGet(heap, list, i) == object) index = i;
    // Only path[0]'s mode and index are set; its other fields are kept.
    path[0].mode = 1;
    path[0].index = index;
    path[1] = TransactionFrame{object, kCatCOSM, 2, 0};
    path[2] = TransactionFrame{};
  }
  return 129;
}

// Follows the unit-label record part to the object it names and applies the unit label text there.
// No record part gives 0; a record that names no object is reported.
int32 ObjApplyUnitLabel(ObjHeap heap, int32 object) {
  const int32 part = heap && *heap && IsObject(heap, object) ? FindPart(heap, object, kUnitLabelRecordPart, 0) : 0;
  if (!part) return 0;
  const int32 target =
      OHBlockSize(heap, part) >= 4 * (kUnitLabelTargetWord + 1) ? ObjWord(heap, part, kUnitLabelTargetWord) : 0;
  if (!IsObject(heap, target)) {
    QX_ASSERT_MSG(false, "ObjApplyUnitLabel: the unit label names no object");
    return 0;
  }
  return ApplyUnitLabelText(heap, target);
}

// ---- Ring menus -------------------------------------------------------------------------------

namespace {

constexpr int32 kRingMenuId = 1;   // any id: the menus stand alone
constexpr int32 kPopUpFlags = 5;
// Bit of a ring flag word that disables the item's menu entry.
constexpr int32 kFlaggedDisabled = 1;
constexpr int32 kPictRefAt = 16;   // in a table record: its picture reference

// The heap's window as the drawing port for a scope, when it has one that
// is not the port already: rectangles and points are in its coordinates.
class HeapPort {
 public:
  // Takes the heap's window from the extension. It becomes the port only when it is a live window
  // and not already current, and the old port is restored on destruction. Window() gives that
  // window, or the current port when the heap has none.
  explicit HeapPort(ObjHeap heap) : window_(WindowRef(ExtWord(heap, kHeapExtWindow))) {
    if (window_ && WIsWindow(window_) && window_ != WCurrentPort()) {
      WSetup(window_, &saved_);
      on_ = true;
    }
    if (!window_ || !WIsWindow(window_)) window_ = WCurrentPort();
  }
  ~HeapPort() {
    if (on_) WRestore(&saved_);
  }
  HeapPort(const HeapPort&) = delete;
  HeapPort& operator=(const HeapPort&) = delete;
  WindowRef Window() const { return window_; }

 private:
  WindowRef window_;
  // True only when the constructor changed the port, so the destructor restores only then.
  bool on_ = false;
  WPortState saved_{};
};

// Disables the menu's items whose flag word has bit 0; the flags, when the
// ring has them, must be as many as the items.
void DisableFlaggedItems(ObjHeap heap, int32 ring, MenuHandle menu, int32 items) {
  // Menu items count from 1, so flag i goes to item i + 1; only the smaller of the two counts is
  // walked.
  UHandle flags = FlagsArray(FlagsCell(heap, ring));
  if (!flags) return;
  const int32 n = int32(GetNative32(*flags));
  if (n != items) QX_ASSERT_MSG(false, "ring item flags and items differ in count");
  for (int32 i = 0; i < std::min(n, items); ++i)
    if (GetNative32(*flags + 4 + 4 * i) & kFlaggedDisabled) MDisableItem(menu, i + 1);
}

// Converts a local rectangle to global coordinates by its two corners; a null window leaves it as
// it is.
Rect Global(WindowRef w, Rect r) {
  Point tl{r.top, r.left}, br{r.bottom, r.right};
  if (w) {
    WLocalToGlobal(w, &tl);
    WLocalToGlobal(w, &br);
  }
  return Rect{tl.v, tl.h, br.v, br.h};
}

}  // namespace

// Builds a free-standing menu of the ring's texts: the current item checked, flagged items
// disabled, the text part's font, and at least width wide. It gives null when the ring has no
// valid texts or any item fails to go in, and the caller disposes the menu.
MenuHandle RingBuildPopupMenu(ObjHeap heap, int32 ring, int32 current, int32 width) {
  if (!heap || !*heap || !IsObject(heap, ring)) return nullptr;
  int32 textPart = 0;
  CPStrHandle texts = RingTexts(heap, ring, &textPart);
  if (!texts) return nullptr;
  static const uChar kNoTitle[1] = {0};
  MenuHandle menu = nullptr;
  if (MNewLMenu(&menu, kNoTitle, kRingMenuId) != kNoErr) return nullptr;
  // The texts in one walk (the list checked against its handle first): a
  // list of any length costs its length, not its square.
  const int32 n = TextCount(texts), end = n > 0 ? CPStrSize(texts) : 0;
  for (int32 i = 0, at = 4; i < n && at < end; ++i) {
    uChar item[256];
    PPrintf(item, "__%p", reinterpret_cast<ConstPStr>(*texts) + at);
    at += 1 + reinterpret_cast<ConstPStr>(*texts)[at];
    if (MInsertLItem(menu, item, nullptr, 0, nullptr, 0, -1, 0) != kNoErr) {
      MDisposeMenu(menu);
      return nullptr;
    }
  }
  // current counts from 0 and menu items from 1; an out-of-range current checks nothing.
  if (current >= 0 && current < n) MCheckItem(menu, current + 1, 1);
  DisableFlaggedItems(heap, ring, menu, n);
  if (TRecord text = PartTextRecord(heap, textPart)) {
    const int32 font = TGetFont(text);
    MSetMenuFont(menu, font);
    TDisposeFont(font);
  }
  // A negative width counts as 0.
  MSetMenuMinWidth(menu, std::max(width, 0));
  return menu;
}

// Pops up the ring's text menu below or above its display part and returns the item MPopUpMenuRect
// reports. It returns 1 when the heap, ring or texts are missing, and 0 when no menu could be
// built.
int32 RingPopupMenu(ObjHeap heap, int32 ring, int32, int32 current, Bool32 place) {
  if (!heap || !*heap || !IsObject(heap, ring) || !RingTexts(heap, ring, nullptr)) return 1;
  int32 part = FindPart(heap, ring, kRingDisplayPart, 0);
  // Without a display part, the part with id 0 is used; without either, the ring's own bounds.
  if (!part) part = FindPart(heap, ring, 0, 0);
  // The bounds stand until the part's own method answers (kind 0 is the bounds).
  Rect r = BoundsOf(heap, part ? part : ring);
  if (part) OGetRect(heap, part, &r, 0);
  // The menu is at least as wide as the part.
  MenuHandle menu = RingBuildPopupMenu(heap, ring, current, r.right - r.left);
  if (!menu) return 0;
  const HeapPort port(heap);
  if (place) {
    const Rect global = Global(port.Window(), r);
    const int32 line = (*menu)->lineHeight + gMenuMetrics.rowSpacing;
    const int32 needed = (*menu)->itemCount * line + 4;
    Rect work{};
    WGetWorkAreaRect(Point{global.bottom, global.left}, &work);
    const int32 room = work.bottom - global.bottom;
    if (room <= needed && room <= 5 * line + 4)
      r = Rect{int16(r.top - needed), r.left, int16(r.top - needed + 1), r.right};
    else
      r = Rect{r.bottom, r.left, int16(r.bottom + 1), r.right};
  }
  int32 id = 0, item = 0;
  // current + 1 turns the 0-based item into the menu's 1-based one.
  MPopUpMenuRect(menu, &r, &id, &item, kPopUpFlags, current + 1, 0);
  MDisposeMenu(menu);
  return item;
}

MenuHandle PictMenuBuild(ObjHeap heap, int32 pictPart, int32 textPart, Point, int32 columns, int32 kind,
                         int32 current) {
  // Builds a picture menu from a table part's records. Each item takes its record's picture
  // reference and, when the text part has valid texts, its name; the caller disposes the menu.
  if (!heap || !*heap || !IsObject(heap, pictPart) || !CheckedTable(heap, pictPart)) return nullptr;
  const int32 n = ObjInt16(heap, pictPart, kRingItemCountAt);
  CPStrHandle texts = IsObject(heap, textPart) ? PartTexts(heap, textPart) : nullptr;
  int32 cell = 0;
  for (int32 i = 0; i < n; ++i) {
    Rect r;
    std::memcpy(&r, *heap + pictPart + kRingItemsAt + kRingItemSize * i, sizeof r);
    // cell is the largest height or width over all records. Example: records 20 by 30 and 40 by 10
    // give 40.
    cell = std::max({cell, r.bottom - r.top, r.right - r.left});
  }
  // Unless the caller gives the columns: a square grid for more than five
  // items (the fewest columns whose square holds them), else one row.
  if (columns <= 0) {
    // Example: 3 items give 3 columns in one row, and 10 items give 4 columns, since 3 by 3 holds
    // only 9.
    columns = std::max(n, 1);
    if (n > 5)
      for (columns = 1; columns * columns < n;) ++columns;
  }
  // A monitor too small for the grid gets one column more before it refuses.
  int32 capacity = MMaxPictMenuItems(WCurrentPort(), columns, cell);
  // If the grid still does not fit, the menu is refused with a beep.
  if (n > capacity) capacity = MMaxPictMenuItems(WCurrentPort(), ++columns, cell);
  if (n > capacity) {
    DBPrintf("Too many picts to make menu (>%ld)", long(capacity));
    WBeep();
    return nullptr;
  }
  static const uChar kNoTitle[1] = {0};
  MenuHandle menu = nullptr;
  if (MNewPictMenu(&menu, kNoTitle, kind, int16(columns)) != kNoErr) return nullptr;
  (*menu)->pictWord = uInt32(cell);
  for (int32 i = 0; i < n; ++i) {
    uChar name[256] = {0};
    // Items beyond the text list get an empty name; without texts, they get no name at all.
    if (texts && i < TextCount(texts)) std::memcpy(name, CPStrIndex(texts, i), size_t(1 + CPStrIndex(texts, i)[0]));
    // The picture reference lies kPictRefAt bytes into the item's record.
    const int32 image = int32(GetNative32(*heap + pictPart + kRingItemsAt + kRingItemSize * i + kPictRefAt));
    if (MAppendPictMenuItem(menu, texts ? name : nullptr, image, nullptr, nullptr, i == current ? 1 : 0, nullptr,
                            0, 0) != kNoErr) {
      MDisposeMenu(menu);
      return nullptr;
    }
  }
  return menu;
}

// Pops up the ring's picture menu at where, with the heap's window as port, and returns the item
// reported; it returns 0 without a table or a menu.
int32 RingPictMenu(ObjHeap heap, int32 ring, Point where, int32 current) {
  if (!heap || !*heap || !IsObject(heap, ring)) return 0;
  const int32 table = RingTable(heap, ring);
  if (!table) return 0;
  const HeapPort port(heap);
  MenuHandle menu =
      PictMenuBuild(heap, table, FindPart(heap, ring, kRingTextPart, 0), where, 0, kRingMenuId, current);
  if (!menu) return 0;
  // Disabling is measured against the menu's own item count.
  DisableFlaggedItems(heap, ring, menu, (*menu)->itemCount);
  int32 id = 0, item = 0;
  MPopUpMenuAt(menu, where, &id, &item, 0, 0, 0);
  MDisposeMenu(menu);
  return item;
}
