// The shell's side of the engine's VIs: user events and their handlers, the
// queue filters that drop events of disposed VIs and data spaces, the help
// target and run-time menu records.
#include "engine/exec/exec.h"
#include "engine/exec/rttable.h"
#include "engine/viinst_test_support.h"
#include "mgsource/path.h"
#include "mgsource/window/wactive.h"
#include "mgsource/window/winproc.h"
#include <atomic>
#include <thread>

#include "engine/exec/postedcb.h"
#include "rtlib/filehooks.h"
#include "rtlib/postedevt.h"
#include "shell/userevent.h"
#include "shell/help.h"
#include "shell/vishell.h"

using namespace qxvitest;

// Declared in engine/exec/codeentry.h, whose VICode type cannot stand
// beside the VI hooks' accessor of that name included here.
typedef MgErr (*ExecPostUserEventProc)(int32, int32, int32, int32, int32, int32, int32, int32, int32);
// The test points the engine's posting at PostToQueue and clears it again at the end.
void ExecSetPostUserEventProc(ExecPostUserEventProc proc);

namespace {

// The five words of each event that Recorder handled, in order; SetUp clears it.
std::vector<std::vector<int32>> gHandled;

void Recorder(int32 a1, int32 a2, int32 a3, int32 a4, int32 a5) { gHandled.push_back({a1, a2, a3, a4, a5}); }

// Installs the shell's engine hooks for each test; TearDown clears every handler slot from 0 to 27
// so that a handler set in one test does not run in the next.
class ShellEventTest : public VITest {
 protected:
  void SetUp() override {
    VITest::SetUp();
    ShellInstallEngineHooks();
    gHandled.clear();
  }
  void TearDown() override {
    for (int32 s = 0; s < 28; ++s) SetUserEventHandler(s, nullptr);
    HelpReset();
    VITest::TearDown();
  }
  static std::vector<WEventRecord> Queued() {
    std::vector<WEventRecord> v;
    WEventRecord e;
    // The disposal of closed panels' windows is taken as the main loop
    // takes it.
    while (WGetNextEvent(&e))
      if (e.code == kWEvDispose) WDispatchEvent(&e);
      else v.push_back(e);
    return v;
  }
  // A pointer as the int32 word an event carries.
  static int32 W(const void* p) { return int32(uintptr_t(p)); }
};

// Forwards to PostUserEvent with the engine's post signature, so the engine's requests land in
// this process's queue.
MgErr PostToQueue(int32 window, int32 code, int32 a1, int32 a2, int32 a3, int32 a4, int32 a5, int32 f1, int32 f2) {
  return PostUserEvent(window, code, a1, a2, a3, a4, a5, f1, f2);
}
// Alert hook that always answers the first button.
int32 FirstButton(int32, const void*, ConstPStr, ConstPStr, int32, int32, int32) { return 1; }
// Target hook that always reports the target as still valid.
Bool32 StillThere(UHandle) { return 1; }
std::atomic<int32> gCalls{0};
// Counts its calls and is done with the record (a non-zero answer would keep it).
int32 Count(int32 arg) {
  gCalls += arg;
  return 0;
}

TEST_F(ShellEventTest, RequestsPostedFromOtherThreadsRunOnTheEventLoopConcurrently) {
  ExecSetPostUserEventProc(&PostToQueue);
  FileShellHooks hooks{};
  hooks.twoButtonAlert = &FirstButton;
  hooks.targetValid = &StillThere;
  SetFileShellHooks(&hooks);
  constexpr int kThreads = 4;
  static const uChar kMessage[] = "\5sure?";
  PostedAlertIn in{kMessage, nullptr, nullptr};
  PostedAlertOut out[kThreads] = {};
  std::atomic<int> posted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Each thread posts a two-button alert whose answer goes to its own slot of out.
      UHandle h = NewPostedEvtHandle(nullptr, kPostedTwoButton, &in, &out[i], 0, nullptr);
      if (h && PostPostedEvt(h, 0) == kNoErr) ++posted;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(posted.load(), kThreads);
  for (const PostedAlertOut& o : out) EXPECT_EQ(o.firstButton, 0) << "nothing runs before the loop takes it";
  // A callback whose generation has passed is skipped.
  gCalls = 0;
  const int32 counter = 2;
  // The callback with argument 10 carries generation 1 and the one with argument 1 carries
  // generation 2, both checked against counter 2.
  ASSERT_EQ(PostCallback(PostedCallbackRec{&Count, 10, 0, nullptr, nullptr, 1, &counter}), kNoErr);
  ASSERT_EQ(PostCallback(PostedCallbackRec{&Count, 1, 0, nullptr, nullptr, 2, &counter}), kNoErr);
  // The user-interface thread's loop runs each request once and frees it.
  int32 ran = 0;
  WEventRecord e;
  while (WGetNextEvent(&e)) ran += DispatchUserEvent(&e);
  EXPECT_EQ(ran, kThreads + 2);
  for (const PostedAlertOut& o : out) EXPECT_EQ(o.firstButton, 1);
  EXPECT_EQ(gCalls.load(), 1);
  ExecSetPostUserEventProc(nullptr);
  SetFileShellHooks(nullptr);
}

TEST_F(ShellEventTest, UserEventsArriveInOrderWithTheirFiveWords) {
  // Sub-code 10 has no handler.
  for (int32 s : {6, 7, 8, 9, 11}) SetUserEventHandler(s, &Recorder);
  // i from 0 to 3 gives sub-codes 6 to 9 and i == 4 gives 11, skipping 10; the words are 10i + 1
  // to 10i + 5, e.g. 21 to 25 for i = 2.
  for (int32 i = 0; i < 5; ++i)
    ASSERT_EQ(PostUserEvent(kWRootWindow, 6 + i + (i == 4), 10 * i + 1, 10 * i + 2, 10 * i + 3, 10 * i + 4,
                            10 * i + 5, 0, 0),
              kNoErr);
  const std::vector<WEventRecord> events = Queued();
  ASSERT_EQ(events.size(), 5u);
  for (int32 i = 0; i < 5; ++i) {
    EXPECT_EQ(events[size_t(i)].code, kWEvUser);
    EXPECT_EQ(events[size_t(i)].window, kWRootWindow);
    EXPECT_EQ(UserEventSubCode(&events[size_t(i)]), 6 + i + (i == 4));
    EXPECT_EQ(DispatchUserEvent(&events[size_t(i)]), 1);
    EXPECT_EQ(gHandled.back(), (std::vector<int32>{10 * i + 1, 10 * i + 2, 10 * i + 3, 10 * i + 4, 10 * i + 5}));
  }
  EXPECT_EQ(gHandled.size(), 5u);
  // No handler, an out-of-range sub-code or another event: nothing runs.
  PostUserEvent(kWRootWindow, 4, 0, 0, 0, 0, 0, 0, 0);
  PostUserEvent(kWRootWindow, 99, 0, 0, 0, 0, 0, 0, 0);
  for (const WEventRecord& e : Queued()) EXPECT_EQ(DispatchUserEvent(&e), 0);
  // A non-user event whose sub-code word looks like a handled one still runs nothing.
  WEventRecord key{};
  key.code = 6;
  key.where = 6;
  EXPECT_EQ(DispatchUserEvent(&key), 0);
  EXPECT_EQ(DispatchUserEvent(nullptr), 0);
  // A duplicate is not posted twice when asked.
  PostUserEvent(kWRootWindow, 9, 1, 0, 0, 0, 0, 1, 0);
  PostUserEvent(kWRootWindow, 9, 1, 0, 0, 0, 0, 1, 0);
  EXPECT_EQ(Queued().size(), 1u);
}

TEST_F(ShellEventTest, TheEngineReachesTheQueueThroughTheShell) {
  // Two holds of one name post a single purge event.
  HoldVIName(PS("held"), 0);
  HoldVIName(PS("held"), 1);
  const std::vector<WEventRecord> events = Queued();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(UserEventSubCode(&events[0]), kUEPurgeVIs);
  // The purge event's handler purges.
  UHandle vi = NewVICore(kVIKindDatalog, PS("unused"), -1);
  ASSERT_TRUE(IsVILoaded(vi));
  EXPECT_EQ(DispatchUserEvent(&events[0]), 1);
  EXPECT_FALSE(IsVILoaded(vi));
}

TEST_F(ShellEventTest, CloseVIEventClosesAndPurges) {
  UHandle vi = NewVICore(kVIKindDatalog, PS("closing"), -1);
  // Two posts for one VI: the second finds it gone and touches nothing.
  ASSERT_EQ(PostUserEvent(kWRootWindow, kUECloseVI, W(vi), 0, 0, 0, 0, 0, 0), kNoErr);
  ASSERT_EQ(PostUserEvent(kWRootWindow, kUECloseVI, W(vi), 0, 0, 0, 0, 0, 0), kNoErr);
  const std::vector<WEventRecord> events = Queued();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(DispatchUserEvent(&events[0]), 1);
  EXPECT_EQ(LoadedVICount(), 0);
  EXPECT_EQ(DispatchUserEvent(&events[1]), 1);
}

TEST_F(ShellEventTest, ClosePanelEventOnlyForTheCurrentGenerationAndAWaitingElement) {
  struct Case {
    int32 generation;
    uInt16 runState;
    bool closes;
  };
  // Only generation 5, which matches resetCount, together with run state 4 closes the panel; the
  // other two cases each change one of these.
  const Case cases[] = {{5, 4, true}, {4, 4, false}, {5, 3, false}};
  for (const Case& c : cases) {
    UHandle vi = NewVICore(kVIKindDatalog, PS("sub"), -1);
    ASSERT_EQ(NewMinimalDataSpace(vi), kNoErr);
    DataSpace ds = reinterpret_cast<DataSpace>(VIRec(vi)->dataSpace);
    InitDataSpace(ds);
    ASSERT_EQ(OpenFrontPanel(vi), 1);
    VIRec(vi)->path = FEmptyPath(nullptr);
    VIRec(vi)->flags2 = 0x800000;
    (*ds)->resetCount = 5;
    QueueElement* e = &(*ds)->entrance.ownElement;
    e->dataSpace = ds;
    e->runState = c.runState;
    PostUserEvent(kWRootWindow, kUEClosePanel, W(vi), W(e), W(ds), c.generation, 0, 0, 0);
    // Opening the panel posted the panel-list update first.
    const std::vector<WEventRecord> events = Queued();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].code, kWEvUser);
    EXPECT_EQ(DispatchUserEvent(&events[0]), 0);
    EXPECT_EQ(DispatchUserEvent(&events[1]), 1);
    EXPECT_EQ(VIRec(vi)->panelHeap == nullptr, c.closes);
    // A closed panel leaves its element in run state 1; otherwise the state is untouched.
    EXPECT_EQ(e->runState, c.closes ? 1 : c.runState);
    if (c.closes) {
      // No VI window is left: the quit event follows.
      const std::vector<WEventRecord> after = Queued();
      ASSERT_EQ(after.size(), 1u);
      EXPECT_EQ(after[0].code, kWEvQuit);
      // Queued again for its thread (the user-interface slot without threads).
      ASSERT_EQ(InitExec(), kNoErr);
      FinishExec();
    }
    e->next = nullptr;
    DisposeVI(vi, 1);
  }
}

