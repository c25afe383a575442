// The click of a panel's root, and the click and do-it shared by all data
// display objects, of data controllers and of the connector pane: the root
// finds the front-most object under the mouse, a data display object its
// part, and each writes its frame of the path; the do-it follows the path
// down to the part or the object that is the target.
#include <cstring>

#include "engine/exec/dsprocs.h"
#include "engine/exec/runcmd.h"
#include "engine/typemgr.h"
#include "engine/vi/panelroutines.h"
#include "engine/vi/viinst.h"
#include "mgsource/byteorder.h"
#include "mgsource/debug.h"
#include "mgsource/memory.h"
#include "mgsource/printf.h"
#include "mgsource/rects.h"
#include "mgsource/window/textedit.h"
#include "mgsource/window/textrec.h"
#include "mgsource/window/wevent.h"
#include "mgsource/window/window.h"
#include "panel/attrcall.h"
#include "panel/datageom.h"
#include "panel/methsupport.h"
#include "panel/oinval.h"
#include "panel/osupport.h"
#include "panel/trinsert.h"
#include "panel/ctrdoit.h"
#include "platform/qx_sysinfo.h"
#include "panel/dataxfer.h"
#include "panel/fppanel.h"
#include "panel/operate.h"

#include "panel/editmsg.h"
#include "panel/rangecheck.h"
#include "panel/operate_internal.h"

namespace {

using namespace opmeth;

// The source name that every DBAssert report of this file carries.
const char kSource[] = "operate";

// Values of a frame's mode word: at kLevelPart the index names a part in the object's part list,
// at kLevelChild an object in the root's object list, at kLevelController a controller in the
// root's item list (word 10), and kLevelTarget ends the path at the object itself.
constexpr int32 kLevelPart = 0, kLevelChild = 1, kLevelTarget = 2, kLevelController = 3;
// Read only when the root's block holds at least 4 * (10 + 1) = 44 bytes; ItemList and the other
// readers check this first.
constexpr int32 kRootItemWord = 10;  // the controllers of a panel, the elements of a container
constexpr int32 kModifierShift = 0x2;
// Word 5 of a data controller holds the object it wraps; every reader first checks that the block
// holds 4 * (5 + 1) = 24 bytes.
constexpr int32 kDCOWrapped = 5;
// The label and caption part ids that LabelPartRefused turns away on a front panel.
constexpr int16 kPartLabel = 16, kPartCaption = 82;
// Either bit marks a data display object as disabled, unless the heap's owner mode carries
// kVIFlags2OwnerMode.
constexpr uInt32 kFlagsDisabled = 0x80 | 0x200;
// A control operation whose reply has any of these bits set is printed and reported by
// DDOODoitChecked; the reply is still passed on.
constexpr int32 kReplyCheckedBits = 0xCC426;
constexpr int16 kVIKindStandard = 1;
constexpr int32 kActCtrlOp = 27;
// A property path writes this tag in a frame's kind word; CheckFrameNames accepts it in place of
// kCatDDO.
constexpr uInt32 kPathTagPart32 = 0xFFFFFFFFu;
enum : int32 { kKeyEnter = 2, kKeyCopy = 31, kKeyRevert = 33, kKeyReset = 43 };

// The control whose part is being sent a click or do-it; ThroughPart sets it and puts the outer
// value back, so a nested walk sees its own control.
int32 gInsideControl = 0;
// The bounds of the last part whose do-it asked for a redraw, answered by LastChangedPartRect.
Rect gLastChangedPart{};
// Filled by PictureOClickMethod during a root walk; PanelOClickMethod clears the flag before the
// walk and empties the record after it when no picture claimed it, so PictureUnderMouse answers
// only the latest walk.
PictureUnderMouseRecord gPicture{};
bool gPictureClaimed = false;
constexpr int32 kTypeDefGlyph = kPartIdTypeDefControl;
// A grouper with this flag answers 3 to a popup press instead of opening its popup.
constexpr uInt32 kGrouperLocked = 0x10000;

bool FrontPanelHeap(ObjHeap heap) { return OHWord(heap, kOHKind) == kPanelHeapKind; }
// A panel counts as a dialog when its heap has a dialog filter word and the owner mode lacks
// kVIFlags2OwnerMode.
bool DialogPanel(ObjHeap heap) {
  return ExtWord(heap, kHeapExtDialogFilter) && !(OwnerMode(heap) & kVIFlags2OwnerMode);
}
// Writes a target-level frame for the object and clears the kind of the next frame, which ends the
// path there; the frame needs room for two entries.
void EndAt(TransactionFrame* frame, int32 object, uInt32 kind) {
  *frame = TransactionFrame{object, kind, kLevelTarget, 0};
  frame[1].kind = 0;
}

// The checked count of an offset list: -1 (reported) when it does not fit
// its block.
int32 ListCount(ObjHeap heap, int32 list) {
  // A null list is an empty list, not an error.
  if (!list) return 0;
  int32 usable = 0, cls = 0;
  // A block that cannot be read as a used block counts as -1 and is reported below.
  const int32 n = OHUsedBlockRead(heap, list, &usable, &cls) ? ObjListCountSized(heap, list, usable) : -1;
  // The list is a count word followed by 4 bytes per entry, computed in 64 bits so a huge count
  // cannot wrap: with 20 usable bytes a count of 4 needs 20 and passes, a count of 5 needs 24 and
  // is refused. Callers treat -1 like an empty list.
  if (n < 0 || 4 + int64(4) * n > usable) {
    DBAssert(kSource, __LINE__, "an object list that does not fit its block");
    return -1;
  }
  return n;
}

// Actions that belong to the panel's selection: every do-it method of this file answers 0 to them
// at once, and PanelODoitMethod hands them to OSelectCode.
bool IsPanelLevelAction(int32 action) {
  switch (action) {
    case 21: case 24: case 25: case 26: case 32: case 55: case 60: return true;
    default: return false;
  }
}

// Sends the click message; the answer codes (not hit, absorbed, track, operate, cursor and so on)
// steer the caller's switch.
int32 Click(ObjHeap heap, int32 object, TransactionState* click, TransactionFrame* frame, ActionParams* p) {
  return OSendMessage<int32>(kMsgOClick, heap, object, click, frame, p);
}
int32 Doit(ObjHeap heap, int32 object, TransactionFrame* frame, int32 action, ActionParams* p) {
  return OSendMessage<int32>(kMsgODoit, heap, object, frame, action, p);
}

// A part sent the click or action with the globals of the walk: the
// glyph of a linked type definition records it as the enclosing one (when
// none is), any other part the control it is inside; both come back after.
template <typename Send>
int32 ThroughPart(ObjHeap heap, int32 object, int32 part, Send send) {
  // Both globals are saved first and restored after the send whatever it answers, so nested parts
  // cannot leave them changed.
  const int32 outerControl = gInsideControl, outerTypeDef = EnclosingTypeDef();
  if (PartIdOf(heap, part) == kTypeDefGlyph) {
    // The type definition is recorded only when it has a link (the block must hold the link word
    // before it is read) and no enclosing one is already set.
    if (ObjClass(heap, object) == kClsTypeDefinition && !outerTypeDef &&
        OHBlockSize(heap, object) >= 4 * (kTypeDefLinkWord + 1) && ObjWord(heap, object, kTypeDefLinkWord))
      SetEnclosingTypeDef(object);
  } else {
    gInsideControl = object;
  }
  const int32 answer = send();
  gInsideControl = outerControl;
  SetEnclosingTypeDef(outerTypeDef);
  return answer;
}

// Fills the params' cursor record with the standard cursor and the given region and answers the
// cursor code.
int32 StandardCursor(ActionParams* p, int32 region) {
  CursorOf(p)->cursor = kCursorStandard;
  CursorOf(p)->region = region;
  return kClickCursorAnswer;
}

// The parts front to back until one answers: its position in the frame,
// its id and order in the record (only a non-zero id when asked).
int32 WalkParts(ObjHeap heap, int32 object, int32 list, int32 n, TransactionState* click, TransactionFrame* frame,
                ActionParams* p, bool nonZeroIds) {
  int32 answer = 0;
  // Parts are tried in list order and the first nonzero answer stops the walk.
  for (int32 i = 0; i < n && !answer; ++i) {
    const int32 part = ObjListGet(heap, list, i);
    if (!IsObject(heap, part)) continue;
    // The part's position is written before the send, since the part's own click writes the next
    // frame.
    frame->index = i;
    answer = ThroughPart(heap, object, part, [&] { return Click(heap, part, click, frame + 1, p); });
    // The part is checked again because its click may dispose of it; with nonZeroIds a part of id
    // 0 leaves partId and partOrder as the record held them.
    if (answer && IsObject(heap, part) && (!nonZeroIds || PartIdOf(heap, part) != 0)) {
      p->partId = PartIdOf(heap, part);
      p->partOrder = ObjInt16(heap, part, kObjPartOrder);
    }
  }
  return answer;
}

// A press on a label or caption of a front panel does not operate it,
// except on a standard VI's controls.
bool LabelPartRefused(ObjHeap heap, int32 object, int32 part) {
  // Only labels and captions on a front panel heap are considered; everything else is never
  // refused.
  if ((part != kPartLabel && part != kPartCaption) || !FrontPanelHeap(heap)) return false;
  const UHandle vi = PanelHeapOwner(heap);
  const int32 owner = ObjWord(heap, object, kObjOwner / 4);
  // Standard means the owning VI's handle is live, its kind is kVIKindStandard and the object's
  // owner is a front panel data controller.
  const bool standard = vi && *vi && VIRec(vi)->viKind == kVIKindStandard && IsObject(heap, owner) &&
                        ObjClass(heap, owner) == kClsFPDataController;
  return !standard;
}

int32 RootWalk(ObjHeap heap, int32 root, TransactionState* click, TransactionFrame* frame, ActionParams* p);

bool KeyEvent(const ActionParams* p) { return p->eventCode == kSubKeyDown || p->eventCode == kSubKeyRepeat; }

// Clears the highlight bit in flags word 0 and redraws the frame; it always answers 0 so callers
// can return it as the reply.
int32 DropHighlight(ObjHeap heap, int32 object) {
  if (Flags(heap, object) & kObjFlagHighlight) {
    ObjSetWord(heap, object, 0, int32(Flags(heap, object) & ~kObjFlagHighlight));
    OInval(heap, object, kInvalFrame);
  }
  return 0;
}

// A key at the object itself: Tab, Shift+Tab and the read-back keys move
// the key focus onto it or pass it on.
int32 TargetKey(ObjHeap heap, int32 object, ActionParams* p) {
  // A key at the object names no part.
  p->partId = p->partOrder = 0;
  const int32 key = p->keyCode;
  // Whether the object already holds the heap's key focus.
  const bool holds = int32(ExtWord(heap, kHeapExtKeyFocus)) == object;
  if (key == kKeyTab || key == kKeyShiftTab || key == kKeyReadBack || key == kKeyReset) {
    const uInt32 flags = Flags(heap, object);
    const bool tab = key == kKeyTab || key == kKeyShiftTab;
    // The object cannot take the focus when a click does not operate it, when it is hidden or
    // disabled, when a Tab meets flag bit 0x2000, or when it already holds the focus.
    if (!ObjClickOperates(heap, object) || (flags & kOpFlagHiddenOrDisabled) || (tab && (flags & 0x2000)) || holds) {
      // Read-back and reset answer 1 only if the focus is already here; Tab and Shift+Tab drop any
      // highlight and answer kReplyPassFocus, which makes FPNextKeyFocus try the next item.
      if (!tab) return holds ? 1 : 0;
      if (holds) DropHighlight(heap, object);
      return kReplyPassFocus;
    }
    // The highlight is set only when the focus update succeeds, but the frame is redrawn either
    // way.
    const bool took = FPKeyFocusUpdate(heap, object, 0, nullptr) == kNoErr;
    if (took) ObjSetWord(heap, object, 0, int32(Flags(heap, object) | kObjFlagHighlight));
    OInval(heap, object, kInvalFrame);
    return took ? 1 : 0;
  }
  // Release, and Enter on a panel that is not a dialog, drop the highlight and answer 0; Enter on
  // a dialog panel falls through to 1.
  if (key == kKeyRelease || (key == kKeyEnter && !DialogPanel(heap))) return DropHighlight(heap, object);
  if (key == kKeyCtrlUp) return 0x100801;
  // Any other key is taken with 1.
  return 1;
}

}  // namespace

