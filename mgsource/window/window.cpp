/*
 * Manages the layer's window records. A WindowRef is the 32-bit value of a handle holding a
 * WindowRecord; under gLock it sits in a live set, in a newest-first window list and, while a
 * visible modal, on the modal stack. Lookups go through a per-thread hit that a bump of gWLiveGen
 * invalidates, and the root record is known outside as -2. Destroying a window hides it, marks it
 * disposing and posts a dispose event to the disposal window. That window's handler frees the
 * record once it is neither current nor set up. Host windows are made from style bits, and their
 * client area is read back into portRect, screenPos and the clip region.
 */
#include "window.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "mgsource/config.h"
#include "mgsource/debug.h"
#include "mgsource/draw/dregion.h"
#include "mgsource/memory.h"
#include "mgsource/window/mainloop.h"
#include "mgsource/window/wactive.h"
#include "mgsource/window/wdrag.h"
#include "mgsource/window/wlookup.h"
#include "mgsource/window/wport.h"
#include "mgsource/window/wsysinfo.h"
#include "platform/qx_activate.h"
#include "platform/qx_defproc.h"
#include "platform/qx_display.h"
#include "platform/qx_msgqueue.h"
#include "platform/qx_paint.h"
#include "platform/qx_sysinfo.h"

namespace {

// Error codes passed to DBMgErr when a window is missing, freed while set up, or has no host
// window.
enum : MgErr { kNoWindowErr = 26, kFreedInUseErr = 27, kHostWindowErr = 17 };

constexpr const char* kChildClass = "QXDChild";
constexpr const char* kMenuClass = "QXMenuWnd";

// Guards the set of live records, the window list, the modal stack and the
// root and disposal windows.  Never held while a handler, a report or another manager
// runs; taken inside the drawing mutex (wport.cpp), never the other way round.
std::mutex gLock;
std::unordered_set<WindowRef>& Live() {
  // Allocated and never freed, so the set stays usable while statics are destroyed at exit.
  static auto* s = new std::unordered_set<WindowRef>;
  return *s;
}
// Records whose setup count was reported while their freeing waited.
std::unordered_set<WindowRef>& Reported() {
  static auto* s = new std::unordered_set<WindowRef>;
  return *s;
}
// The list links through next and the modal stack through nextModal, with gList and gModal at
// their heads.
WindowRef gList = kWNoWindow;   // newest first
WindowRef gModal = kWNoWindow;  // the front modal window
WindowRef gRoot = kWNoWindow;
WindowRef gDisposal = kWNoWindow;
// Set while the root and disposal windows are being made; WCreate calls EnsureRootAndDisposal
// itself, and this flag stops that inner call.
bool gMakingRootAndDisposal = false;
// While set, WSendEvent delivers nothing.
std::atomic<bool> gQuitting{false};
std::atomic<bool> gAppInactive{false};
std::atomic<WEmbeddedCleanupProc> gEmbeddedCleanup{nullptr};
std::atomic<WEmbeddedScrollProc> gEmbeddedScroll{nullptr};

WindowRecord* At(WindowRef w) {
  // The reference's 32 bits are the handle, so this reads its master pointer. Callers read the
  // pointer again after any call that might free or move the record.
  return reinterpret_cast<WindowRecord*>(*reinterpret_cast<UHandle>(uintptr_t(uInt32(w))));
}

// Under gLock: the live record a reference names, 0 for none.  The root
// window's record goes by one name outside this file, -2 (kWRootWindow):
// the name events posted to it carry, so that a window compared with
// WRootWindow() or with -2 matches either way.
WindowRef LookupLocked(WindowRef w) {
  if (w == kWCurrentWindow) w = WCurrentPort();
  if (w == kWRootWindow) w = gRoot;
  // A reference outside the live set, a freed one for instance, gives 0.
  return w && Live().count(w) ? w : kWNoWindow;
}

// Under gLock: the name a record goes by outside (the root's is -2).
WindowRef NameLocked(WindowRef w) { return w && w == gRoot ? kWRootWindow : w; }

// Drawing and events look the same few windows up over and over: each
// thread keeps its last hit, good while no record has left the live set and
// the root has not changed since (gWLiveGen counts those changes, under
// gLock).  The current-window name is never kept: it follows the port.
// (The hit and the count are declared in wlookup.h: the port calls read
// the hit inline.)
}  // namespace
std::atomic<uint32_t> gWLiveGen{0};
__thread WLookupHit tWLookupHit{kWNoWindow, kWNoWindow, kWNoWindow, 0};
namespace {

// The live record a reference names (0 for none), and the name it goes by
// outside when name is not null.
WindowRef Lookup(WindowRef w, WindowRef* name = nullptr) {
  // A hit is good only for the same input and only while no record has left the live set since it
  // was stored.
  if (w && w == tWLookupHit.in && tWLookupHit.gen == gWLiveGen.load(std::memory_order_acquire)) {
    if (name) *name = tWLookupHit.name;
    return tWLookupHit.out;
  }
  if (w == kWNoWindow) {
    // No window names no record, whatever the live set holds.
    if (name) *name = kWNoWindow;
    return kWNoWindow;
  }
  std::lock_guard<std::mutex> g(gLock);
  const WindowRef found = LookupLocked(w);
  const WindowRef named = NameLocked(found);
  if (name) *name = named;
  // The current-window name is not cached, because it follows the port rather than a fixed record.
  if (found && w != kWCurrentWindow) tWLookupHit = WLookupHit{w, found, named, gWLiveGen.load(std::memory_order_relaxed)};
  return found;
}

// The smallest depth of the monitors the screen covers.
int16 ScreenDepth() { return int16(WDepthOfRect(nullptr)); }

// Rect runs {top, left, bottom, right} and PlatRect {left, top, right, bottom}; these two reorder
// between them.
PlatRect ToPlat(const Rect& r) { return PlatRect{r.left, r.top, r.right, r.bottom}; }
Rect ToRect(const PlatRect& r) { return Rect{int16(r.top), int16(r.left), int16(r.bottom), int16(r.right)}; }
// Clamps to the int16 range; for example, 40000 becomes 32767 and -40000 becomes -32768.
int16 Pin16(int32 x) { return int16(x < -32768 ? -32768 : x > 32767 ? 32767 : x); }

void PToC(ConstPStr p, char* out) {
  // A null string gives an empty C string. out needs room for 256 bytes, since the length byte
  // allows up to 255 characters.
  const int32 n = p ? p[0] : 0;
  for (int32 i = 0; i < n; ++i) out[i] = char(p[1 + i]);
  out[n] = 0;
}

void Notify(WindowRef w, int32 code, int32 where = 0) {
  WEventRecord e{};
  e.code = code;
  e.window = w;
  e.where = where;
  // The event is delivered at once through the window's handler; it is not queued.
  WSendEvent(&e);
}

// The content area, limited by the clip rectangle while one is set.
void ComputeClipRgn(WindowRecord* r) {
  if (!r->clipRgn) return;
  Rect area = r->portRect;
  if (r->clipRectSet) {
    const Rect& c = r->clipRect;
    // Example: portRect (0,0,100,200) and clip (10,20,50,300) give (10,20,50,200). Rectangles that
    // do not overlap collapse to an empty area.
    area = Rect{std::max(area.top, c.top), std::max(area.left, c.left), std::min(area.bottom, c.bottom),
                std::min(area.right, c.right)};
    if (area.bottom < area.top) area.bottom = area.top;
    if (area.right < area.left) area.right = area.left;
  }
  WSetClipRgnArea(r->clipRgn, &area);
}

// Reads the host window's client area into the size of portRect (the
// origin stays) and its screen position into screenPos.
void ReadClient(WindowRecord* r) {
  PlatRect client;
  // Without a host window, or when the read fails, the record is left as it was.
  if (!r->hwnd || !PlatGetClientRect(r->hwnd, &client)) return;
  int32 x = 0, y = 0;
  PlatClientToScreen(r->hwnd, &x, &y);
  // The content keeps its origin. Example: a top of -50 and a client height of 300 give a bottom
  // of 250.
  r->portRect.bottom = Pin16(r->portRect.top + client.bottom);
  r->portRect.right = Pin16(r->portRect.left + client.right);
  r->screenPos[0] = Pin16(y);
  r->screenPos[1] = Pin16(x);
}

bool UseTaskBar() {
  static const uChar kKey[] = "\x0A" "useTaskBar";
  Bool32 on = 0;
  // The flag stays off when the configuration holds no such key.
  CfgGetDefault(kCfgBool, kKey, &on);
  return on != 0;
}

intptr_t LeastProc(PlatWindow w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case kPlatMsgPaint: WRedraw(w); return 0;
    // Claiming the erase leaves the background untouched; the paint message redraws it.
    case kPlatMsgEraseBackground: return 1;
    default: return PlatDefWindowProc(w, message, wParam, lParam);
  }
}

