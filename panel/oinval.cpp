/*
 * Handles three messages for front-panel objects kept in an object heap: invalidating them in the
 * panel's window, answering their rectangles, and marking which of them overlap a region.
 * OInvalMethodFor, OGetRectMethodFor and OMarkInRectMethodFor map a class to one of these method
 * functions, and the heap's dispatch then calls them. The methods reach parts, list entries and
 * display objects through the bounded Send wrapper, which shares gDepth and gBudget across one
 * outermost send. Because heaps are loaded from files, every offset is checked with Has or IsObj
 * before it is read. FPInvalDiff and FPInvalObjRect keep each cosmetic's opaque flag up to date,
 * and when it changes they set the root's remark flag.
 */
#include "panel/oinval.h"

#include <cstring>
#include <initializer_list>

#include "engine/panelrec.h"
#include "engine/typemgr.h"
#include "engine/vi/virecord.h"
#include "mgsource/byteorder.h"
#include "mgsource/debug.h"
#include "mgsource/memory.h"
#include "mgsource/draw/dregion.h"
#include "mgsource/draw/image.h"
#include "mgsource/draw/imagedraw.h"
#include "mgsource/draw/imagegeom.h"
#include "mgsource/rects.h"
#include "mgsource/window/textrec.h"
#include "mgsource/window/wactive.h"
#include "mgsource/window/window.h"
#include "mgsource/window/wport.h"
#include "panel/objload.h"
#include "panel/oinit.h"
#include "panel/osupport.h"
#include "panel/transact.h"

namespace {

// The file name that FPInvalDiff passes to DBAssert with its assertion.
const char kSourceFile[] = "oinval";

// A colour word equal to this value means transparent; Transparent, TextTransparent and GreyedMark
// compare against it.
constexpr uInt32 kTransparent = 0x1000000;
// GreyedMark writes this in place of transparent colours of part 28 while marking, then puts
// kTransparent back.
constexpr DColor kMarkGrey = 0xB3B3B3;
constexpr uInt32 kPartFlagFrame = 0x10;     // a part that belongs to the frame rectangle
constexpr uInt32 kTextModeMarked = 0x4000;  // a text record's mark
constexpr uInt32 kVIFlags2Confirm = 0x400000;
constexpr uInt16 kWindowOptionDefaultFrame = 0x100;
// Byte offsets of the foreground and background colour words; a block needs kCosmBack + 4 bytes
// before either word is read, and the static_assert ties that size to kCosmeticBytes.
constexpr int32 kCosmFore = 28, kCosmBack = 32;  // cosmetics: DColor words 7 and 8
static_assert(kCosmBack + 4 == kCosmeticBytes, "a cosmetic's block");
constexpr int32 kScaleInnerRect = 36;            // a scale's words 9 and 10
constexpr int32 kTableEditPart = 64;             // a table's edit-text part
constexpr int32 kPartElementsWord = 10;          // a cluster's element list, an array's element
// The smallest block IsObj accepts: everything up to and including the part-list word.
constexpr int32 kLeadingBytes = kObjPartList + 4;
// When IGetMaskBounds answers this, CosmeticGetRect keeps the object's bounds in place of the mask
// bounds.
constexpr MgErr kImageNoMaskErr = 42;  // the image geometry has no rectangle of its own
constexpr Rect kNoRect{0, 0, 0, 0};
// The full int16 range. It serves as the clip when none is given (ClusterMark) and when an array's
// element is marked into a scratch region.
constexpr Rect kUnbounded{-32768, -32768, 32767, 32767};

// The value parts of level 1.
constexpr int16 kValueParts[] = {8001, 10, 11, 12, 8, 31, 23, 13, 21, 22, 20, 14, 41, 38, 28, 26, 8010};

// ---- Reading objects that came from a file --------------------------------------------

// A used block of at least bytes.
bool Has(ObjHeap heap, int32 o, int32 bytes) {
  // Fails on a null heap, an undereferenceable heap, an offset of 0 or below, or a block that is
  // unused or smaller than bytes; offset 0 therefore always stands for "none".
  return heap && *heap && o > 0 && OHIsUsedBlockOf(heap, o, bytes);
}
bool IsObj(ObjHeap heap, int32 o) { return Has(heap, o, kLeadingBytes); }
// Dereferences the heap handle on each call, so a heap that moved is followed, but the offset
// itself must still name the same block.
uInt32 Word(ObjHeap heap, int32 o, int32 at) { return GetNative32(*heap + o + at); }
void SetWord(ObjHeap heap, int32 o, int32 at, uInt32 v) { PutNative32(*heap + o + at, v); }
uInt32 Flags(ObjHeap heap, int32 o) { return Word(heap, o, kObjFlags); }
// A read-modify-write of the flags word that sets or clears only the given bits.
void SetFlags(ObjHeap heap, int32 o, uInt32 bits, bool on) {
  const uInt32 f = Flags(heap, o);
  SetWord(heap, o, kObjFlags, on ? f | bits : f & ~bits);
}
bool Hidden(ObjHeap heap, int32 o) { return Flags(heap, o) & kObjFlagHidden; }
// memcpy copies the rectangle without needing the heap bytes to be aligned for Rect.
Rect RectAt(ObjHeap heap, int32 o, int32 at) {
  Rect r;
  std::memcpy(&r, *heap + o + at, sizeof r);
  return r;
}
Rect Bounds(ObjHeap heap, int32 o) { return RectAt(heap, o, kObjBounds); }
int16 PartId(ObjHeap heap, int32 o) { return ObjInt16(heap, o, kObjPartId); }
int32 Cls(ObjHeap heap, int32 o) { return OHBlockClass(heap, o); }
bool IsA(ObjHeap heap, int32 o, int32 cls) { return ClassIsKindOf(Cls(heap, o), cls); }
// A heap counts as a panel only when its header's kind word equals kPanelHeapKind.
bool IsPanel(ObjHeap heap) { return heap && *heap && OHWord(heap, kOHKind) == kPanelHeapKind; }

// Answers 0 when the heap is null or the extension block is too small, so every Ext read then
// answers 0.
int32 ExtOffset(ObjHeap heap) {
  const int32 ext = heap && *heap ? int32(OHWord(heap, kOHExtension)) : 0;
  return Has(heap, ext, kHeapExtensionSize) ? ext : 0;
}
uInt32 Ext(ObjHeap heap, int32 at) {
  const int32 ext = ExtOffset(heap);
  return ext ? Word(heap, ext, at) : 0;
}
// Non-panel heaps answer 0. This makes Invalidates false and turns ListInval into a no-op.
WindowRef PanelWindow(ObjHeap heap) { return IsPanel(heap) ? WindowRef(Ext(heap, kHeapExtWindow)) : 0; }
int32 Root(ObjHeap heap) {
  const int32 root = int32(Ext(heap, kHeapExtRoot));
  // The root must be a used block large enough to hold its key-navigation word; otherwise the
  // answer is 0.
  return Has(heap, root, kRootKeyNav + 4) ? root : 0;
}
UHandle OwnerVI(ObjHeap heap) {
  // The owner is kept as a heap word turned into a handle. It is accepted only when it is
  // non-null, dereferences, and is at least one VIRecord in size.
  UHandle vi = reinterpret_cast<UHandle>(uintptr_t(Ext(heap, kHeapExtOwner)));
  return vi && *vi && AZGetHandleSize(vi) >= int32(sizeof(VIRecord)) ? vi : nullptr;
}
// True only for a panel heap whose owner VI has the kVIFlags2Confirm bit set in flags2.
bool ConfirmMode(ObjHeap heap) {
  UHandle vi = IsPanel(heap) ? OwnerVI(heap) : nullptr;
  return vi && (VIRec(vi)->flags2 & kVIFlags2Confirm);
}
// Outside confirm mode the answer is 0, so callers comparing an object against it never match.
int32 ConfirmObject(ObjHeap heap) { return ConfirmMode(heap) ? int32(Ext(heap, kHeapExtConfirm)) : 0; }
bool InTextEntry(ObjHeap heap) { return OHWord(heap, kOHFlags) & kHeapFlagTextEntry; }

// The entries of an offset list that name objects, up to its count; a list
// whose stored count does not fit its block is skipped (heaps come from files).
template <typename Visit>
void ForEachIn(ObjHeap heap, int32 list, Visit visit) {
  // The stored count must fit the block. For example, a 20-byte block holds (20 - 4) / 4 = 4
  // offsets, so a stored count of 5 makes the whole list be skipped.
  if (!Has(heap, list, 4)) return;
  const int32 stored = int32(GetNative32(*heap + list));
  if (stored < 0 || stored > (OHBlockSize(heap, list) - 4) / 4) return;
  const int32 n = ObjListCount(heap, list);
  // The count is reread on every pass: if a visit shrinks the list, the loop stops at the new end
  // instead of indexing past it.
  for (int32 i = 0; i < n && i < ObjListCount(heap, list); ++i) {
    const int32 o = ObjListGet(heap, list, i);
    // Entries that do not name a valid object are passed over silently.
    if (IsObj(heap, o)) visit(o);
  }
}
// The object's parts (a cosmetic keeps its image where others keep parts).
template <typename Visit>
void ForEachPartOf(ObjHeap heap, int32 o, Visit visit) {
  // Cosmetics are recognised by their class record's categoryB; for them the part-list word is not
  // read at all.
  if (ClassRecord(Cls(heap, o))->categoryB == kCatCOSM) return;
  ForEachIn(heap, int32(Word(heap, o, kObjPartList)), visit);
}
// Answers the first part with the id, or 0 when there is none; later parts with the same id are
// ignored.
int32 PartOf(ObjHeap heap, int32 o, int16 id) {
  int32 found = 0;
  ForEachPartOf(heap, o, [&](int32 p) {
    if (!found && PartId(heap, p) == id) found = p;
  });
  return found;
}
// The text record of a label part (its word 9).
TRecord TextOf(ObjHeap heap, int32 o) {
  // The block must reach word kPWLabelText before PartTextRecord is asked.
  return Has(heap, o, 4 * (kPWLabelText + 1)) ? PartTextRecord(heap, o) : nullptr;
}

// ---- Bounded sends ----------------------------------------------------------------------

// Nested sends: their depth and their number in one outermost send are
// bounded by the heap's size (a block takes 16 bytes at least), so that a
// part list naming its owner, or a list naming one object many times, ends.
int32 gDepth = 0;
// The number of sends left in the current outermost send; it is reset each time gDepth is 0.
int64 gBudget = 0;
constexpr int32 kDepthCap = 400;  // the machine stack's share

// Example: an end offset of 1599 gives 1600 / 16 + 1 = 101, which caps both the depth and, through
// the budget, the total count.
int32 BlockBound(ObjHeap heap) { return int32((OHWord(heap, kOHEndOffset) + 1) / 16) + 1; }

template <typename R, typename... Args>
R Send(ObjMessage msg, ObjHeap heap, int32 o, R none, Args... args) {
  if (!IsObj(heap, o)) return none;
  const ObjMethodAddr m = OFindMethod(heap, o, msg);
  // A class without the message answers none, and this neither spends budget nor counts depth.
  if (m == reinterpret_cast<ObjMethodAddr>(&ErrorMethod)) return none;  // a class without the message
  // Example: BlockBound 101 gives 8 * 101 + 64 = 872 sends for one outermost send and all of its
  // nested ones.
  if (gDepth == 0) gBudget = 8 * int64(BlockBound(heap)) + 64;
  // Past any limit, the send answers none quietly, just as a missing method would.
  if (gDepth >= kDepthCap || gDepth >= BlockBound(heap) || gBudget <= 0) return none;
  --gBudget;
  ++gDepth;
  // The depth is lowered again after the call, so sibling sends at the same level see the same
  // depth.
  const R r = OSendMessage<R>(msg, heap, o, args...);
  --gDepth;
  return r;
}
// The method's answer is ignored; invalidation acts only on the window.
void Inval(ObjHeap heap, int32 o, int32 level) { Send<int32>(kMsgOInval, heap, o, 0, level); }
Rect GetRect(ObjHeap heap, int32 o, int32 kind) {
  // Starts from kNoRect, so a refused or limited send yields an empty rectangle.
  Rect r = kNoRect;
  Send<int32>(kMsgOGetRect, heap, o, 0, &r, kind);
  return r;
}
int32 Mark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits) {
  return Send<int32>(kMsgOMarkInRect, heap, o, 0, region, clip, bits);
}

