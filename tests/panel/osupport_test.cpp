// Parts found by role and shown, control labels, ring items, the tracked
// Boolean read from other threads, the busy cursor and built-in pictures.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "engine/vi/panelroutines.h"
#include "mgsource/counted_strings.h"
#include "mgsource/objlist.h"
#include "panel/fpinit.h"
#include "panel/oinit.h"
#include "panel/osupport.h"
#include "panel/textparts.h"
#include "mgsource/draw/fonts.h"
#include "mgsource/window/textedit.h"
#include "panel_test_support.h"
#include "draw_start.h"
#include "golden_image.h"
#include "mgsource/window/lmenu.h"
#include "mgsource/window/mainloop.h"
#include "mgsource/window/menus.h"
#include "mgsource/window/winproc.h"
#include "mgsource/window/wport.h"
#include "mgsource/window/wsysinfo.h"
#include "platform/qx_activate.h"
#include "platform/qx_input.h"
#include "platform/qx_font_internal.h"
#include "platform/qx_paint.h"
#include "mgsource/datetime.h"
#include "platform/qx_time.h"

namespace {

// Tests for the panel's object-support routines: finding parts by id, order and key and showing or
// hiding them, trimming and reading control labels, editing ring item lists and placing their
// pop-up menus, tracked Booleans read from other threads, busy-cursor and interval timing,
// built-in picture indexes, drawing a ring display, placing typing cosmetics, text-part keys, and
// sending stashed texts down a saved path. The fixture builds objects straight in the panel heap
// with vib::NewObject and writes their fields at fixed offsets. Its helpers read those same fields
// back, so a test can set up and check a state without going through the routines under test.
// Tests that install the bad-class hook or main-loop hooks clear them again before they end.
class ObjSupport : public ptest::PanelTest {
 protected:
  // Makes a 48-byte label-class part under owner with the given id and order and stores key at
  // kObjPartKey; the default key 0 leaves the part unkeyed for FindPart's id-0 lookup.
  int32 Part(int32 owner, int16 id, int16 order, uInt16 key = 0) {
    const int32 p = vib::NewObject(panel_, kClsLabel, 48, owner, id, order);
    PutNative16(*panel_ + p + kObjPartKey, key);
    return p;
  }
  // A ring with a text list of the texts and an item table of as many
  // records; its frame (part 28) centred on (50, 50).
  int32 Ring(const std::vector<std::string>& texts) {
    const int32 ring = Obj(kClsRing);
    const int32 n = int32(texts.size());
    // The item table holds its header plus one record of kRingItemSize bytes per text, so n texts
    // give room for exactly n records.
    const int32 table = vib::NewObject(panel_, 9, kRingItemsAt + kRingItemSize * n, ring, kRingTablePart, 0);
    const int32 text = vib::NewObject(panel_, 10, 48, ring, kRingTextPart, 0);
    const int32 frame = vib::NewObject(panel_, 9, 28, ring, kGroupFramePart, 0);
    // The frame spans 40..60 on both axes, so its centre is (50, 50), the point a record without a
    // picture is expected to hold.
    const Rect f{40, 40, 60, 60};
    std::memcpy(*panel_ + frame + kPartBoundsAt, &f, sizeof f);
    PutNative16(*panel_ + table + kRingItemCountAt, uInt16(n));
    // The text list starts as a cleared 4-byte handle; Texts reads a 32-bit count from its start,
    // so a zero count is an empty list.
    CPStrHandle h = reinterpret_cast<CPStrHandle>(Keep(DSNewHClr(4)));
    for (int32 i = 0; i < n; ++i) {
      // Each text becomes a Pascal string whose first byte is its length.
      uChar s[256] = {uChar(texts[size_t(i)].size())};
      std::memcpy(s + 1, texts[size_t(i)].data(), texts[size_t(i)].size());
      EXPECT_EQ(CPStrInsert(h, s, i), kNoErr);
      // Each record's first 16-bit word is given 100 + i, so records written here differ from
      // those the ring routines make.
      PutNative16(*panel_ + table + kRingItemsAt + kRingItemSize * i, uInt16(100 + i));
    }
    // The text part's word holds the list handle itself, stored as a 32-bit value.
    OHSetWord(panel_, uInt32(text + kRingTextWord), uInt32(uintptr_t(h)));
    return ring;
  }
  // Joins every text with a trailing comma, so an empty list reads "" and an empty text shows as
  // an extra comma, e.g. "z,a,b,,".
  std::string Texts(int32 ring) {
    const int32 text = FindPart(panel_, ring, kRingTextPart, 0);
    auto h = reinterpret_cast<CPStrHandle>(uintptr_t(OHWord(panel_, uInt32(text + kRingTextWord))));
    std::string s;
    for (int32 i = 0; i < int32(GetNative32(reinterpret_cast<UPtr>(*h))); ++i) {
      PStr p = CPStrIndex(h, i);
      s += std::string(reinterpret_cast<const char*>(p + 1), p[0]) + ",";
    }
    return s;
  }
  // A label of a numeric with the text, its record's selection all of it.
  int32 Label(const char* text, int32 root = 0) {
    const int32 label = Part(Obj(kClsNumeric, root), 16, 0);
    SetPartText(panel_, label, reinterpret_cast<const uChar*>(text), int32(std::strlen(text)), 0, 0);
    return label;
  }
  // A text record's handle holds a 32-bit length followed by that many bytes.
  std::string Text(TRecord t) {
    UHandle h = TGetText(t);
    return std::string(reinterpret_cast<const char*>(*h + 4), GetNative32(*h));
  }
  // Returns a reference into the heap's extension block at byte offset at, so assigning through it
  // writes the heap field directly.
  uInt32& Ext(int32 at) { return *reinterpret_cast<uInt32*>(*panel_ + OHWord(panel_, kOHExtension) + at); }
  // Current and Records read the current index and the record count as 16-bit values from the
  // ring's table part.
  int32 Current(int32 ring) { return ObjInt16(panel_, FindPart(panel_, ring, kRingTablePart, 0), kRingCurrentAt); }
  int32 Records(int32 ring) { return ObjInt16(panel_, FindPart(panel_, ring, kRingTablePart, 0), kRingItemCountAt); }
};

TEST_F(ObjSupport, PartsAreFoundByOrderAndRoleAndShownOnlyWhenTheyChange) {
  const int32 obj = Obj(kClsNumeric);
  // a has order 0; b and c share order 2, so the highest-order lookup must choose the earlier of
  // the two.
  const int32 a = Part(obj, 23, 0), b = Part(obj, 23, 2), c = Part(obj, 23, 2);
  const int32 plain = Part(obj, 10, 0);
  Part(obj, 66, 0);
  Part(obj, 11, 0, 5);
  EXPECT_EQ(FindPart(panel_, obj, 23, kPartOrderHighest), b) << "first of the highest order";
  EXPECT_EQ(FindPart(panel_, obj, 23, 0), a);
  EXPECT_EQ(FindPart(panel_, obj, 0, 0), plain) << "id 0 skips id 66 and keyed parts from the end";
  EXPECT_EQ(ObjHasPartKey(panel_, obj, 5), 1);
  EXPECT_EQ(ObjHasPartKey(panel_, obj, 0), 0);
  // Parts are redrawn while shown: before hiding, after showing.
  ShowInWindow();
  int16 top = 0;
  // Bounds are rows 0..5, 10..15 and 20..25, so the area invalidated for all three parts has
  // bottom 25.
  for (int32 p : {a, b, c}) SetBounds(p, Rect{top, 0, int16(top + 5), 5}), top += 10;
  struct Step {
    Bool32 show;
    int32 changed, hidden;
    int16 invalBottom;
  } steps[] = {{1, 0, 0, 0}, {0, 1, 1, 25}, {0, 0, 1, 0}, {1, 1, 0, 25}};
  for (const Step& s : steps) {
    EXPECT_EQ(SetPartIdVisible(panel_, obj, 23, s.show), s.changed);
    EXPECT_EQ(PartIdAllHidden(panel_, obj, 23), s.hidden);
    // A bottom of 0 means nothing was invalidated in that step.
    EXPECT_EQ(TakeInvalid().bottom, s.invalBottom);
  }
}

TEST_F(ObjSupport, LabelsAreTrimmedAndReadThroughTheirController) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{" \t\r\nab c\b\f ", "ab c"}, {" \n\t", ""}, {"x", "x"}, {"", ""}};
  for (const Case& c : cases) {
    uChar s[256] = {uChar(std::strlen(c.in))};
    std::memcpy(s + 1, c.in, s[0]);
    PStrTrimLeading(s);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 1), s[0]), c.out) << '"' << c.in << '"';
  }
  const int32 display = Obj(kClsNumeric);
  const int32 dco = Obj(kClsFPDataController);
  // Linking the controller to the display lets GetCtrlLabel reach the display's label part, id 16,
  // through the controller.
  SetW(dco, kPWDCODisplay, display);
  const int32 label = Part(display, 16, 0);
  SetPartText(panel_, label, reinterpret_cast<const uChar*>(" Volts "), 7, 0, 0);
  PStr got = GetCtrlLabel(panel_, dco);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got + 1), got[0]), "Volts");
  // A run-time error names control n (1-based, in item order) by its class
  // and label; a number outside the items names nothing.
  const int32 root = MakeRoot();
  // The item list holds a controller with no display and then dco, so only n == 2 names a control;
  // 1 finds a controller without a label, and 0 and 3 lie outside the list.
  SetW(root, kRootItemList / 4, vib::NewList(panel_, {Obj(kClsFPDataController), dco}));
  for (int32 n : {0, 1, 2, 3}) {
    Str255 kind, name;
    const Bool32 found = FPControlKindAndName(panel_, n, kind, name);
    EXPECT_EQ(found, n == 2) << n;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(kind + 1), kind[0]) + "/" +
                  std::string(reinterpret_cast<char*>(name + 1), name[0]),
              n == 2 ? "Numeric/Volts" : "/")
        << n;
  }
  ClearReports();
  // A label object is not a data display object, so its label comes back empty and one assertion
  // is reported.
  EXPECT_EQ(GetCtrlLabel(panel_, Obj(kClsLabel))[0], 0);
  EXPECT_EQ(Asserts(), 1) << "not a data display object";
  // The label's text record is disposed and its word zeroed, so nothing refers to the freed record
  // afterwards.
  TDispose(PartTextRecord(panel_, label));
  ObjSetWord(panel_, label, kPWLabelText, 0);
}