void SetInsideControl(int32 object) { gInsideControl = object; }
int32 InsideControl() { return gInsideControl; }
Rect LastChangedPartRect() { return gLastChangedPart; }

// ---- The panel root ----------------------------------------------------------------------
int32 PanelOClickMethod(ObjHeap heap, int32 root, TransactionState* click, TransactionFrame* frame,
                        ActionParams* p) {
  // The frame must have three entries on the stack; the root's frame is at child level and the
  // walk fills its index.
  if (!IsObject(heap, root) || !click || !p || !OnStack(frame, 3)) return kClickNotHit;
  *frame = TransactionFrame{root, kCatFPSC, kLevelChild, 0};
  gPictureClaimed = false;
  const int32 answer = RootWalk(heap, root, click, frame, p);
  // No picture claimed the mouse in this walk, so the record of an earlier walk is emptied.
  if (!gPictureClaimed) gPicture.heap = nullptr, gPicture.object = 0;
  return answer;
}

PictureUnderMouseRecord PictureUnderMouse() { return gPicture; }

namespace {
int32 RootWalk(ObjHeap heap, int32 root, TransactionState* click, TransactionFrame* frame, ActionParams* p) {
  // A missing object list is reported, but the walk still runs with a count of 0 and the panel
  // itself becomes the target.
  const int32 list = ObjWord(heap, root, kRootObjectListWord);
  if (!list) DBAssert(kSource, __LINE__, "a panel without its object list");
  int32 answer = 0;
  // Children front to back, the first nonzero answer wins; the child's position goes into the
  // root's frame before its click writes the next frame.
  for (int32 i = 0, n = ListCount(heap, list); i < n && !answer; ++i) {
    const int32 child = ObjListGet(heap, list, i);
    if (!IsObject(heap, child)) continue;
    frame->index = i;
    answer = Click(heap, child, click, frame + 1, p);
  }
  const int32 mode = click->mode;
  if (answer == kClickRecordOwner) {
    // No container inside recorded itself: the panel is the destination,
    // with its window's rectangle.
    RecordOwnerWords* rec = RecordOf(p);
    // The heap's address, as a 32-bit word, stands for the panel as owner; the rectangle is the
    // window's, or empty without a window.
    if (!rec->owner) {
      rec->owner = int32(uintptr_t(heap));
      if (rec->flags & kRecordWantsRect) rec->flags |= kRecordHasRect;
      Rect r{0, 0, 0, 0};
      if (const uInt32 window = ExtWord(heap, kHeapExtWindow)) WGetRect(WindowRef(window), &r);
      rec->rect = r;
    }
    return kClickRecordOwner;
  }
  // The panel's region is asked for only in cursor mode (mode bit 0) and only when the shell
  // supplies panelGetRgn; otherwise it is 0.
  const DRgn region = (mode & 1) && PanelShell().panelGetRgn ? PanelShell().panelGetRgn(heap, root) : DRgn(0);
  // A child answering 1 in cursor mode gets the standard cursor over the panel's region.
  if (answer == 1 && (mode & 1)) return StandardCursor(p, int32(region));
  if (answer) return answer;
  // Nothing answered: the path ends at the root so the panel itself is the target; in cursor mode
  // with an empty cursor rectangle, otherwise absorbed.
  EndAt(frame, root, kCatFPSC);
  if (mode & 1) {
    const Rect none{0, 0, 0, 0};
    CursorOf(p)->rect = none;
    return StandardCursor(p, int32(region));
  }
  return kClickAbsorbed;
}
}  // namespace

