/*
 * Moves the window's view over a panel heap. The wheel, the grabber and the automatic scroll
 * during a drag all end in ScrollPanelBy, which shifts the visible rectangle stored in the heap
 * extension, scrolls the window's pixels and origin, and redraws the uncovered strips.
 * DragTrackPanel keeps one module-wide drag state (gDrag) and a copy of the transaction path to
 * the current drop target (gTargetPath). On each event it may take one auto-scroll step, then
 * sends drag-over down the kept path or hit-tests again by running the root's click in drag mode,
 * and moves the drop highlight between targets. The shell's hooks and gInterval are shared by all
 * of these paths.
 */
#include "panel/panelscroll.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/objswap.h"
#include "engine/typemgr.h"
#include "engine/vi/panelroutines.h"
#include "engine/vi/virecord.h"
#include "mgsource/byteorder.h"
#include "mgsource/datetime.h"
#include "mgsource/debug.h"
#include "mgsource/draw/dport.h"
#include "mgsource/draw/dregion.h"
#include "mgsource/rects.h"
#include "mgsource/walert.h"
#include "mgsource/window/mainloop.h"
#include "mgsource/window/menus.h"
#include "mgsource/window/window.h"
#include "mgsource/window/winproc.h"
#include "mgsource/window/wport.h"
#include "panel/operate_internal.h"
#include "panel/osupport.h"
#include "panel/transact.h"

namespace {

// Functions the shell installs. Any member may be null, and each is checked before it is called.
PanelScrollHooks gHooks;
// Milliseconds. It sets both the tracking loop's time-out and the auto-scroll delay, and
// SetTrackingInterval keeps it at 1 or more.
int32 gInterval = 100;
// The one drag in progress: its panel, its current target, that target's last reply and the
// auto-scroll timer.
PanelDragState gDrag{};

// Returns the heap extension's offset, or 0 when the heap is empty, has no extension, or its
// extension block is too small to reach past the window-style field. Callers copy extension fields
// only after this check.
int32 ExtAt(ObjHeap heap) {
  if (!heap || !*heap) return 0;
  const int32 ext = int32(OHWord(heap, kOHExtension));
  return ext > 0 && OHBlockSize(heap, ext) >= kHeapExtWindowStyle + 2 ? ext : 0;
}
// Read without the ExtAt size check; every caller tests the result with WIsWindow before drawing
// into it.
WindowRef WindowOf(ObjHeap heap) { return WindowRef(opmeth::ExtWord(heap, kHeapExtWindow)); }
// The part of the panel the window shows, in panel coordinates (top, left, bottom, right). All
// zero without an extension.
Rect Visible(ObjHeap heap) {
  Rect r{0, 0, 0, 0};
  if (const int32 ext = ExtAt(heap)) std::memcpy(&r, *heap + ext + kHeapExtContentRect, sizeof r);
  return r;
}
void SetVisible(ObjHeap heap, const Rect& r) {
  if (const int32 ext = ExtAt(heap)) std::memcpy(*heap + ext + kHeapExtContentRect, &r, sizeof r);
}
// Uses the hook's rectangle when the hook gives one, otherwise the bounds stored in the extension.
Rect ContentBounds(ObjHeap heap) {
  if (gHooks.panelBounds)
    if (const Rect* r = gHooks.panelBounds(heap)) return *r;
  Rect r{0, 0, 0, 0};
  if (const int32 ext = ExtAt(heap)) std::memcpy(&r, *heap + ext + kHeapExtPanelBounds, sizeof r);
  return r;
}
void DropRgnCache(ObjHeap heap) {
  if (gHooks.disposeRgnCache) gHooks.disposeRgnCache(heap);
}
// Half-open: a point on the right or bottom edge lies outside.
bool Inside(const Rect& r, Point p) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }
// Copies the 32-bit event word byte for byte into a Point (v, h). WordOfPoint is the inverse, so a
// round trip keeps the bytes.
Point PointOfWord(int32 w) {
  Point p;
  std::memcpy(&p, &w, sizeof p);
  return p;
}
int32 WordOfPoint(Point p) {
  int32 w;
  std::memcpy(&w, &p, sizeof w);
  return w;
}

}  // namespace

void SetPanelScrollHooks(const PanelScrollHooks& hooks) { gHooks = hooks; }
const PanelScrollHooks& PanelScrollHooksInUse() { return gHooks; }
int32 TrackingInterval() { return gInterval; }
void SetTrackingInterval(int32 ms) { gInterval = std::max(ms, 1); }
PanelDragState& PanelDrag() { return gDrag; }