TEST_F(ObjSupport, RingItemsInsertPinnedAndRemovingTheLastMakesThePreviousCurrent) {
  const int32 ring = Ring({"a", "b"});
  const uChar z[] = "\001z";
  // An index below zero is pinned to the front, so "z" becomes item 0.
  EXPECT_EQ(RingInsertItem(panel_, ring, z, nullptr, -3, 0), kNoErr);
  EXPECT_EQ(Texts(ring), "z,a,b,");
  EXPECT_EQ(Records(ring), 3);
  EXPECT_EQ(ObjInt16(panel_, FindPart(panel_, ring, kRingTablePart, 0), kRingItemsAt + kRingItemSize), 50)
      << "a record without picture is a point at the frame's centre";
  // An index past the end is pinned to the end: a null text appends an empty item, which becomes
  // current (3).
  EXPECT_EQ(RingInsertItem(panel_, ring, nullptr, nullptr, 99, 0), kNoErr);
  EXPECT_EQ(Texts(ring), "z,a,b,,");
  EXPECT_EQ(Current(ring), 3);
  // Removing 99 pins to the last item; with the current item gone, the one before it, 2, becomes
  // current.
  EXPECT_EQ(RingRemoveItem(panel_, ring, 99), kNoErr);
  EXPECT_EQ(Texts(ring), "z,a,b,");
  EXPECT_EQ(Current(ring), 2) << "the previous item";
  // Removing item 0 below the current item 2 shifts the current index to 1 so that it still names
  // the same text.
  EXPECT_EQ(RingRemoveItem(panel_, ring, 0), kNoErr);
  EXPECT_EQ(Current(ring), 1) << "the same item after the removed one";
  // Copies, then all removed.
  const int32 copy = Ring({"q"});
  // The copy's single "q" is replaced by the ring's two remaining items and their records.
  EXPECT_EQ(RingSetItems(panel_, ring, panel_, copy), kNoErr);
  EXPECT_EQ(Texts(copy), "a,b,");
  EXPECT_EQ(Records(copy), 2);
  // Setting the item text with no further arguments empties both the text list and the record
  // table, after which removing any item is an argument error.
  EXPECT_EQ(RingSetItemText(panel_, copy), kNoErr);
  EXPECT_EQ(Texts(copy), "");
  EXPECT_EQ(Records(copy), 0);
  EXPECT_EQ(RingRemoveItem(panel_, copy, 0), kArgErr);
  // A stored count past the texts' handle: reported, no items.
  const int32 bad = Ring({"a"});
  auto h = reinterpret_cast<CPStrHandle>(uintptr_t(
      OHWord(panel_, uInt32(FindPart(panel_, bad, kRingTextPart, 0) + kRingTextWord))));
  // The list now claims 40 texts while holding one, and the table claims 30000 records; both are
  // inconsistent, so the checked count is 0 and insertion is refused with reports.
  PutNative32(reinterpret_cast<UPtr>(*h), 40);
  PutNative16(*panel_ + FindPart(panel_, bad, kRingTablePart, 0) + kRingItemCountAt, 30000);
  ClearReports();
  EXPECT_EQ(RingItemCountChecked(panel_, bad), 0);
  EXPECT_EQ(RingInsertItem(panel_, bad, z, nullptr, 0, 0), kArgErr);
  EXPECT_GE(Asserts(), 2);
  // The stored count is put back to 1 so the list again matches its single text.
  PutNative32(reinterpret_cast<UPtr>(*h), 1);
}