// ---- Data display objects ----------------------------------------------------------------
// A drag over a selected object that the drag support can take (items of
// panel objects in a heap, or of a system drag): the object itself takes it
// with part 0, so that the drop does not land on one of its parts.
namespace {
// The transfer record lies in the params from eventCode on and is copied out; it is acceptable
// when it has items and, for panel objects, a heap, or else a system drag.
bool SelectedDropOver(ObjHeap heap, int32 object, const ActionParams* p) {
  DataXferRec rec;
  std::memcpy(&rec, &p->eventCode, sizeof rec);
  const bool acceptable = rec.count > 0 && ((rec.kind & kDataXferObjKind) ? rec.heap != nullptr : rec.drag != nullptr);
  return acceptable && FPIsSelected(heap, object);
}
}  // namespace

int32 DDOOClickMethod(ObjHeap heap, int32 object, TransactionState* click, TransactionFrame* frame,
                      ActionParams* p) {
  // Three frames are needed: this object, its part and the terminator written below it.
  if (!IsObject(heap, object) || !click || !p || !OnStack(frame, 3)) return kClickNotHit;
  const uInt32 flags = Flags(heap, object);
  const Point point = PointOf(click->point);
  const Rect bounds = BoundsOf(heap, object);
  // A hidden object or a point outside its bounds is not hit and its parts are not walked.
  if ((flags & kObjFlagHidden) || !DPtInRect(point, &bounds)) return kClickNotHit;
  const int32 mode = click->mode;
  const bool disabled = (flags & kFlagsDisabled) && !(OwnerMode(heap) & kVIFlags2OwnerMode);
  // A disabled object outside cursor mode absorbs the click at itself without walking its parts;
  // in cursor mode the walk still runs and the answer becomes absorbed afterwards.
  if (disabled && !(mode & 1)) {
    EndAt(frame, object, kCatDDO);
    p->partId = p->partOrder = 0;
    return kClickAbsorbed;
  }
  *frame = TransactionFrame{object, kCatDDO, kLevelPart, 0};
  // A drop test over a selected object ends at the object with part 0.
  if (mode == kClickDropTest && SelectedDropOver(heap, object, p)) {
    EndAt(frame, object, kCatDDO);
    p->partId = p->partOrder = 0;
    return kClickAbsorbed;
  }
  const int32 list = ObjWord(heap, object, kObjPartList / 4);
  const int32 n = ListCount(heap, list);
  int32 answer = 0;
  // With no parts (or an unreadable list) cursor mode gets the standard cursor and any other mode
  // is absorbed without a walk.
  if (n <= 0) {
    if (mode & 1) return StandardCursor(p, 0);
    answer = kClickAbsorbed;
  }
  // A type definition is the tip target as soon as the mouse is over it;
  // other objects only where one of their parts answers.
  const bool typeDef = ObjClass(heap, object) == kClsTypeDefinition;
  if (typeDef) TipStripSetTarget(heap, object, 0);
  // The parts are walked only when no answer was set above.
  answer = answer ? answer : WalkParts(heap, object, list, n, click, frame, p, false);
  if (!answer) return kClickNotHit;
  // Part 0 stands for an object without parts.
  if (!typeDef) TipStripSetTarget(heap, object, n > 0 ? p->partId : 0);
  if (disabled) return kClickAbsorbed;
  const int32 part = n > 0 ? p->partId : 0;
  const bool operates = ObjClickOperates(heap, object) != 0;
  switch (answer) {
    // The path ends at the object; a popup press opens the popup and leaves kCatDDO in eventCode,
    // which DCOOClickMethod and TypeDefOClickMethod test before opening their own.
    case kClickAbsorbed:
      EndAt(frame, object, kCatDDO);
      if (mode == kClickPopup && !(flags & kOpFlagNoPopup)) {
        p->eventCode = int32(kCatDDO);
        OPopup(heap, object, p);
        return kClickPopupReady;
      }
      return kClickAbsorbed;
    case kClickTrack:
      // Tracking is refused on an object a click does not operate unless the part is an operate
      // part; the drag object is recorded for every part but the type definition glyph.
      if (!operates && !IsOperatePartId(part)) return kClickAbsorbed;
      if (part != kPartIdTypeDefControl) p->dragObject = object;
      return kClickTrack;
    case kClickOperate:
      // An indicator operates only through operable parts; a press on a refused label or caption
      // is absorbed.
      if (!operates && !IsIndicatorPartOperable(part)) return kClickAbsorbed;
      if (mode == kClickPress && LabelPartRefused(heap, object, part)) return kClickAbsorbed;
      // On a dialog panel an operable text object becomes the path's target and the focus object.
      if (DialogPanel(heap) && operates && IsTextFocusClass(heap, object)) {
        EndAt(frame, object, kCatDDO);
        p->focusObject = object;
      }
      return kClickOperate;
    default:
      break;
  }
  // Over an object a click does not operate, a part that is not operable shows the standard
  // cursor, keeping the region the part set.
  if (answer == kClickCursorAnswer && (mode == kClickCursor || mode == kClickLabelCursor) && !operates &&
      !IsIndicatorPartOperable(part))
    return StandardCursor(p, CursorOf(p)->region);
  if (mode == kClickCursor && LabelPartRefused(heap, object, part)) return StandardCursor(p, 0);
  return answer;
}