// ---- Invalidation ------------------------------------------------------------------------

void InvalRect(ObjHeap heap, const Rect& r) {
  // Empty rectangles are never passed on to the window.
  if (!DEmptyRect(&r)) WInvalRect(PanelWindow(heap), &r);
}
// The four one-pixel edge strips of r.
void InvalStrips(ObjHeap heap, const Rect& r) {
  if (DEmptyRect(&r)) return;
  // Example: r {top 10, left 20, bottom 30, right 60} gives {10,20,11,60}, {29,20,30,60},
  // {10,20,30,21} and {10,59,30,60}.
  const Rect strips[] = {{r.top, r.left, int16(r.top + 1), r.right},
                         {int16(r.bottom - 1), r.left, r.bottom, r.right},
                         {r.top, r.left, r.bottom, int16(r.left + 1)},
                         {r.top, int16(r.right - 1), r.bottom, r.right}};
  for (const Rect& s : strips) InvalRect(heap, s);
}
Rect Grown(Rect r, int32 by) {
  // A negative by shrinks the rectangle instead; RingMark uses -1.
  DInsetRect(&r, -by, -by);
  return r;
}
// Nothing is invalidated without a window or on a hidden object.
bool Invalidates(ObjHeap heap, int32 o) { return PanelWindow(heap) && IsObj(heap, o) && !Hidden(heap, o); }

// A linear search of the level-1 value part ids.
bool IsValuePart(int16 id) {
  for (int16 v : kValueParts)
    if (v == id) return true;
  return false;
}

