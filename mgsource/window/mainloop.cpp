// The main loop, the idle wait, the modal pump and mouse tracking.
#include "mgsource/window/mainloop.h"

#include <atomic>
#include <cstring>

#include "mgsource/datetime.h"
#include "mgsource/debug.h"
#include "mgsource/hookset.h"
#include "mgsource/memory.h"
#include "mgsource/occur.h"
#include "mgsource/window/wactive.h"
#include "mgsource/window/window.h"
#include "mgsource/window/winproc.h"
#include "mgsource/window/wmisc.h"
#include "mgsource/window/wport.h"
#include "platform/qx_display.h"
#include "platform/qx_input.h"

namespace {

// The embedder's hooks; every call site checks its hook for null first, so a hook left unset is
// simply skipped.
WMainLoopHooks gHooks{};

// The loop's state; the user-interface thread's alone, but for the quit
// flag, which WQuit may set from a handler of any loop.
int32 gNesting = 0;
// Cleared to end the innermost WMainLoop after its current turn. The loop sets it back to true on
// the way out, so the loop that called it keeps running.
bool gKeepRunning = true;
// Once set, it ends every nested loop at its next check. Only WResetMainLoop clears it again.
std::atomic<bool> gQuit{false};
// The number of WRunRootMainLoop calls in progress. While it is above 0, a leave-root-loop event
// ends the loop at nesting 1.
int32 gRootLoops = 0;
// Set to 1 before each dispatch; WMarkMsgHandled clears it. After a readdressed dispatch, a 1
// still here means the top-level window left the message alone, so the original is dispatched as
// well.
int32 gMsgFlag = 0;
// When on, a message stamped later than the last engine slice also earns the engine a slice, not
// only a turn without a message.
bool gCheckQueueMsgTime = false;
// The last result of the background or execState hook. At 2, neither the main loop nor the
// tracking wait sleeps for input.
int32 gEngineState = 0;
uInt32 gLastSlice = 0;
bool gModalPump = false;
bool gTracking = false;
int32 gTrackState = 0;
int32 gCursorOverride = 0;
ThEvent gOwnWakeUp = nullptr;

// The queue decides which entries are eligible from nesting plus tracking, so every change to
// either of these must be pushed to it.
void PushLoopState() { WEventSetLoopState(gNesting, gTracking ? 1 : 0); }

int32 ExecState() { return gHooks.execState ? gHooks.execState() : 0; }

// The event the idle loop sleeps on: the one start-up gave the queue, else
// one of the loop's own given to it.
ThEvent WakeUp() {
  // The queue's own wake-up event comes first. Otherwise one is made once and handed to the queue,
  // so that posts signal it.
  if (ThEvent e = WEventWakeUp()) return e;
  if (!gOwnWakeUp) {
    const MemKeptScope kept("main loop's wake-up event");
    // A failed creation leaves the pointer null, so the next call tries again.
    if (ThEventCreate(&gOwnWakeUp, "WMainLoopWakeUp", 0) != kNoErr) gOwnWakeUp = nullptr;
  }
  if (gOwnWakeUp) WEventSetWakeUp(gOwnWakeUp);
  return gOwnWakeUp;
}

void IdleWait(uInt32 timeoutMs) {
  // With no wake-up event there is nothing to sleep on, and the call returns at once.
  if (ThEvent e = WakeUp()) ThEventWaitPumping(e, timeoutMs);
}

bool Peek(PlatMsg* m) { return PlatPeekMessage(m, 0, 0, 0, kPlatPeekRemove); }

// An engine-time message is a user-3 message addressed to the frame window; a frame window of 0
// never matches.
bool IsEngineTime(const PlatMsg& m) { return m.message == kPlatMsgUser3 && m.window && m.window == PlatGetFrameWindow(); }

bool IsInput(uint32_t message) {
  return (message >= kPlatMsgKeyFirst && message <= kPlatMsgKeyLast) ||
         (message >= kPlatMsgMouseFirst && message <= kPlatMsgMouseLast);
}

// The top-level window of a host window: the layer's windows are all
// top-level (owned windows have no parent), so each is its own.
PlatWindow TopLevelOf(PlatWindow w) { return w; }

// Step 3 of a turn: the message goes out, to its top-level window first.
void DispatchTurnMessage(PlatMsg* m) {
  // Point is {v, h}, so the message's y goes first. For example, x 40 and y 10 give {10, 40}.
  WSetGlobalMousePoint(Point{int16(m->y), int16(m->x)});
  PlatTranslateMessage(m);
  if (gEngineState != 0 && m->message == kPlatMsgNcLButtonDown) WSetModalPump(1);
  // A copy is taken before readdressing, because the second dispatch must go to the original
  // window.
  const PlatMsg kept = *m;
  gMsgFlag = 1;
  bool readdressed = false;
  // Input addressed to the capture window is never readdressed.
  if (IsInput(m->message) && m->window && m->window != PlatGetCapture()) {
    const PlatWindow top = TopLevelOf(m->window);
    if (top != m->window) {
      m->window = top;
      readdressed = true;
    }
  }
  PlatDispatchMessage(m);
  if (readdressed) {
    if (gMsgFlag) {
      DBPrintf("%s child msg is %lx", "SENT", long(kept.message));
      PlatDispatchMessage(&kept);
    } else {
      DBPrintf("swallowed %lx", long(kept.message));
    }
  }
  WSetModalPump(0);
}

// A turn without a message always gives a slice. Example: with the check on, a message at 1005
// after a slice at 1000 compares greater, so it gives one too.
bool SliceDue(bool hadMsg, uInt32 msgTime) {
  return !hadMsg || (gCheckQueueMsgTime && MillisecCmp(msgTime, gLastSlice) > 0);
}

}  // namespace