namespace {
// A data display object's frame names it: a property path names a part 32 by
// the tag -1 instead of its category.
inline void CheckFrameNames(const TransactionFrame* frame, int32 object) {
  // Only reports a mismatch; the caller goes on with the frame as it is.
  if (frame->object != object || (frame->kind != kCatDDO && frame->kind != kPathTagPart32))
    DBAssert(kSource, __LINE__, "the frame does not name the data display object");
}
}  // namespace

int32 DDOODoitMethod(ObjHeap heap, int32 object, TransactionFrame* frame, int32 action, ActionParams* p) {
  // Panel-level actions are the panel's, so every data display object answers 0.
  if (IsPanelLevelAction(action)) return 0;
  if (!IsObject(heap, object) || !p || !OnStack(frame, 2)) {
    DBAssert(kSource, __LINE__, "a data display action without its frame");
    return 0;
  }
  // A level above the object (a container's child or cell) asks nothing of
  // this level.
  if (frame->mode != kLevelPart && frame->mode != kLevelTarget) {
    CheckFrameNames(frame, object);
    return 0;
  }
  return DDOODoitChecked(heap, object, frame, action, p);
}

// The caller has checked the object, the params and two frames on the stack; this body trusts
// those checks.
int32 DDOODoitChecked(ObjHeap heap, int32 object, TransactionFrame* frame, int32 action, ActionParams* p) {
  CheckFrameNames(frame, object);
  if (frame->mode == kLevelPart) {
    const int32 list = ObjWord(heap, object, kObjPartList / 4);
    const int32 n = ListCount(heap, list);
    if (frame->index < 0 || frame->index >= n) {
      DBAssert(kSource, __LINE__, "a frame index outside the part list");
      return 0;
    }
    const int32 part = ObjListGet(heap, list, frame->index);
    if (!IsObject(heap, part)) return 0;
    const int16 id = PartIdOf(heap, part);
    // A key sent through a part of an object a click does not operate is taken with 1 and goes no
    // further, unless it is Enter, copy, revert or release, or the part is a key part.
    if (!ObjClickOperates(heap, object) && action == kActOperate && KeyEvent(p) && p->keyCode != kKeyEnter &&
        p->keyCode != kKeyCopy && p->keyCode != kKeyRevert && p->keyCode != kKeyRelease && !IsKeyPart(id))
      return 1;
    int32 reply = ThroughPart(heap, object, part, [&] { return Doit(heap, part, frame + 1, action, p); });
    // The do-it may dispose of the part or reorder the list, so the part counts as still present
    // only if it is an object at the same index.
    const bool still = IsObject(heap, part) && ObjListGet(heap, ObjWord(heap, object, kObjPartList / 4),
                                                          frame->index) == part;
    if (still && (reply & kReplyRedraw)) gLastChangedPart = BoundsOf(heap, part);
    p->partId = id;
    // A part that is gone reports order 0, and later steps are given part 0.
    p->partOrder = still ? ObjInt16(heap, part, kObjPartOrder) : 0;
    // A failed reply is returned without the object's reply checks.
    if (reply & kReplyFailed) return reply;
    reply = DDOCheckReply(heap, object, still ? part : 0, id, reply);
    // A property call's record holds no colours: its colour replies were
    // carried out by the property itself.
    if (still && (reply & kReplyModified) && action != kActCtrlOp)
      OColorChange(heap, object, int32(id), p->partOrder, p->window, p->localPoint, p->eventCode);
    return reply;
  }
  if (frame->mode != kLevelTarget) return 0;
  int32 reply = 0;
  // At the target level: a popup choice opens the object's popup, an operate key goes to
  // TargetKey, and a control operation runs the property call.
  if (action == kActPopupChoice) {
    reply = OPopup(heap, object, p);
  } else if (action == kActOperate && KeyEvent(p)) {
    reply = TargetKey(heap, object, p);
  } else if (action == kActCtrlOp) {
    // The record is a property call's (AttrCallRec): its selector is word 7.
    const int32 selector = reinterpret_cast<const int32*>(p)[7];
    p->partId = p->partOrder = 0;
    // The caller checked the object and nothing has changed the heap since.
    reply = OCtrlOpChecked(heap, object, reinterpret_cast<AttrCallRec*>(p));
    char line[200];
    if (reply & kReplyCheckedBits) {
      SPrintf(line, "bad return val for %lx^+%lx with args %lx(idx%ld)--returned %lx", long(uintptr_t(heap)),
              long(object), long(uintptr_t(p)), long(selector), long(reply));
      DBPrintf("%s", line);
      DBAssert(kSource, __LINE__, "a control operation answered reserved bits");
    }
    // Part ids outside 0 to 83 and 8001 to 8015 are printed but not asserted.
    if (!((p->partId >= 0 && p->partId <= 83) || (p->partId >= 8001 && p->partId <= 8015))) {
      SPrintf(line, "bad partID for %lx^+%lx with idx %ld -- partID %ld partOrd %ld", long(uintptr_t(heap)),
              long(object), long(selector), long(p->partId), long(p->partOrder));
      DBPrintf("%s", line);
    }
  }
  // Target-level replies are checked with part 0.
  return DDOCheckReply(heap, object, 0, p->partId, reply);
}

// ---- Data controllers and the connector pane -------------------------------------------------
int32 DCOOClickMethod(ObjHeap heap, int32 dco, TransactionState* click, TransactionFrame* frame, ActionParams* p) {
  // The controller's block must hold word 5 before the wrapped object is read.
  if (!IsObject(heap, dco) || !click || !p || !OnStack(frame, 3) || OHBlockSize(heap, dco) < 4 * (kDCOWrapped + 1))
    return kClickNotHit;
  const int32 wrapped = ObjWord(heap, dco, kDCOWrapped);
  if (!IsObject(heap, wrapped)) return kClickNotHit;
  *frame = TransactionFrame{dco, kCatDCO, kLevelPart, 0};
  const int32 answer = Click(heap, wrapped, click, frame + 1, p);
  // When the wrapped data display object readied its popup, the controller's popup is opened as
  // well.
  if (answer == kClickPopupReady && uInt32(p->eventCode) == kCatDDO) OPopup(heap, dco, p);
  return answer;
}

int32 DCOODoitMethod(ObjHeap heap, int32 dco, TransactionFrame* frame, int32 action, ActionParams* p) {
  if (IsPanelLevelAction(action) || !IsObject(heap, dco) || !p || !OnStack(frame, 2) ||
      OHBlockSize(heap, dco) < 4 * (kDCOWrapped + 1))
    return 0;
  const int32 wrapped = ObjWord(heap, dco, kDCOWrapped);
  if (!IsObject(heap, wrapped)) return 0;
  int32 reply = Doit(heap, wrapped, frame + 1, action, p);
  if (reply & kReplyFailed) return reply;
  // A popup choice the wrapped object did not answer, with kCatDDO in the event word, goes to the
  // controller's popup; a zero reply stays 0 and skips the range check.
  if (!reply && action == kActPopupChoice && uInt32(p->eventCode) == kCatDDO) reply = OPopup(heap, dco, p);
  return reply ? DDOCheckReplyRange(heap, dco, nullptr, reply) : 0;
}