// The pop-up's script: whether a window other than the panel's lies below
// and above the ring once the menu is open, then keys.
Rect gRingGlobal{};
// The panel's window, so a window found at a probed point counts only when it is another one, the
// open menu.
WindowRef gPanelWindow = 0;
bool gBelow = false, gAbove = false;
std::vector<uInt32> gKeys;
// Main-loop hook run while the pop-up is open: it does nothing until keys are queued, then probes
// 2 pixels below and 3 above the ring, 20 pixels in from its left edge, and injects a press and
// release for each key before clearing the queue, so later calls do nothing.
int32 ProbeMenu(Bool32) {
  const auto menuAt = [](int32 v) {
    // Point is {v, h}: the probed row comes first, the column second.
    Point p{int16(v), int16(gRingGlobal.left + 20)};
    const WindowRef w = WFindWindowAt(kWNoWindow, &p);
    return w != kWNoWindow && w != gPanelWindow;
  };
  if (gKeys.empty()) return 0;
  gBelow = menuAt(gRingGlobal.bottom + 2), gAbove = menuAt(gRingGlobal.top - 3);
  PlatInjectMouseMove(0, 0, PlatTickMs());
  for (uInt32 vk : gKeys) PlatInjectKey(vk, true, PlatTickMs()), PlatInjectKey(vk, false, PlatTickMs());
  gKeys.clear();
  return 0;
}

