// The properties every panel control shares: visibility, disabling, the key
// focus, blinking, position, size and the caption.
#include <algorithm>
#include <cstring>

#include "engine/objswap.h"
#include "engine/typemgr.h"
#include "mgsource/counted_strings.h"
#include "mgsource/debug.h"
#include "mgsource/memory.h"
#include "mgsource/printf.h"
#include "mgsource/window/textrec.h"
#include "mgsource/window/wactive.h"
#include "mgsource/window/wport.h"
#include "panel/attrcall.h"
#include "panel/blink.h"
#include "panel/ctrl_internal.h"
#include "panel/fpexec.h"
#include "panel/fppanel.h"
#include "panel/oinval.h"
#include "panel/osupport.h"
#include "panel/transact.h"

using ctrl::Flags;
using ctrl::IsObj;

namespace {

// Source name that the default case of DDOAttrChecked passes to DBAssert.
const char kSource[] = "ddoattr";

// TakeFocus sends this action to the root, with params built from the key-down event and
// take-focus key codes below.
constexpr int32 kActOperate = 15;
constexpr int32 kSubKeyDown = 6, kKeyTakeFocus = 43;
constexpr int16 kPartCaption = 82;
// Bits of an object's flags word: Visible and CaptionVisible toggle the hidden bit, and
// DisabledValue combines the greyed and disabled bits into 0, 1 or 2.
constexpr uInt32 kFlagHidden = 0x8, kFlagGreyed = 0x80, kFlagDisabled = 0x200;
// Position clamps each written coordinate to the range -16000..16000 before it takes the offset.
constexpr int32 kPositionLimit = 16000;
// Replies for a change of geometry (Visible, Position) and of the caption (Caption,
// CaptionVisible).
constexpr int32 kReplyGeometry = 0x30080, kReplyCaption = 0x10080;

// The table: Visible, Disabled, Key Focus, Blinking, Position (Left, Top),
// Bounds (Width, Height), Caption, Caption Visible.  Left and Top are
// signed: positions left of or above the panel's origin read back as such.
struct __attribute__((packed)) Element {
  // Descriptor of a scalar element: byte size, type code and flags, 4 bytes in all.
  uInt16 size;
  uChar code, flags;
};
// Descriptor of a two-element cluster, used by Position and Bounds.
struct __attribute__((packed)) PairTD {
  uInt16 size;
  uChar code, flags;
  uInt16 count;
  Element a, b;
};
// Descriptor of a string; the table gives it a bound of -1.
struct __attribute__((packed)) StringTD {
  uInt16 size;
  uChar code, flags;
  int32 bound;
};
// Packed so that the struct's bytes are the type descriptor that SetAttrTable receives, with
// elements in selector order.
struct __attribute__((packed)) DDOTable {
  uInt16 size;
  uChar code, flags;
  uInt16 count;
  Element visible, disabled, focus, blinking;
  PairTD position, bounds;
  StringTD caption;
  Element captionVisible;
};
// Position's pair is I32, so it is signed, and Bounds' pair is U32; Disabled is a U8 that holds 0,
// 1 or 2.
constexpr DDOTable kTable = {
    sizeof(DDOTable), kTDCluster, 0, 8,
    {4, kTDBoolean, 0}, {4, kTDU8, 0}, {4, kTDBoolean, 0}, {4, kTDBoolean, 0},
    {sizeof(PairTD), kTDCluster, 0, 2, {4, kTDI32, 0}, {4, kTDI32, 0}},
    {sizeof(PairTD), kTDCluster, 0, 2, {4, kTDU32, 0}, {4, kTDU32, 0}},
    {sizeof(StringTD), kTDString, 0, -1},
    {4, kTDBoolean, 0},
};
// The table is read as packed descriptor bytes, so these sizes must hold for the element offsets
// to come out right.
static_assert(sizeof(PairTD) % 2 == 0 && sizeof(StringTD) == 8, "property table elements");
// Registers the table with ddoattr as its handler during static initialisation; the comma
// expression yields a bool so the call can initialise a constant, and ddoattr names kEntered so
// the constant is referenced.
const bool kEntered = (SetAttrTable(0, reinterpret_cast<const TypeDescriptor*>(&kTable), &ddoattr), true);

// Selectors beyond the eight table entries: kLeft and kTop follow kPosition and kWidth and kHeight
// follow kBounds, so selector minus kPosition (or kBounds) gives mode 0 for the pair, 1 for the
// first element and 2 for the second.
enum : int32 {
  kVisible = 0, kDisabled, kKeyFocus, kBlinking, kPosition, kLeft, kTop, kBounds, kWidth, kHeight, kCaption,
  kCaptionVisible,
};

// Visible, Disabled and the caption act on a type definition around the
// control when there is one.
int32 TargetOf(ObjHeap heap, int32 object) {
  // The owner word comes from the object's header; only an owner that is an object of the
  // type-definition class takes the call.
  const int32 owner = ObjWord(heap, object, kObjOwner / 4);
  return IsObj(heap, owner) && ObjClass(heap, owner) == kClsTypeDefinition ? owner : object;
}

// The key focus is given up when it lies in the object the call addresses.
void ReleaseFocusInside(ObjHeap heap) {
  if (CompareAttrPath(heap, static_cast<const TransactionFrame*>(TRStackTop()))) FPReleaseKeyFocus(heap);
}

Rect Bounds(ObjHeap heap, int32 object) {
  Rect r{0, 0, 0, 0};
  // One header read gives the class whose rectangle method the send would
  // reach (the record and clamp the dispatcher uses); a method that answers
  // the bounds of a block holding the leading fields is not sent to.
  int32 usable = 0, cls = 0;
  // The fast path needs a live heap, a positive offset, a used block and enough usable bytes to
  // reach past the part list, so that the bounds field lies inside the block.
  if (heap && *heap && object > 0 && OHUsedBlockRead(heap, object, &usable, &cls) && usable >= kObjPartList + 4) {
    if (OGetRectAnswersBounds(OFindClassMethod(cls, kMsgOGetRect))) {
      std::memcpy(&r, *heap + object + kObjBounds, sizeof r);
      return r;
    }
  }
  // In every other case the rectangle message is sent with kRectBounds.
  OGetRect(heap, object, &r, kRectBounds);
  return r;
}

// Bounds of an object whose block the caller checked (usable bytes, class
// cls) with nothing changed since.
Rect CheckedBounds(ObjHeap heap, int32 object, int32 usable, int32 cls) {
  Rect r{0, 0, 0, 0};
  // Does the same work as Bounds without reading the header again; the DDO's own rectangle method
  // also counts as one that answers the stored bounds.
  const ObjMethodAddr method = OClassMethodAsSent(cls, kMsgOGetRect);
  if (usable >= kObjPartList + 4 && (method == kDDOGetRectMethod || OGetRectAnswersBounds(method))) {
    std::memcpy(&r, *heap + object + kObjBounds, sizeof r);
    return r;
  }
  OGetRect(heap, object, &r, kRectBounds);
  return r;
}

// Greyed wins over disabled: flags 0x280 give 2, 0x200 gives 1 and 0x080 alone also gives 2.
int32 DisabledValue(uInt32 flags) { return (flags & kFlagGreyed) ? 2 : (flags & kFlagDisabled) ? 1 : 0; }

bool FocusInside(ObjHeap heap, int32 object) {
  // The focus object is kept in the heap's extension; 0 means that nothing has the focus.
  const int32 focus = int32(ctrl::Ext(heap, kHeapExtKeyFocus));
  if (!focus) return false;
  if (focus == object) return true;
  if (!ObjIsA(heap, object, kClsSlide)) return false;
  // A slide or knob has the focus when one of its parts has it.
  int32 o = focus;
  // Walks up the owner chain for at most 64 levels, stopping at the first word that is not an
  // object.
  for (int32 depth = 0; IsObj(heap, o) && depth < 64; ++depth) {
    o = ObjWord(heap, o, kObjOwner / 4);
    if (o == object) return true;
  }
  return false;
}

// Gives the object the focus by sending a take-focus key-down through the root's do-it on a frame
// of its own; returns only the memory-full bit of the reply.
int32 TakeFocus(ObjHeap heap, int32 object, WindowRef window) {
  WUpdate(window);
  // Pushes a frame and keeps the previous top so that it can be restored on every path, including
  // a failed GetObjAttrRec.
  void* const previous = TRPushFrame();
  int32 reply = 0;
  if (TRStackTop() && GetObjAttrRec(heap, object, nullptr, nullptr)) {
    ActionParams p{};
    p.eventCode = kSubKeyDown;
    p.keyCode = kKeyTakeFocus;
    p.focusObject = object;
    p.selStart = 0;
    // A selection from 0 to 0x7FFFFFFF covers the whole text of the object that gets the focus.
    p.selEnd = 0x7FFFFFFF;
    const int32 root = int32(ctrl::Ext(heap, kHeapExtRoot));
    if (IsObj(heap, root)) reply = ODoit(heap, root, TRStackTop(), kActOperate, reinterpret_cast<int32*>(&p));
  }
  TRSetStackTop(previous);
  return reply & kAttrReplyMemFull;
}

// The text of a text record into the value's string handle (a new one
// when the value holds none).  0x10 when memory runs out.
int32 PutString(void* value, const uChar* bytes, int32 n) {
  UHandle h;
  // The value holds a handle as raw bytes, so it is copied out with memcpy rather than
  // dereferenced as a pointer.
  std::memcpy(&h, value, sizeof h);
  // A handle that fails DSCheckHandle is left alone, and 0 (no error) is returned.
  if (h && DSCheckHandle(h) != kNoErr) return 0;
  if (!h) {
    if (!(h = DSNewHandle(4 + n))) return kAttrReplyMemFull;
    std::memcpy(value, &h, sizeof h);
  } else if (DSSetHandleSize(h, 4 + n) != kNoErr) {
    return kAttrReplyMemFull;
  }
  // The first 4 bytes hold the count and the text follows; when n is 0 only the count is written.
  PutNative32(*h, uInt32(n));
  if (n) std::memcpy(*h + 4, bytes, size_t(n));
  return 0;
}

// The value's string, checked; null when it is none.
const LStr* GetString(const void* value) {
  UHandle h;
  std::memcpy(&h, value, sizeof h);
  // The count must fit the handle: a 10-byte handle accepts a count of 6 and refuses 7, as it does
  // a negative count.
  if (!h || DSCheckHandle(h) != kNoErr || DSGetHandleSize(h) < 4) return nullptr;
  const int32 n = int32(GetNative32(*h));
  return n >= 0 && n <= DSGetHandleSize(h) - 4 ? reinterpret_cast<const LStr*>(*h) : nullptr;
}

int32 Visible(ObjHeap heap, int32 target, const TypeDescriptor* td, AttrCallRec* rec) {
  // Visible is read from the hidden bit of the target, which is the type definition when there is
  // one.
  const bool shown = !(Flags(heap, target) & kFlagHidden);
  if (rec->read) {
    AttrPutBool(td, rec->value, shown);
    return 0;
  }
  bool on = false;
  // A write that matches the current state, or a value that is not a boolean, changes nothing and
  // returns 0.
  if (!AttrGetBool(td, rec->value, &on) || on == shown) return 0;
  ReleaseFocusInside(heap);
  // The target is invalidated both before and after the flag is toggled, so that the area it
  // covered and the area it now covers are both redrawn.
  OInval(heap, target, kInvalAll);
  ctrl::SetFlags(heap, target, Flags(heap, target) ^ kFlagHidden);
  const int32 owner = ObjWord(heap, target, kObjOwner / 4);
  // Under a data controller, the transfer entry is rebound so that its hidden flag follows the new
  // state, and a control that is shown again is sent the controller's data.
  if (IsObj(heap, owner) && ObjClass(heap, owner) == kClsFPDataController) {
    FPRebindTransferEntry(heap, owner);
    if (on) FPTransferDCOData(heap, owner, nullptr);
  }
  OInval(heap, target, kInvalAll);
  return kReplyGeometry;
}

int32 Disabled(ObjHeap heap, int32 target, const TypeDescriptor* td, AttrCallRec* rec) {
  const int32 old = DisabledValue(Flags(heap, target));
  if (rec->read) {
    // A read hands back old as a 32-bit number.
    AttrGetNum(td, rec->value, kTDI32, &old);
    return 0;
  }
  int32 v = old;
  if (!AttrPutNum(td, rec->value, kTDI32, &v)) return 0;
  // Values outside 0..2 fall back to old, so writing 3 changes nothing and returns 0.
  if (v < 0 || v > 2) v = old;
  if (v == old) return 0;
  ReleaseFocusInside(heap);
  // Both bits are cleared first; 2 then sets both, 1 sets only disabled and 0 leaves both clear.
  uInt32 f = Flags(heap, target) & ~(kFlagGreyed | kFlagDisabled);
  if (v == 2) f |= kFlagGreyed | kFlagDisabled;
  if (v == 1) f |= kFlagDisabled;
  ctrl::SetFlags(heap, target, f);
  int32 reply = kAttrReplyState;
  // The whole bounds are invalidated only when greyed is entered or left; a change between 0 and 1
  // returns only the state reply.
  if (old == 2 || v == 2) {
    const Rect r = Bounds(heap, target);
    InvalPanelRect(heap, &r);
    reply |= kAttrReplyRedrawn;
  }
  return reply;
}

int32 KeyFocus(ObjHeap heap, int32 object, const TypeDescriptor* td, AttrCallRec* rec) {
  const bool has = FocusInside(heap, object);
  if (rec->read) {
    AttrPutBool(td, rec->value, has);
    return 0;
  }
  bool on = false;
  if (!AttrGetBool(td, rec->value, &on)) return 0;
  const WindowRef window = WindowRef(ctrl::Ext(heap, kHeapExtWindow));
  // A write acts only when the panel has a window and that window is the active one; otherwise
  // nothing changes.
  if (!window || WGetActiveWindow() != window) return 0;
  if (!on) {
    // Clearing releases the focus only when the object itself holds it, not when one of a slide's
    // parts does.
    if (int32(ctrl::Ext(heap, kHeapExtKeyFocus)) == object) FPReleaseKeyFocus(heap);
    return 0;
  }
  // Setting the focus when the object already holds it does nothing.
  return int32(ctrl::Ext(heap, kHeapExtKeyFocus)) == object ? 0 : TakeFocus(heap, object, window);
}

// The object's block checked by ddoattr (usable bytes, class cls), with
// nothing changed since.
int32 Position(ObjHeap heap, int32 object, int32 usable, int32 cls, const TypeDescriptor* td, int32 mode,
               AttrCallRec* rec) {
  // mode 0 is the whole pair, 1 is Left alone and 2 is Top alone; in a single-element mode the
  // other half of the pair stays null and is skipped.
  AttrPair pair{};
  if (mode == 1 || mode == 2) {
    // One element, as AttrSplitPair gives it.
    if (!td || !rec->value) return 0;
    pair.td[mode - 1] = td;
    pair.value[mode - 1] = rec->value;
  } else if (!AttrSplitPair(td, rec->value, mode, &pair)) {
    return 0;
  }
  const Rect r = CheckedBounds(heap, object, usable, cls);
  // Left and top come from the checked bounds, so a write starts from where the object is now.
  int32 at[2] = {r.left, r.top};
  if (rec->read) {
    for (int32 k = 0; k < 2; ++k)
      if (pair.td[k]) AttrGetNum(pair.td[k], pair.value[k], kTDI32, &at[k]);
    return 0;
  }
  int32 next[2] = {at[0], at[1]};
  // Each element that is present replaces its coordinate; an absent one keeps its current value.
  for (int32 k = 0; k < 2; ++k) {
    if (!pair.td[k]) continue;
    // A 32-bit integer is copied, as AttrPutNum copies it.
    if (pair.td[k]->code == kTDI32 && pair.value[k])
      std::memcpy(&next[k], pair.value[k], sizeof next[k]);
    else
      AttrPutNum(pair.td[k], pair.value[k], kTDI32, &next[k]);
  }
  // For example, a Left of 20000 becomes 16000 and a Top of -17000 becomes -16000.
  for (int32& v : next) v = std::clamp(v, -kPositionLimit, kPositionLimit);
  // A write that lands on the current position returns 0 with nothing redrawn.
  if (next[0] == at[0] && next[1] == at[1]) return 0;
  if (!rec->hidden) OInval(heap, object, kInvalAll);
  // The vertical delta goes first and the horizontal one second: moving left from 10 to 30 with
  // top unchanged offsets by (0, 20).
  OOffset(heap, object, Point{int16(next[1] - at[1]), int16(next[0] - at[0])});
  if (!rec->hidden) OInval(heap, object, kInvalAll);
  return kReplyGeometry;
}

int32 Size(ObjHeap heap, int32 object, const TypeDescriptor* td, int32 mode, AttrCallRec* rec) {
  AttrPair pair;
  // Bounds, Width and Height can only be read; a write returns 0 and changes nothing.
  if (!rec->read || !AttrSplitPair(td, rec->value, mode, &pair)) return 0;
  const Rect r = Bounds(heap, object);
  // Width is right minus left and height is bottom minus top, so left 10 and right 110 give a
  // width of 100.
  const uInt32 size[2] = {uInt32(r.right - r.left), uInt32(r.bottom - r.top)};
  for (int32 k = 0; k < 2; ++k)
    if (pair.td[k]) AttrGetNum(pair.td[k], pair.value[k], kTDU32, &size[k]);
  return 0;
}

int32 Caption(ObjHeap heap, int32 target, const TypeDescriptor* td, AttrCallRec* rec) {
  // A value that is not a string is ignored, for reads as well as writes.
  if (td->code != kTDString) return 0;
  // The caption is part 82 of the target; with no such part there is no text record.
  const int32 caption = FindPart(heap, target, kPartCaption, 0);
  const TRecord text = IsObj(heap, caption) ? PartTextRecord(heap, caption) : nullptr;
  const LStr* shown = text ? ctrl::CheckedLStr(TGetText(text)) : nullptr;
  if (rec->read) {
    // A target without a caption reads as an empty string.
    return shown ? PutString(rec->value, reinterpret_cast<const uChar*>(shown) + 4, shown->cnt)
                 : PutString(rec->value, nullptr, 0);
  }
  const LStr* next = GetString(rec->value);
  // A write is ignored when there is no caption text, the value holds no valid string, or the text
  // is unchanged.
  if (!text || !next || (shown && LStrCmp(next, shown) == 0)) return 0;
  int32 reply = kReplyCaption;
  if (!rec->hidden) OInval(heap, caption, kInvalAll);
  // When the text cannot be replaced, memory full is returned after the first invalidation,
  // without the redraw bit.
  if (TReplaceText(text, reinterpret_cast<const uChar*>(next) + 4, next->cnt) != kNoErr) return kAttrReplyMemFull;
  // The caption is sized to its new text, and the record is given part 82, order 0, as the part
  // that changed.
  OSize(heap, caption, nullptr, 0);
  rec->partId = kPartCaption;
  rec->partOrder = 0;
  if (!rec->hidden) {
    OInval(heap, caption, kInvalAll);
    reply |= kAttrReplyRedrawn;
  }
  return reply;
}

int32 CaptionVisible(ObjHeap heap, int32 target, const TypeDescriptor* td, AttrCallRec* rec) {
  const int32 caption = FindPart(heap, target, kPartCaption, 0);
  // A target without a caption part reads as not visible.
  const bool shown = IsObj(heap, caption) && !(Flags(heap, caption) & kFlagHidden);
  if (rec->read) {
    AttrPutBool(td, rec->value, shown);
    return 0;
  }
  bool on = false;
  // Writing to a target without a caption part does nothing.
  if (!IsObj(heap, caption) || !AttrGetBool(td, rec->value, &on) || on == shown) return 0;
  ReleaseFocusInside(heap);
  int32 reply = kReplyCaption;
  if (!rec->hidden) OInval(heap, caption, kInvalAll);
  ctrl::SetFlags(heap, caption, Flags(heap, caption) ^ kFlagHidden);
  if (!rec->hidden) {
    OInval(heap, caption, kInvalAll);
    reply |= kAttrReplyRedrawn;
  }
  return reply;
}

}  // namespace

