// The VI window's event procedure: clicks, keys, drawing, scrolling,
// resizing, activation, the cursor and closing, with the keyboard handler
// external code installs and the debug keys.  User-interface thread only.
#include <algorithm>
#include <cstring>

#include "engine/exec/panelplace.h"
#include "engine/typemgr.h"
#include "engine/vi/vi_internal.h"
#include "mgsource/debug.h"
#include "mgsource/draw/dcolor.h"
#include "mgsource/draw/dregion.h"
#include "mgsource/draw/image.h"
#include "mgsource/draw/printmgr.h"
#include "mgsource/datetime.h"
#include "mgsource/memory.h"
#include "mgsource/prefs.h"
#include "mgsource/rects.h"
#include "mgsource/walert.h"
#include "mgsource/window/lmenu.h"
#include "mgsource/window/mainloop.h"
#include "mgsource/window/sbar.h"
#include "mgsource/window/tipstrip.h"
#include "mgsource/window/winproc.h"
#include "mgsource/window/wport.h"
#include "shell/eventfilter.h"
#include "shell/menuids.h"
#include "shell/progmenu.h"
#include "shell/viwindow.h"

namespace {

// Every hook call reads the table in use at that moment, so a table swapped by VIWindSetHooks
// takes effect on the next event without any re-registration.
const VIWindHooks& H() { return VIWindHooksInUse(); }

// The one keyboard handler of the system.
struct KeyboardHandler {
  // A null proc means no handler is installed; SetKeyboardHandlerProc and Keys test this field
  // alone.
  VIKeyboardHandler proc;
  // Non-zero: the handler sees each key first, and a non-zero answer ends the key there. Zero: it
  // sees only keys that OwnKeys did not take.
  int32 before;
  // Passed back unchanged as the handler's second argument.
  int32 refcon;
};
// Zero-initialised, so no handler is installed until mode 1 of SetKeyboardHandlerProc.
KeyboardHandler gKeyboard{};
// Starts on; only the Ctrl-N debug key flips it, and VIWindManagerChecksOn reports it.
Bool32 gManagerChecks = 1;

constexpr int32 kArrowCursor = -1;
constexpr int32 kCtrlBit = 0x20;
// Bits of the VI's flags2 word as tested here: kOwnerMode skips the default-button redraw and the
// dialog Enter rule, and kConfirmMode disables bar items 2 and 3 when the bar is drawn.
constexpr uInt32 kOwnerMode = 0x80000, kConfirmMode = 0x400000;
constexpr int32 kEditMenuId = 11, kDialogEditMenuId = 14;
constexpr int32 kEnterKey = 2, kCharKey = 27, kHelpKey = 14;
constexpr int32 kTipDelayTimer = 8, kTipPollTimer = 9;
constexpr DColor kDarkLine = kBlackColor;

UHandle Owner(ObjHeap panel) { return PanelHeapOwner(panel); }
// Both answer 0 for a null or emptied handle, so a panel without a VI acts as kind 0 with no
// flags.
int32 Kind(UHandle vi) { return vi && *vi ? VIRec(vi)->viKind : 0; }
uInt32 Flags2(UHandle vi) { return vi && *vi ? VIRec(vi)->flags2 : 0; }
bool IsFrontPanel(ObjHeap panel) { return OHWord(panel, kOHKind) == kPanelHeapKind; }
WindowRef Win(ObjHeap panel) { return viinst::PanelWindow(panel); }

// Copied byte-wise out of the heap extension; all zeros when the extension has no
// content-rectangle slot.
Rect Content(ObjHeap panel) {
  Rect c{0, 0, 0, 0};
  if (const uChar* p = viinst::ExtAt(panel, kHeapExtContentRect)) std::memcpy(&c, p, sizeof c);
  return c;
}
void SetContent(ObjHeap panel, const Rect& c) {
  if (uChar* p = viinst::ExtAt(panel, kHeapExtContentRect)) std::memcpy(p, &c, sizeof c);
}
// The kVIWind* part flags, taken from the window-options entry of the extension.
int32 Parts(ObjHeap panel) { return viinst::ExtHalf(panel, kHeapExtWindowOptions); }

// Reinterprets the event's 32-bit where word as a Point byte for byte; WhereOf is the exact
// inverse, so a point built here round-trips unchanged.
Point PointOf(int32 where) {
  Point p;
  std::memcpy(&p, &where, sizeof p);
  return p;
}
int32 WhereOf(Point p) {
  int32 w;
  std::memcpy(&w, &p, sizeof w);
  return w;
}
bool In(const Rect& r, Point p) { return DPtInRect(p, &r) != 0; }

// Read-modify-write of the header flags word; other bits stay as they were.
void SetHeapFlag(ObjHeap panel, uInt32 bit, bool on) {
  const uInt32 f = OHWord(panel, kOHFlags);
  OHSetWord(panel, kOHFlags, on ? f | bit : f & ~bit);
}

// Clamps to the int16 range: 32760 + 20 gives 32767, so a rectangle scrolled past the limit sticks
// at the edge instead of wrapping to a negative coordinate.
int16 Pin(int32 v) { return int16(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// The window current for drawing while the object lives.
struct PortScope {
  WPortState saved{};
  explicit PortScope(WindowRef w) { WSetup(w, &saved); }
  ~PortScope() { WRestore(&saved); }
};

// Does nothing without the setCursor hook.
void SetCursor(int32 number) {
  if (H().setCursor) H().setCursor(number);
}

// The shell's menu command and about box, unless the window's hooks name
// others.  As for the root window's filter, no hook means the application's
// own command: without it a choice in the window's own bar (File -> Close)
// reached no command at all.
int32 ShellMenuCommand(int32 menu, int32 item, int32 modifiers) {
  if (H().appMenuCommand) return H().appMenuCommand(menu, item, modifiers);
  const auto shell = ShellEventHooksInUse().appMenuCommand;
  return shell ? shell(menu, item, modifiers) : AppMenuCommand(menu, item, modifiers);
}
void AboutBox() {
  if (H().aboutBox) H().aboutBox();
  else if (ShellEventHooksInUse().aboutBox) ShellEventHooksInUse().aboutBox();
}

// 0 (not taken) when no panelEvent hook is set.
int32 PanelEvent(WEventRecord* e, ObjHeap panel) { return H().panelEvent ? H().panelEvent(e, panel) : 0; }

// Consulted only when the panel's dialog-filter word is non-zero and a hook exists; 0 otherwise,
// which callers treat as not taken.
int32 DialogFilter(WEventRecord* e, ObjHeap panel) {
  if (!viinst::ExtWord(panel, kHeapExtDialogFilter) || !H().dialogFilter) return 0;
  return H().dialogFilter(e, panel);
}

// The bar the window shows: the system's bars by number; the run-time menu
// bar belongs to the run-time menu code.
MenuHandle MenuBarOf(ObjHeap panel) {
  // The menu-bar word: 0 means no bar, kMenuBarRunTime means the VI's own bar (the plain bar when
  // the hook has none), and any other value is a menu-table number.
  const uInt32 bar = viinst::ExtWord(panel, kHeapExtMenuBar);
  if (bar == kMenuBarRunTime) {
    MenuHandle own = H().rtmMenuBar ? H().rtmMenuBar(Owner(panel)) : nullptr;
    return own ? own : MenuTableGet(int32(kMenuBarPlain));
  }
  return bar ? MenuTableGet(int32(bar)) : nullptr;
}

// A menu choice goes to the VI window's commands, then the shell's, then
// (when asked) the VI's run-time menu.
void MenuChoice(ObjHeap panel, int32 menu, int32 item, int32 modifiers, bool runTime) {
  // The first handler that answers non-zero ends the choice; the run-time queue only sees what
  // both command handlers refused.
  if (H().menuCommand && H().menuCommand(menu, item, panel, Win(panel))) return;
  if (ShellMenuCommand(menu, item, modifiers)) return;
  if (runTime && H().rtmQueueSelection) H().rtmQueueSelection(Owner(panel), menu, item);
}

// The own menu bar popped up as a menu under the tracking flag.
bool PopUpMenuBar(ObjHeap panel, const Rect& bar, Point at, int32* menu, int32* item, int32* modifiers) {
  MenuHandle m = MenuBarOf(panel);
  if (!m || !H().popUpLMenu) return false;
  // The tracking flag is set for the popup's duration so that a Draw during it clips to the
  // content.
  SetHeapFlag(panel, kPanelHeapTracking, true);
  const int32 chosen = H().popUpLMenu(m, &bar, at, menu, item, modifiers);
  SetHeapFlag(panel, kPanelHeapTracking, false);
  // True only for a reported choice with a positive item; a choice of item 0 counts as nothing
  // chosen.
  return chosen != 0 && *item > 0;
}

void InvalRect(ObjHeap panel, const Rect& r) {
  // Nothing happens when the panel has no window yet.
  if (const WindowRef w = Win(panel)) WInvalRect(w, &r);
}
// Both scroll bars and the size box.
void InvalFrameParts(ObjHeap panel) {
  Rect r;
  if (VIWindHScrollRect(panel, &r)) InvalRect(panel, r);
  if (VIWindVScrollRect(panel, &r)) InvalRect(panel, r);
  if (VIWindGrowBoxRect(panel, &r)) InvalRect(panel, r);
}
void InvalIconPane(ObjHeap panel) {
  Rect pane;
  if (!VIWindIconPaneRect(panel, &pane, nullptr)) return;
  // The pane's last row is left out of the invalidated area.
  pane.bottom = int16(pane.bottom - 1);
  InvalRect(panel, pane);
}

// The content derived from the window's rectangle and applied to it.
void DeriveContent(ObjHeap panel) {
  // Needs the window stored at weWindCreate; before that the content stays as it was.
  const WindowRef w = Win(panel);
  if (!w) return;
  Rect window, c;
  WGetRect(w, &window);
  VIWindWindowToContent(w, Parts(panel), &window, &c);
  SetContent(panel, c);
}

// ---- Scrolling ------------------------------------------------------------------------

// The total extent A = C u B in 32 bits.
struct Extent {
  // 32-bit fields so that differences of int16 coordinates, such as bottom minus top across a
  // large union, cannot overflow.
  int32 top, left, bottom, right;
};
// An empty or null b leaves the content alone. Example: c = (0,0,100,200) and b = (-50,10,300,150)
// give (-50,0,300,200).
Extent TotalOf(const Rect& c, const Rect* b) {
  Extent a{c.top, c.left, c.bottom, c.right};
  if (b && b->bottom > b->top && b->right > b->left) {
    a.top = std::min<int32>(a.top, b->top);
    a.left = std::min<int32>(a.left, b->left);
    a.bottom = std::max<int32>(a.bottom, b->bottom);
    a.right = std::max<int32>(a.right, b->right);
  }
  return a;
}

// Moves the content (and the window's origin with it) by the offset.
void MoveContent(ObjHeap panel, int32 dh, int32 dv) {
  // Every edge is pinned to int16: top 10 with dv 5 becomes 15.
  Rect c = Content(panel);
  c = Rect{Pin(c.top + dv), Pin(c.left + dh), Pin(c.bottom + dv), Pin(c.right + dh)};
  SetContent(panel, c);
}

// Tracks a scroll-bar click to its release. Each tracker answer becomes a step from
// VIWindScrollStep; the screen pixels are scrolled, the content and the window's origin move by
// it, and the window is updated before the next answer.
void ScrollTrack(ObjHeap panel, WEventRecord* e, bool vertical) {
  const WindowRef w = Win(panel);
  Rect bar;
  if (!w || !(vertical ? VIWindVScrollRect(panel, &bar) : VIWindHScrollRect(panel, &bar))) return;
  const Rect* b = PanelGetBounds(panel);
  Extent a = TotalOf(Content(panel), b);
  // Captures a by reference, so after a is recomputed at the end it measures the new total.
  // Example: content left 0..400 in a total of -100..600 gives p 100, v 400, t 700.
  auto measure = [&](int32* p, int32* v, int32* t) {
    const Rect c = Content(panel);
    *p = vertical ? c.top - a.top : c.left - a.left;
    *v = vertical ? c.bottom - c.top : c.right - c.left;
    *t = vertical ? a.bottom - a.top : a.right - a.left;
  };
  int32 p, v, t;
  measure(&p, &v, &t);
  // The total before tracking, compared afterwards to decide whether the bar must be redrawn.
  const int32 total = t;
  Point origin;
  WGetOrigin(w, &origin);
  const int32 repeat = WTrackTimeout();
  WStartTrack();
  WEventRecord ev = *e;
  uInt32 last = MilliSecs();
  for (int32 turns = 0;; ++turns) {
    const int32 answer = TrackSBarEvent(&bar, PointOf(ev.where), ev.code, p, v, t, nullptr, nullptr, vertical);
    // A 0 answer means the tracking is over.
    if (answer == 0) break;
    bool horizontal = false;
    const int32 step = VIWindScrollStep(answer, p, v, t, &horizontal);
    // A step for the other axis is ignored, and p only advances for applied steps, so the tracker
    // and the content stay in step.
    if (step && horizontal == !vertical) {
      const int32 dh = horizontal ? step : 0, dv = horizontal ? 0 : step;
      p += step;
      // The origin follows the step, pinned like the content.
      origin = Point{Pin(origin.v + dv), Pin(origin.h + dh)};
      Rect c = Content(panel);
      {
        PortScope port(w);
        // Pixels move opposite to the step: scrolling the content down by 20 shifts the drawn
        // image up by 20.
        DScrollRect(&c, -dh, -dv, 1, kTransparentColor, kTransparentColor);
      }
      MoveContent(panel, dh, dv);
      const UHandle vi = Owner(panel);
      // The retrieval record field sits in the tool bar, so it is moved with the content only for
      // a front panel in retrieval mode.
      if ((Flags2(vi) & kVIFlags2RetrievalMode) && IsFrontPanel(panel) && H().moveRecordField)
        H().moveRecordField(vi, dh, dv);
      WSetOrigin(w, origin);
      c = Content(panel);
      WSetContentRect(w, &c);
      WUpdate(w);
      // The repeat interval is counted from this applied step.
      last = MilliSecs();
    }
    // The next tracking event: moves and idle turns only once the repeat
    // interval has passed since the last step.
    for (;;) {
      WGetTrackEvent(&ev, repeat);
      // Move and idle events that come sooner than the repeat interval are skipped; any other
      // event, such as the release, ends the wait at once.
      if ((ev.code != weMouseMove && ev.code != weMouseIdle) || MilliSecs() - last >= uInt32(repeat)) break;
    }
  }
  WEndTrack();
  WHideTipStrip();
  // The final origin is applied once more after tracking ends.
  WSetOrigin(w, origin);
  // The bounds are marked stale and then recomputed through PanelGetBounds so that measure sees
  // the current total; a changed total gets the bar redrawn.
  VIWindInvalBounds(panel);
  a = TotalOf(Content(panel), PanelGetBounds(panel));
  measure(&p, &v, &t);
  if (t != total) WInvalRect(w, &bar);
  // The cached region no longer matches the moved content.
  VIWindDisposeRgnCache(panel);
}

// ---- Mouse -------------------------------------------------------------------------------

int32 MouseDown(WEventRecord* e, ObjHeap panel) {
  // The order of tests decides the target: content and icon pane go to the panel, then the own
  // menu bar (only with window menu bars on), then the tool bar and the scroll bars.
  const Point at = PointOf(e->where);
  const Rect c = Content(panel);
  Rect r;
  if (In(c, at) || (VIWindIconPaneRect(panel, &r, nullptr) && In(r, at))) return PanelEvent(e, panel);
  if (PrefGet(kPrefUseWindowMenuBars) && VIWindMenuBarRect(panel, &r) && In(r, at)) {
    int32 menu = 0, item = 0, modifiers = 0;
    if (PopUpMenuBar(panel, r, at, &menu, &item, &modifiers)) {
      // The choice is repackaged as a menu-select event, with the menu in where and the item in
      // globalWhere as weMenuSelect reads them, so an open dialog can refuse it first.
      WEventRecord choice{};
      choice.code = weMenuSelect;
      choice.window = e->window;
      choice.where = menu;
      choice.globalWhere = item;
      choice.modifiers = modifiers;
      if (!DialogFilter(&choice, panel)) MenuChoice(panel, menu, item, modifiers, true);
    }
    return 0;
  }
  const WindowRef w = Win(panel);
  bool framed = true;
  // The tracking flag makes any redraw during the click clip to the content.
  SetHeapFlag(panel, kPanelHeapTracking, true);
  if (VIWindStatePanelRect(panel, &r) && In(r, at)) {
    Rect window;
    // For a tool-bar click the window's content rectangle is widened to the whole window;
    // afterwards it is set back to the panel's content.
    WGetRect(w, &window);
    WSetContentRect(w, &window);
    if (H().statePnlClick) H().statePnlClick(&r, e, panel);
  } else if (VIWindHScrollRect(panel, &r) && In(r, at)) {
    ScrollTrack(panel, e, false);
  } else if (VIWindVScrollRect(panel, &r) && In(r, at)) {
    ScrollTrack(panel, e, true);
  } else {
    // A click on no part is not framed, so the content rectangle is left untouched.
    framed = false;
  }
  if (framed && w) {
    const Rect content = Content(panel);
    WSetContentRect(w, &content);
  }
  // Cleared on every path after the click.
  SetHeapFlag(panel, kPanelHeapTracking, false);
  return 0;
}

// Unlike a left click, a choice from the popped-up bar never reaches the run-time queue, and a
// click on no part beeps.
void RightClick(WEventRecord* e, ObjHeap panel) {
  const Point at = PointOf(e->where);
  Rect r;
  if (PrefGet(kPrefUseWindowMenuBars) && VIWindMenuBarRect(panel, &r) && In(r, at)) {
    int32 menu = 0, item = 0, modifiers = 0;
    if (PopUpMenuBar(panel, r, at, &menu, &item, &modifiers)) MenuChoice(panel, menu, item, modifiers, false);
    return;
  }
  if (In(Content(panel), at) || (VIWindIconPaneRect(panel, &r, nullptr) && In(r, at))) {
    PanelEvent(e, panel);
    return;
  }
  WBeep();
}

// ---- Drawing -----------------------------------------------------------------------------

void PaintRect(const Rect& r, DColor colour) {
  DSelectNormPen(colour, colour);
  DPaintRect(&r);
}

void DrawIconPane(ObjHeap panel) {
  Rect pane, icon;
  // Drawn only when the pane exists and lies in the area to redraw.
  if (!VIWindIconPaneRect(panel, &pane, &icon) || !WNeedsDraw(&pane)) return;
  DSelectNormPen(kDarkLine, kDarkLine);
  DMoveTo(pane.left, pane.top);
  DLineTo(pane.left, pane.bottom - 1);
  DLineTo(pane.right - 1, pane.bottom - 1);
  // Dark lines on the left and bottom edges, white inside them; the icon is drawn only when the
  // VI's icon word is non-zero.
  PaintRect(Rect{pane.top, int16(pane.left + 1), int16(pane.bottom - 1), pane.right}, kWhiteColor);
  const UHandle vi = Owner(panel);
  if (const int32 image = vi && *vi ? int32(uintptr_t(VIRec(vi)->icon)) : 0)
    IDraw(image, nullptr, &icon, kBlackColor, kWhiteColor, kBlackColor, kWhiteColor);
}

Bool32 MenuEnabled(MenuHandle bar, int32 item) {
  // Zero-initialised, so a query that fills nothing reads as disabled.
  MenuItemInfo info{};
  MGetItemInfo(bar, item, &info);
  return info.enabled != 0;
}
void SetMenuEnabled(MenuHandle bar, int32 item, bool on) {
  if (on) MEnableItem(bar, item);
  else MDisableItem(bar, item);
}

// Without window menu bars, only the bar's background and its bottom line are drawn. With them,
// the plain and panel bars get items 2 and 3 adjusted first: retrieval on and confirm off gives 2
// disabled and 3 enabled.
void DrawMenuBar(ObjHeap panel, bool active) {
  Rect r;
  if (!VIWindMenuBarRect(panel, &r) || !WNeedsDraw(&r)) return;
  if (!PrefGet(kPrefUseWindowMenuBars)) {
    PaintRect(r, DColor(PrefGet(kPrefPanelBackground)));
    DSelectNormPen(kDarkLine, kDarkLine);
    DMoveTo(r.left, r.bottom - 1);
    DLineTo(r.right - 1, r.bottom - 1);
    return;
  }
  MenuHandle bar = MenuBarOf(panel);
  if (!bar) return;
  const uInt32 number = viinst::ExtWord(panel, kHeapExtMenuBar);
  const bool panelBar = number == kMenuBarPlain || number == kMenuBarPanel;
  // The states before the adjustment, put back after drawing an inactive window so the adjustment
  // only persists for the active one.
  const Bool32 edit = panelBar ? MenuEnabled(bar, 2) : 0, operate = panelBar ? MenuEnabled(bar, 3) : 0;
  if (panelBar) {
    const uInt32 w2 = Flags2(Owner(panel));
    const bool confirm = w2 & kConfirmMode, retrieval = w2 & kVIFlags2RetrievalMode;
    SetMenuEnabled(bar, 2, !confirm && !retrieval);
    SetMenuEnabled(bar, 3, !confirm);
  }
  if (H().drawMenuBar) H().drawMenuBar(bar, &r);
  else MDrawMenuBar(bar, &r);
  if (panelBar && !active) {
    SetMenuEnabled(bar, 2, edit);
    SetMenuEnabled(bar, 3, operate);
  }
}

void DrawScrollBars(ObjHeap panel) {
  const Rect c = Content(panel);
  Rect bounds{0, 0, 0, 0};
  // The bounds are read straight from the extension, without the recomputation PanelGetBounds
  // does.
  if (const uChar* b = viinst::ExtAt(panel, kHeapExtPanelBounds)) std::memcpy(&bounds, b, sizeof bounds);
  const Extent a = TotalOf(c, &bounds);
  Rect r;
  if (VIWindHScrollRect(panel, &r) && WNeedsDraw(&r))
    DrawSBar(&r, c.left - a.left, c.right - c.left, a.right - a.left, nullptr, nullptr, 0);
  if (VIWindVScrollRect(panel, &r) && WNeedsDraw(&r))
    DrawSBar(&r, c.top - a.top, c.bottom - c.top, a.bottom - a.top, nullptr, nullptr, 1);
  if (VIWindGrowBoxRect(panel, &r) && WNeedsDraw(&r)) WDrawGrowIcon(&r);
}

void Draw(WEventRecord* e, ObjHeap panel) {
  const WindowRef w = Win(panel);
  if (!w) return;
  Rect update;
  // A draw event carries its update rectangle in the bytes starting at where.
  std::memcpy(&update, &e->where, sizeof update);
  Rect window;
  WGetRect(w, &window);
  const Rect c = Content(panel);
  PortScope port(w);
  const bool tracking = OHWord(panel, kOHFlags) & kPanelHeapTracking;
  Rect savedClip{0, 0, 0, 0};
  // During tracking the whole draw is clipped to the content, so frame parts are not painted over.
  if (tracking) WSetClipRect(&c, &savedClip);
  const WindowRecord* record = WRecord(w);
  const bool active = record && record->active;
  const bool stale = OHWord(panel, kOHFlags) & kPanelBoundsStale;
  Rect inside;
  // True only when the update lies wholly inside the content. With content (0,0,100,100), the
  // update (10,10,50,50) is within; (90,90,120,120) is not.
  const bool withinContent = DSectRect(&update, &c, &inside) && std::memcmp(&inside, &update, sizeof inside) == 0;
  if (!withinContent || (active && stale)) {
    // Stale bounds are recomputed before the scroll bars that depend on them are drawn.
    if (active && stale) PanelGetBounds(panel);
    WSetClipRect(&window, nullptr);
    DrawIconPane(panel);
    Rect bar;
    if (VIWindStatePanelRect(panel, &bar) && WNeedsDraw(&bar) && H().statePnlDraw) H().statePnlDraw(&bar, panel);
    DrawMenuBar(panel, active);
    DrawScrollBars(panel);
    WSetClipRect(&c, nullptr);
  }
  if (WNeedsDraw(&c)) {
    Rect area = c, clipSave{0, 0, 0, 0};
    // The panel is drawn only in the part of the update inside the content; offscreen, that area
    // is composed first and copied in one step.
    DSectRect(&update, &c, &area);
    const bool offscreen = PrefGet(kPrefOffscreenUpdates) != 0;
    if (offscreen) IDrawOffscreen(&area, &clipSave);
    if (H().drawPanel) H().drawPanel(panel);
    if (offscreen) ICopyOffscreen(&clipSave, 1);
    // With a key focus, its text record is given back to the focus after the redraw.
    const int32 focus = int32(viinst::ExtWord(panel, kHeapExtKeyFocus));
    if (focus && H().stashText) H().stashText(panel, focus);
  }
  if (tracking) WRestoreClip(&savedClip);
}

// ---- Window changes ------------------------------------------------------------------------

void Resize(ObjHeap panel) {
  // Old part positions are invalidated before the content is derived again, then the new ones
  // after, so both the vacated and the newly covered areas get redrawn.
  VIWindDisposeRgnCache(panel);
  InvalIconPane(panel);
  InvalFrameParts(panel);
  DeriveContent(panel);
  InvalIconPane(panel);
  InvalFrameParts(panel);
  VIWindInvalBounds(panel);
}

void Moved(ObjHeap panel) {
  const WindowRef w = Win(panel);
  if (!w) return;
  // The window options are read again before the content is derived from the moved window.
  GetPanelWindowOptions(panel, nullptr, nullptr);
  DeriveContent(panel);
  const Rect c = Content(panel);
  Point at{c.top, c.left};
  WLocalToGlobal(w, &at);
  // The content's top-left is stored in global coordinates.
  if (uChar* p = viinst::ExtAt(panel, kHeapExtContentOrigin)) std::memcpy(p, &at, sizeof at);
}

void Activation(ObjHeap panel, bool activate) {
  const WindowRef w = Win(panel);
  const UHandle vi = Owner(panel);
  const Rect c = Content(panel);
  Rect saved{0, 0, 0, 0};
  PortScope port(w);
  // All of activation's drawing is clipped to the content.
  WSetClipRect(&c, &saved);
  const bool defaultButton = !(Flags2(vi) & kOwnerMode) && IsFrontPanel(panel);
  if (!activate) {
    SetCursor(kArrowCursor);
    if (H().releaseKeyFocus) H().releaseKeyFocus(panel);
  } else {
    const int32 kind = Kind(vi);
    // Only VI kinds 2 to 6 send the menu event on activation.
    if (kind >= 2 && kind <= 6) MSendMenuEvent(w);
    VIWindTrackCursor(panel, nullptr, 0);
  }
  // Redrawn on both activation and deactivation for front panels outside owner mode.
  if (defaultButton && H().redrawDefaultButton) H().redrawDefaultButton(panel);
  WRestoreClip(&saved);
}

void Close(WEventRecord* e, ObjHeap panel) {
  const UHandle vi = Owner(panel);
  // The root VI's window is only hidden, never closed.
  if (vi && vi == RootVI()) {
    if (const WindowRef w = Win(panel)) WHide(w);
    return;
  }
  if (!vi || !IsFrontPanel(panel)) return;
  // Closing may dispose the panel: nothing of it is read afterwards.
  if (CloseVI(vi, 1, e->data[0], 0) == 0) {
    PurgeUnusedVIs(0);
    QuitIfNoVIWindowsLeft();
  }
}

void Timer(WEventRecord* e, ObjHeap panel) {
  // The timer's number arrives in where; only the two tip timers are known here, and others are
  // just logged.
  const int32 id = e->where;
  if (id == kTipDelayTimer) {
    if (H().statePnlTipTimer) H().statePnlTipTimer(panel);
  } else if (id == kTipPollTimer) {
    if (H().statePnlTipPoll) H().statePnlTipPoll(panel);
  } else {
    DBPrintf("a timer %lx went off for %lx", long(id), long(uintptr_t(panel)));
  }
}

// ---- Keys --------------------------------------------------------------------------------

bool IsKey(const WEventRecord* e) { return e->code == weKey || e->code == weKeyRepeat; }

// A dialog's Enter key presses the button bound to the Return key.
void EnterKeyRule(WEventRecord* e, ObjHeap panel) {
  if (!IsKey(e) || e->keyCode != kEnterKey || !viinst::ExtWord(panel, kHeapExtDialogFilter)) return;
  if (Flags2(Owner(panel)) & kOwnerMode) return;
  int32 object = 0;
  if (!H().keyNavItem || !H().keyNavItem(panel, 0, &object)) return;
  if (H().commitKeyFocus) H().commitKeyFocus(panel);
  e->keyCode = kCharKey;
  e->character = 10;
}

// The window's own keys; 1 when one was taken.
int32 OwnKeys(WEventRecord* e, ObjHeap panel) {
  // The help key always goes to the shell command (menu 18, item 0, modifiers 1) and counts as
  // taken.
  if (e->keyCode == kHelpKey) {
    ShellMenuCommand(18, 0, 1);
    return 1;
  }
  if (e->keyCode >= 30 && e->keyCode <= 32) {
    // Keys 30 to 32 are looked up in the edit menu by key value keyCode - 26 (31 looks up 5). They
    // count as taken even when no item matches or the item is disabled.
    const int32 menuId = viinst::ExtWord(panel, kHeapExtMenuBar) == kMenuBarDialog ? kDialogEditMenuId : kEditMenuId;
    MenuHandle menu = MenuTableGet(menuId);
    const int32 item = menu ? MFindLItemByKey(menu, uInt32(e->keyCode - 26)) : 0;
    if (item && MenuEnabled(menu, item) && H().menuCommand) H().menuCommand(menuId, item, panel, Win(panel));
    return 1;
  }
  if (e->keyCode == kEnterKey) {
    const bool plain = !(e->modifiers & (kCtrlBit | kWModShift | kWModExtendedKey));
    // With the Return-key preference set, only Ctrl+Enter becomes character 10; without it, Enter
    // with none of Ctrl, Shift or the extended flag does.
    if (PrefGet(kPrefReturnKeyAction) ? (e->modifiers & kCtrlBit) != 0 : plain) {
      e->keyCode = kCharKey;
      e->character = 10;
    }
  }
  const UHandle vi = Owner(panel);
  // In retrieval mode, keys other than Tab go to the record field while no panel object has the
  // key focus; answering 0 lets an after-handler see them too.
  if ((Flags2(vi) & kVIFlags2RetrievalMode) && IsFrontPanel(panel) && e->character != '\t' &&
      !viinst::ExtWord(panel, kHeapExtKeyFocus)) {
    if (H().recordFieldKey) H().recordFieldKey(e, panel);
    else WBeep();
    return 0;
  }
  return H().handleKey ? H().handleKey(e, panel) : 0;
}

int32 Keys(WEventRecord* e, ObjHeap panel) {
  // A copy, so the handler in use stays fixed for this key even if it changes the installation.
  const KeyboardHandler k = gKeyboard;
  if (k.proc && k.before) {
    if (const int32 answer = k.proc(e, k.refcon)) return answer;
  }
  // Debug keys are consumed before the window's own keys and before any after-handler.
  if (VIWindDebugKey(e)) return 0;
  if (!OwnKeys(e, panel) && k.proc && !k.before) k.proc(e, k.refcon);
  return 0;
}

const char* OnOff(Bool32 on) { return on ? "on" : "off"; }

}  // namespace

// At most one handler exists: installing over one, or removing when none is installed, fails with
// 1 and changes nothing.
int32 SetKeyboardHandlerProc(int32 mode, VIKeyboardHandler proc, int32 before, int32 refcon) {
  if (mode == 1) {
    if (gKeyboard.proc) return 1;
    gKeyboard = KeyboardHandler{proc, before, refcon};
    return 0;
  }
  if (mode == 0) {
    if (!gKeyboard.proc) return 1;
    gKeyboard = KeyboardHandler{};
    return 0;
  }
  return 0;
}

// The step a tracker's answer asks for, given position, visible and total;
// horizontal tells the direction of the step.
int32 VIWindScrollStep(int32 answer, int32 p, int32 v, int32 t, bool* horizontal) {
  // Room left past the visible part, never negative. Example p 100, v 400, t 700: room 200, a down
  // arrow gives 32, page down gives 200, page up -100.
  const int32 room = t - v - p > 0 ? t - v - p : 0;
  *horizontal = answer == kSBarLeftArrow || answer == kSBarRightArrow || answer == kSBarPageLeft ||
                answer == kSBarPageRight;
  switch (answer) {
    case kSBarUpArrow: case kSBarLeftArrow: return -std::min(p, 32);
    case kSBarDownArrow: case kSBarRightArrow: return std::min(room, 32);
    case kSBarPageUp: case kSBarPageLeft: return -std::min(v, p);
    case kSBarPageDown: case kSBarPageRight: return std::min(v, room);
    default: break;
  }
  // Thumb answers are negative: bit 30 gives the direction and the masked bits the position,
  // clamped to t - v; other non-negative answers step 0.
  if (answer >= 0) return 0;
  *horizontal = (uInt32(answer) & 0x40000000u) != 0;
  const int32 n = int32(uInt32(answer) & kSBarThumbValueMask);
  const int32 limit = t - v > 0 ? t - v : 0;
  // Example: thumb at 650 with t - v = 300 and p 100 gives 300 - 100 = 200.
  return (n > limit ? limit : n) - p;
}

Bool32 VIWindManagerChecksOn() { return gManagerChecks; }

int32 VIWindDebugKey(const WEventRecord* e) {
  // Only with the debug-keys preference on and Ctrl held; letters are upper-cased, so Ctrl-a and
  // Ctrl-A are the same key.
  if (!e || !IsKey(e) || !PrefGet(kPrefQXDebugKeys) || !(e->modifiers & kCtrlBit)) return 0;
  int32 ch = e->character;
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  switch (ch) {
    case '+': {
      const Bool32 on = gPrintPrefs.postScriptPrinting;
      DBPrintf("Turning %s postscript printing", OnOff(!on));
      gPrintPrefs.postScriptPrinting = !on;
      return 1;
    }
    case 'A': AZHeapCheck(1); return 1;
    case 'B': return 1;
    case 'M': MemSetChecking(!MemCheckingOn()); return 1;
    case 'N':
      DBPrintf("turning %s manager checks", OnOff(!gManagerChecks));
      gManagerChecks = !gManagerChecks;
      return 1;
    case 'O': {
      const bool offscreen = !PrefGet(kPrefOffscreenUpdates);
      PrefSet(kPrefOffscreenUpdates, offscreen);
      DBPrintf("changing drawing to  %s", offscreen ? "offscreen" : "onscreen");
      return 1;
    }
    case 'P': {
      // Printed line by line as they stand, then the PostScript line with the print preferences'
      // current values.
      static const char* const kLines[] = {
          "Quenlix options", " |  toggle DPrintfs.  Currently on.", " :  print global font table",
          " A  check app heap", " F  Flush Debug Window", " M  toggle memory checking.",
          " N  toggle NO manager checking", " O  toggle drawing on/offscreen", " P  prints out this list",
          " S  print net connection table", " X  toggle file debugging", " {  compact AZ now.",
      };
      for (const char* line : kLines) DBPrintf("%s", line);
      DBPrintf(" +  toggles PostScript printing. Currently %s (level %s, %s)", OnOff(gPrintPrefs.postScriptPrinting),
               gPrintPrefs.postScriptLevel2 ? "2" : "1", gPrintPrefs.colorPrinting ? "color" : "b/w");
      return 1;
    }
    case '{': AZCompact(); return 1;
    case '|':
      // The off message is printed before printing stops and the on message after it starts, so
      // both appear.
      if (DBDebuggingOn()) {
        DBPrintf("turning DPrintf's off.");
        DBSetDebugging(0);
      } else {
        DBSetDebugging(1);
        DBPrintf("turning DPrintf's on.");
      }
      return 1;
    default: return 0;
  }
}

void VIWindUpdateCursor(ObjHeap panel) {
  // A panel without an extension has no window to track.
  const WindowRef w = panel && *panel && OHWord(panel, kOHExtension) ? Win(panel) : kWNoWindow;
  if (!w) return;
  Point at{0, 0};
  // The global mouse position, turned into the window's local coordinates.
  WGetGlobalMouse(&at);
  WGlobalToLocal(w, &at);
  VIWindTrackCursor(panel, &at, 0);
}

// Without a point, the arrow is set for a kind-0 VI outside owner mode and cursor 0 otherwise. In
// the content, an idle event goes to the panel. Over a frame part, the arrow is set and the idle
// region becomes that part.
void VIWindTrackCursor(ObjHeap panel, const Point* point, int32 modifiers) {
  if (!panel || !*panel || !OHWord(panel, kOHExtension)) return;
  const UHandle vi = Owner(panel);
  if (vi && vi == RootVI()) return;
  const WindowRef w = Win(panel);
  if (!point) {
    SetCursor(Kind(vi) == 0 && !(Flags2(vi) & kOwnerMode) ? kArrowCursor : 0);
    return;
  }
  if (In(Content(panel), *point)) {
    WEventRecord idle{};
    idle.code = weMouseIdle;
    idle.window = w;
    idle.where = WhereOf(*point);
    idle.modifiers = modifiers;
    PanelEvent(&idle, panel);
    return;
  }
  Rect r;
  // The first part that holds the point gives the idle region, so moves inside it are not reported
  // until the mouse leaves it.
  const bool found = (VIWindIconPaneRect(panel, &r, nullptr) && In(r, *point)) ||
                     (VIWindMenuBarRect(panel, &r) && In(r, *point)) ||
                     (VIWindHScrollRect(panel, &r) && In(r, *point)) ||
                     (VIWindVScrollRect(panel, &r) && In(r, *point)) ||
                     (VIWindGrowBoxRect(panel, &r) && In(r, *point));
  if (!found) {
    if (!VIWindStatePanelRect(panel, &r) || !In(r, *point)) return;
    // Every move in the tool bar is reported again.
    r = Rect{point->v, point->h, int16(point->v + 1), int16(point->h + 1)};
  }
  SetCursor(kArrowCursor);
  if (!w) return;
  const DRgn idle = DRectRgn(&r);
  WSetIdleRgn(w, idle, 1);
  if (idle) DDestroyRgn(idle);
}

void VIWindScrollBy(ObjHeap panel, int32 dh, int32 dv) {
  // The content moves first; the origin is then set from the window rectangle that holds the moved
  // content.
  if ((dh == 0 && dv == 0) || !panel || !*panel || !OHWord(panel, kOHExtension)) return;
  MoveContent(panel, dh, dv);
  const Rect c = Content(panel);
  const WindowRef w = Win(panel);
  Rect window;
  VIWindContentToWindow(Parts(panel), &c, &window);
  if (w) WSetOrigin(w, Point{window.top, window.left});
  VIWindDisposeRgnCache(panel);
  // Frame parts and bounds are invalidated even without a window; the content is redrawn only with
  // one.
  InvalFrameParts(panel);
  VIWindInvalBounds(panel);
  if (!w) return;
  WInvalRect(w, &c);
  WSetContentRect(w, &c);
}

MenuHandle VIWindMenuBar(ObjHeap panel, Rect* rect) {
  // The rectangle is empty unless the bar exists, window menu bars are on, the parts include the
  // menu bar and it has a rectangle.
  if (rect) *rect = Rect{0, 0, 0, 0};
  if (!panel || !*panel || !OHWord(panel, kOHExtension)) return nullptr;
  MenuHandle bar = MenuBarOf(panel);
  Rect r;
  if (bar && rect && PrefGet(kPrefUseWindowMenuBars) && (Parts(panel) & kVIWindMenuBar) && VIWindMenuBarRect(panel, &r))
    *rect = r;
  return bar;
}

int32 VIWindEventProc(WEventRecord* e, uInt32 ref) {
  // The reference word is the panel heap itself.
  ObjHeap panel = reinterpret_cast<ObjHeap>(uintptr_t(ref));
  if (!e || !panel || !*panel || !OHWord(panel, kOHExtension)) return 0;
  // The dialog filter sees each event first, and a non-zero answer is the result.
  if (const int32 answer = DialogFilter(e, panel)) return answer;
  EnterKeyRule(e, panel);
  if (MenuHandle bar = MenuBarOf(panel)) {
    Rect r;
    const bool offered = PrefGet(kPrefUseWindowMenuBars) && (Parts(panel) & kVIWindMenuBar) && VIWindMenuBarRect(panel, &r);
    const bool blocked = H().rtmTrackingBlocked && H().rtmTrackingBlocked(Owner(panel));
    // When the menu hook takes the event, the dialog filter is asked again; if it answers 0, the
    // event still continues to the switch below.
    if (!blocked && H().handleLMenuEvent && H().handleLMenuEvent(e, bar, offered ? &r : nullptr)) {
      if (const int32 answer = DialogFilter(e, panel)) return answer;
    }
  }
  const UHandle vi = Owner(panel);
  switch (e->code) {
    case weMouseDown: {
      const int32 answer = MouseDown(e, panel);
      // When handling the mouse-down rewrote the event's code to mouse-up, the message is marked
      // handled.
      if (e->code == weMouseUp) WMarkMsgHandled();
      return answer;
    }
    case weMouseUp:
    case 49: return PanelEvent(e, panel);
    case weMouseMove:
    case weMouseIdle: {
      const Point at = PointOf(e->where);
      VIWindTrackCursor(panel, &at, e->modifiers);
      Rect bar;
      if (VIWindStatePanelRect(panel, &bar) && In(bar, at) && H().statePnlHover) H().statePnlHover(e, panel);
      return 0;
    }
    case weKey:
    case weKeyRepeat: return Keys(e, panel);
    case weWindActivate:
      if (H().helpFollowUp) H().helpFollowUp(panel);
      InvalFrameParts(panel);
      VIWindTrackCursor(panel, nullptr, 0);
      return 0;
    case weWindDeactivate:
      InvalFrameParts(panel);
      VIWindTrackCursor(panel, nullptr, 0);
      return 0;
    case weWindSize: Resize(panel); return 0;
    case weWindMove: Moved(panel); return 0;
    case weWindDraw: Draw(e, panel); return 0;
    case kWEvClose:
      // Windows of kind-0 VIs ignore the close event.
      if (Kind(vi) == 0) return 0;
      Close(e, panel);
      return 0;
    case wePopupClick:
      if (Kind(vi) == 0) PanelEvent(e, panel);
      else RightClick(e, panel);
      return 0;
    case weMenuSelect:
      // Menu choices reach the commands only for VI kinds 0 to 6.
      if (Kind(vi) >= 0 && Kind(vi) <= 6) MenuChoice(panel, e->where, e->globalWhere, e->modifiers, true);
      return 0;
    case kShellEvAboutBox: AboutBox(); return 0;
    case kShellEvTimer: Timer(e, panel); return 0;
    case weKillFocus: Activation(panel, false); return 0;
    case weSetFocus: Activation(panel, true); return 0;
    case 46: WHideTipStrip(); return 0;
    case kWEvRestored: PlacePanelWindow(panel); return 0;
    case weWindCreate:
      // The window is stored before DeriveContent, which needs it.
      viinst::SetExtWord(panel, kHeapExtWindow, uInt32(e->window));
      DeriveContent(panel);
      return 0;
    case weMenuInit:
    case kShellEvMenuState: {
      // After the menus are set up, a run-time bar takes the items it links to, unless run-time
      // tracking blocks it.
      const int32 answer = H().setupMenus ? H().setupMenus(panel) : 0;
      // The VI's own bar then takes the program's items it links to.
      const bool blocked = H().rtmTrackingBlocked && H().rtmTrackingBlocked(vi);
      if (!blocked && viinst::ExtWord(panel, kHeapExtMenuBar) == kMenuBarRunTime && H().rtmRefreshLinkedItems)
        if (MenuHandle bar = MenuBarOf(panel)) H().rtmRefreshLinkedItems(e->window, bar);
      return answer;
    }
    default: return 0;
  }
}