// The host window of a record (steps of WCreate): 0 with error 17 inside.
PlatWindow CreateHost(WindowRecord* r, ConstPStr title, const Rect& global, PlatWindow owner) {
  uint32_t ws = 0, ex = 0;
  const char* cls = WStyleToWin32(r->style, &ws, &ex);
  char text[256];
  PToC(title, text);
  PlatRect frame = ToPlat(global);
  // The rectangle asked for is the content area; it is grown here into the frame that style needs.
  PlatAdjustWindowRect(&frame, ws, ex);
  WRegisterClasses();
  // With no owner given, the frame window owns the new window.
  const PlatWindow hw = PlatCreateWindow(cls, text, ws, ex, frame, owner ? owner : PlatGetFrameWindow());
  if (!hw) return 0;
  PlatEnableClose(hw, (r->style & kWStyleCloseable) != 0);
  // Floating windows are moved to the topmost band without moving, sizing or activating them.
  if (ex & kPlatWsExTopmost)
    PlatSetWindowPos(hw, kPlatInsertTopmost, 0, 0, 0, 0, kPlatSwpNoMove | kPlatSwpNoSize | kPlatSwpNoActivate);
  return hw;
}

// Unlinks a record from the window list and the modal stack (under gLock).
void UnlinkLocked(WindowRef w) {
  // Both lists link only one way, so each walk keeps a pointer to the link it would rewrite.
  for (WindowRef* p = &gList; *p; p = &At(*p)->next)
    if (*p == w) {
      *p = At(w)->next;
      break;
    }
  for (WindowRef* p = &gModal; *p; p = &At(*p)->nextModal)
    if (*p == w) {
      *p = At(w)->nextModal;
      break;
    }
  // Clearing both links keeps a later unlink or modal push from following stale ones.
  At(w)->next = At(w)->nextModal = kWNoWindow;
}

int32 DisposalOf(WindowRef /*arg*/, const WEventRecord* e, void* data) {
  // Matches the dispose events that name this record in where.
  return e->code == kWEvDispose && e->where == *static_cast<WindowRef*>(data) ? 1 : 0;
}

// Frees a record: its queued events become null events, its regions and
// host window go, the record is cleared and disposed.
void FreeRecord(WindowRef w) {
  WindowRecord* r = WRecord(w);
  if (!r) return;
  WKillWindowTimers(w);
  // Events addressed to the window become null events, and any dispose events still naming it go
  // too. Nothing queued reaches the record after it is freed.
  WPurgeWindowEvents(w);
  WindowRef key = w;
  WPurgeEvents(kWNoWindow, &DisposalOf, &key);
  // A record still set up is reported but freed all the same.
  if (r->setupCount) DBMgErr(__FILE__, __LINE__, kFreedInUseErr, "a window freed while set up");
  if (r->clipRgn) {
    WClipRgnFreeing(r->clipRgn);
    DDestroyRgn(r->clipRgn);
  }
  if (r->idleRgn) DDestroyRgn(r->idleRgn);
  if (r->hwnd) {
    if (WEmbeddedCleanupProc p = gEmbeddedCleanup.load()) p(r->hwnd);
    // The window word is cleared first, so messages sent during destruction find no record through
    // WFindWindowByHwnd.
    PlatSetWindowWord(r->hwnd, 0);
    PlatDestroyWindow(r->hwnd);
  }
  {
    std::lock_guard<std::mutex> g(gLock);
    UnlinkLocked(w);
    Live().erase(w);
    // The bump invalidates every thread's cached lookup hit.
    gWLiveGen.fetch_add(1, std::memory_order_release);
    Reported().erase(w);
  }
  *r = WindowRecord{};
  AZDisposeHandle(reinterpret_cast<UHandle>(uintptr_t(uInt32(w))));
}

// Whether the record may be freed now: it is not the current window, and
// no WSetup on it is outstanding.
bool MayFree(WindowRef w) {
  const WindowRecord* r = WRecord(w);
  if (!r) return false;
  if (w == WCurrentPort()) return false;
  // Example: a set-up count of 2 with no WSetup outstanding (depth 0) still lets the record be
  // freed.
  return !(r->setupCount && WSetupDepth() > 0);
}