int32 WGiveEngineSlice(Bool32 shortSlice) {
  // Only at root level is the port kept while the background hook runs; it is dropped afterwards.
  const bool keep = WIsAtRootLevel() != 0;
  if (keep) WSetKeptPortMode(1);
  gEngineState = gHooks.background ? gHooks.background(shortSlice) : 0;
  if (keep) {
    WSetKeptPortMode(0);
    WDropKeptPort();
  }
  // This is the time that SliceDue and the tracking wait compare message stamps against.
  gLastSlice = MilliSecs();
  return gEngineState;
}

// With wait false, the loop runs a single turn and never sleeps. The result tells whether the last
// turn took a host message.
Bool32 WMainLoop(Bool32 wait, int32 /*reserved*/) {
  gEngineState = ExecState();
  WEndTrack();
  ++gNesting;
  PushLoopState();
  // The wake-up event is the queue's before the first look at the queue, so
  // that no post between that look and the wait goes unsignalled.
  WakeUp();
  bool hadMsg = false;
  while (!gQuit.load() && gKeepRunning) {
    PlatMsg m{};
    hadMsg = Peek(&m);
    // The loop sleeps only when waiting, with no message, an engine state other than 2 and no
    // eligible queued event. It sleeps without a time-out; a post or input wakes it.
    if (!hadMsg && wait && gEngineState != 2 && WCountPendingEvents() == 0) {
      IdleWait(kThWaitForever);
      hadMsg = Peek(&m);
    }
    if (hadMsg && IsEngineTime(m)) {
      // Engine-time messages are answered with 0 and never dispatched. The turn then counts as one
      // without a message, so a slice follows.
      PlatReplyMessage(0);
      hadMsg = false;
    }
    if (hadMsg) DispatchTurnMessage(&m);
    if (gQuit.load()) break;
    WEventRecord e;
    if (WGetNextEvent(&e)) {
      if (e.code == kWEvLeaveRootLoop) {
        // WRunRootMainLoop runs the loop at nesting 1, so only a root loop leaves here. Any other
        // loop drops the event.
        if (gRootLoops && gNesting == 1) break;
        // Dropped: the turn ends here.
        if (!wait) gKeepRunning = false;
        continue;
      }
      WDispatchEvent(&e);
    }
    // A memory failure (here or on an execution thread) first gets the
    // application's memory-full procedure, between events, then its alert.
    if (MemFullPending(nullptr)) {
      if (MemFullProc proc = AZMemFullProc()) proc(0, 0);
      MemFullAlert(0, 7);
    }
    if (gHooks.popupMenuWork) gHooks.popupMenuWork();
    ChkOccurrences();
    // Without a slice due, the engine state is only refreshed from the hook.
    if (SliceDue(hadMsg, m.time)) WGiveEngineSlice(WAppInactive());
    else gEngineState = ExecState();
    // Memory compaction is asked for only from the outermost loop.
    if (gNesting == 1 && MemCompactRequested()) AZCompact();
    // While waiting, each turn drops a cursor override back to the active window's cursor.
    if (wait && gCursorOverride) WSetCursor(0);
    if (!wait) gKeepRunning = false;
  }
  // Reset so that a nested loop ended by WQuitNestedMainLoop does not also end the loop that
  // called it.
  gKeepRunning = true;
  --gNesting;
  PushLoopState();
  return hadMsg ? 1 : 0;
}

