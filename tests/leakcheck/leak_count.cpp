// The counts of the leak check, without the test framework: the fuzz
// targets use them too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "mgsource/memory.h"
#include "tests/leakcheck/leak_check.h"

// Weak: a binary without the memory manager has nothing to check.
extern void MemLiveCounts(MemLiveRecord* live) __attribute__((weak));
extern void MemKeptCounting(Bool32 on) __attribute__((weak));
extern int32 MemKeptCounts(MemKeptRecord* out, int32 max) __attribute__((weak));

namespace qxleak {

// Gives the live counts less what the allow-listed caches hold and less what kept scopes with
// allow-listed names made. A kept scope the list lacks stays charged, and it is named in unlisted
// only when it holds something.
Snapshot Take() {
  Snapshot s;
  // Without either weak entry the snapshot stays default with started false, which Growth treats
  // as nothing to compare.
  if (!&MemLiveCounts || !&MemKeptCounts) return s;
  MemLiveRecord live;
  MemLiveCounts(&live);
  s.started = live.starts != 0;
  s.starts = live.starts;
  s.handles[0] = live.handles[0];
  s.handles[1] = live.handles[1];
  s.pointers = live.pointers;
  int32_t cachedHandles[2] = {0, 0}, cachedPointers = 0;
  CachesHold(cachedHandles, &cachedPointers);
  s.handles[0] -= cachedHandles[0];
  s.handles[1] -= cachedHandles[1];
  s.pointers -= cachedPointers;
  MemKeptRecord kept[64];
  const int32 n = MemKeptCounts(kept, 64);
  // At most 64 records are read, whatever n is.
  for (int32 i = 0; i < n && i < 64; ++i) {
    if (!AllowedReason(kept[i].what)) {
      if (kept[i].handles[0] || kept[i].handles[1] || kept[i].pointers)
        s.unlisted += std::string(s.unlisted.empty() ? "" : ", ") + kept[i].what;
      continue;
    }
    s.handles[0] -= kept[i].handles[0];
    s.handles[1] -= kept[i].handles[1];
    s.pointers -= kept[i].pointers;
  }
  return s;
}

std::string Growth(const Snapshot& before, const Snapshot& after) {
  // A changed start count means MemInit ran between the two snapshots.
  if (!before.started || before.starts != after.starts) return {};  // new zones: nothing compares
  std::string s;
  auto one = [&](const char* what, int32_t x, int32_t y) {
    // Only growth is reported: before 10 and after 13 gives "+3 (10 -> 13)", while a fall gives
    // nothing.
    if (y <= x) return;
    char part[120];
    std::snprintf(part, sizeof part, "%s%s +%d (%d -> %d)", s.empty() ? "" : ", ", what, int(y - x), int(x), int(y));
    s += part;
  };
  one("application-zone handles", before.handles[0], after.handles[0]);
  one("data-zone handles", before.handles[1], after.handles[1]);
  one("pointers of either zone", before.pointers, after.pointers);
  if (!s.empty() && !after.unlisted.empty())
    s += "; kept for the process by scopes the allow-list does not name: " + after.unlisted;
  return s;
}

std::string SettledGrowth(const Snapshot& before, int waitMs, int* waitedMs) {
  std::string g = Growth(before, Take());
  int waited = 0;
  // The sleeps double from 1 ms and stop as soon as no growth is left. With waitMs 2000 they run
  // 1, 2, ... 512 ms (1023 in all), then 977 to end at exactly 2000.
  for (int step = 1; !g.empty() && waited < waitMs; step *= 2) {
    const int ms = std::min(step, waitMs - waited);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    waited += ms;
    g = Growth(before, Take());
  }
  if (waitedMs) *waitedMs = waited;
  return g;
}

bool CountKept() {
  if (!&MemKeptCounting) return false;
  MemKeptCounting(1);
  return true;
}

namespace {
Snapshot gAtFirstRun;
void CheckNow() {
  int waited = 0;
  const std::string g = SettledGrowth(gAtFirstRun, 2000, &waited);
  if (g.empty()) return;
  std::fprintf(stderr, "Leak check at exit: the run ends with more live than after its first input: %s (counted "
                       "again for %d ms).\n", g.c_str(), waited);
  std::fflush(stderr);
  // std::_Exit skips further atexit handlers and static destructors, so stderr is flushed first,
  // and status 1 is what the run returns.
  std::_Exit(1);
}
}  // namespace

void CheckAtExit() {
  // The static's initialiser runs on the first call only: it switches kept counts on, takes the
  // baseline and registers CheckNow for exit.
  static const bool registered = [] {
    CountKept();
    gAtFirstRun = Take();
    return std::atexit(&CheckNow) == 0;
  }();
  (void)registered;
}

}  // namespace qxleak