// kInvalAll is passed to every part. kInvalValue reaches only value parts unless allPartsForValue
// is set. kInvalFrame invalidates only the four edge strips of the frame rectangle. Any other
// level does nothing.
void DDOLevels(ObjHeap heap, int32 o, int32 level, bool allPartsForValue) {
  switch (level) {
    case kInvalAll: ForEachPartOf(heap, o, [&](int32 p) { Inval(heap, p, kInvalAll); }); break;
    case kInvalValue:
      ForEachPartOf(heap, o, [&](int32 p) {
        if (allPartsForValue || IsValuePart(PartId(heap, p))) Inval(heap, p, kInvalValue);
      });
      break;
    case kInvalFrame: InvalStrips(heap, GetRect(heap, o, kRectFrame)); break;
    default: break;
  }
}

int32 DDOInval(ObjHeap heap, int32 o, int32 level) {
  if (!Invalidates(heap, o)) return 0;
  // The moved flag is cleared for every level, including levels that DDOLevels then ignores.
  SetFlags(heap, o, kObjFlagMoved, false);
  DDOLevels(heap, o, level, false);
  return 0;
}

// Differs from DDOInval only in that the value level reaches every part, not just value parts.
int32 GrouperInval(ObjHeap heap, int32 o, int32 level) {
  if (!Invalidates(heap, o)) return 0;
  SetFlags(heap, o, kObjFlagMoved, false);
  DDOLevels(heap, o, level, true);
  return 0;
}

// Passes the same level on to the display object; the display word must lie inside the
// controller's block.
int32 ControllerInval(ObjHeap heap, int32 o, int32 level) {
  if (!Invalidates(heap, o) || !Has(heap, o, 4 * (kPWDCODisplay + 1))) return 0;
  Inval(heap, ObjWord(heap, o, kPWDCODisplay), level);
  return 0;
}

// Here list is an offset list, not an object; every valid entry receives the level.
int32 ListInval(ObjHeap heap, int32 list, int32 level) {
  if (PanelWindow(heap)) ForEachIn(heap, list, [&](int32 o) { Inval(heap, o, level); });
  return 0;
}

// Cross lists accept the message and do nothing.
int32 NoInval(ObjHeap, int32, int32) { return 0; }

// Frame level invalidates the strips of the bounds grown by 1. All and value levels invalidate r,
// widened by 4 to the right and downward only on the first invalidation after a move. Example:
// {0,0,10,10} becomes {0,0,14,14}.
void CosmeticLevels(ObjHeap heap, int32 o, int32 level, Rect r) {
  if (level == kInvalFrame) {
    InvalStrips(heap, Grown(Bounds(heap, o), 1));
    return;
  }
  if (level != kInvalAll && level != kInvalValue) return;
  if (Flags(heap, o) & kObjFlagMoved) {
    SetFlags(heap, o, kObjFlagMoved, false);
    r.right = int16(r.right + 4);
    r.bottom = int16(r.bottom + 4);
  }
  InvalRect(heap, r);
}

int32 CosmeticInval(ObjHeap heap, int32 o, int32 level) {
  if (Invalidates(heap, o)) CosmeticLevels(heap, o, level, Bounds(heap, o));
  return 0;
}

int32 ScaleInval(ObjHeap heap, int32 o, int32 level) {
  if (!Invalidates(heap, o)) return 0;
  // At the value level a scale invalidates its inner rectangle, but only when the block holds both
  // of those words.
  const bool inner = level == kInvalValue && Has(heap, o, kScaleInnerRect + 8);
  CosmeticLevels(heap, o, level, inner ? RectAt(heap, o, kScaleInnerRect) : Bounds(heap, o));
  return 0;
}

int32 NumericInval(ObjHeap heap, int32 o, int32 level) {
  // At frame level the invalidation is dropped when part 10 shows the built-in picture
  // IsPart10StdImage checks for; other levels go to DDOInval.
  if (level == kInvalFrame && IsObj(heap, o) && IsPart10StdImage(heap, o)) return 0;
  return DDOInval(heap, o, level);
}

int32 StringInval(ObjHeap heap, int32 o, int32 level) {
  if (level == kInvalFrame && IsObj(heap, o) && IsPart11StdImage(heap, o)) return 0;
  return DDOInval(heap, o, level);
}

int32 ListboxInval(ObjHeap heap, int32 o, int32 level) {
  // When part 9 shows its built-in picture, the frame level invalidates the strips of part 9's
  // bounds grown by 2 instead of the frame rectangle.
  if (level == kInvalFrame && IsObj(heap, o) && IsPart9StdImage(heap, o)) {
    if (Invalidates(heap, o)) InvalStrips(heap, Grown(Bounds(heap, PartOf(heap, o, 9)), 2));
    return 0;
  }
  return DDOInval(heap, o, level);
}

int32 SlideInval(ObjHeap heap, int32 o, int32 level) {
  // Applies the numeric rules first; at the all and value levels it then also invalidates the
  // union of the visible scale parts.
  NumericInval(heap, o, level);
  if ((level == kInvalAll || level == kInvalValue) && Invalidates(heap, o)) {
    Rect scales;
    FPUnionScaleRects(heap, o, &scales);
    InvalRect(heap, scales);
  }
  return 0;
}

// The dialog's default button: key-navigation slot 0.
int32 DefaultButton(ObjHeap heap) {
  int32 button = 0;
  return DlgGetKeyNavItem(heap, 0, &button) ? button : 0;
}

int32 BooleanInval(ObjHeap heap, int32 o, int32 level) {
  if (!Invalidates(heap, o)) return 0;
  // Counts as a button when GetBoolButtonImageKind answers 1.
  const bool button = GetBoolButtonImageKind(heap, o) != 0;
  // A non-button Boolean turns a frame-level request into a value-level one.
  DDOInval(heap, o, level == kInvalFrame && !button ? kInvalValue : level);
  const WindowRef w = PanelWindow(heap);
  // The frame strips are invalidated again only for the default button of an active window outside
  // text entry, and only when it is a button or the window options carry
  // kWindowOptionDefaultFrame.
  if (WIsActive(w) && DefaultButton(heap) == o && !InTextEntry(heap) &&
      (button || (uInt16(Ext(heap, kHeapExtWindowOptions)) & kWindowOptionDefaultFrame)))
    InvalStrips(heap, GetRect(heap, o, kRectFrame));
  return 0;
}

// ---- Rectangles ---------------------------------------------------------------------------

void Unite(Rect* all, const Rect& r) {
  // Empty rectangles are left out, so an empty input never widens the union; the union is stored
  // in all.
  if (!DEmptyRect(&r)) DUnionRect(&r, all);
}

// The union of the main part (id 0) with the visible frame-flagged parts that share its part key,
// leaving out the part with id without, then grown by 1. Without a main part, the object's bounds
// grown by 1.
Rect FrameRect(ObjHeap heap, int32 o, int16 without) {
  const int32 main = PartOf(heap, o, 0);
  if (!main) return Grown(Bounds(heap, o), 1);
  Rect r = Bounds(heap, main);
  const uInt16 group = uInt16(ObjInt16(heap, main, kObjPartKey));
  ForEachPartOf(heap, o, [&](int32 p) {
    if (p == main || Hidden(heap, p) || !(Flags(heap, p) & kPartFlagFrame) || PartId(heap, p) == without) return;
    if (uInt16(ObjInt16(heap, p, kObjPartKey)) == group) Unite(&r, Bounds(heap, p));
  });
  return Grown(r, 1);
}