void WQuitNestedMainLoop() { gKeepRunning = false; }

void WQuit() {
  gQuit.store(true);
  // The flag is passed on to the window manager, where WSendEvent stops delivering events.
  WSetQuitting(1);
  PlatPostQuitMessage(0);
}

void WPostQuitEvent() {
  WEventRecord e{};
  e.code = kWEvQuit;
  e.window = kWRootWindow;
  WPostEvent(&e, 1, kWPostTopLevel);
}

void WRunRootMainLoop() {
  // The caller's nesting and current port are set aside: the root loop runs at level 1 with no
  // current window, and both come back afterwards.
  const int32 savedNesting = gNesting;
  const WindowRef savedCurrent = WExchangeCurrentPort(kWNoWindow);
  gNesting = 0;
  PushLoopState();
  ++gRootLoops;
  WMainLoop(1, 0);
  --gRootLoops;
  gNesting = savedNesting;
  PushLoopState();
  // A window the loop freed is not made current again.
  WExchangeCurrentPort(savedCurrent);
}

// Example: nesting 1 while tracking gives 2, which is not root level. Nesting 1 without tracking
// gives 1, which is.
Bool32 WIsAtRootLevel() { return gNesting + (gTracking ? 1 : 0) < 2 ? 1 : 0; }

void WSetModalPump(Bool32 on) {
  const bool want = on != 0;
  // Unchanged requests do nothing, so the hook sees only real changes.
  if (want == gModalPump) return;
  gModalPump = want;
  if (gHooks.modalPump) gHooks.modalPump(on);
  if (!want) {
    // The engine-time messages still waiting are answered and dropped.
    const PlatWindow frame = PlatGetFrameWindow();
    PlatAnswerPendingSends(frame, kPlatMsgUser3);
    PlatMsg m;
    while (frame && PlatPeekMessage(&m, frame, kPlatMsgUser3, kPlatMsgUser3, kPlatPeekRemove)) {
    }
  }
}

Bool32 WIdleWaitTime(Bool32 hasDeadline, uInt32 deadline, uInt32* timeoutMs) {
  // No sleep while an eligible event waits, or once the deadline has passed.
  if (WCountPendingEvents() > 0) return 0;
  uInt32 t = kThWaitForever;
  if (hasDeadline) {
    const int32 left = MillisecCmp(deadline, MilliSecs());
    if (left <= 0) return 0;
    // The time-out ends one millisecond short of the deadline. Example: 10 ms left gives 9, while
    // 1 ms left stays 1.
    t = uInt32(left > 1 ? left - 1 : left);
  }
  if (timeoutMs) *timeoutMs = t;
  return 1;
}

int32 WSetCursor(int32 cursor) {
  const int32 previous = gCursorOverride;
  gCursorOverride = cursor;
  // A non-zero cursor overrides the window's own. Zero hands the host the active document window's
  // cursor, or -1 when there is none.
  if (cursor) {
    WSetHostCursor(cursor);
  } else {
    const WindowRecord* r = WRecord(WActiveDocWind());
    WSetHostCursor(r ? r->cursor : -1);
  }
  return previous;
}

int32 WCursorOverride() { return gCursorOverride; }

void WStartTrack() {
  // A second start is reported and ignored, so a nested start cannot overwrite the capture.
  if (gTracking) {
    DBAssert(__FILE__, __LINE__, "tracking started while tracking");
    return;
  }
  gTracking = true;
  gTrackState = 0;
  PushLoopState();
  // The host window of the current port captures the mouse so that tracking sees moves outside it.
  if (const PlatWindow hw = WHostWindow(WCurrentPort())) PlatSetCapture(hw);
}

void WEndTrack() {
  if (!gTracking) return;
  PlatReleaseCapture();
  gTracking = false;
  PushLoopState();
}