// A click never hits the connector pane.
int32 ConnPaneOClickMethod(ObjHeap, int32, TransactionState*, TransactionFrame*, ActionParams*) { return 0; }
int32 ConnPaneODoitMethod(ObjHeap, int32 pane, TransactionFrame* frame, int32 action, ActionParams*) {
  if (IsPanelLevelAction(action)) return 0;
  // The pane's frame kind is compared with its class number; a mismatch is only reported.
  if (!OnStack(frame, 1) || frame->object != pane || frame->kind != uInt32(kClsConnectorPane))
    DBAssert(kSource, __LINE__, "the frame does not name the connector pane");
  return 0;
}

// ---- Tab order ----------------------------------------------------------------------------------
int32 FPNextKeyFocus(ObjHeap heap, TransactionFrame* frame, ActionParams* p) {
  // Four frames are needed: the owner, the controller, the shown object and the terminator.
  if (!heap || !*heap || !p || !OnStack(frame, 4) || !IsObject(heap, frame->object)) return 0;
  // Read-back and reset keys never move the focus on.
  if (p->keyCode == kKeyReadBack || p->keyCode == kKeyReset) return 0;
  const int32 owner = frame->object;
  const bool panel = ObjClass(heap, owner) == kClsFrontPanel;
  // The owner's controller or element list, read only when the block holds word 10.
  const int32 list = OHBlockSize(heap, owner) >= 4 * (kRootItemWord + 1) ? ObjWord(heap, owner, kRootItemWord) : 0;
  const int32 n = ListCount(heap, list);
  if (n <= 0) return 0;
  uInt32 kind = frame[1].kind;
  int32 start = frame->index;
  // At child level on a front panel the object index is turned into the index of the same object
  // in the controller list, and the frame becomes a controller frame; an object not in that list
  // ends the search.
  if (panel && frame->mode == kLevelChild) {
    // The controller that holds the object the frame names.
    const int32 objects = ObjWord(heap, owner, kRootObjectListWord);
    const int32 count = ListCount(heap, objects);
    const int32 child = start >= 0 && start < count ? ObjListGet(heap, objects, start) : 0;
    start = -1;
    for (int32 i = 0; i < n && start < 0; ++i)
      if (child && ObjListGet(heap, list, i) == child) start = i;
    if (start < 0) return 0;
    frame->mode = kLevelController;
    if (ObjClass(heap, child) == kClsFPDataController) kind = kCatDCO;
  }
  // A start outside the list makes the first step land on an end: with 4 items, forward starts at
  // (3 + 1) % 4 = 0, and with Shift at (0 + 3) % 4 = 3.
  if (start < 0 || start >= n) start = p->modifiers & kModifierShift ? 0 : n - 1;
  // Adding n - 1 modulo n steps back by one.
  const int32 step = p->modifiers & kModifierShift ? n - 1 : 1;
  int32 reply = 0;
  for (int32 i = (start + step) % n, walked = 0; walked < n; i = (i + step) % n, ++walked) {
    // Reaching the start again ends the walk when there are several items; a single item is tried
    // once, since its first step already lands on the start.
    if (n > 1 && i == start) break;
    // The focus is released before each try, and the selection asks for all text (0 to
    // 0x7FFFFFFF).
    FPReleaseKeyFocus(heap);
    p->selStart = 0;
    p->selEnd = 0x7FFFFFFF;
    const int32 item = ObjListGet(heap, list, i);
    if (!IsObject(heap, item)) continue;
    frame->index = i;
    // On a front panel the path runs through the controller to its wrapped object; in a container
    // it ends at the element.
    if (panel) {
      const int32 shown = OHBlockSize(heap, item) >= 4 * (kDCOWrapped + 1) ? ObjWord(heap, item, kDCOWrapped) : 0;
      frame[1] = TransactionFrame{item, kind ? kind : kCatDCO, kLevelPart, 0};
      frame[2] = TransactionFrame{shown, kCatDDO, kLevelTarget, 0};
      frame[3].kind = 0;
    } else {
      EndAt(frame + 1, item, kCatDDO);
    }
    reply = Doit(heap, item, frame + 1, kActOperate, p);
    // The first item that does not pass the focus on keeps it.
    if (!(reply & kReplyPassFocus)) break;
  }
  // Only a one-item list hands back the item's reply, pass-focus bit included; otherwise the
  // answer is 0.
  return n == 1 ? reply : 0;
}

// ---- Pictures, type definitions and groupers -------------------------------------------------
int32 PictureOClickMethod(ObjHeap heap, int32 picture, TransactionState* click, TransactionFrame* frame,
                          ActionParams* p) {
  const int32 answer = DDOOClickMethod(heap, picture, click, frame, p);
  // Only an absorbed or cursor answer makes the picture the one under the mouse; it is claimed so
  // the root walk keeps it.
  if (answer != kClickAbsorbed && answer != kClickCursorAnswer) return answer;
  const Point point = PointOf(click->point);
  gPicture = PictureUnderMouseRecord{point, click->modifiers, heap, picture};
  gPictureClaimed = true;
  // A one-pixel cursor rectangle at the point, so the cursor is asked for again as soon as the
  // mouse moves.
  if (answer == kClickCursorAnswer) CursorOf(p)->rect = Rect{point.v, point.h, int16(point.v + 1), int16(point.h + 1)};
  return answer;
}

int32 TypeDefOClickMethod(ObjHeap heap, int32 typeDef, TransactionState* click, TransactionFrame* frame,
                          ActionParams* p) {
  const int32 answer = DDOOClickMethod(heap, typeDef, click, frame, p);
  // A popup readied on the type definition's glyph opens the type definition's own popup too.
  if (answer == kClickPopupReady && p->partId == kTypeDefGlyph && uInt32(p->eventCode) == kCatDDO)
    OPopup(heap, typeDef, p);
  return answer;
}

int32 GrouperOClickMethod(ObjHeap heap, int32 grouper, TransactionState* click, TransactionFrame* frame,
                          ActionParams* p) {
  if (!IsObject(heap, grouper) || !click || !p || !OnStack(frame, 3)) return kClickNotHit;
  const uInt32 flags = Flags(heap, grouper);
  const Rect bounds = BoundsOf(heap, grouper);
  if ((flags & kObjFlagHidden) || !DPtInRect(PointOf(click->point), &bounds)) return kClickNotHit;
  *frame = TransactionFrame{grouper, kCatDDO, kLevelPart, 0};
  if (click->mode == kClickDropTest && SelectedDropOver(heap, grouper, p)) {
    EndAt(frame, grouper, kCatDDO);
    return kClickAbsorbed;
  }
  const int32 list = ObjWord(heap, grouper, kObjPartList / 4);
  // Groupers keep the part id of the record unless the answering part has a nonzero id.
  const int32 answer = WalkParts(heap, grouper, list, ListCount(heap, list), click, frame, p, true);
  // These answers end the path at the grouper.
  if (answer == 1 || answer == 11 || answer == 12 || answer == kClickPopupReady) EndAt(frame, grouper, kCatDDO);
  if (answer == kClickAbsorbed && click->mode == kClickPopup) {
    // A locked grouper answers 3 to a popup press.
    if (flags & kGrouperLocked) return 3;
    if (!(flags & kOpFlagNoPopup)) {
      p->eventCode = int32(kCatDDO);
      OPopup(heap, grouper, p);
      return kClickPopupReady;
    }
  }
  return answer;
}