TEST_F(ObjSupport, RingPopUpOpensBelowUnlessNeitherItsItemsNorFiveLinesFit) {
  WPortState saved{};
  Rect screen{};
  WGetScreenRect(Point{0, 0}, &screen);
  const PlatRect work = PlatGetWorkArea();
  // The work area is set to the whole screen, so the room below a ring is measured to the screen's
  // bottom.
  PlatSetWorkArea(PlatRect{screen.left, screen.top, screen.right, screen.bottom});
  // The panel window covers the bottom 400 rows of the screen, columns 40 to 400, with ProbeMenu
  // as its menu hook.
  gPanelWindow = StartMenuWindow(Rect{int16(screen.bottom - 400), 40, screen.bottom, 400}, &saved, &ProbeMenu);
  // The heap extension names the panel's window, which is where the pop-up is opened from.
  PutNative32(*panel_ + OHWord(panel_, kOHExtension) + kHeapExtWindow, uInt32(gPanelWindow));
  const int32 three = Ring({"a_b", "c", "d"}), ten = Ring({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
  MenuHandle m = RingBuildPopupMenu(panel_, three, 0, 90);
  uChar shown[256];
  MGetItemText(m, 1, shown);
  // The underscore stays in the item text instead of being taken as a mnemonic marker.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(shown + 1), shown[0]), "a_b") << "no mnemonic taken";
  // One menu row is the line height plus the row spacing; the placement cases are built from it.
  const int32 row = (*m)->lineHeight + gMenuMetrics.rowSpacing;
  MDisposeMenu(m);
  // A long stored list is built in one walk of it, every text in its place.
  std::vector<std::string> many;
  for (int32 i = 0; i < 2000; ++i) many.push_back("item " + std::to_string(i));
  // 2000 texts with 1999 current; menu items are 1-based, so checking items 1, 1000 and 2000
  // covers the first, middle and last texts.
  MenuHandle big = RingBuildPopupMenu(panel_, Ring(many), 1999, 90);
  ASSERT_EQ(MCountItems(big), 2000);
  for (int32 i : {1, 1000, 2000}) {
    MGetItemText(big, i, shown);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(shown + 1), shown[0]), many[size_t(i - 1)]);
  }
  MDisposeMenu(big);
  struct Case {
    int32 ring, room;
    bool above;
  } cases[] = {{three, 3 * row + 5, false}, {three, 3 * row + 4, true}, {ten, 5 * row + 5, false},
               {ten, 5 * row + 4, true}};
  Point origin{0, 0};
  WLocalToGlobal(gPanelWindow, &origin);
  for (const Case& c : cases) {
    const int32 display = Part(c.ring, 81, 0);
    // The ring's bottom is placed so that the screen's bottom lies exactly room pixels below it in
    // global coordinates.
    const int16 bottom = int16(screen.bottom - c.room - origin.v);
    const Rect local{int16(bottom - 20), 10, bottom, 100};
    std::memcpy(*panel_ + display + kObjBounds, &local, sizeof local);
    gRingGlobal = Rect{int16(local.top + origin.v), int16(local.left + origin.h), int16(bottom + origin.v), 0};
    gKeys = {kPlatVkEscape};
    // Escape closes the menu without a choice, so 0 is returned; the probes have already recorded
    // which side it opened on.
    EXPECT_EQ(RingPopupMenu(panel_, c.ring, 0, 0, 1), 0);
    EXPECT_EQ(std::make_pair(gAbove, gBelow), std::make_pair(c.above, !c.above)) << c.room;
    PutNative16(*panel_ + display + kObjPartId, 0x7F00);  // the next case's part 81 is found
  }
  // Two downs and Return from the first item choose the item RingPopupMenu returns as 2.
  gKeys = {kPlatVkDown, kPlatVkDown, kPlatVkReturn};
  EXPECT_EQ(RingPopupMenu(panel_, three, 0, 0, 0), 2) << "the chosen item";
  WResetMainLoopHooks();
  PlatSetWorkArea(work);
  StopDrawingWindow(&saved);
}