// The handler that the property table names; it checks the block once and then dispatches through
// DDOAttrChecked.
int32 ddoattr(ObjHeap heap, int32 object, AttrCallRec* rec) {
  (void)kEntered;
  // The object's block checked once: the value's descriptor and the
  // position's pair are read outside the heap.
  int32 usable = 0, cls = 0;
  // Refuses a null record, a non-positive offset, an unused block and any block shorter than the
  // object's leading fields.
  if (!rec || object <= 0 || !OHUsedBlockRead(heap, object, &usable, &cls) ||
      usable < int32(sizeof(ObjLeadingFields)))
    return 0;
  return DDOAttrChecked(heap, object, usable, cls, rec);
}

int32 DDOAttrChecked(ObjHeap heap, int32 object, int32 usable, int32 cls, AttrCallRec* rec) {
  // Without a descriptor for the value, every selector returns 0.
  const TypeDescriptor* td = AttrValueTD(rec);
  if (!td) return 0;
  switch (rec->selector) {
    case kVisible: return Visible(heap, TargetOf(heap, object), td, rec);
    case kDisabled: return Disabled(heap, TargetOf(heap, object), td, rec);
    case kKeyFocus: return KeyFocus(heap, object, td, rec);
    case kBlinking:
      if (rec->read) {
        AttrPutBool(td, rec->value, BlinkFindObject(heap, object) > 0);
      } else {
        bool on = false;
        // A VI that does not blink refuses the start: the diagram's write
        // changes nothing there.
        if (AttrGetBool(td, rec->value, &on) && (!on || PanelCanBlink(heap)))
          SetObjBlinking(heap, object, on ? 1 : 0);
      }
      return 0;
    case kPosition: case kLeft: case kTop:
      // kPosition, kLeft and kTop map to modes 0, 1 and 2.
      return Position(heap, object, usable, cls, td, rec->selector - kPosition, rec);
    // kBounds, kWidth and kHeight map to modes 0, 1 and 2.
    case kBounds: case kWidth: case kHeight: return Size(heap, object, td, rec->selector - kBounds, rec);
    case kCaption: return Caption(heap, TargetOf(heap, object), td, rec);
    case kCaptionVisible: return CaptionVisible(heap, TargetOf(heap, object), td, rec);
    default: {
      // A selector beyond the enum is logged with its number and asserted; it returns 0.
      char line[64];
      SPrintf(line, "bad index in ddoattr %ld", long(rec->selector));
      DBPrintf("%s", line);
      DBAssert(kSource, __LINE__, "a property selector without a case");
      return 0;
    }
  }
}