// Positive dh and dv move the view right and down over the panel. Without a window only the stored
// rectangle moves.
void ScrollPanelBy(ObjHeap heap, int32 dh, int32 dv) {
  if ((dh == 0 && dv == 0) || !ExtAt(heap)) return;
  Rect visible = Visible(heap);
  const WindowRef w = WindowOf(heap);
  if (!WIsWindow(w)) {
    DOffsetRect(&visible, dh, dv);
    SetVisible(heap, visible);
    return;
  }
  // The drawing calls below need the window's port; WRestore at the end puts back the caller's
  // port.
  WPortState saved{};
  WSetup(w, &saved);
  Point origin;
  WGetOrigin(w, &origin);
  // The pixels shown move by (-dh, -dv); what they uncover is drawn again.
  Rect shown = visible;
  // The pixels move while the origin still matches the old view. The origin then shifts by (dh,
  // dv), so the pixels that stayed keep their panel coordinates.
  DScrollRect(&shown, -dh, -dv, 0, kTransparentColor, kTransparentColor);
  WSetOrigin(w, Point{int16(origin.v + dv), int16(origin.h + dh)});
  DOffsetRect(&visible, dh, dv);
  SetVisible(heap, visible);
  // Only the newly shown rows are invalidated. With view {0,0,200,300} and dv 20 the view becomes
  // {20,0,220,300}, and the strip top is max(20, 220-20) = 200, so rows 200 to 220 are
  // invalidated. A dv larger than the height makes the strip the whole view.
  if (dv) {
    Rect strip = visible;
    if (dv > 0) strip.top = int16(std::max(int32(strip.top), strip.bottom - dv));
    else strip.bottom = int16(std::min(int32(strip.bottom), strip.top - dv));
    WInvalRect(w, &strip);
  }
  if (dh) {
    Rect strip = visible;
    if (dh > 0) strip.left = int16(std::max(int32(strip.left), strip.right - dh));
    else strip.right = int16(std::min(int32(strip.right), strip.left - dh));
    WInvalRect(w, &strip);
  }
  // The strips are drawn now, while the port is still set up.
  WUpdate(w);
  WRestore(&saved);
}

// Returns 1 when the event is consumed, including an amount too large to use. Returns 0 when it is
// not a wheel event or the panel has no extension or no wheel option, so the caller can handle it
// elsewhere. The call counter counts every call that has a heap and an event.
int32 PanelWheelScroll(ObjHeap heap, const WEventRecord* event) {
  if (!heap || !event) {
    DBAssert(__FILE__, __LINE__, "a wheel scroll without panel or event");
    return 0;
  }
  ++PanelDisplayCallCounts().wheelScrolls;
  const int32 ext = ExtAt(heap);
  if (event->code != kWEvWheel || !ext) return 0;
  uInt16 options = 0;
  std::memcpy(&options, *heap + ext + kHeapExtWindowOptions, sizeof options);
  if (!(options & kPanelWheelScrolls)) return 0;
  float amount;
  // The wheel amount travels as float bits in the event's character field.
  std::memcpy(&amount, &event->character, sizeof amount);
  // An amount that is not finite, or whose pixels leave the panel's range,
  // scrolls nothing.
  const double pixels = -double(amount) * ((event->modifiers & kWModShift) ? 150.0 : 30.0);
  if (!std::isfinite(pixels) || std::fabs(pixels) > 32767.0) return 1;
  ScrollPanelBy(heap, 0, int32(pixels));
  DropRgnCache(heap);
  return 1;
}

// The view moves against the mouse, so the contents follow the mouse.
void GrabberTrack(ObjHeap heap, const WEventRecord* event) {
  if (!heap || !*heap || !event) return;
  enum Lock { kFree, kUndecided, kHorizontal, kVertical };
  Lock lock = (event->modifiers & kWModShift) ? kUndecided : kFree;
  Point anchor = PointOfWord(event->where);
  const WindowRef w = WindowOf(heap);
  Point before{0, 0};
  if (WIsWindow(w)) WGetOrigin(w, &before);
  WStartTrack();
  for (;;) {
    WEventRecord e{};
    WGetTrackEvent(&e, gInterval);
    if (e.code == kWEvTrackOver) break;
    if (e.code == weMouseMove) {
      const Point p = PointOfWord(e.where);
      int32 dh = anchor.h - p.h, dv = anchor.v - p.v;
      // Shift locks the axis at the first move: a move with any horizontal part locks horizontal,
      // even a diagonal one.
      if (lock == kUndecided) lock = dh ? kHorizontal : dv ? kVertical : kUndecided;
      if (lock == kHorizontal) dv = 0;
      if (lock == kVertical) dh = 0;
      // While the mouse is outside the view nothing scrolls, but the anchor still follows it.
      if (!Inside(Visible(heap), p)) dh = dv = 0;
      ScrollPanelBy(heap, dh, dv);
      // The anchor moves by the scroll just made. With anchor h 100 and mouse 90, dh is 10 and the
      // new anchor is 100.
      anchor = Point{int16(p.v + dv), int16(p.h + dh)};
    }
    if (e.code == weMouseUp) break;
  }
  WEndTrack();
  if (gHooks.hideTipStrip) gHooks.hideTipStrip();
  Point after{0, 0};
  if (WIsWindow(w)) WGetOrigin(w, &after);
  // The region cache is dropped only when the origin actually changed.
  if (after.h != before.h || after.v != before.v) DropRgnCache(heap);
}

