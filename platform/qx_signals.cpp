#include "platform/qx_signals.h"

#include <signal.h>

#include <atomic>

namespace {

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// What the program was started with, for the children it starts: the mask
// and whether SIGPIPE had its default action.  Written once, before the
// first thread; read after `saved`.
sigset_t gStartMask;
bool gStartPipeDefault = false;
std::atomic<bool> gSaved{false};

}  // namespace

void PlatSignalsStart() {
  const sigset_t set = TerminationSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  struct sigaction ignore {}, was {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &was);
  if (gSaved.load(std::memory_order_acquire)) return;
  gStartMask = before;
  gStartPipeDefault = was.sa_handler == SIG_DFL;
  gSaved.store(true, std::memory_order_release);
}

bool PlatTerminationSignalsBlocked() {
  sigset_t now;
  if (pthread_sigmask(SIG_BLOCK, nullptr, &now) != 0) return false;
  return sigismember(&now, SIGTERM) == 1 && sigismember(&now, SIGINT) == 1;
}

int PlatWaitTerminationSignal() {
  const sigset_t set = TerminationSignals();
  for (;;) {
    const int sig = sigwaitinfo(&set, nullptr);
    if (sig > 0) return sig;  // else interrupted by another signal
  }
}

bool PlatSpawnSignalsAsStarted(posix_spawnattr_t* attr) {
  if (!gSaved.load(std::memory_order_acquire)) return true;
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
