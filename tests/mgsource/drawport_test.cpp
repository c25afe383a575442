// The drawing port: which port a target gets, the null port's reports, the
// entries that do more than forward, and windows drawing through the
// screen image.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "mgsource/draw/dport.h"
#include "mgsource/draw/dregion.h"
#include "mgsource/draw/fonts.h"
#include "mgsource/draw/image.h"
#include "mgsource/rects.h"
#include "mgsource/window/window.h"
#include "mgsource/window/wport.h"
#include "platform/qx_dc.h"
#include "platform/qx_event.h"
#include "platform/qx_region.h"
#include "platform/qx_thread.h"
#include "platform/qx_trace.h"
#include "platform/qx_window.h"
#include "test_support.h"

namespace {

// Each test starts from reset host windows and a screen image. TearDown clears the port target and
// any test port, then releases the images ImageOf made and destroys every window.
class DrawPort : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureManagers();
    PlatWindowsReset();
    ASSERT_EQ(WInitScreenImage(), kNoErr);
  }
  void TearDown() override {
    IAttachTarget(0, 0);
    DInstallTestPort(nullptr);
    for (int32 id : images_) IRelease(id);
    WDestroyAllWindows();
    PlatWindowsReset();
    // The input signal the host raised for the windows' messages is taken,
    // so that a later wait of this thread is not ended by it.
    PlatEvent* ev = PlatEventCreate(false);
    PlatWaitEventOrInput(ev, 0);
    PlatEventDestroy(ev);
  }
  WindowRef Window(uInt32 style, bool show) {
    // Rect fields run top, left, bottom, right (as the clip boxes below show), so each window's
    // port is 100 high and 200 wide.
    const Rect r{40, 40, 140, 240};
    return WCreate(style, nullptr, nullptr, &r, 0, show, 0);
  }
  int32 ImageOf(WindowRef w) {
    // The id is kept so that TearDown releases it.
    int32 id = 0;
    EXPECT_EQ(ICreateWindowImage(&id, w), kNoErr);
    images_.push_back(id);
    return id;
  }
  std::vector<int32> images_;
  Capture capture_;
};

TEST_F(DrawPort, TargetChoosesThePort) {
  const WindowRef shown = Window(0x3C, true), hidden = Window(0x3C, false), page = Window(kWStyleRecordOnly, false);
  const struct {
    int32 image;
    const DPort* port;
  } cases[] = {
      {0, &gNullPort},
      {ImageOf(shown), &gHostPort},
      {ImageOf(hidden), &gNullPort},
      {ImageOf(page), &gHostPort},  // style 0x4000 draws even hidden
  };
  // Setting a target picks the port and writes the id into that port's target field, for image 0
  // as well.
  for (const auto& c : cases) {
    DSetPortTarget(c.image);
    EXPECT_EQ(DCurrentPort(), c.port) << "image " << c.image;
    EXPECT_EQ(c.port->target, uInt32(c.image)) << "slot 31 stores the id";
  }
  EXPECT_TRUE(capture_.Alerts().empty());
}

// Every entry of a drawing slot, called once with harmless arguments.
std::vector<std::function<void()>> DrawingEntries(int32 image) {
  static const Rect r{0, 0, 10, 10};
  static const Point pts[2] = {{0, 0}, {5, 5}};
  static const uChar text[] = "x";
  return {
      [] { DIsBW(); }, [] { DIsScreenPort(); }, [] { DSelectNormPen(0, 0); }, [] { DSelectPen(1, 0, 0); },
      [] { DSetPixel(1, 1); }, [] { DMove(1, 1); }, [] { DMoveTo(1, 1); }, [] { DLine(1, 1); },
      [] { DLineTo(1, 1); }, [] { DMHLine(1, 1, 0); }, [] { DMHLineTo(1, 1, 1); }, [] { DPolyLine(pts, 1); },
      [] { DPaintPoly(pts, 2, 0); }, [] { DFrameRect(&r); }, [] { DPaintRect(&r); },
      [] { DFrameRoundRect(&r, 2, 2); }, [] { DPaintRoundRect(&r, 2, 2); }, [] { DFrameOval(&r); },
      [] { DPaintOval(&r); }, [] { DFrameArc(&r, 0, 90); }, [] { DPaintArc(&r, 0, 90); },
      [] { DGrayOutRect(&r, 0); }, [image] { IDraw(image, nullptr, &r, 0, 0xFFFFFF, 0, 0xFFFFFF); },
      [] { DDrawBits(nullptr, nullptr, nullptr); }, [] { TBox(&r, 0, text + 1, 1, 0, 0, 0, 0, 0); },
      [] { TDraw(nullptr); }, [] { DHiliteRect(&r, 0, 0, 0, 0, 0); }, [] { DScrollRect(&r, 1, 1, 0, 0, 0); },
  };
}