TEST_F(ObjSupport, TrackedBooleanIsReadWholeFromOtherThreads) {
  // Set up the mutex guarding the tracked object before any reader thread starts.
  ASSERT_EQ(BoolTrackMutexInit(1, 1), kNoErr);
  const int32 flag = Obj(kClsBoolean), other = Obj(kClsNumeric);
  std::atomic<bool> stop{false};
  std::atomic<int32> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop.load()) {
        // A value other than 0 or 1 would mean a read saw a partly written tracking state; the
        // numeric object must never read as tracked.
        const int32 a = IsBoolTracking(panel_, flag);
        if (a != 0 && a != 1) wrong.fetch_add(1);
        if (IsBoolTracking(panel_, other)) wrong.fetch_add(1);
      }
    });
  const int rounds = qxtest::Scaled(100000);
  ObjHeap ph = nullptr;
  int32 po = 0;
  for (int i = 0; i < rounds; ++i) {
    // The heap and object tracked are written back through ph and po; tracking a non-Boolean
    // leaves the Boolean in po.
    SetTrackObject(panel_, flag, &ph, &po, 1);
    SetTrackObject(panel_, other, &ph, &po, 1);  // not a Boolean: the tracked one stays
    if (po != flag) wrong.fetch_add(1);
    // A null heap clears tracking, so the readers see the flag switch between tracked and
    // untracked on every round.
    SetTrackObject(nullptr, 0, &ph, &po, 1);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(IsBoolTracking(panel_, flag), 0) << "cleared with the tracked object";
  BoolTrackMutexInit(0, 0);
}

