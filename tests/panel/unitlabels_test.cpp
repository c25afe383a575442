// Unit labels being edited: "?" marks, dimension checks, the display factor
// rescaled from the cached label, the cache's lifetime, and conversions on
// execution threads while labels are edited.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/dmprog.h"
#include "live_handles.h"
#include "mgsource/memory.h"
#include "mgsource/numconv.h"
#include "mgsource/rects.h"
#include "panel/osupport.h"
#include "panel/textparts.h"
#include "platform/qx_alert.h"
#include "panel_test_support.h"
#include "rtlib/objunits.h"
#include "rtlib/units.h"

namespace {

// Shared display data handed out by TestDisplay: index 5 is read as the display factor and index 6
// as the display offset.
float64 gDisplay[8];
// Ignores the object, so every numeric in these tests shares the one gDisplay record.
UPtr TestDisplay(ObjHeap, int32) { return reinterpret_cast<UPtr>(gDisplay); }

class UnitLabelTest : public ptest::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    if (HasFatalFailure()) return;
    // The units tables must be set up before any label parses; a failure here ends the test before
    // the hooks are swapped.
    ASSERT_EQ(UnitsInit(), kNoErr);
    PanelInstallTextPartHooks();
    UnitLabelHooks test{};
    test.displayData = &TestDisplay;
    // The previous hooks are kept in old_ and restored in TearDown, after the cache is cleared.
    old_ = SetUnitLabelHooks(test);
    std::memset(gDisplay, 0, sizeof gDisplay);
    // The factor starts at 1 and the offset at 0.
    gDisplay[5] = 1;
  }
  void TearDown() override {
    // The cache is emptied while the test's hooks are still installed, before the old hooks come
    // back.
    ClearUnitLabelCache();
    SetUnitLabelHooks(old_);
    // The objects' texts go with the panel (PanelTest::TearDown).
    PanelTest::TearDown();
  }
  // A numeric of the type with a unit label (and a display part 17).
  int32 Numeric(const tdb::TD& td, const std::string& label, int32* labelPart) {
    // The numeric gets part 17, whose bounds the tests use, and part 65, which is the unit label
    // holding the given text.
    int32 n = Obj(kClsNumeric);
    SetW(n, kPWDDOTypeId, int32(Type(td)));
    Obj(kClsLabel, n, 17);
    *labelPart = Obj(kClsLabel, n, 65);
    SetPartText(panel_, *labelPart, reinterpret_cast<const uChar*>(label.data()), int32(label.size()), 0, 0);
    return n;
  }
  // Returns an empty string when the label has no text record or the record has no text.
  std::string Text(int32 label) {
    TRecord t = PartTextRecord(panel_, label);
    auto h = t ? reinterpret_cast<LStrHandle>(TGetText(t)) : nullptr;
    return h ? std::string(reinterpret_cast<const char*>((*h)->str), size_t((*h)->cnt)) : std::string();
  }
  // A double-precision type carrying the unit metre to the first power.
  static tdb::TD Metres() { return tdb::Unit(kTDUnitDBL, {{kUnitM, 1}}); }

  UnitLabelHooks old_{};
};