// Reads the action record as int32 words.
void GrabberSetIdleRgn(ObjHeap heap, ActionParams* record) {
  const WindowRef window = WindowOf(heap);
  if (!heap || !*heap || !record) return;
  const int32* w = reinterpret_cast<const int32*>(record);
  // Words 3 and 4 the rectangle, 5 a region, 6 the cursor.
  if (WIsWindow(window)) {
    // A region in word 5 is handed over with flag 1. Otherwise the view's overlap with the
    // rectangle becomes a region that is handed over with flag 0 and destroyed right after.
    // Nothing is set when they do not overlap.
    if (w[5]) {
      WSetIdleRgn(window, uInt32(w[5]), 1);
    } else {
      Rect r, visible = Visible(heap), both;
      std::memcpy(&r, w + 3, sizeof r);
      if (DSectRect(&visible, &r, &both)) {
        const DRgn rgn = DRectRgn(&both);
        WSetIdleRgn(window, uInt32(uintptr_t(rgn)), 0);
        if (rgn) DDestroyRgn(rgn);
      }
    }
  }
  UpdateCursor(0);
  const UHandle vi = PanelHeapOwner(heap);
  // -1 is used only for a VI of kind 0 with no cursor number and flag 0x80000 clear; in every
  // other case the record's cursor number is used.
  const bool plain = vi && *vi && VIRec(vi)->viKind == 0 && w[6] == 0 && !(VIRec(vi)->flags & 0x80000);
  SetCursorByNumber(plain ? -1 : w[6], 0);
}

// With r {0,0,100,100}: h -10, v 50 gives 1; an inside point gives 0; h 120 gives 0, because 120
// is not below 100 + 16.
int32 InAutoScrollBand(Point p, const Rect* r) {
  if (!r) return 0;
  const bool inside = Inside(*r, p);
  const bool near = p.h >= r->left - kAutoScrollBand && p.h < r->right + kAutoScrollBand &&
                    p.v >= r->top - kAutoScrollBand && p.v < r->bottom + kAutoScrollBand;
  return !inside && near ? 1 : 0;
}

// The first call inside the band arms the timer 3 intervals ahead and returns 0. Leaving the band
// disarms it, so returning starts a new delay.
int32 DragAutoScrollDueAt(Point where, const Rect* visible, DragTimer* timer, uInt32 now) {
  if (!timer) return 0;
  if (!InAutoScrollBand(where, visible)) {
    timer->armed = 0;
    return 0;
  }
  if (!timer->armed) {
    timer->armed = 1;
    timer->due = now + uInt32(3 * gInterval);
    return 0;
  }
  // The signed difference keeps the compare right when the millisecond counter wraps.
  if (int32(now - timer->due) < 0) return 0;
  timer->due = now;
  return 1;
}

int32 DragAutoScrollDue(Point where, const Rect* visible, DragTimer* timer) {
  return DragAutoScrollDueAt(where, visible, timer, MilliSecs());
}

