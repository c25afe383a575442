#include "tests/leakcheck/leak_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "mgsource/memory.h"
// The framework's stack-trace getter is told each time the framework is
// about to call test code (the fixture's constructor, SetUp, the body,
// TearDown, the destructor): the one place where "SetUp has returned" shows
// for every fixture without changing it.
#include "src/gtest-internal-inl.h"

// Weak: a binary without the memory manager has nothing to check.
extern void MemLiveCounts(MemLiveRecord* live) __attribute__((weak));
extern void MemKeptCounting(Bool32 on) __attribute__((weak));
extern int32 MemKeptCounts(MemKeptRecord* out, int32 max) __attribute__((weak));

namespace qxleak {

Snapshot Take() {
  Snapshot s;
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
  if (!before.started || before.starts != after.starts) return {};  // new zones: nothing compares
  std::string s;
  auto one = [&](const char* what, int32_t x, int32_t y) {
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
  for (int step = 1; !g.empty() && waited < waitMs; step *= 2) {
    const int ms = std::min(step, waitMs - waited);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    waited += ms;
    g = Growth(before, Take());
  }
  if (waitedMs) *waitedMs = waited;
  return g;
}

namespace {

// A thread the test left running may still free what it held; the counts
// are taken again for this long before the test fails.
constexpr int kSettleMs = 2000;

// Calls into test code since the test started: 1 the fixture's constructor,
// 2 SetUp, 3 the body (TearDown when SetUp failed or skipped: then no count).
int gCalls = 0;
bool gCounting = false;
Snapshot gAfterSetUp;

class Getter : public ::testing::internal::OsStackTraceGetterInterface {
 public:
  std::string CurrentStackTrace(int maxDepth, int skipCount) override {
    return inner_.CurrentStackTrace(maxDepth, skipCount + 1);
  }
  void UponLeavingGTest() override {
    inner_.UponLeavingGTest();
    if (++gCalls == 3 && !::testing::Test::HasFatalFailure() && !::testing::Test::IsSkipped()) {
      gAfterSetUp = Take();
      gCounting = gAfterSetUp.started;
    }
  }

 private:
  ::testing::internal::OsStackTraceGetter inner_;
};

class Listener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    gCalls = 0;
    gCounting = false;
  }
  // Runs before the result printer's (listeners end in reverse order), so a
  // failure added here is the test's own.
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (!gCounting) return;
    gCounting = false;
    int waited = 0;
    const std::string g = SettledGrowth(gAfterSetUp, kSettleMs, &waited);
    if (!g.empty())
      ADD_FAILURE() << "Leak check: the test ends (after TearDown) with more live than it had after SetUp: " << g
                    << " (counted again for " << waited << " ms while other threads could still free).  What lives "
                    << "as long as the process is made in a MemKeptScope named in tests/leakcheck/allow_list.cpp.";
  }
};

}  // namespace

void InstallListener() {
  const char* env = std::getenv("QX_LEAK_CHECK");
  if ((env && std::strcmp(env, "0") == 0) || !&MemKeptCounting) return;
  MemKeptCounting(1);
  ::testing::internal::GetUnitTestImpl()->set_os_stack_trace_getter(new Getter);
  ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
}

}  // namespace qxleak