// The main and main-only kinds both answer part 0's bounds, or the object's bounds when there is
// no part 0; unlisted kinds answer the object's bounds.
Rect DDORect(ObjHeap heap, int32 o, int32 kind, int16 without = -1) {
  switch (kind) {
    case kRectMain: case kRectMainOnly: {
      const int32 main = PartOf(heap, o, 0);
      return main ? Bounds(heap, main) : Bounds(heap, o);
    }
    case kRectFrame: return FrameRect(heap, o, without);
    default: return Bounds(heap, o);
  }
}

// Writes the result only when out is non-null; always answers 0.
int32 Answer(Rect* out, const Rect& r) {
  if (out) *out = r;
  return 0;
}

int32 DDOGetRect(ObjHeap heap, int32 o, Rect* out, int32 kind) {
  return IsObj(heap, o) ? Answer(out, DDORect(heap, o, kind)) : Answer(out, kNoRect);
}

// The frame kind also takes in the visible value-text part grown by 1.
int32 BooleanGetRect(ObjHeap heap, int32 o, Rect* out, int32 kind) {
  if (!IsObj(heap, o)) return Answer(out, kNoRect);
  Rect r = DDORect(heap, o, kind);
  const int32 text = PartOf(heap, o, kPartBoolValue);
  if (kind == kRectFrame && text && !Hidden(heap, text)) Unite(&r, Grown(Bounds(heap, text), 1));
  return Answer(out, r);
}

// The knob's frame leaves out the slide housing part.
int32 KnobGetRect(ObjHeap heap, int32 o, Rect* out, int32 kind) {
  return IsObj(heap, o) ? Answer(out, DDORect(heap, o, kind, kPartSlideHousing)) : Answer(out, kNoRect);
}

// The frame kind adds every visible frame-flagged part grown by 1, whatever its part key, except
// scale labels and parts 8012 and 8013.
int32 ColorRampGetRect(ObjHeap heap, int32 o, Rect* out, int32 kind) {
  if (!IsObj(heap, o)) return Answer(out, kNoRect);
  Rect r = DDORect(heap, o, kind);
  if (kind == kRectFrame)
    ForEachPartOf(heap, o, [&](int32 p) {
      const int16 id = PartId(heap, p);
      if (!Hidden(heap, p) && (Flags(heap, p) & kPartFlagFrame) && id != kPartScaleLabels && id != 8012 && id != 8013)
        Unite(&r, Grown(Bounds(heap, p), 1));
    });
  return Answer(out, r);
}

// Only while the cluster is the confirm object, and for any kind except main-only, its elements'
// rectangles of the same kind are added.
int32 ClusterGetRect(ObjHeap heap, int32 o, Rect* out, int32 kind) {
  if (!IsObj(heap, o)) return Answer(out, kNoRect);
  Rect r = DDORect(heap, o, kind);
  if (kind != kRectMainOnly && ConfirmObject(heap) == o && Has(heap, o, 4 * (kPartElementsWord + 1)))
    ForEachIn(heap, ObjWord(heap, o, kPartElementsWord), [&](int32 e) { Unite(&r, GetRect(heap, e, kind)); });
  return Answer(out, r);
}

// A data controller stands for its display object.
int32 DisplayOf(ObjHeap heap, int32 o) {
  if (!IsA(heap, o, kClsFPDataController) || !Has(heap, o, 4 * (kPWDCODisplay + 1))) return 0;
  const int32 d = ObjWord(heap, o, kPWDCODisplay);
  return IsObj(heap, d) && d != o ? d : 0;
}

int32 ControllerGetRect(ObjHeap heap, int32 o, Rect* out, int32 kind) {
  const int32 d = IsObj(heap, o) ? DisplayOf(heap, o) : 0;
  return Answer(out, d ? GetRect(heap, d, kind) : kNoRect);
}

// Unions the rectangles of the root's objects. An object that is hidden, or whose display is
// hidden, is skipped unless it or its display is the confirm object.
int32 FrontPanelGetRect(ObjHeap heap, int32 root, Rect* out, int32 kind) {
  Rect all = kNoRect;
  if (Has(heap, root, kRootObjectList + 4)) {
    const int32 confirm = ConfirmObject(heap);
    ForEachIn(heap, int32(Word(heap, root, kRootObjectList)), [&](int32 o) {
      const int32 d = DisplayOf(heap, o);
      const bool hidden = Hidden(heap, o) || (d && Hidden(heap, d));
      if (!hidden || (confirm && (o == confirm || d == confirm))) Unite(&all, GetRect(heap, o, kind));
    });
  }
  return Answer(out, all);
}

int32 BoundsGetRect(ObjHeap heap, int32 o, Rect* out, int32) {
  return Answer(out, IsObj(heap, o) ? Bounds(heap, o) : kNoRect);
}

// The id of a loaded or built-in image reference; 0 when it names no image.
int32 ImageOf(int32 ref) {
  const int32 id = ref ? (ref & 0xFFFF) : 0;
  return id && IKindOf(id) ? id : 0;
}

int32 CosmeticGetRect(ObjHeap heap, int32 o, Rect* out, int32 kind) {
  if (!Has(heap, o, kCosmBack + 4)) return Answer(out, kNoRect);
  Rect r = Bounds(heap, o);
  const int32 cls = Cls(heap, o);
  // For a big multi-cosmetic with a kind other than 1, the answer is the union of the entry
  // rectangles stored at the start of each kBigImageEntry-sized entry. The loop stops at the first
  // entry outside the block, and an empty union keeps the bounds.
  if (cls == kClsBigMultiCosmetic && kind != 1) {
    const int32 count = ObjInt16(heap, o, kObjImageCount);
    Rect all = kNoRect;
    for (int32 i = 0; i < count && Has(heap, o, kObjImageList + (i + 1) * kBigImageEntry); ++i)
      Unite(&all, RectAt(heap, o, kObjImageList + i * kBigImageEntry));
    if (!DEmptyRect(&all)) r = all;
  } else if (const int32 image = ImageOf(int32(Word(heap, o, kObjImage)))) {
    Rect got;
    // got replaces the bounds unless IGetMaskBounds answers kImageNoMaskErr.
    if (IGetMaskBounds(image, &r, &got) != kImageNoMaskErr) r = got;
  }
  return Answer(out, r);
}

int32 ScaleGetRect(ObjHeap heap, int32 o, Rect* out, int32 kind) {
  if (!IsObj(heap, o)) return Answer(out, kNoRect);
  return Answer(out, kind == kRectFrame ? Grown(Bounds(heap, o), 1) : Bounds(heap, o));
}

// Annexes always answer the empty rectangle.
int32 AnnexGetRect(ObjHeap, int32, Rect* out, int32) { return Answer(out, kNoRect); }

// ---- Marking ------------------------------------------------------------------------------