bool PostDisposal(WindowRef w) {
  WEventRecord e{};
  e.code = kWEvDispose;
  e.window = WDisposalWindow();
  e.where = w;
  // Fails when there is no disposal window or the post fails, for example when no queue exists.
  return e.window && WPostEvent(&e, 0, kWPostTopLevel) == kNoErr;
}

// The disposal window's handler: frees the record of a destroyed window, or
// posts the event again while the record is current or set up.
int32 DisposalHandler(WEventRecord* e, uInt32 /*refCon*/) {
  if (e->code != kWEvDispose) return 0;
  const WindowRef w = e->where;
  WindowRecord* r = WRecord(w);
  // Dispose events for records that are not disposing, or that are already gone, are ignored.
  if (!r || !r->disposing) return 0;
  if (!MayFree(w)) {
    // A record that is only the current window is put off quietly; one that is still set up is
    // reported once.
    if (w != WCurrentPort()) {
      bool first;
      {
        std::lock_guard<std::mutex> g(gLock);
        first = Reported().insert(w).second;
      }
      if (first) DBMgErr(__FILE__, __LINE__, kFreedInUseErr, "a destroyed window is still set up");
    }
    // The event goes back to the queue, so the check runs again on a later turn.
    PostDisposal(w);
    return 0;
  }
  FreeRecord(w);
  return 0;
}

void EnsureRootAndDisposal() {
  {
    std::lock_guard<std::mutex> g(gLock);
    // The flag is taken under the lock, but the windows are made outside it, because WCreate takes
    // gLock and sends events.
    if ((gRoot && gDisposal) || gMakingRootAndDisposal) return;
    gMakingRootAndDisposal = true;
  }
  const Rect none{0, 0, 0, 0};
  const MemKeptScope kept("root and disposal windows");
  if (!Lookup(kWRootWindow)) {
    // The root window has no host window and no handler.
    const WindowRef root = WCreate(kWStyleNoHost, nullptr, nullptr, &none, 0, 0, 0);
    std::lock_guard<std::mutex> g(gLock);
    gRoot = root;
    gWLiveGen.fetch_add(1, std::memory_order_release);
  }
  WindowRef disposal;
  {
    std::lock_guard<std::mutex> g(gLock);
    // A live disposal window is reused; only a missing one is made again.
    disposal = gDisposal && Live().count(gDisposal) ? gDisposal : kWNoWindow;
  }
  if (!disposal) {
    disposal = WCreate(kWStyleNoHost, nullptr, &DisposalHandler, &none, 0, 0, 0);
    std::lock_guard<std::mutex> g(gLock);
    gDisposal = disposal;
  }
  // The queue readdresses the events it purges to this window.
  WEventSetDisposalWindow(disposal);
  std::lock_guard<std::mutex> g(gLock);
  gMakingRootAndDisposal = false;
}

// Resolves for an operation: the record, or null after the report of error
// 26 when the reference is no live record and the root window has no record
// (or the operation does not let the root stand in).
WindowRecord* Resolve(WindowRef window, WindowRef* out = nullptr) {
  const WindowRef w = WResolveWindow(window);
  if (out) *out = w;
  return WRecord(w);
}

}  // namespace

WindowRef WResolveWindow(WindowRef window) {
  // Naming the root creates the root and disposal windows on first use.
  if (window == kWRootWindow) EnsureRootAndDisposal();
  WindowRef name = kWNoWindow;
  if (Lookup(window, &name)) return name;
  // The failed lookup is reported, and the root's name (or none) is returned instead.
  DBMgErr(__FILE__, __LINE__, kNoWindowErr, "no window");
  return WRootWindow();
}

WindowRecord* WRecord(WindowRef window) {
  // Unlike WResolveWindow, this reports nothing and never stands the root in.
  const WindowRef w = Lookup(window);
  return w ? At(w) : nullptr;
}

WindowRecord* WResolveRecord(WindowRef window, WindowRef* resolved) {
  if (window == kWRootWindow) EnsureRootAndDisposal();
  WindowRef name = kWNoWindow;
  if (const WindowRef w = Lookup(window, &name)) {
    *resolved = name;
    return At(w);
  }
  DBMgErr(__FILE__, __LINE__, kNoWindowErr, "no window");
  *resolved = WRootWindow();
  return WRecord(*resolved);
}

WindowRef WRootWindow() {
  EnsureRootAndDisposal();
  // The root is named -2 outside; 0 means it could not be made.
  return Lookup(kWRootWindow) ? kWRootWindow : kWNoWindow;
}

WindowRef WDisposalWindow() {
  EnsureRootAndDisposal();
  std::lock_guard<std::mutex> g(gLock);
  // A disposal window that has left the live set counts as none.
  return gDisposal && Live().count(gDisposal) ? gDisposal : kWNoWindow;
}

const char* WStyleToWin32(uInt32 style, uint32_t* hostStyle, uint32_t* hostExStyle) {
  uint32_t ws = 0, ex = 0;
  // Example: modal and floating together add both extended bits and choose the menu class. A
  // caption style adds a caption and a system menu; without one the window is a popup.
  if (style & kWStyleModal) ex |= kPlatWsExDlgModalFrame;
  if (style & kWStyleFloating) ex |= kPlatWsExTopmost;
  if (style & kWStyleCaption) {
    ws |= kPlatWsClipChildren | kPlatWsCaption | kPlatWsSysMenu;
    ex |= kPlatWsExClientEdge | kPlatWsExWindowEdge;
  } else if (style & kWStyleBordered) {
    ws |= kPlatWsPopup | kPlatWsClipChildren | kPlatWsBorder;
  } else {
    ws |= kPlatWsPopup | kPlatWsClipChildren;
  }
  if (style & kWStyleResizable) ws |= kPlatWsThickFrame | kPlatWsMaximizeBox;
  if (style & kWStyleMinimisable) {
    ws |= kPlatWsMinimizeBox;
    if (UseTaskBar()) ex |= kPlatWsExAppWindow;
  }
  // A resizable modal window loses the minimise box its style may have added.
  if ((style & kWStyleModal) && (style & kWStyleResizable)) ws &= ~uint32_t(kPlatWsMinimizeBox);
  if (hostStyle) *hostStyle = ws;
  if (hostExStyle) *hostExStyle = ex;
  return (style & (kWStyleModal | kWStyleFloating)) == (kWStyleModal | kWStyleFloating) ? kMenuClass : kChildClass;
}

void WRegisterClasses() {
  // A name already taken (start-up registered the classes) is left alone.
  PlatRegisterClass(PlatWindowClass{kChildClass, &LeastProc, 0, kPlatNoBrush});
  PlatRegisterClass(PlatWindowClass{kMenuClass, &LeastProc, kPlatCsSaveBits, kPlatNoBrush});
}

