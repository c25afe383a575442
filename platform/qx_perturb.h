// Scheduling perturbation, a test switch for finding ordering faults.
//
// Where no thread checker can run (i386 under user-mode emulation), the
// threaded tests are run again and again with the environment variable
// QX_PERTURB set to a seed (any number but 0).  Then the entry points of
// this layer's locks, events, waits, message queues and threads give the
// processor up at random, or sleep a few microseconds, once the process has
// a second thread: the threads meet in orders their usual schedule never
// shows, and a fault of ordering turns into a failed check or a sanitizer
// report.  The variable is read once, before main; unset, each entry point
// costs one predictable branch on a global (the recursive mutex's fast paths
// none: they share the branch that Valgrind's annotations take).
#pragma once

namespace plat_detail {
extern bool gPerturb;
void PerturbSlow();
// The seed QX_PERTURB gives, 0 when it is unset or 0.  Read from the
// environment on each call; the switch above keeps the first answer.
unsigned PerturbSeedFromEnvironment();
}  // namespace plat_detail

// A point where another thread may be let in first.
inline void PlatPerturb() {
  if (__builtin_expect(plat_detail::gPerturb, 0)) plat_detail::PerturbSlow();
}