TEST_F(ObjSupport, BusyCursorStepsWithTheClockAndPicturesMapTheirIndexes) {
  int32 cursor = -1;
  // Resets the busy state before the timed calls.
  BusyCursorState(0, nullptr);
  // The clock runs on: the early calls are judged only when they came
  // within the delay.
  uInt32 from = MilliSecs();
  // The first call turning the cursor on returns 0 and the next returns 1, but no cursor number is
  // written until 100 ms have passed.
  EXPECT_EQ(BusyCursorState(1, &cursor), 0);
  EXPECT_EQ(BusyCursorState(1, &cursor), 1);
  if (MilliSecs() - from < 100) {
    EXPECT_EQ(cursor, -1) << "not before 100 ms";
  }
  // PlatTickShift moves the clock on by 101 ms, so the cursor is due without waiting.
  PlatTickShift(101);
  EXPECT_EQ(BusyCursorState(1, &cursor), 1);
  EXPECT_EQ(cursor, kBusyCursorNumber);
  // Turning off returns 1 while the cursor was on, then 0 once it is off.
  EXPECT_EQ(BusyCursorState(0, nullptr), 1);
  EXPECT_EQ(BusyCursorState(0, nullptr), 0);
  from = MilliSecs();
  const int32 early = IntervalElapsed(from, 50);
  if (MilliSecs() - from < 50) {
    EXPECT_EQ(early, 0);
  }
  PlatTickShift(51);
  from = MilliSecs();
  // A start of 0 is long past, so the interval has elapsed; a second call within 50 ms returns 0
  // because the first restarted it.
  EXPECT_EQ(IntervalElapsed(0, 50), 1);
  const int32 again = IntervalElapsed(0, 50);
  if (MilliSecs() - from < 50) {
    EXPECT_EQ(again, 0) << "restarted";
  }
  // Register 2004 as a built-in picture before the index lookups.
  ASSERT_EQ(SetBuiltInPict(2004, 0), kNoErr);
  struct Case {
    int32 index, looked;
    int asserts;
  } cases[] = {{5, 2004, 0}, {1500, 8500, 1}, {9, 9, 0}, {7028, 7028, 0},
               {400, 400, 1}, {2094, 2094, 1}};
  for (const Case& c : cases) {
    ClearReports();
    const int32 r = GetPictIndex(c.index);
    EXPECT_EQ(int16(uInt32(r) >> 16), int16(-c.looked)) << c.index;
    EXPECT_EQ(Asserts(), c.asserts) << c.index;
  }
  EXPECT_EQ(GetPictIndex(0), 0);
  // 384 is refused when passed with 1.
  EXPECT_EQ(SetBuiltInPict(384, 1), kArgErr);
  // A template's built-in picture: the reference names the index (its
  // image, none registered here, low); a number no table holds is refused
  // without a report.
  for (const auto& [number, err, ref] : {std::tuple{300, kNoErr, int32(uInt32(-300) << 16)},
                                         std::tuple{1500, kArgErr, 0}, std::tuple{400, kArgErr, 0}}) {
    ClearReports();
    int32 got = 0;
    EXPECT_EQ(FPMakeObjImage(0, number, &got, nullptr), err) << number;
    EXPECT_EQ(got, ref) << number;
    EXPECT_EQ(Asserts(), 0) << number;
  }
}

// The object last handed to NoteBad or NoteDoit, or -1 when the test has reset it and no call
// came.
int32 gBadObject = 0;
int32 NoteBad(ObjHeap, int32 object) { return gBadObject = object, 0; }
// Has the do-it slot's signature, so it can stand in for a class's do-it and record the object a
// key reaches.
int32 NoteDoit(ObjHeap, int32 object, void*, int32, void*) { return gBadObject = object, 0; }

// A ring's display part drawn in a window: its text in the menu colours.
TEST_F(ObjSupport, RingDisplayDrawsItsTextInTheMenuColours) {
  const auto goldens = std::filesystem::path(QX_SOURCE_DIR) / "tests";
  std::stringstream versions;
  versions << std::ifstream(goldens / "mgsource/goldens/textdraw.versions").rdbuf();
  // The golden image is used only when the recorded FreeType and font versions equal those
  // running; otherwise the test is skipped.
  if (versions.str() != "freetype " + qxfont::FreeTypeVersion() + "\ndejavu " + qxfont::FaceVersion(0) + "\n")
    GTEST_SKIP() << "the text goldens are another rasteriser's";
  WPortState saved{};
  const WindowRef w = StartDrawingWindow(Rect{40, 40, 80, 160}, &saved);
  ASSERT_NE(w, kWNoWindow);
  MLoadMenuColors();
  // The menu background is fixed at 0xC0C0C0 after loading, so the drawing does not depend on the
  // host's colours.
  gMenuColours.background = 0xC0C0C0;
  PlatSurface* surface = PlatWindowSurface(WHostWindow(w));
  PlatSurfaceClear(surface, 0xFFFFFF);
  const int32 ring = Obj(kClsRing);
  const int32 display = Part(ring, 81, 0);
  const Rect at{8, 10, 28, 100};
  std::memcpy(*panel_ + display + kObjBounds, &at, sizeof at);
  SetPartText(panel_, display, reinterpret_cast<const uChar*>("Item 2"), 6, 0, 0);
  int32 part = -1;
  // Only the sum of the result and the part written is checked against the display part.
  EXPECT_EQ(RingDrawDisplay(panel_, ring, &part) + part, display);
  // The last argument is the command that regenerates the golden image.
  qxtest::ExpectMatchesGolden(surface, goldens / "panel/goldens/ring_display.png",
                              "QX_UPDATE_GOLDENS=1 test_panel --gtest_filter=*RingDisplay*");
  StopDrawingWindow(&saved);
}

