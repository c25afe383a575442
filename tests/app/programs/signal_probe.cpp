// Takes SIGTERM and SIGINT as the program does, with threads running: blocks
// them first thing, starts the window system with a frame and eight threads,
// prints "ready", then "close" for each Close the frame receives.  Each
// thread, and the main one between its waits, checks that its thread-local
// storage (a thread_local, pthread_self, the thread layer's id) is still its
// own.  Ends after the third Close with 0, or at once with 3 and a line
// saying whose storage changed.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/qx_display.h"
#include "platform/qx_event.h"
#include "platform/qx_msgqueue.h"
#include "platform/qx_signals.h"
#include "platform/qx_thread.h"
#include "platform/qx_time.h"

namespace {

thread_local int tMine = 0;
std::atomic<bool> gStop{false};
std::atomic<int> gChanged{0};

struct Own {
  int mine = tMine;
  pthread_t self = pthread_self();
  uint32_t id = PlatThreadCurrentId();
  bool Kept() const { return tMine == mine && pthread_equal(pthread_self(), self) && PlatThreadCurrentId() == id; }
};

void Worker(int mine) {
  tMine = mine;
  const Own own;
  for (; !gStop.load(); PlatSleepMs(5))
    if (!own.Kept()) {
      gChanged.fetch_add(1);
      return;
    }
}

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace

int main() {
  PlatSignalsStart();
  tMine = -1;
  if (!PlatWindowSystemStart()) return 1;
  const Own own;
  const PlatWindow frame = PlatCreateWindow(nullptr, "frame", 0, 0, PlatRect{0, 0, 1, 1}, 0);
  PlatSetFrameWindow(frame);
  std::vector<std::thread> threads;
  for (int i = 1; i <= 8; ++i) threads.emplace_back(Worker, i);
  PlatEvent* never = PlatEventCreate(false);
  Say("ready");
  int closes = 0;
  bool kept = true;
  while (closes < 3 && (kept = own.Kept()) && gChanged.load() == 0) {
    PlatMsg m;
    if (!PlatPeekMessage(&m, 0, 0, 0, kPlatPeekRemove)) {
      PlatWaitEventOrInput(never, 50);
    } else if (m.message == kPlatMsgClose && m.window == frame) {
      ++closes;
      Say("close");
    }
  }
  if (!kept || gChanged.load()) {
    // Said before anything that needs the main thread's identity.
    Say(kept ? "another thread's storage changed" : "the main thread's storage changed");
    std::_Exit(3);
  }
  gStop.store(true);
  for (std::thread& t : threads) t.join();
  return 0;
}