void WSetEmbeddedCleanup(WEmbeddedCleanupProc proc) { gEmbeddedCleanup.store(proc); }
WEmbeddedCleanupProc WEmbeddedCleanupInUse() { return gEmbeddedCleanup.load(); }
void WSetEmbeddedScroll(WEmbeddedScrollProc proc) { gEmbeddedScroll.store(proc); }
WEmbeddedScrollProc WEmbeddedScrollInUse() { return gEmbeddedScroll.load(); }
void WSetQuitting(Bool32 quitting) { gQuitting.store(quitting != 0); }
void WSetAppInactive(Bool32 inactive) { gAppInactive.store(inactive != 0); }
Bool32 WAppInactive() { return gAppInactive.load() ? 1 : 0; }

uInt32 WTakeHostPlacement(WindowRef window) {
  const WindowRef w = Lookup(window);
  WindowRecord* r = w ? At(w) : nullptr;
  if (!r || !r->hwnd) return 0;
  const Rect oldPort = r->portRect;
  const int16 oldV = r->screenPos[0], oldH = r->screenPos[1];
  ReadClient(r);
  uInt32 changed = 0;
  // Bit 1 means the size changed, 2 the screen position and 4 the depth. A resize alone gives 1
  // and a move alone gives 2.
  if (r->portRect.bottom != oldPort.bottom || r->portRect.right != oldPort.right) changed |= 1;
  if (r->screenPos[0] != oldV || r->screenPos[1] != oldH) changed |= 2;
  if (changed & 1) {
    // Only a change of size needs the clip region and the port's origin updated.
    ComputeClipRgn(r);
    WPortFollowOrigin(w);
  }
  const int16 depth = ScreenDepth();
  if (depth != r->depth) {
    r->depth = depth;
    changed |= 4;
  }
  return changed;
}

WindowRef WCreate(uInt32 style, ConstPStr title, WEventHandler handler, const Rect* rect, int32 /*reserved*/,
                  Bool32 show, uInt32 refCon) {
  EnsureRootAndDisposal();
  // The queue is told again so that it sends purged events to the current disposal window.
  if (const WindowRef disposal = WDisposalWindow()) WEventSetDisposalWindow(disposal);
  const UHandle h = AZNewHClr(int32(sizeof(WindowRecord)));
  if (!h) return kWNoWindow;
  // The handle's address, cut to 32 bits, is the reference; At turns it back into the handle.
  const WindowRef w = WindowRef(uInt32(uintptr_t(h)));
  WindowRecord* r = At(w);
  r->eventHandler = handler;
  r->refCon = refCon;
  // -1 is the same cursor WSetCursor hands the host when no document window is active.
  r->cursor = -1;
  r->style = style;
  WindowRef owner = kWNoWindow;
  {
    std::lock_guard<std::mutex> g(gLock);
    Live().insert(w);
    // Record-only windows are live but never enter the window list.
    if (style != kWStyleRecordOnly) {
      r->next = gList;
      gList = w;
    }
    // Windows other than modal and floating ones belong to the last window
    // of the modal stack; a floating owner is dropped.
    if (!(style & (kWStyleModal | kWStyleFloating)) && gModal) {
      // Walks nextModal to the bottom of the modal stack; an owner there that floats is dropped,
      // so the window gets the frame window instead.
      owner = gModal;
      while (At(owner)->nextModal) owner = At(owner)->nextModal;
      if (At(owner)->style & kWStyleFloating) owner = kWNoWindow;
    }
  }
  Rect global = rect ? *rect : Rect{0, 0, 0, 0};
  // No-host records skip the idle region, the port rectangle and the host window.
  if (style != kWStyleNoHost) {
    // An empty or inverted rectangle becomes (0,0,5,5). For example, a rect of (10,10,10,50) is
    // replaced.
    if (global.bottom <= global.top || global.right <= global.left) global = Rect{0, 0, 5, 5};
    r->idleRgn = DRectRgn(nullptr);
    r->portRect = Rect{0, 0, int16(global.bottom - global.top), int16(global.right - global.left)};
    r->screenPos[0] = global.top;
    r->screenPos[1] = global.left;
    if (style != kWStyleRecordOnly) {
      const PlatWindow hw = CreateHost(r, title, global, owner ? At(owner)->hwnd : 0);
      if (!hw) {
        // Nothing of the window is left: the caller gets no window.
        DBMgErr(__FILE__, __LINE__, kHostWindowErr, "the host window cannot be made");
        if (r->idleRgn) DDestroyRgn(r->idleRgn);
        r->idleRgn = 0;
        {
          std::lock_guard<std::mutex> g(gLock);
          UnlinkLocked(w);
          Live().erase(w);
          gWLiveGen.fetch_add(1, std::memory_order_release);
        }
        AZDisposeHandle(h);
        return kWNoWindow;
      }
      // The pointer is read again after making the host window, before the record is written.
      r = At(w);
      r->hwnd = hw;
      ReadClient(r);
      // The window word links the host window back to its reference for WFindWindowByHwnd.
      PlatSetWindowWord(hw, intptr_t(w));
    }
  }
  r->depth = ScreenDepth();
  r->clipRgn = DRectRgn(nullptr);
  ComputeClipRgn(r);
  r->restoreRect = global;
  Notify(w, weWindCreate);
  // The create handler may destroy the window, in which case the caller gets none.
  if (!(r = WRecord(w))) return kWNoWindow;
  r->minSize[0] = r->minSize[1] = 1;
  // These defaults match what WGetSizeLimits reports for no window.
  r->maxSize[0] = r->maxSize[1] = 30000;
  if (show) {
    const bool floating = (style & kWStyleFloating) && !(style & kWStyleModal);
    // A floater is held back while no document window is active, and a plain floater also while a
    // modal window is in front. WShowFloaters shows held-back floaters later.
    bool hold = floating && !WActiveDocWind();
    if ((style & kWStyleFloating) && !(style & (kWStyleModal | kWStyleStaysOverModal)) && WFrontModal()) hold = true;
    if (hold) r->heldBack = 1;
    else WShow(w);
  }
  return w;
}

