/*
 * Per-thread message queues shared through TheSys under s.lock. A post appends to the target
 * thread's queue and raises its input signal. A send to another thread's window is queued as a
 * shared Send record, and the sender waits on it while serving sends made to itself.
 * PlatPeekMessage first runs the pending sends, then takes posts, the quit request, cooked input
 * and finally a paint. Thread-local state records the sends being run, so that PlatReplyMessage
 * can answer the innermost one. It also ends the queue at thread exit, answering waiting senders
 * with 0 and handing queued component calls to the drop procedure.
 */
#include "qx_msgqueue.h"

#include <atomic>
#include <algorithm>

#include "qx_event.h"
#include "qx_file.h"
#include "qx_perturb.h"
#include "qx_thread.h"
#include "qx_time.h"
#include "qx_winsys_internal.h"

using namespace qxwin;

namespace {

// Atomic because PlatSetComCallProc may store these while other threads dispatch or end and load
// them.
std::atomic<void (*)(PlatLParam)> gComCallProc{nullptr};
std::atomic<void (*)(PlatLParam)> gComCallDrop{nullptr};

// Ends the calling thread's queue when the thread ends: the sends waiting
// for it are answered with 0 and the component calls posted to it are let
// go, so no caller waits for a thread that is gone.
struct QueueGuard {
  // Stays 0 until QueueOf makes the calling thread's own queue, so a thread that never had one
  // does nothing at exit.
  uint32_t thread = 0;
  ~QueueGuard() {
    if (!thread) return;
    Sys& s = TheSys();
    std::vector<PlatLParam> calls;
    {
      std::lock_guard<std::mutex> g(s.lock);
      auto it = s.queues.find(thread);
      if (it == s.queues.end()) return;
      Queue& q = *it->second;
      q.ended = true;
      for (auto& send : q.sends) {
        send->answered = true;
        send->result = 0;
        Raise(send->sender);
      }
      q.sends.clear();
      // Only windowless ComCall posts are kept; every other post is discarded with the queue.
      for (const PlatMsg& m : q.posts)
        if (!m.window && m.message == kPlatMsgComCall) calls.push_back(m.lParam);
      s.queues.erase(it);
      if (s.uiThread == thread) s.uiThread = 0;  // the next thread making a window takes input
    }
    // drop runs after s.lock is released, so it may call functions that take s.lock.
    if (auto* drop = gComCallDrop.load())
      for (PlatLParam c : calls) drop(c);
  }
};
thread_local QueueGuard tGuard;

// An event that is never set: waits on it end only on the input signal.
struct NeverEvent {
  PlatEvent* ev = nullptr;
  ~NeverEvent() {
    if (ev) PlatEventDestroy(ev);
  }
};
thread_local NeverEvent tNever;

// The sends from other threads that the calling thread runs, innermost last.
thread_local std::vector<std::shared_ptr<Send>>* tRunning = nullptr;

// Waits for the calling thread's input signal.
void WaitInput(uint32_t timeoutMs) {
  // Made on first use and freed by its destructor at thread exit.
  if (!tNever.ev) tNever.ev = PlatEventCreate(false);
  if (!tNever.ev) {
    // Without an event the wait becomes a 1 ms sleep, and the calling loop tests again.
    PlatSleepMs(1);
    return;
  }
  PlatWaitEventOrInput(tNever.ev, timeoutMs);
}

}  // namespace

namespace qxwin {

// A queue made here for another thread (by a post to its window) arms no guard; that thread's
// guard is armed when it calls QueueOf itself.
Queue& QueueOf(Sys& s, uint32_t thread) {
  auto& q = s.queues[thread];
  if (!q) {
    q = std::make_shared<Queue>();
    q->thread = thread;
    if (thread == PlatThreadCurrentId()) tGuard.thread = thread;
  }
  return *q;
}

}  // namespace qxwin