// Marks or unmarks the object; the answer.
int32 SetMark(ObjHeap heap, int32 o, uInt32 bits, bool marked) {
  // Sets or clears the bits and answers 1 or 0 to match.
  SetFlags(heap, o, bits, marked);
  return marked ? 1 : 0;
}

// False when the colour word lies outside the block.
bool Transparent(ObjHeap heap, int32 o, int32 at) { return Has(heap, o, at + 4) && Word(heap, o, at) == kTransparent; }

// The data display object rule, leaving out parts of the ids in skip; a
// part of the id `own` is marked by markOwn instead of its class's method.
template <typename MarkOwn>
int32 DDOMarkWith(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits, std::initializer_list<int16> skip,
                  int16 own, MarkOwn markOwn) {
  // The object's bounds are tested without being added to the region. Every visible part not in
  // skip is marked even after an earlier one succeeds, so each part's bits are updated. The object
  // is marked only when its bounds meet the region and at least one part was marked.
  if (!IsObj(heap, o) || Hidden(heap, o)) return 0;
  const Rect b = Bounds(heap, o);
  const bool touched = FPRectTouchesRegion(&b, clip, region, 0);
  bool any = false;
  ForEachPartOf(heap, o, [&](int32 p) {
    const int16 id = PartId(heap, p);
    for (int16 s : skip)
      if (id == s) return;
    if (Hidden(heap, p)) return;
    if (id == own ? markOwn(p) : Mark(heap, p, region, clip, bits)) any = true;
  });
  return SetMark(heap, o, uInt32(bits), touched && any);
}
int32 DDOMarkSkipping(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits,
                      std::initializer_list<int16> skip) {
  // own is -1 and markOwn answers 0, so every part that is not skipped goes through its own
  // class's method.
  return DDOMarkWith(heap, o, region, clip, bits, skip, -1, [](int32) { return 0; });
}

int32 DDOMark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits) {
  return DDOMarkSkipping(heap, o, region, clip, bits, {});
}

int32 ControllerMark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits) {
  // A controller has no mark of its own; the answer is its display's.
  const int32 d = IsObj(heap, o) && !Hidden(heap, o) ? DisplayOf(heap, o) : 0;
  return d ? Mark(heap, d, region, clip, bits) : 0;
}

int32 CosmeticMark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits) {
  if (!Has(heap, o, kCosmBack + 4) || Hidden(heap, o)) return 0;
  const Rect b = Bounds(heap, o);
  // Adds the bounds to the region (add 1). The cosmetic is marked when its bounds meet the region
  // or either colour is transparent.
  const bool touched = FPRectTouchesRegion(&b, clip, region, 1);
  return SetMark(heap, o, uInt32(bits), touched || Transparent(heap, o, kCosmFore) || Transparent(heap, o, kCosmBack));
}

int32 MultiCosmeticMark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits) {
  if (!Has(heap, o, kCosmBack + 4) || Hidden(heap, o)) return 0;
  Rect r = Bounds(heap, o);
  if (Cls(heap, o) == kClsBigMultiCosmetic) {
    // Big multi-cosmetics use their union of entry rectangles; an empty one is reported and then
    // tested as it is.
    r = GetRect(heap, o, kRectBounds);
    if (DEmptyRect(&r)) DBPrintf("BigMultiCosmetic 0x%lx: no rectangle to mark", long(o));
  }
  const bool touched = FPRectTouchesRegion(&r, clip, region, 1);
  // Marked when the bounds meet the region or the object lacks the opaque flag.
  return SetMark(heap, o, uInt32(bits), touched || !(Flags(heap, o) & kObjFlagOpaque));
}

// Only the background colour decides; a null record counts as not transparent.
bool TextTransparent(TRecord text) {
  if (!text) return false;
  DColor fore = 0, back = 0;
  TGetColors(text, &fore, &back);
  return back == kTransparent;
}

// Sets the marking bits of o and the mark of the text record when the mark
// changes; the answer.
int32 MarkWithText(ObjHeap heap, int32 o, TRecord text, uInt32 bits, bool marked) {
  // Writes only when the object's bits or the text mode differ from marked; the answer matches
  // marked either way.
  if (bool(Flags(heap, o) & bits) != marked || (text && bool(TGetMode(text) & kTextModeMarked) != marked)) {
    SetFlags(heap, o, bits, marked);
    if (text) {
      const uInt32 mode = TGetMode(text);
      TSetMode(text, marked ? mode | kTextModeMarked : mode & ~kTextModeMarked, 0);
    }
  }
  return marked ? 1 : 0;
}

int32 LabelMark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits) {
  if (!Has(heap, o, kCosmBack + 4) || Hidden(heap, o)) return 0;
  const Rect b = Bounds(heap, o);
  const bool touched = FPRectTouchesRegion(&b, clip, region, 1);
  TRecord text = TextOf(heap, o);
  return MarkWithText(heap, o, text, uInt32(bits),
                      touched || Transparent(heap, o, kCosmBack) || TextTransparent(text));
}

int32 ScaleMark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits) {
  if (!IsObj(heap, o) || Hidden(heap, o)) return 0;
  const Rect b = Bounds(heap, o);
  const bool touched = FPRectTouchesRegion(&b, clip, region, 1);
  // A scale's transparency is judged from its part 27: that part's background colour and its text
  // record.
  const int32 label = PartOf(heap, o, 27);
  TRecord text = label ? TextOf(heap, label) : nullptr;
  const bool clear = (label && Transparent(heap, label, kCosmBack)) || TextTransparent(text);
  return MarkWithText(heap, o, text, uInt32(bits), touched || clear);
}

int32 ArrayMark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits) {
  if (!IsObj(heap, o) || Hidden(heap, o)) return 0;
  // The element is marked into a fresh scratch region with an unbounded clip, which sets its own
  // bits without touching the caller's region; the array itself is then marked by the ordinary
  // rule.
  if (Has(heap, o, 4 * (kPartElementsWord + 1))) {
    const int32 element = ObjWord(heap, o, kPartElementsWord);
    if (DRgn own = DRectRgn(nullptr)) {
      Mark(heap, element, own, &kUnbounded, bits);
      DDestroyRgn(own);
    }
  }
  return DDOMark(heap, o, region, clip, bits);
}