TEST_F(ObjSupport, TypingCosmeticsArePlacedWithAPathToThemAndOthersAreOnlySized) {
  const int32 root = MakeRoot();
  // Sizing a non-typing object ends in the bad-class hook, which NoteBad absorbs.
  SetBadClassHook(&NoteBad);  // sizing has no method of its own yet
  const int32 plain = Obj(kClsLabel, root), typing = Obj(kClsLabel, root);
  // The text-focus flag is what makes a label a typing cosmetic here.
  SetW(typing, 0, int32(kObjFlagTextFocus));
  struct Case {
    int32 owner, object, answer, asserts;
  } cases[] = {{root, typing, 129, 0}, {root, plain, 0, 0}, {root, Obj(kClsNumeric, root), 0, 0},
               {Obj(kClsNumeric), plain, 0, 1}};
  for (const Case& c : cases) {
    // Frames after the first are filled with 7s, so any frame the call writes shows up in the
    // comparison.
    TransactionFrame path[3] = {{root, kCatFPSC, 2, 0}, {7, 7, 7, 7}, {7, 7, 7, 7}};
    ActionParams creation{};
    ClearReports();
    EXPECT_EQ(PlaceNewObject(panel_, c.owner, c.object, path, &creation), c.answer);
    EXPECT_EQ(Asserts(), c.asserts);
    if (c.answer != 129) continue;
    // The root frame's last two fields become 1 and 1, the second frame names the typing object
    // under kCatCOSM, and the third is cleared.
    const TransactionFrame want[3] = {{root, kCatFPSC, 1, 1}, {typing, kCatCOSM, 2, 0}, {}};
    EXPECT_EQ(std::memcmp(path, want, sizeof want), 0) << "the path runs on to the new object";
    // Event 1 with a selection from 0 to 0x7FFFFFFF selects the new object's whole text.
    EXPECT_TRUE(creation.eventCode == 1 && creation.selStart == 0 && creation.selEnd == 0x7FFFFFFF);
  }
  ClearBadClassHook();
  const int32 numeric = Obj(kClsNumeric);
  Part(numeric, 8009, 0);
  ClearReports();
  // Only the sum of the result and the assertion count is checked, against 1.
  EXPECT_EQ(ObjApplyUnitLabel(panel_, numeric) + Asserts(), 1) << "a unit-label record naming no object";
}