namespace {

// Tracking is over once it was ended, the application went inactive, or the state was set to 2.
bool TrackOver() { return !gTracking || WAppInactive() || gTrackState == 2; }

void EndWith(WEventRecord* event, WEventCode code) {
  event->code = code;
  if (code == kWEvTrackOver) gTrackState = 1;
}

// A message for the tracked window: true when it ends the wait.
bool TrackMessage(PlatMsg* m, WEventRecord* event) {
  // WGetTrackEvent has set this to the current port, the tracked window.
  const WindowRef w = event->window;
  // The message's lParam carries y in the high word and x in the low word.
  const Point client{int16(PlatHighWord(m->lParam)), int16(PlatLowWord(m->lParam))};
  bool mouse = true;
  switch (m->message) {
    case kPlatMsgMouseWheel: {
      event->code = kWEvWheel;
      event->modifiers = WGetModifiers();
      // The wheel delta is given in notches and stored bit for bit in the character field. A delta
      // of twice the step gives 2.0.
      const float notches = float(PlatHighWord(intptr_t(m->wParam))) / float(kPlatWheelStep);
      std::memcpy(&event->character, &notches, sizeof notches);
      WFillMousePoint(w, event, &client);
      return true;
    }
    case kPlatMsgMouseMove: event->code = weMouseMove; break;
    case kPlatMsgLButtonDown: event->code = weMouseDown; break;
    case kPlatMsgLButtonUp:
    case kPlatMsgRButtonUp: event->code = weMouseUp; break;
    case kPlatMsgRButtonDown: event->code = wePopupClick; break;
    // A middle-button message ends the wait as an idle event.
    case kPlatMsgMButtonDown:
    // Middle-button messages end the wait as an idle event; they are not treated as clicks.
    case kPlatMsgMButtonUp: event->code = weMouseIdle; break;
    case kPlatMsgKeyDown:
    case kPlatMsgSysKeyDown:
    case kPlatMsgChar:
    case kPlatMsgSysChar: {
      mouse = false;
      const bool sys = m->message == kPlatMsgSysKeyDown || m->message == kPlatMsgSysChar;
      bool made;
      if (m->message == kPlatMsgKeyDown || m->message == kPlatMsgSysKeyDown) {
        // Translating the key-down posts the character message that follows it.
        PlatTranslateMessage(m);
        made = WTranslateKeyDown(m->lParam, uInt32(m->wParam), event) != 0;
      } else {
        made = WTranslateChar(m->lParam, uInt32(m->wParam), event) != 0;
      }
      // A key that translates to nothing does not end the wait.
      if (!made) return false;
      if (sys) event->keyCode = vkPopupMenuBar;
      event->window = w;
      WFillMousePoint(w, event, nullptr);
      return true;
    }
    // Cancel mode ends nothing; the wait goes on to its time-out check.
    case kPlatMsgCancelMode: return false;
    default: return false;
  }
  if (mouse) {
    const Point last = WLastMousePoint();
    event->modifiers = WGetModifiers();
    if (event->code == weMouseDown || event->code == wePopupClick) {
      int32_t x = client.h, y = client.v;
      PlatClientToScreen(m->window, &x, &y);
      // The click count comes from the message time and the screen point, with 1 passed for a left
      // press and 2 for a right.
      event->modifiers |= WClickCount(m->time, Point{int16(y), int16(x)}, event->code == weMouseDown ? 1 : 2);
    }
    WFillMousePoint(w, event, &client);
    const Point now = WGlobalMousePoint();
    // A move that leaves the global mouse point where it was is reported as idle.
    if (event->code == weMouseMove && now.v == last.v && now.h == last.h) event->code = weMouseIdle;
  }
  return true;
}

// This must list the same messages as TrackMessage's cases; any other message goes through normal
// dispatch.
bool TrackHandled(uint32_t message) {
  switch (message) {
    case kPlatMsgMouseWheel:
    case kPlatMsgMouseMove:
    case kPlatMsgLButtonDown:
    case kPlatMsgLButtonUp:
    case kPlatMsgRButtonUp:
    case kPlatMsgRButtonDown:
    case kPlatMsgMButtonDown:
    case kPlatMsgMButtonUp:
    case kPlatMsgKeyDown:
    case kPlatMsgSysKeyDown:
    case kPlatMsgChar:
    case kPlatMsgSysChar:
    case kPlatMsgCancelMode: return true;
    default: return false;
  }
}

}  // namespace

void WMarkMsgHandled() { gMsgFlag = 0; }