TEST_F(ShellEventTest, TheFiltersTakeTheEventsThatNameAVIOrADataSpace) {
  // The data space filter is handed the same 0x1000 as the VI filter, so one word can name either.
  const int32 vi = 0x1000, other = 0x2000;
  struct Case {
    int32 sub, a1, a2, a3;
    bool forVI, forDS;
  };
  // The data space is at 0x1000 too, so one table covers both filters.
  const Case cases[] = {
      {1, vi, 0, 0, true, false},  {1, other, 0, vi, false, true}, {2, vi, 0, 0, true, false},
      {2, 0, 0, vi, false, true},  {6, vi, 0, 0, false, true},     {7, vi, 0, 0, false, true},
      {8, vi, 0, 0, false, true},  {8, 0, vi, 0, true, false},     {9, vi, 0, 0, true, false},
      {10, vi, 0, 0, true, false}, {10, 0, vi, 0, false, true},    {10, 0, 0, vi, false, true},
      {11, vi, 0, 0, false, true}, {12, vi, 0, 0, false, true},    {12, 0, vi, 0, true, false},
      {13, vi, 0, 0, true, false}, {14, vi, 0, 0, true, false},    {21, vi, 0, 0, true, false},
      {25, vi, 0, 0, true, false}, {27, vi, 0, 0, true, false},    {0, vi, vi, vi, false, false},
      {3, vi, vi, vi, false, false}, {5, vi, vi, vi, false, false}, {22, vi, vi, vi, false, false},
      {25, other, vi, vi, false, false},
  };
  for (const Case& c : cases) {
    WEventRecord e{};
    e.code = kWEvUser;
    e.window = kWRootWindow;
    // The sub-code and its three arguments ride in where, globalWhere, modifiers and character.
    e.where = c.sub;
    e.globalWhere = c.a1;
    e.modifiers = c.a2;
    e.character = c.a3;
    void* p = reinterpret_cast<void*>(uintptr_t(0x1000));
    EXPECT_EQ(FilterInstrUserEvents(kWRootWindow, &e, p), c.forVI ? 1 : 0) << c.sub;
    EXPECT_EQ(FilterDSUserEvents(kWRootWindow, &e, p), c.forDS ? 1 : 0) << c.sub;
    // Code 1000 is also taken as a user event by the VI filter.
    e.code = 1000;  // the other user event code counts too
    EXPECT_EQ(FilterInstrUserEvents(kWRootWindow, &e, p), c.forVI ? 1 : 0) << c.sub;
    // A non-user code is taken by neither filter.
    e.code = 6;
    EXPECT_EQ(FilterInstrUserEvents(kWRootWindow, &e, p), 0);
    EXPECT_EQ(FilterDSUserEvents(kWRootWindow, &e, p), 0);
  }
  EXPECT_GE(qxtest::Reports::Get().Count("FilterInstrHandleEvents: Got rid of user event 8"), 1);
  EXPECT_GE(qxtest::Reports::Get().Count("FilterDSHeaderEvents: Got rid of user event 10"), 1);
  EXPECT_EQ(qxtest::Reports::Get().Count("FilterDSHeaderEvents: Got rid of user event 12"), 0);
}