// Table and Graph/Chart: a transparent part 28 counts as grey while marking.
int32 GreyedMark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits, bool graph) {
  if (!IsObj(heap, o) || Hidden(heap, o)) return 0;
  const int32 area = PartOf(heap, o, 28);
  const bool cosm = area && Has(heap, area, kCosmBack + 4) && ClassRecord(Cls(heap, area))->categoryB == kCatCOSM;
  const bool fore = cosm && Transparent(heap, area, kCosmFore);
  const bool back = cosm && graph && Transparent(heap, area, kCosmBack);
  if (fore) SetWord(heap, area, kCosmFore, kMarkGrey);
  if (back) SetWord(heap, area, kCosmBack, kMarkGrey);
  const int32 marked = DDOMark(heap, o, region, clip, bits);
  // The marking sends may not move the heap's blocks: the offsets still hold.
  if (fore && Has(heap, area, kCosmBack + 4)) SetWord(heap, area, kCosmFore, kTransparent);
  if (back && Has(heap, area, kCosmBack + 4)) SetWord(heap, area, kCosmBack, kTransparent);
  TRecord text = nullptr;
  if (graph) {
    const int32 t = PartOf(heap, o, 32);
    text = t ? TextOf(heap, t) : nullptr;
  } else if (Has(heap, o, kTableEditPart + 4)) {
    const int32 t = int32(Word(heap, o, kTableEditPart));
    text = IsObj(heap, t) ? TextOf(heap, t) : nullptr;
  }
  if (text) {
    const uInt32 mode = TGetMode(text);
    const bool on = Flags(heap, o) & kObjFlagOverlapMark;
    if (bool(mode & kTextModeMarked) != on) TSetMode(text, on ? mode | kTextModeMarked : mode & ~kTextModeMarked, 0);
  }
  return marked;
}
int32 TableMark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits) {
  return GreyedMark(heap, o, region, clip, bits, false);
}
int32 GraphMark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits) {
  return GreyedMark(heap, o, region, clip, bits, true);
}

// The housing (part 8) is marked when it meets the region or does not
// paint every pixel of its rectangle.
int32 SlideMark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits) {
  return DDOMarkWith(heap, o, region, clip, bits, {kPartSlideHousing, kPartSlideFill, kPartScaleLabels, 44}, 8,
                     [&](int32 housing) {
                       // The housing's rectangle is added to the region. The housing counts as
                       // marked when it meets the region or its opaque flag is clear.
                       const Rect r = Bounds(heap, housing);
                       const bool touched = FPRectTouchesRegion(&r, clip, region, 1);
                       return SetMark(heap, housing, uInt32(bits), touched || !(Flags(heap, housing) & kObjFlagOpaque));
                     });
}

int32 BooleanMark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits) {
  // When the value text lies within the button part, the text is left out of the ordinary marking.
  // It is then marked when the button carries the bits, or when both the text and the button have
  // a transparent colour.
  if (!IsObj(heap, o) || Hidden(heap, o)) return 0;
  const int32 button = PartOf(heap, o, 21), text = PartOf(heap, o, kPartBoolValue);
  if (!button || !text || Hidden(heap, text)) return DDOMark(heap, o, region, clip, bits);
  const Rect t = Bounds(heap, text), b = Bounds(heap, button);
  if (!DRectInRect(&t, &b)) return DDOMark(heap, o, region, clip, bits);
  const int32 marked = DDOMarkSkipping(heap, o, region, clip, bits, {kPartBoolValue});
  const bool buttonMarked = Flags(heap, button) & uInt32(bits);
  const bool buttonClear = Transparent(heap, button, kCosmFore) || Transparent(heap, button, kCosmBack);
  const bool textClear = Transparent(heap, text, kCosmBack) || TextTransparent(TextOf(heap, text));
  MarkWithText(heap, text, TextOf(heap, text), uInt32(bits), buttonMarked || (textClear && buttonClear));
  return marked;
}

// The items part is marked against its own bounds without adding them to the region. When
// DRectInRect holds for the pair, part 28's bounds inset by one pixel are used instead. The rest
// is then marked without the items.
int32 RingMark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits) {
  if (!IsObj(heap, o) || Hidden(heap, o)) return 0;
  if (const int32 items = PartOf(heap, o, kPartRingItems)) {
    Rect r = Bounds(heap, items);
    if (const int32 area = PartOf(heap, o, 28)) {
      Rect inner = Grown(Bounds(heap, area), -1);
      if (DRectInRect(&r, &inner)) r = inner;
    }
    SetMark(heap, items, uInt32(bits), FPRectTouchesRegion(&r, clip, region, 0));
  }
  return DDOMarkSkipping(heap, o, region, clip, bits, {kPartRingItems});
}

// Elements are marked only when visible and their bounds meet the clip narrowed to content part
// 28; parts get the caller's clip. The cluster itself is marked by its own bounds, which are added
// to the region.
int32 ClusterMark(ObjHeap heap, int32 o, DRgn region, const Rect* clip, int32 bits) {
  if (!IsObj(heap, o) || Hidden(heap, o)) return 0;
  Rect narrowed = clip ? *clip : kUnbounded;
  if (const int32 area = PartOf(heap, o, 28)) {
    const Rect content = Bounds(heap, area);
    DSectRect(&narrowed, &content, &narrowed);
  } else {
    DBPrintf("Cluster 0x%lx: no content part to mark in", long(o));
  }
  if (Has(heap, o, 4 * (kPartElementsWord + 1)))
    ForEachIn(heap, ObjWord(heap, o, kPartElementsWord), [&](int32 e) {
      const Rect r = GetRect(heap, e, kRectBounds);
      if (!Hidden(heap, e) && DSectRect(&r, &narrowed, nullptr)) Mark(heap, e, region, &narrowed, bits);
    });
  ForEachPartOf(heap, o, [&](int32 p) {
    if (!Hidden(heap, p)) Mark(heap, p, region, clip, bits);
  });
  const Rect b = Bounds(heap, o);
  return SetMark(heap, o, uInt32(bits), FPRectTouchesRegion(&b, clip, region, 1));
}

// The window outside the panel's content (menu bar, tool bar, scroll bars,
// icon pane, size box), in the clip rectangle, added to the region.
void AddWindowParts(ObjHeap heap, WindowRef w, const Rect* clip, DRgn region) {
  // The window's rectangle, cut to the clip, minus the stored content rectangle is added to the
  // region. Nothing is added when the clip misses the window, and each scratch region that was
  // created is destroyed.
  const int32 ext = ExtOffset(heap);
  if (!ext || !region) return;
  Rect port, content = RectAt(heap, ext, kHeapExtContentRect);
  WGetRect(w, &port);
  if (clip && !DSectRect(&port, clip, &port)) return;
  DRgn parts = DRectRgn(&port), inner = DRectRgn(&content);
  if (parts && inner) {
    DCombineRgn(parts, parts, inner, kDRgnDiff);
    DCombineRgn(region, region, parts, kDRgnUnion);
  }
  if (parts) DDestroyRgn(parts);
  if (inner) DDestroyRgn(inner);
}

// A null region is replaced by a scratch region, which is destroyed at the end. Objects whose
// bounds meet the clip are marked with the overlap bit, and the gathered region becomes the
// window's idle region. The cursor is updated before and after, except during text entry.
int32 FrontPanelMark(ObjHeap heap, int32 root, DRgn region, const Rect* clip, int32) {
  if (!IsObj(heap, root) || !Has(heap, root, kRootObjectList + 4)) return 0;
  const bool own = !region;
  if (own && !(region = DRectRgn(nullptr))) return 0;
  const bool entry = InTextEntry(heap);
  if (!entry) UpdateCursor(0);
  ForEachIn(heap, int32(Word(heap, root, kRootObjectList)), [&](int32 o) {
    const Rect r = GetRect(heap, o, kRectBounds);
    if (!clip || DSectRect(&r, clip, nullptr)) Mark(heap, o, region, clip, int32(kObjFlagOverlapMark));
  });
  if (const WindowRef w = PanelWindow(heap)) {
    AddWindowParts(heap, w, clip, region);
    WSetIdleRgn(w, region, 1);
  }
  if (!entry) UpdateCursor(0);
  if (own) DDestroyRgn(region);
  return 0;
}