// Returns 1 when the view moved. The step is 8 pixels, or 40 with Shift.
int32 DragAutoScroll(ObjHeap heap, WEventRecord* drag) {
  if (!heap || !*heap || !drag) return 0;
  const int32 step = (drag->modifiers & kWModShift) ? 40 : 8;
  const Rect v = Visible(heap);
  // The contents with the view at the panel's origin: a union with the view
  // where it is now would move the limits along with every step.
  const int32 width = v.right - v.left, height = v.bottom - v.top;
  Rect u = ContentBounds(heap);
  const Rect home{0, 0, int16(height), int16(width)};
  DUnionRect(&home, &u);
  // The view may move up to 1.25 view sizes past the contents. With a 400-wide view and content
  // right edge 500, it scrolls right while its right edge is below 1000.
  const int32 beyondH = int32(1.25 * width), beyondV = int32(1.25 * height);
  const Point p = PointOfWord(drag->where);
  int32 dh = 0, dv = 0;
  if (p.h >= v.right && v.right < u.right + beyondH) dh = step;
  else if (p.h < v.left && v.left > u.left - beyondH) dh = -step;
  if (p.v >= v.bottom && v.bottom < u.bottom + beyondV) dv = step;
  else if (p.v < v.top && v.top > u.top - beyondV) dv = -step;
  if (dh || dv) {
    ScrollPanelBy(heap, dh, dv);
    DropRgnCache(heap);
  }
  // The drag point moves with the view, so it keeps its place in the window.
  drag->where = WordOfPoint(Point{int16(p.v + dv), int16(p.h + dh)});
  return dh || dv ? 1 : 0;
}

namespace {

// The four 2-pixel strips inside the target's content rectangle.
void Strips(ObjHeap heap, int32 target, Rect strips[4], Rect* whole) {
  // found is not read. whole keeps the full content rectangle for DropHiliteHide.
  Rect r{0, 0, 0, 0};
  int32 found = 0;
  GetObjContentRect(heap, target, &r, &found);
  *whole = r;
  // Top, bottom, left and right strips, each 2 pixels deep along its edge.
  strips[0] = Rect{r.top, r.left, int16(r.top + 2), r.right};
  strips[1] = Rect{int16(r.bottom - 2), r.left, r.bottom, r.right};
  strips[2] = Rect{r.top, r.left, r.bottom, int16(r.left + 2)};
  strips[3] = Rect{r.top, int16(r.right - 2), r.bottom, r.right};
}

}  // namespace

// Paints the strips in the menu selection colour, each clipped to the view. A strip outside the
// view is skipped.
void DropHiliteShow(ObjHeap heap, int32 target) {
  const WindowRef w = WindowOf(heap);
  if (!heap || !*heap || !target || !WIsWindow(w)) return;
  Rect strips[4], whole;
  Strips(heap, target, strips, &whole);
  const Rect visible = Visible(heap);
  WPortState saved{};
  WSetup(w, &saved);
  DSelectNormPen(gMenuColours.selection, kBlackColor);
  for (Rect& s : strips) {
    Rect clipped;
    if (DSectRect(&s, &visible, &clipped)) DPaintRect(&clipped);
  }
  WRestore(&saved);
}

// Removes the highlight by invalidating and redrawing. A connector pane has its whole content
// rectangle redrawn; other classes have only the four strips redrawn.
void DropHiliteHide(ObjHeap heap, int32 target) {
  const WindowRef w = WindowOf(heap);
  if (!heap || !*heap || !target || !WIsWindow(w)) return;
  Rect strips[4], whole;
  Strips(heap, target, strips, &whole);
  if (ObjClass(heap, target) == kClsConnectorPane) {
    WInvalRect(w, &whole);
  } else {
    for (const Rect& s : strips) WInvalRect(w, &s);
  }
  WUpdate(w);
}