TEST_F(ShellEventTest, DisposingAVIDropsTheEventsThatNameItOrItsDataSpace) {
  UHandle vi = NewVICore(kVIKindDatalog, PS("doomed"), -1);
  UHandle keep = NewVICore(kVIKindDatalog, PS("kept"), -1);
  ASSERT_EQ(NewMinimalDataSpace(vi), kNoErr);
  DataSpace ds = reinterpret_cast<DataSpace>(VIRec(vi)->dataSpace);
  InitDataSpace(ds);
  PostUserEvent(kWRootWindow, kUECloseVI, W(vi), 0, 0, 0, 0, 0, 0);
  PostUserEvent(kWRootWindow, kUECloseVI, W(keep), 0, 0, 0, 0, 0, 0);
  // kUEVIDone names the data space, while kUEReserve names the VI.
  PostUserEvent(kWRootWindow, kUEVIDone, W(ds), 0, 0, 0, 0, 0, 0);
  PostUserEvent(kWRootWindow, kUEReserve, W(vi), 0, 0, 0, 0, 0, 0);
  // A clone's suspend and panel update name its own data space.
  DataSpace clone = nullptr;
  ASSERT_EQ(NewDataSpaceFromTD(VIRec(vi)->dsTypeMap, &clone), kNoErr);
  (*clone)->owner = vi;
  InitDataSpace(clone);
  for (int32 sub : {kUESuspend, kUEPanelUpdate}) PostUserEvent(kWRootWindow, sub, W(clone), 0, 0, 0, 0, 0, 0);
  qxtest::Reports::Get().Clear();
  DisposeVI(vi, 1);
  EXPECT_EQ(qxtest::Reports::Get().Count("FilterDSHeaderEvents: Got rid of user event 7"), 1);
  std::vector<int32> left;
  for (const WEventRecord& e : Queued())
    if (e.code == kWEvUser) left.push_back(UserEventArg(&e, 1));
  // Only the close event of the kept VI remains.
  EXPECT_EQ(left, (std::vector<int32>{W(keep)}));
}