// ---- Opacity of cosmetic parts -------------------------------------------------------------

bool ImageSolid(int32 image, const Rect& r, ObjHeap heap, int32 part) {
  // Any error from IIsSolid counts as not solid.
  const DColor colours[2] = {DColor(Word(heap, part, kCosmFore)), DColor(Word(heap, part, kCosmBack))};
  Bool32 solid = 0;
  return IIsSolid(image, &r, colours, &solid, nullptr) == kNoErr && solid;
}

// Not opaque when either colour is transparent or the bounds are empty. For the multi classes,
// every entry must name an image, match the first entry's rectangle, and be solid. A plain
// cosmetic without an image counts as opaque.
bool CosmeticOpaque(ObjHeap heap, int32 part) {
  if (Transparent(heap, part, kCosmFore) || Transparent(heap, part, kCosmBack)) return false;
  const Rect bounds = Bounds(heap, part);
  if (DEmptyRect(&bounds)) return false;
  const int32 cls = Cls(heap, part);
  if (cls == kClsMultiCosmetic || cls == kClsBigMultiCosmetic || cls == kClsMultiLabel || cls == kClsBigMultiLabel) {
    const bool big = cls == kClsBigMultiCosmetic;
    const int32 entry = big ? kBigImageEntry : 4, refAt = big ? kBigImageRef : 0;
    const int32 count = Has(heap, part, kObjImageList) ? ObjInt16(heap, part, kObjImageCount) : 0;
    if (count <= 0) return false;
    Rect first = kNoRect;
    for (int32 i = 0; i < count; ++i) {
      if (!Has(heap, part, kObjImageList + (i + 1) * entry)) return false;
      const int32 image = ImageOf(int32(Word(heap, part, kObjImageList + i * entry + refAt)));
      if (!image) return false;
      Rect r = big ? RectAt(heap, part, kObjImageList + i * entry) : bounds;
      if (!big) IGetRect(image, &r);
      if (i == 0) first = r;
      else if (!DEqualRect(&r, &first)) return false;
      if (!ImageSolid(image, big ? r : bounds, heap, part)) return false;
    }
    return true;
  }
  const int32 image = ImageOf(int32(Word(heap, part, kObjImage)));
  // Without an image the look is the rectangle filled in its colours.
  return !image || ImageSolid(image, bounds, heap, part);
}

}  // namespace

// ---- Entry points ---------------------------------------------------------------------------

void OInval(ObjHeap heap, int32 object, int32 level) { Inval(heap, object, level); }

// Only visible parts whose class is exactly kClsScale count; with none, or for a non-object, the
// answer is the empty rectangle. rect may be null.
void FPUnionScaleRects(ObjHeap heap, int32 object, Rect* rect) {
  Rect all = kNoRect;
  if (IsObj(heap, object))
    ForEachPartOf(heap, object, [&](int32 p) {
      if (Cls(heap, p) == kClsScale && !Hidden(heap, p)) Unite(&all, Bounds(heap, p));
    });
  if (rect) *rect = all;
}

// Tests the rectangle cut to the clip; an empty cut answers 0. Example: rect {0,0,10,10} with clip
// {5,5,20,20} tests {5,5,10,10}. The meet is found before the rectangle is added, so adding never
// changes the answer.
Bool32 FPRectTouchesRegion(const Rect* rect, const Rect* clip, DRgn region, Bool32 add) {
  if (!rect || !region) return 0;
  Rect r = *rect;
  if (clip && !DSectRect(&r, clip, &r)) return 0;
  if (DEmptyRect(&r)) return 0;
  const Bool32 meets = DRectInRgn(&r, region);
  if (add) {
    if (DRgn clipped = DRectRgn(&r)) {
      DCombineRgn(region, region, clipped, kDRgnUnion);
      DDestroyRgn(clipped);
    }
  }
  return meets;
}

// Unlike MarkWithText, writes the bits and the text mode unconditionally.
void FPSetTextMarked(ObjHeap heap, int32 label, uInt32 bits, Bool32 set) {
  if (!IsObj(heap, label)) return;
  SetFlags(heap, label, bits, set);
  if (TRecord text = TextOf(heap, label)) {
    const uInt32 mode = TGetMode(text);
    TSetMode(text, set ? mode | kTextModeMarked : mode & ~kTextModeMarked, 0);
  }
}

// Recomputes the opaque flag and answers 1 when the part is opaque. On a change in a panel heap,
// it sets the root's kRootFlagRemark.
int32 FPInvalDiff(ObjHeap heap, int32 part) {
  if (!Has(heap, part, kCosmBack + 4) || ClassRecord(Cls(heap, part))->categoryB != kCatCOSM) {
    DBAssert(kSourceFile, __LINE__, "FPInvalDiff: not a cosmetic");
    return 0;
  }
  const bool opaque = CosmeticOpaque(heap, part);
  const bool was = Flags(heap, part) & kObjFlagOpaque;
  SetFlags(heap, part, kObjFlagOpaque, opaque);
  if (was != opaque && IsPanel(heap))
    if (const int32 root = Root(heap)) SetFlags(heap, root, kRootFlagRemark, true);
  return opaque ? 1 : 0;
}

// Multi-cosmetics, a slide's fill or part 8, and a picture's part 28 take the opacity route; every
// other part answers 1.
int32 FPInvalObjRect(ObjHeap heap, int32 owner, int32 part) {
  if (!IsObj(heap, owner) || !IsObj(heap, part)) return 0;
  const int32 cls = Cls(heap, part), ownerCls = Cls(heap, owner);
  const int16 id = PartId(heap, part);
  const bool cosm = ClassRecord(cls)->categoryB == kCatCOSM && Has(heap, part, kCosmBack + 4);
  if (cls == kClsMultiCosmetic || cls == kClsBigMultiCosmetic) return FPInvalDiff(heap, part);
  if (ClassIsKindOf(ownerCls, kClsSlide) && (id == kPartSlideFill || id == 8) && cosm) {
    const Rect b = Bounds(heap, part);
    // A slider under 5 pixels and a knob's round housing leave pixels of
    // their rectangle unpainted.
    if ((id == kPartSlideFill && (RectWidth(&b) < 5 || RectHeight(&b) < 5)) ||
        (id == 8 && ClassIsKindOf(ownerCls, kClsKnob))) {
      const bool was = Flags(heap, part) & kObjFlagOpaque;
      SetFlags(heap, part, kObjFlagOpaque, false);
      if (was && IsPanel(heap))
        if (const int32 root = Root(heap)) SetFlags(heap, root, kRootFlagRemark, true);
      return 0;
    }
    return FPInvalDiff(heap, part);
  }
  if (ownerCls == kClsPicture && id == 28 && cosm) return FPInvalDiff(heap, part);
  return 1;
}

