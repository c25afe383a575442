#include "platform/qx_signals.h"

#include <signal.h>

#include <atomic>

namespace {

// Set once by PlatSignalsStart, before the first thread, and read after
// gStarted: the termination signals the program takes (those it was not
// started with ignored), and for its children the mask it was started with
// and whether SIGPIPE had its default action.
sigset_t gTaken;
sigset_t gStartMask;
bool gStartPipeDefault = false;
std::atomic<bool> gStarted{false};

bool Ignored(int sig) {
  struct sigaction now {};
  return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace

void PlatSignalsStart() {
  if (gStarted.load(std::memory_order_acquire)) {
    pthread_sigmask(SIG_BLOCK, &gTaken, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return;
  }
  // A signal the program was started with ignored (a background job's
  // SIGINT) stays ignored.
  sigemptyset(&gTaken);
  for (int sig : {SIGTERM, SIGINT})
    if (!Ignored(sig)) sigaddset(&gTaken, sig);
  pthread_sigmask(SIG_BLOCK, &gTaken, &gStartMask);
  struct sigaction ignore {}, was {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &was);
  gStartPipeDefault = was.sa_handler == SIG_DFL;
  gStarted.store(true, std::memory_order_release);
}

bool PlatTerminationSignalsTaken() {
  if (!gStarted.load(std::memory_order_acquire) || sigisemptyset(&gTaken)) return false;
  sigset_t now;
  if (pthread_sigmask(SIG_BLOCK, nullptr, &now) != 0) return false;
  for (int sig : {SIGTERM, SIGINT})
    if (sigismember(&gTaken, sig) == 1 && sigismember(&now, sig) != 1) return false;
  return true;
}

int PlatWaitTerminationSignal() {
  for (;;) {
    const int sig = sigwaitinfo(&gTaken, nullptr);
    if (sig > 0) return sig;  // else interrupted by another signal
  }
}

bool PlatSpawnSignalsAsStarted(posix_spawnattr_t* attr) {
  if (!gStarted.load(std::memory_order_acquire)) return true;
  short flags = 0;
  if (posix_spawnattr_getflags(attr, &flags) != 0 || posix_spawnattr_setsigmask(attr, &gStartMask) != 0) return false;
  flags |= POSIX_SPAWN_SETSIGMASK;
  if (gStartPipeDefault) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (posix_spawnattr_setsigdefault(attr, &pipe) != 0) return false;
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  return posix_spawnattr_setflags(attr, flags) == 0;
}