int32 GrouperODoitMethod(ObjHeap heap, int32 grouper, TransactionFrame* frame, int32 action, ActionParams* p) {
  if (IsPanelLevelAction(action) || !IsObject(heap, grouper) || !p || !OnStack(frame, 2)) return 0;
  // At the target level only a popup choice does anything.
  if (frame->mode == kLevelTarget) {
    const int32 reply = action == kActPopupChoice ? OPopup(heap, grouper, p) : 0;
    return DDOCheckReply(heap, grouper, 0, p->partId, reply);
  }
  if (frame->mode != kLevelPart) return 0;
  const int32 list = ObjWord(heap, grouper, kObjPartList / 4);
  if (frame->index < 0 || frame->index >= ListCount(heap, list)) {
    DBAssert(kSource, __LINE__, "a frame index outside the part list");
    return 0;
  }
  const int32 part = ObjListGet(heap, list, frame->index);
  if (!IsObject(heap, part)) return 0;
  const int32 reply = Doit(heap, part, frame + 1, action, p);
  // A part disposed by its do-it gets its reply back unchecked.
  if (!IsObject(heap, part)) return reply;
  const int16 id = PartIdOf(heap, part);
  if (id != 0) {
    p->partId = id;
    p->partOrder = ObjInt16(heap, part, kObjPartOrder);
  }
  return reply & kReplyFailed ? reply : DDOCheckReply(heap, grouper, part, id, reply);
}

// ---- User items of dialogs ----------------------------------------------------------------------
namespace {
constexpr WEventCode kWEvUserItemClick = 33, kWEvUserItemAction = 34;

// Sends the item's event to the dialog's window: the item number (its
// controller's position in the panel's controller list, plus 1), its
// bounds, the answer, the frame, the record and the last word; the answer
// the handler leaves in the event.
int32 SendItemEvent(ObjHeap heap, int32 item, WEventCode code, int32 answer, void* frame, ActionParams* p,
                    int32 last) {
  // Without a dialog filter or a window the answer goes back unchanged.
  const WindowRef window = WindowRef(ExtWord(heap, kHeapExtWindow));
  if (!ExtWord(heap, kHeapExtDialogFilter) || !window) return answer;
  const int32 root = int32(ExtWord(heap, kHeapExtRoot));
  const int32 list = IsObject(heap, root) && OHBlockSize(heap, root) >= 4 * (kRootItemWord + 1)
                         ? ObjWord(heap, root, kRootItemWord)
                         : 0;
  const int32 owner = ObjWord(heap, item, kObjOwner / 4);
  int32 number = 0;
  // The item number is 0 when the item's owner is not in the controller list.
  for (int32 i = 0, n = ListCount(heap, list); i < n && !number; ++i)
    if (owner && ObjListGet(heap, list, i) == owner) number = i + 1;
  WEventRecord e{};
  e.code = code;
  e.window = window;
  e.where = number;
  // The 8 bytes of the item's bounds travel in the event's global point.
  std::memcpy(&e.globalWhere, *heap + item + kObjBounds, 8);
  e.character = answer;
  e.keyCode = WKeyCode(uInt32(uintptr_t(frame)));
  e.data[0] = int32(uInt32(uintptr_t(p)));
  e.data[1] = last;
  WSendEvent(&e);
  // The dialog's handler may change the answer it finds in the event.
  return e.character;
}
}  // namespace

int32 UserItemOClickMethod(ObjHeap heap, int32 item, TransactionState* click, TransactionFrame* frame,
                           ActionParams* p) {
  const int32 answer = DDOOClickMethod(heap, item, click, frame, p);
  if (!answer) return answer;
  // Only a hit reaches the dialog, with the click state as the last word.
  return SendItemEvent(heap, item, kWEvUserItemClick, answer, frame, p, int32(uInt32(uintptr_t(click))));
}

int32 UserItemODoitMethod(ObjHeap heap, int32 item, TransactionFrame* frame, int32 action, ActionParams* p) {
  const int32 reply = DDOODoitMethod(heap, item, frame, action, p);
  // Failed replies, panel-level actions and an item that is gone skip the dialog.
  if ((reply & kReplyFailed) || IsPanelLevelAction(action) || !IsObject(heap, item)) return reply;
  return SendItemEvent(heap, item, kWEvUserItemAction, reply, frame, p, action);
}

// ---- Strings ----------------------------------------------------------------------------------
namespace {
// The string's text part and button part ids.
constexpr int16 kStringText = 11, kStringButton = 43;
constexpr uInt32 kTextPartTakesPress = 0x100000, kTextPartReturnEnters = 0x200000;

// The text part's reply: a committed text is stored in the string's data; a
// text grown or shrunk below two scroll-bar widths loses its scrolling.
int32 StringTextReply(ObjHeap heap, int32 string, int32 reply) {
  // A committed text is stored into the string's data, which may change the reply.
  const int32 part = FindPart(heap, string, kStringText, 0);
  const TRecord text = part ? PartTextRecord(heap, part) : nullptr;
  if (reply & kReplyCommitted) reply = StringTextToData(heap, string, part, text, reply);
  if ((reply & kReplyRedraw) && text) {
    Rect view;
    TGetRect(text, &view, nullptr);
    // With a scroll bar 16 pixels wide, a view shorter than 32 pixels loses its vertical bar and
    // the whole part is redrawn.
    if (view.bottom - view.top < 2 * PlatGetSystemMetric(kPlatMetricVScrollWidth) &&
        (TGetMode(text) & kTRModeVBar)) {
      TSetMode(text, TGetMode(text) & ~uInt32(kTRModeVBar), 0);
      OInval(heap, part, kInvalAll);
    }
  }
  return reply;
}
}  // namespace

int32 StringOClickMethod(ObjHeap heap, int32 string, TransactionState* click, TransactionFrame* frame,
                         ActionParams* p) {
  const int32 answer = DDOOClickMethod(heap, string, click, frame, p);
  // Operating the text part makes the string the target and the focus object.
  if (answer == kClickOperate && p->partId == kStringText) {
    EndAt(frame, string, kCatDDO);
    p->focusObject = string;
  }
  // Tracking on the string's button is absorbed.
  return answer == kClickTrack && p->partId == kStringButton ? kClickAbsorbed : answer;
}