void WDestroy(WindowRef window) {
  const WindowRef w = Lookup(window);
  WindowRecord* r = WRecord(w);
  if (!r) {
    DBMgErr(__FILE__, __LINE__, kNoWindowErr, "no window");
    return;
  }
  // A second destroy of the same record does nothing.
  if (r->disposing) return;
  // A registered drop target would outlive its host window.
  if (r->dropTarget) DragRefuseWindow(w);
  // The port is dropped both before and after the hide, because the hide's event sets the window
  // up again.
  WDropKeptPort();
  if (r->hwnd) WHide(w);
  // The hide's event set the window up again, which may have kept it.
  WDropKeptPort();
  // The dispose event is posted before the record is marked. The handler takes it on a later turn,
  // after the marks below.
  const bool posted = PostDisposal(w);
  if (!(r = WRecord(w))) return;
  r->disposing = 1;
  // With no handler, WSendEvent delivers nothing more to the window.
  r->eventHandler = nullptr;
  r->active = 0;
  {
    std::lock_guard<std::mutex> g(gLock);
    // The record leaves the lists but stays in the live set until freed, so WRecord still finds it
    // while WIsWindow answers false.
    UnlinkLocked(w);
  }
  WForgetActive(w);
  // Without a queue nothing would ever take the disposal event.
  if (!posted && MayFree(w)) FreeRecord(w);
}

Bool32 WIsWindow(WindowRef window) {
  const WindowRecord* r = WRecord(window);
  return r && !r->disposing ? 1 : 0;
}

WindowRef WFrontModal() {
  std::lock_guard<std::mutex> g(gLock);
  return gModal;
}

WindowRef WFirstWindow() {
  std::lock_guard<std::mutex> g(gLock);
  return NameLocked(gList);
}

WindowRef WNextWindow(WindowRef window) {
  std::lock_guard<std::mutex> g(gLock);
  const WindowRef w = LookupLocked(window);
  return w ? NameLocked(At(w)->next) : kWNoWindow;
}

WindowRef WActiveDocWind() {
  std::lock_guard<std::mutex> g(gLock);
  // The front modal window is the active document window unless it floats. Otherwise the newest
  // active non-floating window in the list is.
  if (gModal && !(At(gModal)->style & kWStyleFloating)) return gModal;
  for (WindowRef w = gList; w; w = At(w)->next)
    if (!(At(w)->style & kWStyleFloating) && At(w)->active) return w;
  return kWNoWindow;
}

WindowRef WFindWindowByHwnd(PlatWindow hwnd) {
  if (!hwnd) return kWNoWindow;
  const WindowRef w = WindowRef(PlatGetWindowWord(hwnd));
  const WindowRecord* r = WRecord(w);
  // The word must point back to the same host window, so a word left stale or set by someone else
  // names no window.
  return r && r->hwnd == hwnd ? w : kWNoWindow;
}

PlatWindow WHostWindow(WindowRef window) {
  const WindowRecord* r = WRecord(window);
  return r ? r->hwnd : 0;
}

void WShow(WindowRef window) {
  WindowRef w;
  WindowRecord* r = Resolve(window, &w);
  if (!r) return;
  if (r->style == kWStyleNoHost) {
    DBAssert(__FILE__, __LINE__, "showing a window without a host window");
    return;
  }
  if (r->visible) return;
  // Only the current window is set up around the steps below and restored afterwards.
  const bool current = w == WCurrentPort();
  WPortState saved{};
  if (current) WSetup(w, &saved);
  const uInt32 style = r->style;
  // Before any non-floating window shows, the floaters are hidden or brought back for the new
  // modal state.
  if (!(style & kWStyleFloating)) WShowFloaters(gAppInactive.load(), WFrontModal() || (style & kWStyleModal));
  // The record is fetched again after each step, since the handlers run by the steps may destroy
  // the window.
  if ((r = WRecord(w))) {
    r->visible = 1;
    Notify(w, weWindShow);
  }
  if ((r = WRecord(w))) {
    if (style & kWStyleFloating) r->active = 1;
    if (r->hwnd)
      PlatShowWindow(r->hwnd,
                     (style & kWStyleFloating) || gAppInactive.load() ? kPlatSwShowNoActivate : kPlatSwShowNormal);
    if (style & kWStyleModal) {
      // A visible modal window goes on top of the modal stack unless it is already at its head.
      std::lock_guard<std::mutex> g(gLock);
      if (r->visible && !r->nextModal && gModal != w) {
        r->nextModal = gModal;
        gModal = w;
      }
    }
  }
  if (current) WRestore(&saved);
}

void WHide(WindowRef window) {
  WindowRef w;
  WindowRecord* r = Resolve(window, &w);
  if (!r) return;
  // A minimised host window is hidden even though its record says it is not visible.
  if (!r->visible && !(r->hwnd && PlatIsIconic(r->hwnd))) return;
  const uInt32 style = r->style;
  r->visible = 0;
  Notify(w, weWindHide);
  // When a floater hides, activation passes to the document window; for other windows none is
  // named.
  if (WGetActiveWindow() == w) WForgetActive(w, (style & kWStyleFloating) ? WActiveDocWind() : kWNoWindow);
  if (!(r = WRecord(w))) return;
  r->active = 0;
  if (style & kWStyleModal) {
    std::lock_guard<std::mutex> g(gLock);
    for (WindowRef* p = &gModal; *p; p = &At(*p)->nextModal)
      if (*p == w) {
        *p = r->nextModal;
        break;
      }
    r->nextModal = kWNoWindow;
  }
  if (r->hwnd) {
    // The frame window takes host activation before the window it had is hidden.
    if (PlatGetActiveWindow() == r->hwnd && PlatGetFrameWindow()) PlatSetActiveWindow(PlatGetFrameWindow());
    PlatShowWindow(r->hwnd, kPlatSwHide);
  }
  if (!(style & kWStyleFloating)) WShowFloaters(gAppInactive.load(), WFrontModal() != kWNoWindow);
}

namespace {
// While it is set, WShowFloaters does nothing.
std::atomic<bool> gNativeModal{false};  // a native modal dialog is up (WAlert)
}  // namespace

void WShowFloaters(Bool32 appInactive, Bool32 modalInFront) {
  if (gNativeModal) return;
  std::vector<WindowRef> floaters;
  {
    std::lock_guard<std::mutex> g(gLock);
    // The floaters are copied out under the lock, because WHide and WShow send events and must not
    // run under gLock.
    for (WindowRef w = gList; w; w = At(w)->next)
      if ((At(w)->style & (kWStyleFloating | kWStyleModal)) == kWStyleFloating) floaters.push_back(w);
  }
  for (WindowRef w : floaters) {
    WindowRecord* r = WRecord(w);
    if (!r) continue;
    const bool stays = (r->style & kWStyleStaysOverModal) != 0;
    // Floaters hide while the application is inactive, and plain floaters also while a modal
    // window is in front. Each one hidden is marked held back, and a held-back one shows again
    // once neither holds.
    if (appInactive || (modalInFront && !stays)) {
      if (r->visible) {
        WHide(w);
        if ((r = WRecord(w))) r->heldBack = 1;
      }
    } else if (r->heldBack) {
      r->heldBack = 0;
      WShow(w);
    }
  }
}