namespace {

// The path from the root to the current drop target, as its hit test wrote
// it (the end frame included): the drag-over action of a later event goes
// down it again.
std::vector<TransactionFrame> gTargetPath;

// The frames from top to the path's end, read within the stack's block.
void KeepTargetPath(const void* top) {
  // Copies frames up to and including the end frame (kind 0). If the stack block ends first, the
  // path is emptied, so SendToTarget sends nothing.
  gTargetPath.clear();
  const auto* f = static_cast<const TransactionFrame*>(top);
  for (; opmeth::OnStack(f, 1); ++f) {
    gTargetPath.push_back(*f);
    if (f->kind == 0) return;
  }
  gTargetPath.clear();  // no end inside the block: no usable path
}

// The action sent to the current target inside a pushed frame.
int32 SendToTarget(ObjHeap heap, int32 action, void* transfer) {
  // Returns 0 with no kept path or when the frames do not fit. The pushed frame keeps the caller's
  // stack untouched, and the old top is put back on every path after the push.
  if (gTargetPath.empty()) return 0;
  void* const previous = TRPushFrame();
  void* const top = TRStackTop();
  int32 reply = 0;
  if (top && TRWriteFrames(top, gTargetPath.data(), int32(gTargetPath.size())))
    reply = TRSendAction(heap, top, action, transfer);
  TRSetStackTop(previous);
  return reply;
}

// The hit test of the drag's point: the root's click in the drag mode builds
// the path to the target on a pushed frame.  The click's answer; the target
// (the path's last object, 0 for none) in *target, its path kept.
int32 DragHitTest(ObjHeap heap, const WEventRecord* drag, int32* target) {
  // The whole transaction state is saved and put back, so the drag mode and the point do not
  // outlast the hit test.
  TransactionState* state = TRState();
  const TransactionState saved = *state;
  void* const previous = TRPushFrame();
  state->mode = kTRModeDrag;
  state->point = drag->where;
  state->modifiers = int32(drag->modifiers);
  ActionParams record{};
  std::memcpy(&record.point, &drag->where, sizeof record.point);
  void* const top = TRStackTop();
  const int32 hit = OClick(heap, int32(opmeth::ExtWord(heap, kHeapExtRoot)), state, top, &record);
  *target = 0;
  // The target is the object of the last frame before the end frame. With no frames it is 0, the
  // old path is left for the caller to clear, and only a found target's path is kept.
  for (const auto* f = static_cast<const TransactionFrame*>(top); f && opmeth::OnStack(f, 1) && f->kind != 0;
       ++f)
    *target = f->object;
  if (*target) KeepTargetPath(top);
  TRSetStackTop(previous);
  *state = saved;
  return hit;
}

// Hit tests that keep answering "drag over" with targets that do not take
// the drag would repeat for ever: the passes of one event are bounded.
constexpr int32 kMostDragPasses = 16;

}  // namespace

// Order per event: an enter resets the state; a leave ends the drag; otherwise one auto-scroll
// step, the hit-test loop, then the drop. The result is worked out before the drop clears the
// target, so a drop on a target returns 0.
int32 DragTrackPanel(ObjHeap heap, WEventRecord* drag, void* transfer) {
  if (!heap || !*heap || !drag) return 0;
  PanelDragState& d = gDrag;
  const int32 code = drag->code;
  if (code == kDragEntered) {
    if (d.heap && d.target) DropHiliteHide(d.heap, d.target);
    d = PanelDragState{heap, 0, 0, DragTimer{0, 0}};
    gTargetPath.clear();
  }
  if (code == kDragLeft) {
    if (d.heap == heap) {
      // On a leave, a target whose last reply had bit 0 set is sent the drop action.
      if (d.reply & 1) SendToTarget(heap, kActDrop, transfer);
      if (d.target) DropHiliteHide(heap, d.target);
      d.target = d.reply = 0;
      gTargetPath.clear();
    }
    return 0;
  }
  d.heap = heap;
  // One auto-scroll step at most per event: the steps keep to the interval.
  const Rect visible = Visible(heap);
  if (DragAutoScrollDue(PointOfWord(drag->where), &visible, &d.timer)) {
    if (d.target) DropHiliteHide(heap, d.target);
    if (DragAutoScroll(heap, drag) && d.target) DropHiliteShow(heap, d.target);
  }
  int32 hit = 0;
  for (int32 pass = 0; pass < kMostDragPasses; ++pass) {
    const int32 before = hit;
    hit = 0;
    // The kept path is asked again only when the last reply had bit 0 set or the previous pass's
    // hit test answered drag-over. A reply with bit 0 keeps the current target and ends the
    // passes.
    if (d.target && ((d.reply & 1) || before == kActDragOver)) d.reply = SendToTarget(heap, kActDragOver, transfer);
    if (d.reply & 1) break;
    int32 target = 0;
    hit = DragHitTest(heap, drag, &target);
    // A new target takes the highlight and starts with no reply.
    if (target != d.target) {
      if (d.target) DropHiliteHide(heap, d.target);
      d.target = target;
      d.reply = 0;
      if (target) DropHiliteShow(heap, target);
    }
    if (!target) gTargetPath.clear();
    if (hit != kActDragOver) break;
  }
  const int32 result = d.target ? 0 : kDragNoTarget;
  if (code == kDragDropped) {
    // A pass that stopped on a reply sets hit back to 0, so the beep comes only when the last hit
    // test answered 1.
    if (hit == 1) {
      WBeep();
    } else if (d.target) {
      DropHiliteHide(heap, d.target);
      SendToTarget(heap, kActDrop, transfer);
      d.target = d.reply = 0;
      gTargetPath.clear();
    }
  }
  return result;
}

// The event record itself is passed as the transfer data.
int32 DragTrackPanelRec(WEventRecord* drag, ObjHeap heap) { return DragTrackPanel(heap, drag, drag); }