namespace {
// Whether the part of that id shows the built-in picture index.
int32 PartShowsPicture(ObjHeap heap, int32 object, int16 id, int32 index) {
  if (!IsObj(heap, object)) return 0;
  const int32 part = PartOf(heap, object, id);
  if (!part || !Has(heap, part, kObjImage + 4)) return 0;
  return int16(Word(heap, part, kObjImage) >> 16) == -index ? 1 : 0;
}
}  // namespace

int32 IsPart9StdImage(ObjHeap heap, int32 object) { return PartShowsPicture(heap, object, 9, 300); }
int32 IsPart10StdImage(ObjHeap heap, int32 object) { return PartShowsPicture(heap, object, 10, 301); }
int32 IsPart11StdImage(ObjHeap heap, int32 object) { return PartShowsPicture(heap, object, 11, 302); }

// Answers 1 only when part 21 is a multi-cosmetic whose every image entry has an index from 272 to
// 275; an empty list answers 0.
int32 GetBoolButtonImageKind(ObjHeap heap, int32 object) {
  if (!IsObj(heap, object)) return 0;
  const int32 part = PartOf(heap, object, 21);
  if (!part) return 0;
  const int32 cls = Cls(heap, part);
  if (cls != kClsMultiCosmetic && cls != kClsBigMultiCosmetic) {
    DBPrintf("GetBoolButtonImageKind: part 21 of class %ld", long(cls));
    return 0;
  }
  const bool big = cls == kClsBigMultiCosmetic;
  const int32 entry = big ? kBigImageEntry : 4, refAt = big ? kBigImageRef : 0;
  const int32 count = Has(heap, part, kObjImageList) ? ObjInt16(heap, part, kObjImageCount) : 0;
  if (count <= 0) return 0;
  for (int32 i = 0; i < count; ++i) {
    if (!Has(heap, part, kObjImageList + (i + 1) * entry)) return 0;
    const int32 index = -int16(Word(heap, part, kObjImageList + i * entry + refAt) >> 16);
    if (index < 272 || index > 275) return 0;
  }
  return 1;
}

namespace {
template <typename F>
ObjMethodAddr A(F f) {
  return reinterpret_cast<ObjMethodAddr>(f);
}
// A range of class ids plus kClsSelLabel.
bool IsCosmeticClass(int32 cls) {
  return (cls >= kClsCosmetic && cls <= kClsBigMultiLabel) || cls == kClsSelLabel;
}
// The data display object and the classes that derive from it (the class
// table is still being built when it asks for methods: no class record can
// be read yet).
bool IsDisplayClass(int32 cls) {
  switch (cls) {
    case kClsFrontPanel: case kClsDataDisplayObject: case kClsBoolean: case kClsNumeric: case kClsString:
    case kClsArray: case kClsCluster: case kClsRefNum: case kClsColorBox: case kClsRing: case kClsSlide:
    case kClsKnob: case kClsPath: case kClsTable: case kClsGraphChart: case kClsPicture: case kClsUserItem:
    case kClsTypeDefinition: case kClsColorRamp: case kClsListbox: case kClsTag: case kClsOleVariant:
    case kClsContainer:
      return true;
    default: return false;
  }
}
}  // namespace

// Cosmetic classes are matched first, so the switch never sees them. Classes that are neither
// listed nor display classes get no method.
ObjMethodAddr OInvalMethodFor(int32 cls) {
  if (IsCosmeticClass(cls)) return A(&CosmeticInval);
  switch (cls) {
    case kClsList: return A(&ListInval);
    case kClsCrossList: return A(&NoInval);
    case kClsFPDataController: return A(&ControllerInval);
    case kClsGrouperObject: return A(&GrouperInval);
    case kClsScale: return A(&ScaleInval);
    case kClsNumeric: case kClsColorBox: case kClsRing: case kClsColorRamp: return A(&NumericInval);
    case kClsString: case kClsTag: return A(&StringInval);
    case kClsListbox: return A(&ListboxInval);
    case kClsSlide: case kClsKnob: return A(&SlideInval);
    case kClsBoolean: return A(&BooleanInval);
    default: return IsDisplayClass(cls) ? A(&DDOInval) : nullptr;
  }
}

// Uses the same order as OInvalMethodFor: cosmetic classes first, then the listed classes, then
// the display classes.
ObjMethodAddr OGetRectMethodFor(int32 cls) {
  if (IsCosmeticClass(cls)) return A(&CosmeticGetRect);
  switch (cls) {
    case kClsFPDataController: return A(&ControllerGetRect);
    case kClsFrontPanel: return A(&FrontPanelGetRect);
    case kClsGrouperObject: return A(&BoundsGetRect);
    case kClsScale: return A(&ScaleGetRect);
    case kClsAnnex: return A(&AnnexGetRect);
    case kClsBoolean: return A(&BooleanGetRect);
    case kClsKnob: return A(&KnobGetRect);
    case kClsColorRamp: return A(&ColorRampGetRect);
    case kClsCluster: return A(&ClusterGetRect);
    default: return IsDisplayClass(cls) ? A(&DDOGetRect) : nullptr;
  }
}

// True for the four methods that answer through DDORect.
bool OGetRectAnswersBounds(ObjMethodAddr method) {
  return method == A(&DDOGetRect) || method == A(&BooleanGetRect) || method == A(&KnobGetRect) ||
         method == A(&ColorRampGetRect);
}

// The addresses of two rectangle methods, made available outside this file for comparison.
const ObjMethodAddr kCosmeticGetRectMethod = A(&CosmeticGetRect);
const ObjMethodAddr kDDOGetRectMethod = A(&DDOGetRect);

// For these methods and BoundsGetRect, the bounds are read directly without a send. A block with
// fewer than kLeadingBytes usable bytes gives the empty rectangle, and false leaves out untouched.
bool OGetRectBoundsReadOther(ObjHeap heap, int32 o, int32 usable, ObjMethodAddr method, Rect* out) {
  if (!OGetRectAnswersBounds(method) && method != A(&BoundsGetRect)) return false;
  *out = usable >= kLeadingBytes ? Bounds(heap, o) : kNoRect;
  return true;
}

// Matches exact classes only. Grouper objects fall back to DDOMark even though IsDisplayClass does
// not list them.
ObjMethodAddr OMarkInRectMethodFor(int32 cls) {
  switch (cls) {
    case kClsCosmetic: return A(&CosmeticMark);
    case kClsMultiCosmetic: case kClsBigMultiCosmetic: return A(&MultiCosmeticMark);
    case kClsLabel: case kClsMultiLabel: case kClsBigMultiLabel: case kClsSelLabel: return A(&LabelMark);
    case kClsScale: return A(&ScaleMark);
    case kClsFPDataController: return A(&ControllerMark);
    case kClsFrontPanel: return A(&FrontPanelMark);
    case kClsArray: return A(&ArrayMark);
    case kClsTable: return A(&TableMark);
    case kClsGraphChart: return A(&GraphMark);
    case kClsSlide: case kClsKnob: return A(&SlideMark);
    case kClsBoolean: return A(&BooleanMark);
    case kClsRing: return A(&RingMark);
    case kClsCluster: return A(&ClusterMark);
    default:
      return IsDisplayClass(cls) || cls == kClsGrouperObject ? A(&DDOMark) : nullptr;
  }
}