TEST_F(UnitLabelTest, EditedLabelsAreMarkedCleanedResetOrApplied) {
  struct Case {
    const char* what;
    bool unit;
    const char* typed;
    const char* after;
    bool applied;
    int32 beeps;
    bool flagKept;
  } cases[] = {
      {"kmm stops after the prefix", true, "kmm", "k?mm", false, 1, false},
      {"marks are removed", true, "k?m", "km", true, 0, true},
      {"seconds on metres reset", true, "s", "m", false, 0, false},
      {"an empty label on metres reset", true, "", "m", false, 0, false},
      {"a plain number takes no unit", false, "m", "", false, 0, false},
      {"a plain number keeps an empty label", false, "", "", true, 0, true},
      {"?? alone on a plain number", false, "??", "", true, 0, true},
  };
  // The panel's hooks beep through the window manager: the platform hears it.
  static std::atomic<int32> heard;
  heard = 0;
  PlatBeepProc oldBeep = PlatSetBeepProc([] { ++heard; });
  ShowInWindow();
  for (const Case& c : cases) {
    int32 label;
    int32 n = Numeric(c.unit ? Metres() : tdb::DBL(), c.typed, &label);
    // Flag 0x8 is set on the label before each apply. The cases expect it to survive only when the
    // text is applied.
    SetW(label, 0, 0x8);
    SetBounds(FindPart(panel_, n, 17, 0), Rect{5, 5, 15, 25});
    // Taking the invalid area first means only what this apply invalidates is measured below.
    TakeInvalid();
    int32 beeps = UnitLabelBeeps(), heardBefore = heard;
    int32 got = ApplyUnitLabelText(panel_, n);
    EXPECT_EQ(got != 0, c.applied) << c.what;
    const Rect redrawn = TakeInvalid();
    EXPECT_EQ(!DEmptyRect(&redrawn), got != 0) << c.what;
    if (c.applied) {
      EXPECT_EQ(got & 0x10000, 0x10000) << c.what;
      // An applied label redraws exactly the bounds given to part 17 above.
      EXPECT_EQ(R(redrawn), R(Rect{5, 5, 15, 25})) << c.what;
    }
    EXPECT_EQ(Text(label), c.after) << c.what;
    EXPECT_EQ(UnitLabelBeeps() - beeps, c.beeps) << c.what;
    EXPECT_EQ(heard - heardBefore, c.beeps) << c.what;
    EXPECT_EQ((W(label, 0) & 0x8) != 0, c.flagKept) << c.what;
  }
  // The platform's beep procedure is restored.
  PlatSetBeepProc(oldBeep);
}

// The factor is the cached unit's scale over the typed one's. For example, km to m is 1000/1 =
// 1000, and m to km is 1/1000. With no cached label, or an empty one, the type's own metre is
// used, so mm gives 1/0.001 = 1000.
TEST_F(UnitLabelTest, TheDisplayFactorFollowsTheLabelFromTheCachedOne) {
  struct Case {
    const char* cached;
    const char* typed;
    float64 factor, offset;
  } cases[] = {
      {"m", "km", 1.0 / 1000, 0},
      {"km", "m", 1000, 0},
      {nullptr, "mm", 1000, 0},
      {"", "km", 1.0 / 1000, 0},
  };
  for (const Case& c : cases) {
    int32 label;
    int32 n = Numeric(Metres(), c.cached ? c.cached : "", &label);
    // Caching happens before the text is changed, so the cache holds the old label.
    if (c.cached) GetCachedUnitLabel(panel_, label);
    SetPartText(panel_, label, reinterpret_cast<const uChar*>(c.typed), int32(std::strlen(c.typed)), 0, 0);
    gDisplay[5] = 1;
    gDisplay[6] = 0;
    EXPECT_EQ(ApplyUnitLabelText(panel_, n), 0x10000) << c.typed;
    EXPECT_DOUBLE_EQ(gDisplay[5], c.factor) << c.typed;
    EXPECT_DOUBLE_EQ(gDisplay[6], c.offset) << c.typed;
    // Clearing the cache after each case keeps one case's label from leaking into the next.
    ClearUnitLabelCache();
  }
  // Temperatures: the offsets move the display offset.
  int32 label;
  // Kelvin to degC leaves the factor at 1 and moves the display offset by -273.15, the negation of
  // degC's parsed offset.
  int32 n = Numeric(tdb::Unit(kTDUnitDBL, {{kUnitK, 1}}), "K", &label);
  GetCachedUnitLabel(panel_, label);
  SetPartText(panel_, label, reinterpret_cast<const uChar*>("degC"), 4, 0, 0);
  gDisplay[5] = 1;
  gDisplay[6] = 0;
  EXPECT_EQ(ApplyUnitLabelText(panel_, n), 0x10000);
  EXPECT_DOUBLE_EQ(gDisplay[5], 1);
  EXPECT_DOUBLE_EQ(gDisplay[6], -273.15);
}

TEST_F(UnitLabelTest, UnderTheVIFlagAMisfitIsReportedNotReset) {
  int32 label;
  int32 n = Numeric(Metres(), "s", &label);
  SetW(label, 0, 0x8);
  // With VI flag 0x80000 set, the misfit "s" on metres raises one assertion and stays as typed,
  // with its 0x8 flag still set. The flag is cleared again afterwards.
  VIRec(vi_)->flags |= 0x80000;
  ClearReports();
  EXPECT_EQ(ApplyUnitLabelText(panel_, n), 0);
  EXPECT_EQ(Asserts(), 1);
  EXPECT_EQ(Text(label), "s");
  EXPECT_EQ(W(label, 0) & 0x8, 0x8);
  VIRec(vi_)->flags &= ~0x80000u;
}