// A timeout of -1 waits without end and 0 never sleeps; any other value is a number of
// milliseconds.
void WGetTrackEvent(WEventRecord* event, int32 timeout) {
  if (!event) return;
  event->window = WCurrentPort();
  if (gTrackState == 1) {
    DBAssert(__FILE__, __LINE__, "a tracking event asked for after tracking ended");
    return;
  }
  if (TrackOver()) return EndWith(event, kWEvTrackOver);
  // The wake-up event is installed before the first peek, so a post after that peek still wakes
  // the wait.
  WakeUp();
  const PlatWindow hw = WHostWindow(event->window);
  // The deadline may wrap, so it is only ever compared through MillisecCmp.
  const uInt32 deadline = MilliSecs() + uInt32(timeout);
  bool first = true;
  uInt32 lastMsgTime = 0;
  for (;;) {
    if (first || (gCheckQueueMsgTime && MillisecCmp(lastMsgTime, gLastSlice) > 0)) {
      WGiveEngineSlice(WAppInactive());
      first = false;
    }
    WEventRecord queued;
    // Queued events are dispatched before host messages, and any one of them may end tracking.
    if (WGetNextEvent(&queued)) {
      WDispatchEvent(&queued);
      if (TrackOver()) return EndWith(event, kWEvTrackOver);
      gEngineState = ExecState();
    }
    PlatMsg m{};
    bool got = Peek(&m);
    // The wait sleeps only with a non-zero time-out and an engine state other than 2, for no
    // longer than the time left.
    if (!got && timeout != 0 && gEngineState != 2) {
      uInt32 wait = 0;
      if (WIdleWaitTime(timeout != -1, deadline, &wait)) IdleWait(wait);
      got = Peek(&m);
    }
    bool goOn = false;
    if (got) {
      lastMsgTime = m.time;
      if (IsEngineTime(m)) {
        PlatReplyMessage(0);
      } else if (hw && m.window == hw && TrackHandled(m.message)) {
        // A handled message for the tracked window that TrackMessage turns into an event ends the
        // call with that event.
        if (TrackMessage(&m, event)) return;
      } else {
        if (m.message >= kPlatMsgKeyFirst && m.message <= kPlatMsgKeyLast) PlatTranslateMessage(&m);
        PlatDispatchMessage(&m);
        WSetModalPump(0);
        if (TrackOver()) return EndWith(event, kWEvTrackOver);
        // After another window's message, the wait goes on while that message was stamped before
        // the deadline.
        goOn = timeout == -1 || MillisecCmp(m.time, deadline) < 0;
      }
    }
    if (goOn || timeout == -1) continue;
    // Once the deadline passes, the caller gets an idle event at the current mouse point.
    if (MillisecCmp(MilliSecs(), deadline) >= 0) {
      event->code = weMouseIdle;
      event->modifiers = WGetModifiers();
      WFillMousePoint(event->window, event, nullptr);
      return;
    }
  }
}

int32 WNestingLevel() { return gNesting; }
Bool32 WQuitting() { return gQuit.load() ? 1 : 0; }
Bool32 WTracking() { return gTracking ? 1 : 0; }
int32 WTrackState() { return gTrackState; }
void WSetTrackState(int32 state) { gTrackState = state; }
Bool32 WModalPumpOn() { return gModalPump ? 1 : 0; }
int32 WEngineState() { return gEngineState; }
void WSetCheckQueueMsgTime(Bool32 on) { gCheckQueueMsgTime = on != 0; }

void WAdjustNesting(int32 delta) {
  // Unlike gNesting's own updates, this change is pushed to the queue at once.
  gNesting += delta;
  PushLoopState();
}

WMainLoopHooks WSetMainLoopHooks(const WMainLoopHooks& hooks) {
  return SetGivenHooks(&gHooks, hooks, &WMainLoopHooks::background, &WMainLoopHooks::execState,
                       &WMainLoopHooks::popupMenuWork, &WMainLoopHooks::modalPump);
}

void WResetMainLoopHooks() { gHooks = WMainLoopHooks{}; }

void WResetMainLoop() {
  gQuit.store(false);
  WSetQuitting(0);
  gNesting = 0;
  gKeepRunning = true;
  gRootLoops = 0;
  gEngineState = 0;
  gModalPump = false;
  gTrackState = 0;
  gCursorOverride = 0;
  // An active track ends through WEndTrack so that the capture is released as well.
  if (gTracking) WEndTrack();
  PushLoopState();
}