TEST_F(DrawPort, NullPortIsSilentOnHiddenWindowsAndReportsEachCallWithoutTarget) {
  const int32 hidden = ImageOf(Window(0x3C, false));
  DSetPortTarget(hidden);
  for (auto& call : DrawingEntries(hidden)) call();
  // The first alert is streamed only when the check fails, so an empty list is never indexed.
  EXPECT_TRUE(capture_.Alerts().empty()) << capture_.Alerts()[0];
  DSetPortTarget(0);
  for (auto& call : DrawingEntries(hidden)) {
    // The capture is cleared before each entry, so every entry is shown to report exactly once on
    // its own.
    capture_.Clear();
    call();
    EXPECT_EQ(capture_.Alerts().size(), 1u);
  }
  capture_.Clear();
  EXPECT_EQ(DGetDepth(), 0);
  DFlush();
  EXPECT_TRUE(capture_.Alerts().empty());
  // Before any port is installed: one report for a drawing entry, nothing
  // for the clip and image entries.
  DInstallTestPort(nullptr);
  DLineTo(3, 3);
  EXPECT_EQ(capture_.Alerts().size(), 1u);
  const Rect r{0, 0, 5, 5};
  DSetClipRect(&r);
  IDraw(hidden, nullptr, &r, 0, 0, 0, 0);
  // DSetClipRect and IDraw added nothing, so the count stays at the one from DLineTo.
  EXPECT_EQ(capture_.Alerts().size(), 1u);
}

// A port that records the slots it is called through.
std::vector<int32> gSlotsCalled;
Rect gClipSeen;
const Rect kBounds{3, 4, 50, 60};
// A copy of the null port whose clip, image, text-box and bounds slots record their numbers 23,
// 24, 26 and 32; the bounds slot always answers kBounds.
DPort RecordingPort() {
  DPort p = gNullPort;
  p.setClip = [](const Rect* r) {
    gSlotsCalled.push_back(23);
    gClipSeen = *r;
    return 0;
  };
  p.drawImage = [](int32, const Rect*, const Rect*, DColor, DColor, DColor, DColor) {
    gSlotsCalled.push_back(24);
    return 0;
  };
  p.textBox = [](const Rect*, int32, const uChar*, int32, int32, DColor, DColor, DColor, DColor) {
    gSlotsCalled.push_back(26);
    return 0;
  };
  p.bounds = [](Rect* out) {
    gSlotsCalled.push_back(32);
    *out = kBounds;
    return 0;
  };
  return p;
}