int32 StringODoitMethod(ObjHeap heap, int32 string, TransactionFrame* frame, int32 action, ActionParams* p) {
  if (IsPanelLevelAction(action) || !IsObject(heap, string) || !p || !OnStack(frame, 2)) return 0;
  // A press on a text part that takes presses activates the text at once, with the path ending at
  // the string.
  if (frame->mode == kLevelPart && action == kActOperate && p->eventCode == kSubPress) {
    const int32 list = ObjWord(heap, string, kObjPartList / 4);
    const int32 n = ListCount(heap, list);
    const int32 part = frame->index >= 0 && frame->index < n ? ObjListGet(heap, list, frame->index) : 0;
    if (IsObject(heap, part) && PartIdOf(heap, part) == kStringText && (Flags(heap, part) & kTextPartTakesPress)) {
      EndAt(frame, string, kCatDDO);
      const int32 reply = ObjTextActivate(heap, string, part, kStringText, p, 0);
      p->partId = kStringText;
      return StringTextReply(heap, string, DDOCheckReply(heap, string, part, kStringText, reply));
    }
  }
  const bool key = frame->mode == kLevelTarget && action == kActOperate && KeyEvent(p);
  const int32 part = FindPart(heap, string, kStringText, 0);
  // A typed newline in a text part whose flags say Return enters becomes the Enter key.
  if (key && p->keyCode == kTKeyChar && p->character == '\n' && part &&
      (Flags(heap, part) & kTextPartReturnEnters))
    p->keyCode = kKeyEnter;
  int32 reply = DDOODoitMethod(heap, string, frame, action, p);
  if (reply & kReplyFailed) return reply;
  if (frame->mode == kLevelTarget && action == kActOperate) {
    // For the reset key the text's current selection is copied into the params before the text is
    // activated.
    if (p->keyCode == kKeyReset && key && part)
      if (const TRecord text = PartTextRecord(heap, part)) TGetSelection(text, &p->selStart, &p->selEnd);
    reply = DDOCheckReply(heap, string, part, kStringText, ObjTextActivate(heap, string, part, kStringText, p, reply));
    p->partId = kStringText;
  }
  // Replies that came through the text part get the scrolling and commit handling.
  return p->partId == kStringText ? StringTextReply(heap, string, reply) : reply;
}

// ---- The panel root's do-it -------------------------------------------------------------------
namespace {
// Set on the root when the panel itself asks for a redraw.
constexpr uInt32 kRootFlagRedraw = 0x80000;
constexpr uInt32 kDocModPanel = 0x80000200, kDocModReset = 0x24000000;
constexpr uInt32 kVIFlags2Retrieval = 0x800;
constexpr int32 kRootRangeWord = 8;
// When this bit is set in word 8 a reset recomputes the cluster range flags.
constexpr uInt32 kRootRangeChecked = 0x100;
constexpr int32 kDragFlagIntoHeap = 0x1;
constexpr int32 kActReset = 42, kActResetDefault = 43, kActDataCommand = 45, kDataCommandPaste = 6;

int32 ItemList(ObjHeap heap, int32 root) {
  return OHBlockSize(heap, root) >= 4 * (kRootItemWord + 1) ? ObjWord(heap, root, kRootItemWord) : 0;
}

// Key 38, 39 or 43 at the panel itself: the focus goes into the controller
// list at the start index the key handler set (word 13 of the record).
int32 FocusIntoControllers(ObjHeap heap, int32 root, TransactionFrame* frame, ActionParams* p) {
  // The key handler leaves the start index in focusObject; a negative index, a confirm or
  // retrieval owner mode, or fewer than four frames mean no move.
  const int32 key = p->keyCode;
  if ((key != kKeyTab && key != kKeyShiftTab && key != kKeyReset) || p->focusObject < 0 ||
      (OwnerMode(heap) & (kVIFlags2Confirm | kVIFlags2Retrieval)) || !OnStack(frame, 4))
    return 0;
  const int32 list = ItemList(heap, root);
  const int32 n = ListCount(heap, list);
  if (n <= 0) return 0;
  // An index past the end is clamped: with 3 controllers, 5 becomes 2.
  const int32 index = p->focusObject >= n ? n - 1 : p->focusObject;
  const int32 dco = ObjListGet(heap, list, index);
  if (!IsObject(heap, dco)) return 0;
  const int32 shown = OHBlockSize(heap, dco) >= 4 * (kDCOWrapped + 1) ? ObjWord(heap, dco, kDCOWrapped) : 0;
  // The whole path is written anew: root at controller level, the controller, then its shown
  // object as target.
  frame[0] = TransactionFrame{root, kCatFPSC, kLevelController, index};
  frame[1] = TransactionFrame{dco, kCatDCO, kLevelPart, 0};
  frame[2] = TransactionFrame{shown, kCatDDO, kLevelTarget, 0};
  frame[3].kind = 0;
  int32 reply = Doit(heap, dco, frame + 1, kActOperate, p);
  // If the controller passes the focus on, the search goes on from this frame and its answer
  // replaces the pass bit.
  if (reply & kReplyPassFocus) reply = (reply & ~kReplyPassFocus) | FPNextKeyFocus(heap, frame, p);
  return reply;
}

bool IsLinkedHeap(ObjHeap heap) { return OHHeapListed(heap); }

// Panel objects dragged from a panel (this one or another) and dropped on
// the panel itself: the source panel's root is asked to move its selected
// objects here, both heaps in a selection pass meanwhile.  The transfer
// record sits in the params in place of the request word; its result word
// names this heap as the destination when the drag's flags (the record's
// parameter word) ask to move into it.  A record whose heap is not a live
// object heap with a root is no drop.
int32 DropOnPanel(ObjHeap heap, int32 root, ActionParams* p) {
  auto* rec = reinterpret_cast<DataXferRec*>(&p->eventCode);
  const ObjHeap source = rec->heap;
  // Only a panel-object transfer with items from a listed heap is taken.
  if (!DataXferIsObjKind(*rec, 0, nullptr) || rec->count <= 0 || !IsLinkedHeap(source)) return 0;
  const int32 sourceRoot = int32(ExtWord(source, kHeapExtRoot));
  if (!IsObject(source, sourceRoot) || ObjClass(source, sourceRoot) != kClsFrontPanel) return 0;
  // Both heaps are in one selection pass until OHEndMarkPassPair, whichever way the move ends.
  OHBeginMarkPassPair(heap, source);
  rec->result = (rec->param & kDragFlagIntoHeap) ? int32(uintptr_t(heap)) : 0;
  // Into this heap the copies go to the end of this panel; otherwise the
  // objects stay with their owners.
  EditMsgRecord move{};
  if (rec->result) {
    move.flags = root;
    move.targetHeap = heap;
  }
  int32 reply = OSelectCode(source, sourceRoot, kEditMove, &move);
  // A move from another panel has its reply checked against this panel's data.
  if (source != heap) reply = DDOCheckReplyData(heap, root, root, reply);
  OHEndMarkPassPair(heap, source);
  return reply;
}

int32 PanelItself(ObjHeap heap, int32 root, TransactionFrame* frame, int32 action, ActionParams* p) {
  switch (action) {
    case kActOperate:
      return KeyEvent(p) ? FocusIntoControllers(heap, root, frame, p) : 0;
    case kActReset:
    case kActResetDefault: {
      // The root's data space is read only when the block holds its word.
      const UHandle ds = OHBlockSize(heap, root) >= 4 * (kPanelRootDataSpaceWord + 1)
                             ? reinterpret_cast<UHandle>(uintptr_t(uInt32(ObjWord(heap, root, kPanelRootDataSpaceWord))))
                             : nullptr;
      int32 reply = 0;
      // Running out of memory while resetting the data space makes the reply fail.
      if (ds && DSCallProc17(reinterpret_cast<DataSpace>(ds), action == kActResetDefault) == kMemFullErr)
        reply = kReplyFailed;
      if (action == kActReset) {
        const int32 list = ItemList(heap, root);
        // A reset redraws every controller's value and recomputes the range flags when the root
        // asks for it; a reset to defaults marks the document changed instead.
        for (int32 i = 0, n = ListCount(heap, list); i < n; ++i)
          if (IsObject(heap, ObjListGet(heap, list, i))) OInval(heap, ObjListGet(heap, list, i), kInvalValue);
        if (OHBlockSize(heap, root) >= 4 * (kRootRangeWord + 1) &&
            (uInt32(ObjWord(heap, root, kRootRangeWord)) & kRootRangeChecked))
          ClusterRangeFlags(heap, root, 1);
      } else {
        VIDocMod(PanelHeapOwner(heap), nullptr, kDocModReset);
      }
      return reply;
    }
    case kActCreate:
      // A new object described by the creation record, placed on the panel
      // along the path at this frame.
      return TRInsertNewObject(heap, root, frame, reinterpret_cast<CreationRecord*>(p), 1);
    case kActDataCommand:
      return p->eventCode == kDataCommandPaste ? PasteFromPanelClipboard(heap) : DoDataOperation(heap, p->eventCode);
    case kActTextDrop:
      return DropOnPanel(heap, root, p);
    default: {
      // An action the panel does not take is printed and reported, and answers 0.
      char line[64];
      SPrintf(line, "supcodoit action=%lx?", long(action));
      DBPrintf("%s", line);
      DBAssert(kSource, __LINE__, "an action the panel does not take");
      return 0;
    }
  }
}
}  // namespace