int32 WGetDepth(WindowRef window) {
  // A window with a host window keeps its depth; the screen's is looked up
  // only for the others.
  const WindowRecord* r = window ? Resolve(window) : nullptr;
  const int32 depth = r && r->hwnd ? r->depth : ScreenDepth();
  if (depth < 1) DBAssert(__FILE__, __LINE__, "window depth below 1");
  return depth;
}

Bool32 WHasHostWindow(WindowRef window) { return WHostWindow(window) ? 1 : 0; }

Bool32 WIsVisible(WindowRef window) {
  const WindowRecord* r = WRecord(window);
  return r && r->visible ? 1 : 0;
}

void WBringToFront(WindowRef window) {
  WindowRef w;
  WindowRecord* r = Resolve(window, &w);
  if (!r) return;
  if (r->hwnd) {
    // A minimised window is restored before being raised; a floating one is raised without
    // activating it.
    if (PlatIsIconic(r->hwnd)) PlatShowWindow(r->hwnd, kPlatSwRestore);
    PlatSetWindowPos(r->hwnd, kPlatInsertTop, 0, 0, 0, 0,
                     kPlatSwpNoMove | kPlatSwpNoSize | ((r->style & kWStyleFloating) ? uint32_t(kPlatSwpNoActivate) : 0u));
  }
  if (r->style != kWStyleNoHost) WShow(w);
}

void WSetCloseable(WindowRef window, Bool32 on) {
  if (const WindowRecord* r = Resolve(window))
    if (r->hwnd) PlatEnableClose(r->hwnd, on != 0);
}

void WSetTitle(WindowRef window, ConstPStr title) {
  const WindowRecord* r = Resolve(window);
  if (!r || !r->hwnd) return;
  char text[256];
  PToC(title, text);
  PlatWindowSetTitle(r->hwnd, text);
}

void WGetTitle(WindowRef window, PStr title) {
  if (!title) return;
  title[0] = 0;
  const WindowRecord* r = Resolve(window);
  if (!r) return;
  // The no-host and skips-redraw styles report fixed titles in place of the host's text.
  const char* fixed = r->style == kWStyleNoHost ? "Event handler" : r->style == kWStyleSkipsRedraw ? "Root window" : nullptr;
  char text[256];
  int32 n;
  if (fixed) {
    n = int32(std::strlen(fixed));
    std::memcpy(text, fixed, size_t(n));
  } else {
    n = r->hwnd ? PlatWindowGetTitle(r->hwnd, text, sizeof text) : 0;
    // A failed read leaves the title empty, as set at the top.
    if (n < 0) return;
  }
  // A Pascal string holds at most 255 characters; longer titles are cut.
  const int32 kept = n > 255 ? 255 : n;
  for (int32 i = 0; i < kept; ++i) title[1 + i] = uChar(text[i]);
  title[0] = uChar(kept);
}

uInt32 WGetRefCon(WindowRef window) {
  const WindowRecord* r = Resolve(window);
  return r ? r->refCon : 0;
}

void WSetRefCon(WindowRef window, uInt32 refCon) {
  if (WindowRecord* r = Resolve(window)) r->refCon = refCon;
}

void WSetDepth(WindowRef window, int32 depth) {
  // Depths outside 1 to 32 are ignored.
  if (depth < 1 || depth > 32) return;
  if (WindowRecord* r = Resolve(window)) r->depth = int16(depth);
}

// A window without a host window draws into a context it is handed (the
// print job's page window); it is the one its redraws would be given.
void WSetPaintDc(WindowRef window, uInt32 dc) {
  if (WindowRecord* r = Resolve(window)) r->paintDC = dc;
}

uInt32 WGetPaintDc(WindowRef window) {
  const WindowRecord* r = Resolve(window);
  return r ? r->paintDC : 0;
}

void WSetEventHandler(WindowRef window, WEventHandler handler) {
  if (WindowRecord* r = Resolve(window))
    if (!r->disposing) r->eventHandler = handler;
}

void WSetIdleRgn(WindowRef window, uInt32 rgn, Bool32 flag) {
  WindowRecord* r = Resolve(window);
  if (!r) return;
  if (!r->idleRgn) r->idleRgn = DRectRgn(nullptr);
  if (!r->idleRgn) return;
  // The window keeps its own copy of the region; the caller keeps rgn.
  if (rgn) DCombineRgn(r->idleRgn, rgn, rgn, kDRgnCopy);
  else DSetEmptyRgn(r->idleRgn);
  r->idleFlag = flag ? 1 : 0;
}

Bool32 WMouseMoveWanted(WindowRef window, int32 where) {
  const WindowRecord* r = WRecord(window);
  if (!r) return 1;
  // A move is wanted when being inside the idle region equals the flag. For example, flag 0 with
  // the point outside gives 1, while a window with no record always wants moves.
  const Bool32 inside = r->idleRgn && DPtInRgn(where, r->idleRgn) ? 1 : 0;
  return uInt32(inside) == r->idleFlag;
}

uInt32 WGetStyle(WindowRef window) {
  const WindowRecord* r = Resolve(window);
  return r ? r->style : 0;
}