TEST_F(DrawPort, EntriesThatFilterBeforeTheSlot) {
  // Static, so the installed pointer stays valid until TearDown uninstalls it.
  static const DPort port = RecordingPort();
  DInstallTestPort(&port);
  gSlotsCalled.clear();
  const int32 live = ImageOf(Window(0x3C, true));
  int32 freed = 0;
  // An image made and released at once, so its id is stale.
  ASSERT_EQ(ICreateWindowImage(&freed, 0), kNoErr);
  IRelease(freed);
  const Rect r{0, 0, 10, 10}, empty{5, 5, 5, 5};
  const int32 ids[] = {0, 65535, freed};
  // Ids 0, 65535 and the stale one are each reported, and none reaches the image slot.
  for (int32 id : ids) IDraw(id, nullptr, &r, 0, 0, 0, 0);
  EXPECT_EQ(capture_.Alerts().size(), 3u) << "each invalid id is reported";
  // With both of the first two colours transparent nothing would show, so no slot is called. The
  // empty box below likewise skips the text slot but still clears gFontErr from the primed 8.
  IDraw(live, nullptr, &r, kTransparentColor, kTransparentColor, 0, 0);
  gFontErr = 8;
  TBox(&empty, 0, nullptr, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(gFontErr, 0);
  EXPECT_TRUE(gSlotsCalled.empty());
  IDraw(live, nullptr, &r, kTransparentColor, 0, 0, 0);
  TBox(&r, 0, nullptr, 0, 0, 0, 0, 0, 0);
  // One opaque colour and a non-empty box reach the slots, in call order.
  EXPECT_EQ(gSlotsCalled, (std::vector<int32>{24, 26}));
  gSlotsCalled.clear();
  DSetClipRect(nullptr);
  // A null clip asks for the port's bounds first and sets the clip to them.
  EXPECT_EQ(gSlotsCalled, (std::vector<int32>{32, 23}));
  EXPECT_TRUE(DEqualRect(&gClipSeen, &kBounds));
  EXPECT_TRUE(DEqualRect(&gDrawState.clipRect, &kBounds));
  PlatRect box;
  PlatGetRgnBox(gDrawState.clipRgn, &box);
  // kBounds {3, 4, 50, 60}, read as top, left, bottom, right, gives the host box left 4, top 3,
  // right 60, bottom 50.
  EXPECT_EQ((std::vector<int32_t>{box.left, box.top, box.right, box.bottom}), (std::vector<int32_t>{4, 3, 60, 50}));
}

// Windows: the screen image follows the window set up, and its clip reaches
// the window's device context.
class TraceLines : public PlatTraceSink {
 public:
  // Keeps each trace line the device context emits.
  void Line(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

TEST_F(DrawPort, BoundaryWindowSetupAttachesTheScreenImage) {
  const WindowRef w = Window(0x3C, true);
  WPortState saved;
  WSetup(w, &saved);
  // WSetup attaches the screen image to the window and makes it the target, with a 32-bit host
  // context.
  EXPECT_EQ(IWindowOf(WScreenImage()), w);
  EXPECT_EQ(gDrawState.target, uInt32(WScreenImage()));
  EXPECT_EQ(DIsScreenPort(), 1);
  EXPECT_EQ(DGetDepth(), 32);
  ASSERT_NE(gDrawState.dc, 0u);
  const Rect clip{10, 20, 30, 50};
  Rect before;
  WSetClipRect(&clip, &before);
  EXPECT_TRUE(DEmptyRect(&before));
  PlatRect box;
  PlatGetClipBox(gDrawState.dc, &box);
  // Clip {10, 20, 30, 50} reaches the context as left 20, top 10, right 50, bottom 30.
  EXPECT_EQ((std::vector<int32_t>{box.left, box.top, box.right, box.bottom}), (std::vector<int32_t>{20, 10, 50, 30}));
  const Rect limit{0, 0, 20, 30};
  Rect prior;
  WLimitClip(&limit, &prior);
  PlatGetClipBox(gDrawState.dc, &box);
  // The limit {0, 0, 20, 30} intersects it: left 20, top 10, right min(50, 30) = 30, bottom
  // min(30, 20) = 20.
  EXPECT_EQ((std::vector<int32_t>{box.left, box.top, box.right, box.bottom}), (std::vector<int32_t>{20, 10, 30, 20}));
  WRestoreClip(&prior);
  PlatGetClipBox(gDrawState.dc, &box);
  EXPECT_EQ(box.right, 50);
  // A screen clip region is limited to the port and moved by its origin.
  const Rect wide{-50, 5, 40, 500};
  const DRgn screen = DRectRgn(&wide);
  WSetOrigin(w, Point{-10, 0});
  ASSERT_TRUE(WNewScreenClipRgn());
  WSetScreenClipRgn(screen);
  WDisposeScreenClipRgn();
  DDestroyRgn(screen);
  PlatGetClipBox(gDrawState.dc, &box);
  // The origin's -10 moves the region's -50..40 vertically to -40..50. The port's 100 by 200 then
  // limits it to top 0, bottom 50, left 5, right 200.
  EXPECT_EQ((std::vector<int32_t>{box.left, box.top, box.right, box.bottom}), (std::vector<int32_t>{5, 0, 200, 50}));
  WSetOrigin(w, Point{0, 0});
  WRestoreClip(&prior);
  TraceLines trace;
  PlatSetTraceSink(gDrawState.dc, &trace);
  DFlush();
  PlatSetTraceSink(gDrawState.dc, nullptr);
  // DFlush makes exactly one trace line, and that line names the flush.
  ASSERT_EQ(trace.lines.size(), 1u);
  EXPECT_NE(trace.lines[0].find("flush"), std::string::npos) << trace.lines[0];
  WRestore(&saved);
  // WRestore leaves no target, no context and the null port.
  EXPECT_EQ(gDrawState.target, 0u);
  EXPECT_EQ(gDrawState.dc, 0u);
  EXPECT_EQ(DCurrentPort(), &gNullPort);
  EXPECT_TRUE(capture_.Alerts().empty());
}

// A depth-0 pixmap takes the depth of its window's context: the port's
// 8-bit memory context for the port's window, else a window or screen one.
TEST_F(DrawPort, PixmapsMatchTheContextOfTheirWindow) {
  const WindowRef w1 = Window(0x3C, true), w2 = Window(0x3C, true);
  const PlatObj bits8 = PlatCreateBitmap(4, 4, 8, nullptr, 0);
  // Each call puts a fresh 8-bit memory context in the draw state, then makes a depth-0 pixmap per
  // id, reads its depth and releases it.
  const auto depths = [&](std::vector<int32> windows) {
    PlatSelectObject(gDrawState.memDc = PlatCreateMemoryDc(), bits8);
    const Rect r{0, 0, 3, 5};
    for (int32& w : windows) {
      int32 id = 0;
      EXPECT_EQ(ICreatePixmap(w, &r, 0, &id), kNoErr);
      w = IGetDepth(id);
      IRelease(id);
    }
    return windows;
  };
  gDrawState.window = w1;
  // No current window yet: another window's context and the screen's make
  // pixmaps of their depth.
  EXPECT_EQ(depths({0, w2, -1}), (std::vector<int32>{8, WGetDepth(w2), WGetDepth(0)}));
  WPortState saved;
  WSetup(w1, &saved);
  // Once WSetup makes w1 the port's window, -1 takes the 8-bit memory context too.
  EXPECT_EQ(depths({-1}), (std::vector<int32>{8}));
  WRestore(&saved);
  PlatDeleteObject(bits8);
}

TEST_F(DrawPort, BoundaryWindowsWithoutHostWindow) {
  for (uInt32 style : {uInt32(kWStyleNoHost), uInt32(kWStyleRecordOnly)}) {
    const WindowRef w = Window(style, true);
    ASSERT_NE(w, kWNoWindow);
    EXPECT_EQ(WHostWindow(w), 0);
    EXPECT_EQ(WGetDepth(w), 32);
    Rect r;
    WGetRect(w, &r);
    // Record-only windows keep the 100-high port rectangle; no-host ones report a bottom of 0.
    EXPECT_EQ(r.bottom, style == kWStyleNoHost ? 0 : 100) << "an event handler has no port rectangle";
    WDestroy(w);
    EXPECT_FALSE(WIsWindow(w));
  }
}

}  // namespace

namespace {

// Two threads drawing into their own windows: between WSetup and WRestore
// each sees only its own window as the target.
TEST_F(DrawPort, ConcurrentSetupsSerialiseOnTheDrawingMutex) {
  // Two thousand rounds per thread, twenty under Valgrind.
  const int rounds = std::getenv("QX_UNDER_VALGRIND") ? 20 : 2000;
  const WindowRef a = Window(0x3C, true), b = Window(0x3C, true);
  std::atomic<int> wrong{0};
  auto draw = [&](WindowRef w) {
    for (int i = 0; i < rounds; ++i) {
      WPortState saved;
      WSetup(w, &saved);
      // A mismatch is counted in the atomic rather than asserted, and the count is checked once
      // both threads have joined.
      if (gDrawState.window != w || IWindowOf(WScreenImage()) != w || DCurrentPort() != &gHostPort) ++wrong;
      WRestore(&saved);
    }
  };
  std::thread t1(draw, a), t2(draw, b);
  t1.join();
  t2.join();
  EXPECT_EQ(wrong.load(), 0);
  // Every WSetup was undone, so no target is left.
  EXPECT_EQ(gDrawState.target, 0u);
}

}  // namespace