int32 PanelODoitMethod(ObjHeap heap, int32 root, TransactionFrame* frame, int32 action, ActionParams* p) {
  if (IsPanelLevelAction(action)) {
    // Handed to the panel's selection method with an empty edit record; the
    // params are the result word.
    EditMsgRecord rec{};
    const int32 reply = OSelectCode(heap, root, action, &rec);
    // The params, when given, receive the selection method's answer in their first word; the do-it
    // itself answers 0.
    if (p) *reinterpret_cast<int32*>(p) = reply;
    return 0;
  }
  if (!IsObject(heap, root) || !p || !OnStack(frame, 2)) {
    DBAssert(kSource, __LINE__, "a panel action without its frame");
    return 0;
  }
  // No child is known yet, so the index is read from the frame.
  return PanelODoitChecked(heap, root, frame, action, p, 0);
}

int32 PanelODoitChecked(ObjHeap heap, int32 root, TransactionFrame* frame, int32 action, ActionParams* p,
                        int32 knownChild, const AttrPathFacts* facts) {
  if (frame->object != root || frame->kind != kCatFPSC)
    DBAssert(kSource, __LINE__, "the frame does not name the panel");
  // A key bound to a control becomes its read-back key along its path.
  bool bound = false;
  if (action == kActOperate && KeyEvent(p)) {
    if (const int32 target = KeyBindingTarget(heap, reinterpret_cast<const WEventRecord*>(&p->eventCode))) {
      p->keyCode = kKeyReadBack;
      p->selStart = 0;
      p->selEnd = 0x7FFFFFFF;
      // The path to the bound control has just been written, so this frame must be the top of the
      // transaction stack.
      if (frame != TRStackTop() || !GetObjAttrRec(heap, target, nullptr, nullptr))
        DBAssert(kSource, __LINE__, "no path to the control bound to the key");
      bound = true;
      knownChild = 0;  // the path was written anew
    }
  }
  int32 child = 0;
  if (frame->mode == kLevelChild || frame->mode == kLevelController) {
    // A known child is used only at the child level; a controller level always reads the item
    // list.
    if (knownChild && frame->mode == kLevelChild) {
      child = knownChild;
    } else {
      const int32 list = frame->mode == kLevelChild ? ObjWord(heap, root, kRootObjectListWord) : ItemList(heap, root);
      const int32 n = ListCount(heap, list);
      if (frame->index < 0 || frame->index >= n) {
        DBAssert(kSource, __LINE__, "a frame index outside the panel's lists");
        return 0;
      }
      child = ObjListGet(heap, list, frame->index);
      if (!IsObject(heap, child)) return 0;
    }
    // A text drop with a zero event word goes to the panel itself.
    if (action == kActTextDrop && p->eventCode == 0) child = 0;
  } else if (frame->mode != kLevelTarget) {
    DBAssert(kSource, __LINE__, "a panel frame of an unknown level");
    return 0;
  }
  int32 reply;
  if (child) {
    // A cluster the walk reached through its element list (the frame after
    // this one the walk's step to it, naming the element's index): its
    // do-it past what the walk checked.
    if (facts && facts->element && !bound && child == facts->rootChild &&
        OClassMethodAsSent(facts->rootChildClass, kMsgODoit) == reinterpret_cast<ObjMethodAddr>(&ClusterODoitMethod))
      reply = ClusterElementDoit(heap, child, facts->rootChildClass, facts->element, frame + 1, action, p, 0, facts);
    else
      reply = Doit(heap, child, frame + 1, action, p);
    if (!(reply & kReplyFailed)) {
      // A bound key that nothing took while a key focus exists restores the saved frames into the
      // path and answers 1.
      if (bound && reply == 0 && ExtWord(heap, kHeapExtKeyFocus)) {
        const UHandle saved = reinterpret_cast<UHandle>(uintptr_t(ExtWord(heap, kHeapExtSavedFrames)));
        if (saved && *saved) {
          TRWriteFrames(frame, reinterpret_cast<const TransactionFrame*>(*saved),
                        AZGetHandleSize(saved) / int32(sizeof(TransactionFrame)));
          reply = 1;
        }
      }
      if (reply & kFilterDataBits) reply = DDOCheckReplyData(heap, root, child, reply);
      // A passed focus is told to the dialog, then sought at most twice; the changed bit of the
      // child's reply is dropped.
      if ((reply & kReplyPassFocus) && !(reply & kReplyKeyUsed)) {
        if (action != kActOperate) DBAssert(kSource, __LINE__, "the focus passed on by an action other than 15");
        DlgSendItemChange(heap, child, reply, kActOperate, p);
        int32 next = FPNextKeyFocus(heap, frame, p);
        if (next & kReplyPassFocus) next = FPNextKeyFocus(heap, frame, p);
        reply = (reply & ~kReplyChanged) | next;
      }
    }
  } else {
    reply = PanelItself(heap, root, frame, action, p);
    // The panel's own redraw replies are recorded on the root's flags.
    if (reply & (kReplyRedraw | kReplyRedrawAll))
      ObjSetWord(heap, root, 0, int32(Flags(heap, root) | kRootFlagRedraw));
  }
  // A failed reply raises the memory alert whatever the action.
  if (reply & kReplyFailed) MemFullAlert(0, 7);
  // Modified replies mark the document changed, except for property calls.
  if ((reply & kReplyModified) && action != kActCtrlOp) VIDocMod(PanelHeapOwner(heap), nullptr, kDocModPanel);
  return reply;
}