void WSetStyle(WindowRef window, uInt32 style) {
  WindowRef w;
  WindowRecord* r = Resolve(window, &w);
  if (!r) return;
  // Restyling is refused while the window is being drawn.
  if (r->paintDC || WUpdating()) {
    DBAssert(__FILE__, __LINE__, "a window restyled while it is redrawn");
    return;
  }
  const uInt32 old = r->style;
  r->style = style;
  if (r->hwnd && ((old ^ style) & ~uInt32(kWStyleCloseable))) {
    // The host window is made again around the same content; the old one
    // goes without its hide being reported.
    const PlatWindow oldHw = r->hwnd;
    Rect global;
    WGetGlobalRect(w, &global);
    Str255 title;
    char text[256];
    const int32 n = PlatWindowGetTitle(oldHw, text, sizeof text);
    title[0] = uChar(n < 0 ? 0 : n > 255 ? 255 : n);
    std::memcpy(title + 1, text, title[0]);
    const bool wasVisible = PlatIsWindowVisible(oldHw);
    const PlatWindow owner = PlatGetOwner(oldHw);
    const WEventHandler handler = r->eventHandler;
    // With the handler cleared, the old host window's hide and destroy are reported to no one.
    r->eventHandler = nullptr;
    PlatShowWindow(oldHw, kPlatSwHide);
    // Under the drawing mutex, with the window's context given back first.
    WPortState saved{};
    // Setting up the root takes the drawing mutex and gives the window's context back before the
    // old host goes.
    WSetup(WRootWindow(), &saved);
    if ((r = WRecord(w))) r->hwnd = 0;
    PlatSetWindowWord(oldHw, 0);
    PlatDestroyWindow(oldHw);
    PlatWindow hw = 0;
    if ((r = WRecord(w))) {
      // An owner that is the frame window is passed as 0, which CreateHost turns back into the
      // frame window.
      hw = CreateHost(r, title, global, owner == PlatGetFrameWindow() ? 0 : owner);
      if (!hw) DBMgErr(__FILE__, __LINE__, kHostWindowErr, "the host window cannot be made");
      r->hwnd = hw;
      if (hw) {
        PlatSetWindowWord(hw, intptr_t(w));
        ReadClient(r);
        ComputeClipRgn(r);
      }
    }
    WRestore(&saved);
    if (!(r = WRecord(w))) return;
    r->eventHandler = handler;
    if (hw && wasVisible)
      PlatShowWindow(hw, (style & kWStyleFloating) || gAppInactive.load() ? kPlatSwShowNoActivate : kPlatSwShowNormal);
  }
  if (r->hwnd) PlatEnableClose(r->hwnd, (style & kWStyleCloseable) != 0);
}

void WGetRect(WindowRef window, Rect* rect) {
  if (!rect) return;
  const WindowRecord* r = Resolve(window);
  *rect = r ? r->portRect : Rect{0, 0, 0, 0};
}

void WGetOrigin(WindowRef window, Point* origin) {
  if (!origin) return;
  const WindowRecord* r = Resolve(window);
  *origin = r ? Point{r->portRect.top, r->portRect.left} : Point{0, 0};
}

void WSetOrigin(WindowRef window, Point origin) {
  WindowRef w;
  WindowRecord* r = Resolve(window, &w);
  if (!r) return;
  // The whole content shifts by the difference, so sizes stay the same. Example: origin (0,0) to
  // (10,-5) moves a portRect of (0,0,100,200) to (10,-5,110,195).
  const int32 dv = origin.v - r->portRect.top, dh = origin.h - r->portRect.left;
  if (!dv && !dh) return;
  const auto shift = [dv, dh](Rect& x) {
    x = Rect{Pin16(x.top + dv), Pin16(x.left + dh), Pin16(x.bottom + dv), Pin16(x.right + dh)};
  };
  shift(r->portRect);
  shift(r->clipRect);
  if (r->idleRgn) DOffsetRgn(r->idleRgn, dh, dv);
  ComputeClipRgn(r);
  WPortFollowOrigin(w);
  // Objects embedded in child windows follow the content.
  if (WEmbeddedScrollProc p = gEmbeddedScroll.load(); p && r->hwnd) p(r->hwnd, r->portRect.left, r->portRect.top);
}

void WGetGlobalRect(WindowRef window, Rect* rect) {
  if (!rect) return;
  *rect = Rect{0, 0, 0, 0};
  const WindowRecord* r = Resolve(window);
  if (!r) return;
  // Read, not stored: drawing threads ask too.
  PlatRect client;
  if (r->hwnd && PlatGetClientRect(r->hwnd, &client)) {
    int32 x = 0, y = 0;
    PlatClientToScreen(r->hwnd, &x, &y);
    *rect = Rect{Pin16(y), Pin16(x), Pin16(y + client.bottom), Pin16(x + client.right)};
    return;
  }
  // Without a readable host window, the rectangle comes from the stored screen position and the
  // port size.
  const int32 v = r->screenPos[0], h = r->screenPos[1];
  *rect = Rect{int16(v), int16(h), Pin16(v + r->portRect.bottom - r->portRect.top),
               Pin16(h + r->portRect.right - r->portRect.left)};
}

void WSize(WindowRef window, const Rect* rect) {
  WindowRef w;
  WindowRecord* r = Resolve(window, &w);
  if (!rect || !r) return;
  Rect old;
  WGetGlobalRect(w, &old);
  if (r->hwnd) {
    // A maximised or minimised window is restored first, so the move sets its normal placement.
    if (PlatIsZoomed(r->hwnd) || PlatIsIconic(r->hwnd)) PlatShowWindow(r->hwnd, kPlatSwRestore);
    PlatRect frame = ToPlat(*rect);
    PlatAdjustWindowRect(&frame, PlatGetWindowStyle(r->hwnd), PlatGetWindowExStyle(r->hwnd));
    PlatMoveWindow(r->hwnd, frame);
    if (!(r = WRecord(w))) return;
    ReadClient(r);
  } else {
    r->screenPos[0] = rect->top;
    r->screenPos[1] = rect->left;
    r->portRect.bottom = Pin16(r->portRect.top + rect->bottom - rect->top);
    r->portRect.right = Pin16(r->portRect.left + rect->right - rect->left);
  }
  r->restoreRect = *rect;
  ComputeClipRgn(r);
  WPortFollowOrigin(w);
  Rect now;
  WGetGlobalRect(w, &now);
  // Moves and resizes are each reported once, by comparing the global rectangles from before and
  // after.
  if (old.top != now.top || old.left != now.left) Notify(w, weWindMove);
  if (old.bottom - old.top != now.bottom - now.top || old.right - old.left != now.right - now.left)
    Notify(w, weWindSize, 1);
}

void WMove(WindowRef window, int32 v, int32 h) {
  Rect now;
  const WindowRef w = WResolveWindow(window);
  if (!WRecord(w)) return;
  WGetGlobalRect(w, &now);
  const int32 height = now.bottom - now.top, width = now.right - now.left;
  // Pinned so that the whole rectangle keeps 16-bit coordinates.
  const auto pin = [](int32 x, int32 extent) { return x < -32768 ? -32768 : x > 32767 - extent ? 32767 - extent : x; };
  v = pin(v, height);
  h = pin(h, width);
  const Rect moved{int16(v), int16(h), int16(v + height), int16(h + width)};
  WSize(w, &moved);
}

void WGetShellRect(uInt32 style, Rect* margins) {
  if (!margins) return;
  uint32_t ws = 0, ex = 0;
  WStyleToWin32(style, &ws, &ex);
  *margins = ToRect(PlatFrameInsets(ws, ex));
}

