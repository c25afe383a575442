#include "tests/leakcheck/leak_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// The framework's stack-trace getter is told each time the framework is
// about to call test code (the fixture's constructor, SetUp, the body,
// TearDown, the destructor): the one place where "SetUp has returned" shows
// for every fixture without changing it.
#include "src/gtest-internal-inl.h"

namespace qxleak {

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
  if ((env && std::strcmp(env, "0") == 0) || !CountKept()) return;
  ::testing::internal::GetUnitTestImpl()->set_os_stack_trace_getter(new Getter);
  ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
}

}  // namespace qxleak