// Without part 65 the apply reports once, returns 0, and leaves the factor at 7.
TEST_F(UnitLabelTest, BadObjectsAndTextsChangeNothing) {
  // No label part: reported, 0, the display untouched.
  int32 bare = Obj(kClsNumeric);
  SetW(bare, kPWDDOTypeId, int32(Type(Metres())));
  ClearReports();
  gDisplay[5] = 7;
  EXPECT_EQ(ApplyUnitLabelText(panel_, bare), 0);
  EXPECT_EQ(Asserts(), 1);
  EXPECT_EQ(Reports("didn't have a unit label"), 1);
  EXPECT_EQ(gDisplay[5], 7);
  // A long text that does not parse is not marked past 255 characters.
  int32 label;
  int32 n = Numeric(Metres(), std::string(254, 'q'), &label);
  EXPECT_EQ(ApplyUnitLabelText(panel_, n), 0);
  // 254 characters plus one "?" mark make 255. Applying again to the marked text does not grow it
  // past that.
  EXPECT_EQ(Text(label), std::string(1, '?') + std::string(254, 'q'));
  EXPECT_EQ(ApplyUnitLabelText(panel_, n), 0);
  EXPECT_EQ(Text(label).size(), 255u) << "a second edit of the marked text stays within 255";
  // Any bytes, NULs among them, parse without reading past the text.
  std::string bytes("k\0m\xff?", 5);
  n = Numeric(Metres(), bytes, &label);
  EXPECT_EQ(ApplyUnitLabelText(panel_, n), 0);
  EXPECT_LE(Text(label).size(), 255u);
}

TEST_F(UnitLabelTest, ParseUnitTextGivesZerosForBadText) {
  struct Case {
    const char* text;
    float64 offset, scale;
  } cases[] = {{"km", 0, 1000}, {"degC", 273.15, 1}, {"kmm", 0, 0}, {"m*2", 0, 0}};
  for (const Case& c : cases) {
    int32 len = int32(std::strlen(c.text));
    LStrHandle h = reinterpret_cast<LStrHandle>(DSNewHandle(4 + len));
    (*h)->cnt = len;
    std::memcpy((*h)->str, c.text, size_t(len));
    float64 o = -1, s = -1;
    // Good text fills in the offset and scale: km gives scale 1000, and degC gives offset 273.15
    // with scale 1. Text that does not parse, such as "kmm" or "m*2", sets both to 0.
    EXPECT_EQ(ParseUnitText(nullptr, 0, 0, &o, &s, 0, h), 0);
    EXPECT_DOUBLE_EQ(o, c.offset) << c.text;
    EXPECT_DOUBLE_EQ(s, c.scale) << c.text;
    ClearReports();
    // A call without the output pointers asserts once.
    EXPECT_EQ(ParseUnitText(&o, 0, 0, nullptr, nullptr, 0, h), 0);
    EXPECT_EQ(Asserts(), 1);
    DSDisposeHandle(reinterpret_cast<UHandle>(h));
  }
}

TEST_F(UnitLabelTest, TheCacheHoldsNothingAfterAClearOrForAnEmptyLabel) {
  int32 label;
  int32 n = Numeric(Metres(), "", &label);
  // The count of live handles shows whether the cache allocated anything.
  int32 before = LiveHandleCount();
  GetCachedUnitLabel(panel_, label);
  EXPECT_EQ(LiveHandleCount(), before) << "an empty label caches nothing";
  SetPartText(panel_, label, reinterpret_cast<const uChar*>("km"), 2, 0, 0);
  before = LiveHandleCount();
  GetCachedUnitLabel(panel_, label);
  EXPECT_EQ(LiveHandleCount(), before + 1);
  GetCachedUnitLabel(panel_, label);
  // Caching again frees the earlier copy, so one handle stays live.
  EXPECT_EQ(LiveHandleCount(), before + 1) << "a new edit replaces the copy";
  EXPECT_EQ(ApplyUnitLabelText(panel_, n), 0x10000);
  ClearUnitLabelCache();
  // Clearing the cache releases its copy.
  EXPECT_EQ(LiveHandleCount(), before);
}

