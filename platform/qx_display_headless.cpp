/*
 * Provides the headless display and the start-up of the window system. The headless display paints
 * the desktop colour, then each shown, non-minimised window's frame in the face colour and its
 * client surface, all under the window-system lock. PlatWindowSystemStart makes the caller the
 * window thread, starts at most one signal-taking thread, and switches gDisplay to the registered
 * backend when QX_UI names it and it opens. The signal thread only sets gTerminate and wakes the
 * window thread; CheckTermination, on that thread, turns the flag into one Close for the frame
 * window.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "qx_display.h"
#include "qx_msgqueue.h"
#include "qx_signals.h"
#include "qx_thread.h"
#include "qx_winsys_internal.h"

using namespace qxwin;

namespace {

constexpr uint32_t kDesktop = 0x808080;
constexpr uint32_t kFace = 0xC0C0C0;

class HeadlessDisplay : public PlatDisplay {
 public:
  const char* Name() const override { return "headless"; }
  int32_t Width() const override { return PlatSurfaceWidth(PlatScreenSurface()); }
  int32_t Height() const override { return PlatSurfaceHeight(PlatScreenSurface()); }
  uint32_t DesktopColour() const override { return kDesktop; }
  bool Compose(PlatSurface* out) override {
    if (!out || !PlatSurfaceResize(out, Width(), Height())) return false;
    PlatSurfaceClear(out, kDesktop);
    Sys& s = TheSys();
    std::lock_guard<std::mutex> g(s.lock);
    // Walking z from its end paints its last entries first, so its first entries end up on top.
    for (auto it = s.z.rbegin(); it != s.z.rend(); ++it) {
      Window* r = Find(s, *it);
      // Windows that are missing, hidden or minimised leave nothing on the picture.
      if (!r || !r->shown || r->sizeState == kMinimized) continue;
      for (int32_t y = r->frame.top; y < r->frame.bottom; ++y)
        for (int32_t x = r->frame.left; x < r->frame.right; ++x) PlatSurfaceSetPixel(out, x, y, kFace);
      const PlatRect c = ClientOf(*r);
      const PlatSurface* src = r->pixels->surface;
      // The client surface is copied pixel by pixel at the client rectangle's origin, over the
      // frame just painted.
      for (int32_t y = 0; y < PlatSurfaceHeight(src); ++y)
        for (int32_t x = 0; x < PlatSurfaceWidth(src); ++x)
          PlatSurfaceSetPixel(out, c.left + x, c.top + y, PlatSurfaceGetPixel(src, x, y));
    }
    return true;
  }
};

HeadlessDisplay gHeadless;
std::atomic<PlatDisplayBackend*> gBackend{nullptr};
std::atomic<PlatDisplay*> gDisplay{&gHeadless};
std::atomic<bool> gTaking{false};
std::atomic<bool> gTerminate{false};

// The one thread that takes SIGTERM and SIGINT, blocked in every thread, and
// wakes the window thread, which posts Close itself.  It runs nothing else,
// and no handler runs anywhere (qx_signals.h).
void TakeTermination() {
  for (;;) {
    PlatWaitTerminationSignal();
    gTerminate.store(true);
    PlatThreadRaiseInput(PlatWindowSystemThread());
  }
}

}  // namespace

namespace qxwin {

void CheckTermination() {
  // A relaxed check on each call; only the exchange below clears the flag.
  if (!gTerminate.load(std::memory_order_relaxed)) return;
  Sys& s = TheSys();
  PlatWindow frame;
  {
    std::lock_guard<std::mutex> g(s.lock);
    // Only the window thread posts Close.
    if (PlatThreadCurrentId() != s.uiThread) return;
    frame = s.frameWindow;
  }
  // Kept until there is a frame to close: a signal during start-up is not lost.
  if (frame && gTerminate.exchange(false)) PlatPostMessage(frame, kPlatMsgClose, 0, 0);
}

}  // namespace qxwin

bool PlatComposeHeadless(PlatSurface* out) { return gHeadless.Compose(out); }

void PlatRegisterDisplayBackend(PlatDisplayBackend* backend) { gBackend.store(backend); }

bool PlatWindowSystemStart() {
  const char* ui = std::getenv("QX_UI");
  PlatDisplayBackend* backend = gBackend.load();
  const bool other = ui && *ui && std::strcmp(ui, "headless") != 0;
  // A QX_UI naming no registered backend, or a backend registered under another name, fails before
  // anything starts; an unset, empty or "headless" QX_UI keeps the headless display.
  if (other && (!backend || std::strcmp(ui, backend->Name()) != 0)) return false;
  Sys& s = TheSys();
  const uint32_t me = PlatThreadCurrentId();
  PlatThreadRegisterInput();
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.uiThread = me;
    QueueOf(s, me);
  }
  // Taken only where the program blocked them before its first thread;
  // elsewhere they keep their default action.
  if (PlatTerminationSignalsTaken() && !gTaking.exchange(true)) std::thread(TakeTermination).detach();
  // A backend that is already the display is not opened again.
  if (other && gDisplay.load() != backend) {
    if (backend->Open()) {
      gDisplay.store(backend);
    } else {
      std::fprintf(stderr, "quenlix: no %s display could be opened; running headless\n", ui);
    }
  }
  return true;
}

PlatDisplay* PlatGetDisplay() { return gDisplay.load(); }

uint32_t PlatWindowSystemThread() {
  Sys& s = TheSys();
  std::lock_guard<std::mutex> g(s.lock);
  return s.uiThread;
}

void PlatSetFrameWindow(PlatWindow w) {
  Sys& s = TheSys();
  std::lock_guard<std::mutex> g(s.lock);
  s.frameWindow = w;
}

PlatWindow PlatGetFrameWindow() {
  Sys& s = TheSys();
  std::lock_guard<std::mutex> g(s.lock);
  // Answers 0 once the frame window no longer exists.
  return Find(s, s.frameWindow) ? s.frameWindow : 0;
}