namespace {

Queue& MyQueue(Sys& s) {
  PlatThreadRegisterInput();
  return QueueOf(s, PlatThreadCurrentId());
}

// Runs one send waiting for the calling thread; false when none waits.
bool ServeOneSend() {
  Sys& s = TheSys();
  std::shared_ptr<Send> send;
  {
    std::lock_guard<std::mutex> g(s.lock);
    // The send is taken under the lock, but the procedure runs without it, so that it can post,
    // send or retrieve.
    Queue& q = MyQueue(s);
    if (q.sends.empty()) return false;
    send = q.sends.front();
    q.sends.pop_front();
  }
  std::vector<std::shared_ptr<Send>> local;
  // The outermost serving frame supplies the stack and clears tRunning when it is done. With
  // nesting, for example S1's procedure sends and serves S2 while waiting, the stack is [S1, S2],
  // so PlatReplyMessage answers S2.
  if (!tRunning) tRunning = &local;
  tRunning->push_back(send);
  const PlatResult r = CallProc(send->window, send->message, send->wParam, send->lParam);
  tRunning->pop_back();
  if (tRunning == &local) tRunning = nullptr;
  std::lock_guard<std::mutex> g(s.lock);
  // Already answered by PlatReplyMessage: the procedure's result is dropped.
  if (!send->answered) {
    send->answered = true;
    send->result = r;
    Raise(send->sender);
  }
  return true;
}

void ServeSends() {
  while (ServeOneSend()) {
  }
}

bool Matches(const PlatMsg& m, PlatWindow w, uint32_t first, uint32_t last) {
  if (w && m.window != w) return false;
  // Both bounds 0 match any code; otherwise the range is inclusive, so 64..69 takes every key
  // message.
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

}  // namespace

bool PlatPostMessage(PlatWindow w, uint32_t message, PlatWParam wParam, PlatLParam lParam) {
  PlatPerturb();
  Sys& s = TheSys();
  std::lock_guard<std::mutex> g(s.lock);
  uint32_t thread;
  if (w == 0) {
    thread = PlatThreadCurrentId();
    MyQueue(s);
  } else {
    Window* r = Find(s, w);
    if (!r) {
      PlatSetLastError(kPlatErrInvalidHandle);
      return false;
    }
    thread = r->thread;
  }
  Queue& q = QueueOf(s, thread);
  q.posts.push_back(PlatMsg{w, message, wParam, lParam, PlatTickMs(), s.mouseX, s.mouseY});
  Raise(thread);
  return true;
}

bool PlatPostThreadMessage(uint32_t threadId, uint32_t message, PlatWParam wParam, PlatLParam lParam) {
  PlatPerturb();
  Sys& s = TheSys();
  std::lock_guard<std::mutex> g(s.lock);
  // Unlike QueueOf this makes no queue, so a thread message needs a thread that already has one.
  Queue* q = ExistingQueue(s, threadId);
  if (!q || q->ended) {
    PlatSetLastError(kPlatErrInvalidParam);
    return false;
  }
  q->posts.push_back(PlatMsg{0, message, wParam, lParam, PlatTickMs(), s.mouseX, s.mouseY});
  Raise(threadId);
  return true;
}

PlatResult PlatSendMessage(PlatWindow w, uint32_t message, PlatWParam wParam, PlatLParam lParam) {
  PlatPerturb();
  Sys& s = TheSys();
  const uint32_t me = PlatThreadCurrentId();
  // Shared between the sender and the target queue, so the record stays valid even when the
  // target's guard clears its sends first.
  auto send = std::make_shared<Send>();
  uint32_t target;
  {
    std::lock_guard<std::mutex> g(s.lock);
    Window* r = Find(s, w);
    if (!r) {
      PlatSetLastError(kPlatErrInvalidHandle);
      return 0;
    }
    target = r->thread;
    if (target != me) {
      // A window's thread has a queue from the window's creation until it
      // ends: none means it ended and cannot answer.
      Queue* q = ExistingQueue(s, target);
      if (!q || q->ended) return 0;
      // The sender needs its own queue so that sends made to it can be queued and served while it
      // waits.
      MyQueue(s);
      *send = Send{w, message, wParam, lParam, me};
      q->sends.push_back(send);
      Raise(target);
    }
  }
  if (target == me) return CallProc(w, message, wParam, lParam);
  for (;;) {
    // Serving its own sends while waiting lets A's send to B complete when B's procedure sends
    // back to A.
    ServeSends();
    {
      std::lock_guard<std::mutex> g(s.lock);
      if (send->answered) return send->result;
      Queue* q = ExistingQueue(s, target);
      if (!q || q->ended) return 0;
      // Sends arrived after ServeSends: serve them before sleeping.
      if (!MyQueue(s).sends.empty()) continue;
    }
    WaitInput(kPlatWaitForever);
  }
}

bool PlatReplyMessage(PlatResult result) {
  PlatPerturb();
  // Only the innermost send running on this thread can be answered.
  if (!tRunning || tRunning->empty()) return false;
  Sys& s = TheSys();
  std::lock_guard<std::mutex> g(s.lock);
  Send& send = *tRunning->back();
  if (send.answered) return false;
  send.answered = true;
  send.result = result;
  Raise(send.sender);
  return true;
}

bool PlatInSendMessage() { return tRunning && !tRunning->empty(); }

int32_t PlatAnswerPendingSends(PlatWindow w, uint32_t message) {
  Sys& s = TheSys();
  std::lock_guard<std::mutex> g(s.lock);
  Queue& q = MyQueue(s);
  int32_t n = 0;
  for (auto it = q.sends.begin(); it != q.sends.end();) {
    Send& send = **it;
    if ((w == 0 || send.window == w) && send.message == message) {
      send.answered = true;
      send.result = 0;
      Raise(send.sender);
      it = q.sends.erase(it);
      ++n;
    } else {
      ++it;
    }
  }
  return n;
}

bool PlatPeekMessage(PlatMsg* msg, PlatWindow w, uint32_t first, uint32_t last, uint32_t flags) {
  PlatPerturb();
  if (!msg) return false;
  Sys& s = TheSys();
  const bool remove = (flags & kPlatPeekRemove) != 0;
  const bool any = first == 0 && last == 0;
  // A display connection serving this thread reads what it has received.
  PlatThreadPumpWaitSource();
  for (;;) {
    ServeSends();
    CheckTermination();
    Input in;
    {
      std::lock_guard<std::mutex> g(s.lock);
      Queue& q = MyQueue(s);
      // A send queued after ServeSends restarts the round, so sends always run before anything is
      // returned.
      if (!q.sends.empty()) continue;
      for (auto it = q.posts.begin(); it != q.posts.end(); ++it) {
        if (!Matches(*it, w, first, last)) continue;
        *msg = *it;
        if (remove) {
          q.posts.erase(it);
          // Time and position are updated only on removal, so PlatGetMessageTime reflects the last
          // message taken.
          q.lastTime = msg->time, q.lastX = msg->x, q.lastY = msg->y;
        }
        return true;
      }
      // Quit is reported only for a window filter of 0 whose range includes it. Because posts are
      // checked first, it waits until matching posts are drained.
      if (q.quit && w == 0 && (any || (kPlatMsgQuit >= first && kPlatMsgQuit <= last))) {
        *msg = PlatMsg{0, kPlatMsgQuit, PlatWParam(q.quitCode), 0, PlatTickMs(), s.mouseX, s.mouseY};
        if (remove) q.quit = false;
        return true;
      }
      bool cook = false;
      if (!q.input.empty()) {
        PlatMsg preview;
        // Only the front event is examined, so when it does not match the filter, later input
        // waits.
        const bool makes = PreviewInput(s, q.input.front(), &preview);
        if (!makes) {
          // An event that makes no message for this thread (over the
          // desktop): cooked only to keep the input state.
          if (remove) {
            in = q.input.front();
            q.input.pop_front();
            cook = true;
          }
        } else if (Matches(preview, w, first, last)) {
          if (!remove) {
            *msg = preview;
            return true;
          }
          in = q.input.front();
          q.input.pop_front();
          cook = true;
        }
      }
      if (!cook) {
        if (any || (kPlatMsgPaint >= first && kPlatMsgPaint <= last)) {
          // The paint is never removed here; NextPaint keeps returning the window until its update
          // region is emptied.
          if (PlatWindow p = NextPaint(s, q.thread)) {
            if (!w || p == w) {
              *msg = PlatMsg{p, kPlatMsgPaint, 0, 0, PlatTickMs(), s.mouseX, s.mouseY};
              return true;
            }
          }
        }
        return false;
      }
    }
    PlatMsg out;
    // Cooking runs outside the lock. When it makes no message, as for an event over the desktop,
    // the loop takes the next one.
    if (CookInput(in, &out)) {
      *msg = out;
      std::lock_guard<std::mutex> g(s.lock);
      Queue& q = MyQueue(s);
      q.lastTime = out.time, q.lastX = out.x, q.lastY = out.y;
      return true;
    }
  }
}

bool PlatGetMessage(PlatMsg* msg, PlatWindow w, uint32_t first, uint32_t last) {
  if (!msg) return false;
  while (!PlatPeekMessage(msg, w, first, last, kPlatPeekRemove)) WaitInput(kPlatWaitForever);
  return msg->message != kPlatMsgQuit;
}

void PlatSetComCallProc(void (*proc)(PlatLParam call), void (*drop)(PlatLParam call)) {
  gComCallDrop.store(drop);
  gComCallProc.store(proc);
}

PlatResult PlatDispatchMessage(const PlatMsg* msg) {
  if (msg && !msg->window && msg->message == kPlatMsgComCall) {
    // With no procedure set, the call is neither run nor handed to drop.
    if (auto* proc = gComCallProc.load()) proc(msg->lParam);
    return 0;
  }
  if (!msg || !msg->window) return 0;
  const PlatResult r = CallProc(msg->window, msg->message, msg->wParam, msg->lParam);
  // What the procedure drew goes to the screen before the next message.
  PlatThreadPumpWaitSource();
  return r;
}

void PlatPostQuitMessage(int32_t exitCode) {
  Sys& s = TheSys();
  std::lock_guard<std::mutex> g(s.lock);
  Queue& q = MyQueue(s);
  // Adds no post; a later call overwrites the exit code.
  q.quit = true;
  q.quitCode = exitCode;
  Raise(q.thread);
}

uint32_t PlatGetMessageTime() {
  Sys& s = TheSys();
  std::lock_guard<std::mutex> g(s.lock);
  return MyQueue(s).lastTime;
}

void PlatGetMessagePos(int32_t* x, int32_t* y) {
  Sys& s = TheSys();
  std::lock_guard<std::mutex> g(s.lock);
  Queue& q = MyQueue(s);
  if (x) *x = q.lastX;
  if (y) *y = q.lastY;
}

bool PlatQueueHasWork() {
  Sys& s = TheSys();
  std::lock_guard<std::mutex> g(s.lock);
  Queue& q = MyQueue(s);
  return !q.sends.empty() || !q.posts.empty() || q.quit || !q.input.empty() || NextPaint(s, q.thread) != 0;
}