// The results are clamped to the target type's range: 40×1000 gives 32767 for I16, and -1 gives 0
// for U8. Halves go to the even neighbour, so 5×0.5 gives 2 and 7×0.5 gives 4. Direction 0
// divides: 25/10 gives 2, and 1/0 gives infinity.
TEST_F(UnitLabelTest, ConversionsGoThroughConvertNumBothWays) {
  struct Case {
    int32 type;
    float64 in, offset, scale;
    int32 direction;
    float64 want;
  } cases[] = {
      {kTDI16, 3, 0, 1000, 1, 3000},   {kTDI16, 40, 0, 1000, 1, 32767}, {kTDI16, -40, 0, 1000, 1, -32768},
      {kTDU8, 5, 0, 0.5, 1, 2},        {kTDU8, 7, 0, 0.5, 1, 4},        {kTDU8, 1, 0, -1, 1, 0},
      {kTDI16 | 0x10, 25, 0, 10, 0, 2}, {kTDDBL, 1, 0, 0, 0, 1.0 / 0.0},
  };
  for (const Case& c : cases) {
    uChar in[16] = {}, out[16] = {};
    // Each input is first converted into the case's type with the 0x10 bit masked off, while
    // UnitConvertValue is given the type with that bit kept.
    ConvertNum(kTDDBL, &c.in, c.type & ~0x10, in);
    UnitConvertValue(in, c.direction, out, c.type, c.offset, c.scale);
    float64 got;
    ConvertNum(c.type & ~0x10, out, kTDDBL, &got);
    EXPECT_EQ(got, c.want) << c.type << " " << c.in;
  }
  // The data manager's form: scale, then offset; in place or into the destination.
  int16 v = 5, r = 0;
  // With scale 2 and offset 1, 5 becomes 5×2+1 = 11.
  DMUnitConvertValue(&v, 1, &r, kTDI16, 2, 1);
  EXPECT_EQ(r, 11);
  // With a null destination the value is converted in place.
  DMUnitConvertValue(&v, 0, nullptr, kTDI16, 2, 1);
  EXPECT_EQ(v, 11);
}

// Execution threads convert on their own objects, rounds times each, while
// the user-interface thread edits another object's label until they are done;
// the conversions that came out wrong, by thread.
std::vector<int> ConvertWhileEditing(ObjHeap panel, int32 n, int32 other, int32 edited, int rounds) {
  // Each thread converts round indices through n's km label and counts the results that are not
  // 1000 times the index, or whose call does not return 1.
  constexpr int kThreads = 4;
  std::vector<int> wrong(kThreads, 0);
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        float64 v = i, r = 0;
        if (UnitConvertObjValue(panel, n, &v, 1, &r) != 1 || r != 1000.0 * i) ++wrong[size_t(t)];
      }
      // Decremented once per thread after its last round; the editing loop waits for this count to
      // reach 0.
      running.fetch_sub(1);
    });
  static const char* kEdits[] = {"mm", "kmm", "s", "cm", "in"};
  // The edits run at least 200 times and keep going until every thread has finished. They cycle
  // through good, marked, wrong-dimension and other units.
  for (int i = 0; i < 200 || running.load() > 0; ++i) {
    const char* e = kEdits[i % 5];
    GetCachedUnitLabel(panel, edited);
    SetPartText(panel, edited, reinterpret_cast<const uChar*>(e), int32(std::strlen(e)), 0, 0);
    ApplyUnitLabelText(panel, other);
    ClearUnitLabelCache();
  }
  // The threads are joined before wrong is returned, since they hold it by reference.
  for (auto& th : threads) th.join();
  return wrong;
}

// Small enough for the race checker.
TEST_F(UnitLabelTest, ConcurrentConversionsWhileLabelsAreEdited) {
  int32 label, edited;
  // n's "km" label is never edited. The other numeric's label is the one edited while the threads
  // convert.
  int32 n = Numeric(Metres(), "km", &label);
  int32 other = Numeric(Metres(), "m", &edited);
  EXPECT_EQ(ConvertWhileEditing(panel_, n, other, edited, 2000), std::vector<int>(4, 0));
}

// The full run: 100,000 conversions a thread.
TEST_F(UnitLabelTest, ConversionsStayExactThroughAFullRunOfEdits) {
  int32 label, edited;
  int32 n = Numeric(Metres(), "km", &label);
  int32 other = Numeric(Metres(), "m", &edited);
  EXPECT_EQ(ConvertWhileEditing(panel_, n, other, edited, 100000), std::vector<int>(4, 0));
}

}  // namespace