TEST_F(ShellEventTest, TheHelpTargetIsClearedForItsPanel) {
  UHandle vi = NewVICore(kVIKindDatalog, PS("helped"), -1);
  ObjHeap panel = VIRec(vi)->panelHeap;
  HelpSetTipTarget(panel, 100, 1);
  // Clearing for another panel, or for another object of this panel, leaves the tip target alone.
  HelpClearTarget(reinterpret_cast<ObjHeap>(uintptr_t(4)), 0);  // another panel
  HelpClearTarget(panel, 200);                                   // another object
  EXPECT_EQ(HelpStateNow().tip.heap, panel);
  EXPECT_EQ(HelpStateNow().tip.object, 100);
  // A null panel clears the target whatever it names.
  HelpClearTarget(nullptr, 0);
  EXPECT_EQ(HelpStateNow().tip.heap, nullptr);
  HelpSetTipTarget(panel, 5, 1);
  // Disposing the VI clears a target on its panel.
  DisposeVI(vi, 1);
  EXPECT_EQ(HelpStateNow().tip.heap, nullptr);
}

TEST_F(ShellEventTest, RunTimeMenuRecordsGoWithTheirVI) {
  UHandle vi = NewVICore(kVIKindDatalog, PS("menus"), -1);
  ASSERT_EQ(RTMNewVIMenuRef(vi), kNoErr);
  const uInt32 first = RTMRecordOf(vi)->refnum;
  ASSERT_EQ(RTMNewVIMenuRef(vi), kNoErr);  // one record per VI, a new refnum
  EXPECT_FALSE(RTMIsMenuRefnum(first));
  EXPECT_TRUE(RTMHasVIMenuRef(vi));
  RTMDisposeVIMenuRef(vi);
  EXPECT_FALSE(RTMHasVIMenuRef(vi));
  RTMDisposeVIMenuRef(vi);  // none: nothing
  ASSERT_EQ(RTMNewVIMenuRef(vi), kNoErr);
  const uInt32 last = RTMRecordOf(vi)->refnum;
  DisposeVI(vi, 1);
  EXPECT_FALSE(RTMIsMenuRefnum(last));
  // A null VI is refused with kArgErr.
  EXPECT_EQ(RTMNewVIMenuRef(nullptr), kArgErr);
  RTMShutDown();
}

TEST_F(ShellEventTest, PostUserEventTakesItsPlaceInTheRunTimeTable) {
  ASSERT_EQ(QXRTRegisterShell(), kNoErr);
  // Registering the shell fills the table slot that the test names with PostUserEvent.
  EXPECT_EQ(QXRTTable[1648], reinterpret_cast<QXRTRoutine>(&PostUserEvent));
}

}  // namespace