int32 WSendEvent(WEventRecord* event) {
  if (!event) return 0;
  WindowRef w;
  WindowRecord* r = Resolve(event->window, &w);
  // The quitting flag stops all delivery.
  if (!r || gQuitting.load()) return 0;
  const WEventHandler handler = r->eventHandler;
  const uInt32 refCon = r->refCon;
  if (!handler) return 0;
  // Positive codes for windows with a host window run with the window set up. The handler and
  // refCon are copied before the call, since the handler may change or free the record.
  if (event->code > 0 && r->hwnd) {
    WPortState saved{};
    WSetup(w, &saved);
    const int32 result = handler(event, refCon);
    WRestore(&saved);
    return result;
  }
  return handler(event, refCon);
}

int32 WWindowsInOrder(WindowRef* out, int32 max) {
  std::vector<PlatWindow> order(256);
  int32 n = PlatWindowZOrder(order.data(), int32(order.size()));
  // When more than 256 host windows exist, the buffer is grown to the count reported and the order
  // read again.
  if (n > int32(order.size())) {
    order.resize(size_t(n));
    n = PlatWindowZOrder(order.data(), n);
  }
  int32 count = 0;
  for (int32 i = 0; i < n && i < int32(order.size()); ++i) {
    const WindowRef w = WFindWindowByHwnd(order[size_t(i)]);
    if (!w || !WIsWindow(w)) continue;
    // Every matching window is counted, but at most max are written; a caller can pass a null out
    // to get the count alone.
    if (out && count < max) out[count] = w;
    ++count;
  }
  return count;
}

void WDestroyAllWindows() {
  std::vector<WindowRef> all;
  {
    std::lock_guard<std::mutex> g(gLock);
    // The root and disposal windows stay; every other live window that is not already disposing is
    // destroyed.
    for (WindowRef w : Live())
      if (w != gRoot && w != gDisposal && !At(w)->disposing) all.push_back(w);
  }
  for (WindowRef w : all) WDestroy(w);
  std::vector<WindowRef> waiting;
  {
    std::lock_guard<std::mutex> g(gLock);
    for (WindowRef w : Live())
      if (At(w)->disposing) waiting.push_back(w);
  }
  // Records waiting for their dispose event are freed at once when they may be; the others wait
  // for the event.
  for (WindowRef w : waiting)
    if (MayFree(w)) FreeRecord(w);
}

void WSetNativeModal(Bool32 up) { gNativeModal.store(up != 0); }
Bool32 WNativeModal() { return gNativeModal.load() ? 1 : 0; }

std::vector<WVisibleWindow> WVisibleHostWindows() {
  std::vector<WVisibleWindow> all;
  std::lock_guard<std::mutex> g(gLock);
  for (WindowRef w = gList; w; w = At(w)->next) {
    const WindowRecord* r = At(w);
    if (r->visible && r->hwnd && r->style != kWStyleNoHost && r->style != kWStyleSkipsRedraw)
      all.push_back(WVisibleWindow{r->hwnd, r->portRect});
  }
  return all;
}

void WRedraw(PlatWindow hwnd) {
  const WindowRef w = WFindWindowByHwnd(hwnd);
  WRedrawWindow(w, hwnd);
}

void WGetSizeLimits(WindowRef window, Point* minSize, Point* maxSize) {
  WindowRef w;
  const WindowRecord* r = window ? Resolve(window, &w) : nullptr;
  // With no record, the defaults are returned: 1 and 30000 on both axes.
  if (minSize) *minSize = r ? Point{r->minSize[0], r->minSize[1]} : Point{1, 1};
  if (maxSize) *maxSize = r ? Point{r->maxSize[0], r->maxSize[1]} : Point{30000, 30000};
}

void WSetSizeLimits(WindowRef window, const Point* minSize, const Point* maxSize) {
  WindowRef w;
  WindowRecord* r = Resolve(window, &w);
  if (!r) return;
  if (minSize) r->minSize[0] = minSize->v, r->minSize[1] = minSize->h;
  if (maxSize) r->maxSize[0] = maxSize->v, r->maxSize[1] = maxSize->h;
  // The limits are outer sizes: the content is clamped to each less the
  // frame, keeping its top-left.
  Rect m, content;
  WGetShellRect(r->style, &m);
  WGetGlobalRect(w, &content);
  const int32 frameV = m.top + m.bottom, frameH = m.left + m.right;
  const auto clamp = [](int32 x, int32 lo, int32 hi) { return x < lo ? lo : x > hi ? hi : x; };
  // Example: a minimum height of 200 with 30 rows of frame keeps the content at least 170 high.
  const int32 height = clamp(content.bottom - content.top, r->minSize[0] - frameV, r->maxSize[0] - frameV);
  const int32 width = clamp(content.right - content.left, r->minSize[1] - frameH, r->maxSize[1] - frameH);
  const Rect want{content.top, content.left, Pin16(content.top + height), Pin16(content.left + width)};
  if (want.bottom != content.bottom || want.right != content.right) WSize(w, &want);
}

void WGetGlobalMouse(Point* point) {
  if (!point) return;
  int32_t x = 0, y = 0;
  // The point comes from the last message's position, not from a fresh read of the mouse.
  PlatGetMessagePos(&x, &y);
  *point = Point{Pin16(y), Pin16(x)};
}

void WZoom(WindowRef window, Bool32 on) {
  WindowRef w;
  WindowRecord* r = Resolve(window, &w);
  // Nothing happens for windows without a host window, windows that cannot resize, or windows
  // already in the state asked for.
  if (!r || !r->hwnd || !(r->style & kWStyleResizable) || PlatIsZoomed(r->hwnd) == (on != 0)) return;
  if (on) {
    Rect global;
    WGetGlobalRect(w, &global);
    // The normal placement is saved before maximising, for a later restore.
    if ((r = WRecord(w))) r->restoreRect = global;
  }
  if ((r = WRecord(w))) PlatShowWindow(r->hwnd, on ? kPlatSwMaximize : kPlatSwRestore);
  if ((r = WRecord(w))) {
    ReadClient(r);
    ComputeClipRgn(r);
  }
}

WindowRef WFindWindowAt(WindowRef window, Point* point) {
  if (!point) return kWNoWindow;
  WindowRef w = window;
  // Window 0 means the host window under the point. The point is then turned into that window's
  // local coordinates.
  if (!w) w = WFindWindowByHwnd(PlatWindowFromPoint(point->h, point->v));
  if (!w || !WRecord(w)) return kWNoWindow;
  WGlobalToLocal(w, point);
  return w;
}