TEST_F(ObjSupport, TextPartKeysMarkCommitCutPasteAndRevertThroughTheTextRecord) {
  const int32 label = Label("abc");
  TRecord text = PartTextRecord(panel_, label);
  ASSERT_NE(text, nullptr);
  ActionParams p{};
  // Event 1 with the selection to 3 gives the label the key focus: bit 0 of the result is set, the
  // heap extension names the label, and p.text is its record.
  p.eventCode = 1;
  p.selEnd = 3;
  EXPECT_EQ(TextPartDoit(panel_, label, &p, 0) & 1, 1);
  EXPECT_EQ(int32(Ext(kHeapExtKeyFocus)), label);
  EXPECT_EQ(p.text, text);
  struct Step {
    int32 key, character, selStart, selEnd;
    const char* after;
    const char* clipboard;
    bool marked;
  } steps[] = {
      {kTKeyChar, 'x', 0, 3, "x", "", true},   // typing replaces the selection and marks
      {kTKeyLeft, 0, 1, 1, "x", "", false},    // arrows move without marking
      {30, 0, 0, 1, "", "x", true},            // cut
      {32, 0, 0, 0, "x", "x", true},           // paste
      {32, 0, 1, 1, "xx", "x", true},          // the clipboard stays
      {31, 0, 0, 2, "xx", "xx", false},        // copy
  };
  for (const Step& s : steps) {
    // The label's flags are cleared before each step, so a mark comes from that step alone.
    SetW(label, 0, 0);
    TSelectText(text, s.selStart, s.selEnd);
    p = ActionParams{};
    // Event 6 carries a key; codes 30, 31 and 32 are cut, copy and paste, as the steps show.
    p.eventCode = 6;
    p.keyCode = s.key;
    p.character = s.character;
    TextPartDoit(panel_, label, &p, 0);
    EXPECT_EQ(Text(text), s.after) << s.key;
    EXPECT_EQ(Text(PanelTextClipboard()), s.clipboard) << s.key;
    EXPECT_EQ((uInt32(W(label, 0)) & kObjFlagTextModified) != 0, s.marked) << s.key;
  }
  // Enter commits a marked label: changed, focus let go in a panel, the
  // label's modification reported.
  p.keyCode = 2;
  SetW(label, 0, int32(kObjFlagTextModified));
  ClearReports();
  const int32 r = TextPartDoit(panel_, label, &p, 0);
  // Bit 0x40 is set and bit 0x01 clear in the commit's result.
  EXPECT_EQ(r & 0x41, 0x40);
  EXPECT_EQ(W(label, 0) & int32(kObjFlagTextModified), 0);
  EXPECT_EQ(Reports("modMask 80000004"), 1);
  // Revert puts back the stashed record and clears the stash.
  const Rect none{0, 0, 0, 0};
  TRecord saved = TNew(&none, 0, reinterpret_cast<const uChar*>("old"), 3, kAppFont, 0, kTransparentColor);
  Ext(kHeapExtStashedText) = uInt32(uintptr_t(saved));
  Ext(kHeapExtFocusText) = uInt32(uintptr_t(text));
  // Key 33 swaps the stashed record back into the label and the focus field, and then clears the
  // stash.
  p.keyCode = 33;
  TextPartDoit(panel_, label, &p, 0);
  EXPECT_EQ(PartTextRecord(panel_, label), saved);
  EXPECT_EQ(p.text, saved);
  EXPECT_EQ(Ext(kHeapExtFocusText), uInt32(uintptr_t(saved)));
  EXPECT_EQ(Ext(kHeapExtStashedText), 0u);
  TDispose(saved);
  SetW(label, kPWLabelText, 0);
  PanelDisposeTextClipboard();
}

TEST_F(ObjSupport, StashedTextsAreSentDownTheSavedPathAndALeftoverIsReported) {
  const int32 root = MakeRoot();
  // An object whose do-it notes the object the key reaches.
  ptest::SlotPatch noting(kClsGraphChart, kMsgODoit, &NoteDoit);
  const int32 label = Obj(kClsGraphChart, root);
  const Rect none{0, 0, 0, 0};
  TRecord stash = TNew(&none, 0, nullptr, 0, kAppFont, 0, kTransparentColor);
  // A cleared 48-byte handle takes the three-frame saved path.
  UHandle frames = Keep(AZNewHClr(3 * 16));
  const TransactionFrame path[] = {{root, kCatFPSC, 2, 0}, {label, kCatDDO, 2, 0}, {}};
  std::memcpy(*frames, path, sizeof path);
  Ext(kHeapExtSavedFrames) = uInt32(uintptr_t(frames));
  Ext(kHeapExtKeyFocus) = uInt32(label);
  SetBadClassHook(&NoteBad);
  struct Case {
    int32 object, reached;
  } cases[] = {{label, label}, {root, -1}, {Obj(kClsGraphChart), label}, {0, -1}};  // the root takes it itself
  for (const Case& c : cases) {
    Ext(kHeapExtStashedText) = uInt32(uintptr_t(stash));
    gBadObject = -1;
    ClearReports();
    // Each case reports the leftover stash once and clears the stash field.
    EXPECT_EQ(HeapStashText(panel_, c.object), kNoErr);
    EXPECT_EQ(gBadObject, c.reached) << c.object;
    EXPECT_EQ(Reports("Heap Stash Text isn't null"), 1);
    EXPECT_EQ(Ext(kHeapExtStashedText), 0u);
  }
  // Keys fed to an object: its flag bit 20 is put back as it was.
  for (uInt32 before : {0u, uInt32(kObjFlagTextFocus)}) {
    SetW(label, 0, int32(before));
    gBadObject = -1;
    // The key reaches the label's do-it whichever flag state it started with.
    FPSendKeyToObj(panel_, label, 0, 1);
    EXPECT_EQ(gBadObject, label);
    EXPECT_EQ(uInt32(W(label, 0)), before);
  }
  ClearBadClassHook();
  TDispose(stash);
}

}  // namespace
