// The data procedures of the panel classes inside data-manager passes:
// controllers set up their data, pasted objects take theirs from a source,
// numerics convert, charts keep or drop their history, arrays carry their
// indexes over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/dmprog.h"
#include "engine/vi/viinst.h"
#include "panel/datamsg.h"
#include "panel/fppanel.h"
#include "panel/osupport.h"
#include "mgsource/draw/fonts.h"
#include "panel_test_support.h"
#include "rtlib/objunits.h"
#include "rtlib/panellocators.h"
#include "rtlib/units.h"

namespace {

using ptest::PanelRootTest;

class DataSpaceTest : public PanelRootTest {
 protected:
  void TearDown() override {
    // Pending disposals are flushed while the panel still exists, because the base teardown that
    // follows removes the panel.
    DMDisposePending();
    // The objects' texts go with the panel (PanelTest::TearDown).
    PanelRootTest::TearDown();
  }
  // A control of the panel: its controller is a part of the panel root.
  int32 Control(const tdb::TD& td, int32 cls, int32* display) {
    // Passes root_ as the owner, so every control built here sits under the panel root. The
    // controller comes back as the result, and *display receives the display object whose data the
    // tests read.
    return PanelRootTest::Control(td, cls, display, root_);
  }
  // The data of an object in a mode, as an address.
  UPtr Data(int32 obj, int32 mode) {
    // Tests use mode 2 for the operate data and mode 1 for the default data; the pasted-container
    // test tells the two apart this way.
    return reinterpret_cast<UPtr>(uintptr_t(uInt32(OGetDataPtr(panel_, obj, 0, mode, nullptr))));
  }
  // A unit label (part 65) of the text on the object.
  void UnitLabel(int32 obj, const char* text) { LabelText(Obj(kClsLabel, obj, 65), text); }
  // Sets a label part's text.
  void LabelText(int32 label, const char* text) {
    // TNew needs a rectangle, but the tests only ever read a label's text back, so one fixed 10 by
    // 10 rectangle serves every label.
    const Rect r{0, 0, 10, 10};
    // The length comes from strlen, so text must end in a NUL, and the NUL is not stored: a
    // 300-character std::string gives a 300-byte text.
    TRecord t = TNew(&r, 0, reinterpret_cast<const uChar*>(text), int32(std::strlen(text)), kAppFont, 0,
                     kTransparentColor);
    // The record handle is stored as an int32 in the label's text word; overwriting that word, as
    // the over-long-label test does, changes what GetObjUnits reads.
    SetW(label, kPWLabelText, int32(uintptr_t(t)));
  }
};

// A load pass over the whole VI gives the controller a data record at or above kPanelDataFloor. A
// second pass, with no data procedure registered, must leave the numeric's operate value 42 and
// default value 7 exactly as written.
TEST_F(DataSpaceTest, ALoadPassSetsUpEveryControlAndKeepsItsData) {
  int32 num = 0, str = 0;
  int32 dco = Control(tdb::I32(), kClsNumeric, &num);
  Control(tdb::String(), kClsString, &str);
  // Reports are cleared so that the assert count below covers this pass alone.
  ClearReports();
  EXPECT_EQ(DataMgrRunForHeap(vi_), kNoErr);
  EXPECT_EQ(Asserts(), 0) << ReportText();
  ASSERT_GE(W(dco, kPWDCORecord), kPanelDataFloor);
  ASSERT_NE(Data(num, 2), nullptr);
  PutNative32(Data(num, 2), 42);
  PutNative32(Data(num, 1), 7);
  EXPECT_EQ(DataMgrRunForHeap(vi_), kNoErr);
  EXPECT_EQ(int32(GetNative32(Data(num, 2))), 42) << "no source: the data stays";
  EXPECT_EQ(int32(GetNative32(Data(num, 1))), 7);
  // Once DataMgrRunForHeap has returned, no pass may still be marked as running.
  EXPECT_FALSE(DMPassRunning());
}

// The I32 source gets operate 77, default 12, range words 1, 200, 3 and bits 0xE0 in its word at
// offset 32. A U8 numeric that takes its data from it must end with all of them. Each value fits
// in a byte, so the conversion loses nothing.
TEST_F(DataSpaceTest, AU8NumericPastedOverAnI32SourceConvertsValueDefaultAndRange) {
  int32 srcNum = 0, dstNum = 0;
  Control(tdb::I32(), kClsNumeric, &srcNum);
  ASSERT_EQ(DataMgrRunForHeap(vi_), kNoErr);
  PutNative32(Data(srcNum, 2), 77);
  PutNative32(Data(srcNum, 1), 12);
  // The range lives in the panel heap; the numeric's range word names it, and FPHeapDataPtr turns
  // that word into an address.
  UPtr range = FPHeapDataPtr(panel_, W(srcNum, kPWNumRange));
  ASSERT_NE(range, nullptr);
  int32 r[3] = {1, 200, 3};
  // Twelve bytes hold the three int32 range words, copied in native order.
  std::memcpy(range, r, 12);
  PutNative16(*panel_ + srcNum + 32, 0xE0);

  int32 dst = Control(tdb::U8(), kClsNumeric, &dstNum);
  // Flags 0 register a data procedure that makes dstNum take from srcNum. Nothing moves until
  // DataMgrRun runs the controller dst.
  ASSERT_EQ(AddDDODataProc(panel_, dstNum, panel_, srcNum, 0), kNoErr);
  ClearReports();
  EXPECT_EQ(DataMgrRun(panel_, dst), kNoErr);
  EXPECT_EQ(Asserts(), 0) << ReportText();
  // U8 data is one byte wide, so the first byte holds the whole converted value.
  EXPECT_EQ(Data(dstNum, 2)[0], 77);
  EXPECT_EQ(Data(dstNum, 1)[0], 12);
  UPtr dr = FPHeapDataPtr(panel_, W(dstNum, kPWNumRange));
  ASSERT_NE(dr, nullptr);
  // The U8 range is read as bytes: 1, 200 and 3 each fit, so they equal the source's int32 words.
  EXPECT_EQ(dr[0], 1);
  EXPECT_EQ(dr[1], 200);
  EXPECT_EQ(dr[2], 3);
  EXPECT_EQ(GetNative16(*panel_ + dstNum + 32) & 0xE0, 0xE0) << "the format bits follow the source";
}

// A string whose operate slot holds a two-character handle gets an entry with no source and
// kDMPendInit. After the pass, the slot must hold either null or an empty string.
TEST_F(DataSpaceTest, AnInitialisingEntryGivesTheEmptyValue) {
  int32 s = 0;
  int32 dco = Control(tdb::String(), kClsString, &s);
  ASSERT_EQ(DataMgrRunForHeap(vi_), kNoErr);
  // DSNewHClr zeroes all 8 bytes. Setting cnt to 2 makes the handle a non-empty string whose two
  // bytes are zero.
  LStrHandle text = reinterpret_cast<LStrHandle>(DSNewHClr(8));
  (*text)->cnt = 2;
  std::memcpy(Data(s, 2), &text, 4);
  // nullptr and 0 name no source, so the entry can only initialise.
  ASSERT_EQ(AddDDODataProc(panel_, s, nullptr, 0, kDMPendInit), kNoErr);
  EXPECT_EQ(DataMgrRun(panel_, dco), kNoErr);
  LStrHandle now;
  std::memcpy(&now, Data(s, 2), 4);
  EXPECT_TRUE(now == nullptr || (*now)->cnt == 0) << "initialised without leaking the old string";
}

TEST_F(DataSpaceTest, UnitsThatDifferConvertByTheLabelsScaleAndOffset) {
  // UnitsInit has to run before any label is parsed, so every unit test starts with it.
  ASSERT_EQ(UnitsInit(), kNoErr);
  int32 src = 0, dst = 0, bare = 0;
  Control(tdb::Unit(kTDUnitDBL, {{kUnitK, 1}}), kClsNumeric, &src);
  UnitLabel(src, "degC");
  ASSERT_EQ(DataMgrRunForHeap(vi_), kNoErr);
  float64 v = 20, d = 1.5;
  std::memcpy(Data(src, 2), &v, 8);
  std::memcpy(Data(src, 1), &d, 8);
  int32 dco = Control(tdb::Unit(kTDUnitDBL, {{kUnitM, 1}}), kClsNumeric, &dst);
  UnitLabel(dst, "m");
  float64 o = 0, sc = 0;
  // For degC on a kelvin type, GetObjUnits returns 1 with offset 273.15 and scale 1.0; the two
  // null outputs are simply not asked for.
  EXPECT_EQ(GetObjUnits(panel_, src, &o, &sc, nullptr, nullptr), 1);
  EXPECT_EQ(o, 273.15);
  EXPECT_EQ(sc, 1.0);
  ASSERT_EQ(AddDDODataProc(panel_, dst, panel_, src, 0), kNoErr);
  EXPECT_EQ(DataMgrRun(panel_, dco), kNoErr);
  float64 got;
  std::memcpy(&got, Data(dst, 2), 8);
  // 20 * 1 + 273.15 = 293.15.
  EXPECT_EQ(got, 20 + 273.15);
  std::memcpy(&got, Data(dst, 1), 8);
  EXPECT_EQ(got, 1.5 + 273.15);

  // Without a unit label the conversion program is empty: the data stays.
  int32 bdco = Control(tdb::Unit(kTDUnitDBL, {{kUnitS, 1}}), kClsNumeric, &bare);
  // bare was built after the load pass and has no label. The pass reports the missing unit label
  // once and writes nothing, so the operate data still reads 0.0.
  ASSERT_EQ(AddDDODataProc(panel_, bare, panel_, src, 0), kNoErr);
  ClearReports();
  EXPECT_EQ(DataMgrRun(panel_, bdco), kNoErr);
  std::memcpy(&got, Data(bare, 2), 8);
  EXPECT_EQ(got, 0.0);
  EXPECT_EQ(Reports("didn't have a unit label"), 1);
}

using BoundaryTest = DataSpaceTest;

// A second argument of 1 multiplies by the scale and adds the offset, and 0 undoes that. Traced:
// 20 goes to 293.15 and back; 1.5 and -2 at scale 1000 give 1500 and -2000; int 3 gives 3000;
// float 3000 goes back to 3. A type code that is no number writes nothing.
TEST_F(BoundaryTest, UnitConvertValueBothWaysInEveryClass) {
  float64 v = 20, r = 0;
  UnitConvertValue(&v, 1, &r, kTDUnitDBL, 273.15, 1);
  EXPECT_EQ(r, 293.15);
  UnitConvertValue(&r, 0, &v, kTDDBL, 273.15, 1);
  // EXPECT_DOUBLE_EQ is used because 293.15 - 273.15 is not exactly 20 in binary floating point.
  EXPECT_DOUBLE_EQ(v, 20);
  float64 z[2] = {1.5, -2}, zr[2] = {};
  // kTDUnitCDB converts both of the two doubles in z with the same scale.
  UnitConvertValue(z, 1, zr, kTDUnitCDB, 0, 1000);
  EXPECT_EQ(zr[0], 1500);
  EXPECT_EQ(zr[1], -2000);
  int32 i = 3, ir = 0;
  UnitConvertValue(&i, 1, &ir, kTDI32, 0, 1000);
  EXPECT_EQ(ir, 3000);
  float32 f = 3000, fr = 0;
  UnitConvertValue(&f, 0, &fr, kTDSGL, 0, 1000);
  EXPECT_EQ(fr, 3.0f);
  ir = 7;
  UnitConvertValue(&i, 1, &ir, 0x40, 0, 1000);
  EXPECT_EQ(ir, 7) << "no number: nothing written";
}

// UnitConvertObjValue takes the scale and offset from the object's unit type and its label. km on
// metres scales 1.5 to 1500 and back to 1.5. An object of plain DBL type returns 0 and leaves the
// output alone.
TEST_F(BoundaryTest, UnitConvertObjValueFollowsTheObjectsLabel) {
  ASSERT_EQ(UnitsInit(), kNoErr);
  int32 n = Obj(kClsNumeric);
  SetW(n, kPWDDOTypeId, int32(Type(tdb::Unit(kTDUnitDBL, {{kUnitM, 1}}))));
  UnitLabel(n, "km");
  float64 v = 1.5, r = 0;
  EXPECT_EQ(UnitConvertObjValue(panel_, n, &v, 1, &r), 1);
  EXPECT_EQ(r, 1500);
  EXPECT_EQ(UnitConvertObjValue(panel_, n, &r, 0, &v), 1);
  EXPECT_EQ(v, 1.5);
  int32 plain = Obj(kClsNumeric);
  SetW(plain, kPWDDOTypeId, int32(Type(tdb::DBL())));
  // r is preset to -1 so the check can show that nothing was written.
  r = -1;
  EXPECT_EQ(UnitConvertObjValue(panel_, plain, &v, 1, &r), 0);
  EXPECT_EQ(r, -1);
}

// DisplayValQuiet returns 0 when the text part is missing, when the value is null, and when both
// are present. Whatever it does in between, the key focus set beforehand must still name obj
// afterwards.
TEST_F(BoundaryTest, DisplayValQuietNeedsAValueAndATextPartAndKeepsTheKeyFocus) {
  int32 obj = Obj(kClsDataDisplayObject);
  // ext is the offset of the heap's extension record; the key-focus word sits at kHeapExtKeyFocus
  // within it.
  int32 ext = int32(OHWord(panel_, kOHExtension));
  PutNative32(*panel_ + ext + kHeapExtKeyFocus, uInt32(obj));
  int32 value = 5;
  EXPECT_EQ(DisplayValQuiet(panel_, obj, &value, 0), 0) << "no text part";
  // Part 10 is added as the text part the call needs.
  Obj(kClsLabel, obj, 10);
  EXPECT_EQ(DisplayValQuiet(panel_, obj, nullptr, 0), 0) << "no value";
  ClearReports();
  EXPECT_EQ(DisplayValQuiet(panel_, obj, &value, 0), 0);
  EXPECT_EQ(Asserts(), 0);
  EXPECT_EQ(int32(GetNative32(*panel_ + ext + kHeapExtKeyFocus)), obj) << "the key focus is restored";
  EXPECT_EQ(PanelScaleMarkerList(panel_, obj), nullptr) << "without the scales: no label list";
}

// FPGetDataSpace returns the address of the root's word kPanelRootDataSpaceWord, at 4 bytes per
// word, and that word holds DS(). A heap with no panel root gives null and exactly one assert.
TEST_F(BoundaryTest, FPGetDataSpaceIsTheRootsWordFourteen) {
  UHandle* ds = FPGetDataSpace(panel_);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(*ds, DS());
  EXPECT_EQ(reinterpret_cast<UPtr>(ds), *panel_ + root_ + 4 * kPanelRootDataSpaceWord);
  // This heap has an extension but no panel root.
  ObjHeap other = OHNewHeap(200, kTypeHeapKind, kHeapExtensionSize, kClsObjHeapHdrExtension);
  ClearReports();
  EXPECT_EQ(FPGetDataSpace(other), nullptr);
  EXPECT_EQ(Asserts(), 1);
  OHDisposeHeap(other);
}

// GetObjUnits returns 1 only when the type carries a unit and the label parses to a unit matching
// it. km on metres gives scale 1000; mm on an array of metres gives 0.001; both return the type
// code kTDUnitDBL. In every failing case, scale keeps its preset -1.
TEST_F(BoundaryTest, GetObjUnitsNeedsAUnitTypeAndAMatchingLabel) {
  ASSERT_EQ(UnitsInit(), kNoErr);
  struct Case {
    const char* what;
    tdb::TD td;
    const char* label;
    int32 want;
    float64 scale;
  } cases[] = {
      {"km on metres", tdb::Unit(kTDUnitDBL, {{kUnitM, 1}}), "km", 1, 1000},
      {"a plain number", tdb::DBL(), "km", 0, 0},
      {"seconds on metres", tdb::Unit(kTDUnitDBL, {{kUnitM, 1}}), "s", 0, 0},
      {"no parse", tdb::Unit(kTDUnitDBL, {{kUnitM, 1}}), "kmm", 0, 0},
      {"an array of metres", tdb::Array(tdb::Unit(kTDUnitDBL, {{kUnitM, 1}})), "mm", 1, 0.001},
  };
  // A new numeric per case keeps the labels of earlier cases out of the way.
  for (const Case& c : cases) {
    int32 n = Obj(kClsNumeric);
    SetW(n, kPWDDOTypeId, int32(Type(c.td)));
    UnitLabel(n, c.label);
    float64 scale = -1;
    int32 code = 0;
    EXPECT_EQ(GetObjUnits(panel_, n, nullptr, &scale, &code, nullptr), c.want) << c.what;
    if (c.want) {
      // EXPECT_DOUBLE_EQ is used because 0.001 has no exact binary form.
      EXPECT_DOUBLE_EQ(scale, c.scale) << c.what;
      EXPECT_EQ(code, kTDUnitDBL) << c.what;
    } else {
      EXPECT_EQ(scale, -1) << c.what << ": outputs untouched";
    }
  }
}

// Scale parts 18, 19 and 68 of a graph take their unit from label parts 71, 72 and 73, but only
// from the label of order 1. With order 0 alone the answer is 0. Adding "ms" at order 1 gives
// scale 0.001 with code kTDDBL.
TEST_F(BoundaryTest, AScalesUnitLabelIsItsControlsLabelPartOfItsOrder) {
  ASSERT_EQ(UnitsInit(), kNoErr);
  int32 graph = Obj(kClsGraphChart);
  struct Case {
    int16 scalePart, labelPart;
  } cases[] = {{18, 71}, {19, 72}, {68, 73}};
  for (const Case& c : cases) {
    int32 sc = Obj(kClsScale, graph, c.scalePart, 1);
    LabelText(Obj(kClsLabel, graph, c.labelPart, 0), "s");
    float64 scale = -1;
    int32 code = 0;
    EXPECT_EQ(GetObjUnits(panel_, sc, nullptr, &scale, &code, nullptr), 0) << c.scalePart << ": no label of order 1";
    LabelText(Obj(kClsLabel, graph, c.labelPart, 1), "ms");
    EXPECT_EQ(GetObjUnits(panel_, sc, nullptr, &scale, &code, nullptr), 1) << c.scalePart;
    EXPECT_DOUBLE_EQ(scale, 0.001) << c.scalePart;
    EXPECT_EQ(code, kTDDBL) << c.scalePart;
  }
  // Other scale parts have no unit.
  int32 other = Obj(kClsScale, graph, 17, 0);
  // A label at part 65 is present too, so the answer of 0 shows that scale part 17 has no unit
  // label of its own.
  LabelText(Obj(kClsLabel, graph, 65, 0), "m");
  EXPECT_EQ(GetObjUnits(panel_, other, nullptr, nullptr, nullptr, nullptr), 0);
  // An object of class 15 or 16 answers for its owner.
  int32 n = Obj(kClsNumeric);
  SetW(n, kPWDDOTypeId, int32(Type(tdb::Unit(kTDUnitDBL, {{kUnitM, 1}}))));
  UnitLabel(n, "km");
  for (int32 cls : {15, 16}) {
    // The fourth argument makes n the owner, so the object answers with n's km units. With owner
    // 0, as below, the answer is 0.
    int32 standIn = vib::NewObject(panel_, cls, 40, n, 3, 0);
    ASSERT_NE(standIn, 0);
    float64 scale = 0;
    EXPECT_EQ(GetObjUnits(panel_, standIn, nullptr, &scale, nullptr, nullptr), 1) << cls;
    EXPECT_EQ(scale, 1000) << cls;
    EXPECT_EQ(GetObjUnits(panel_, vib::NewObject(panel_, cls, 40, 0, 0, 0), nullptr, nullptr, nullptr, nullptr), 0)
        << cls << " without owner";
  }
}

// A 300-character unit label is replaced in place by a fixed message that names no unit, while 255
// characters are kept. Then the label word is overwritten with values that name no text record,
// and GetObjUnits must answer 0 for each of them.
TEST_F(BoundaryTest, AnOverLongUnitLabelIsReplacedInTheLabel) {
  ASSERT_EQ(UnitsInit(), kNoErr);
  int32 n = Obj(kClsNumeric);
  SetW(n, kPWDDOTypeId, int32(Type(tdb::Unit(kTDUnitDBL, {{kUnitM, 1}}))));
  std::string text(300, 'm');
  UnitLabel(n, text.c_str());
  int32 label = FindPart(panel_, n, 65, 0);
  ASSERT_NE(label, 0);
  EXPECT_EQ(GetObjUnits(panel_, n, nullptr, nullptr, nullptr, nullptr), 0) << "the replacement names no unit";
  // The text is read back through the label part's record to see the replacement.
  auto now = reinterpret_cast<LStrHandle>(TGetText(PartTextRecord(panel_, label)));
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>((*now)->str), size_t((*now)->cnt)),
            "Unit label must be less than 256 characters.");
  // 255 characters stay as they are.
  int32 m = Obj(kClsNumeric);
  SetW(m, kPWDDOTypeId, W(n, kPWDDOTypeId));
  // GetObjUnits answers 1 for a label of 255 spaces on the metres type, and the text keeps its
  // count of 255.
  UnitLabel(m, std::string(255, ' ').c_str());
  EXPECT_EQ(GetObjUnits(panel_, m, nullptr, nullptr, nullptr, nullptr), 1);
  TRecord kept = PartTextRecord(panel_, FindPart(panel_, m, 65, 0));
  // The first native word of the text handle is its character count.
  EXPECT_EQ(GetNative32(*TGetText(kept)), 255u);
  // A label word that names no text record gives no unit: a freed handle,
  // an address inside one, a counted text that is no record.
  UHandle freed = DSNewHClr(8);
  // freed is disposed at once, so its value names a handle that is no longer live.
  DSDisposeHandle(freed);
  // The bad values are tried in turn: a freed handle, kept's master pointer plus 4, the small
  // number 12345, and the text handle itself in place of its record.
  for (int32 bad : {int32(uintptr_t(freed)), int32(uintptr_t(*kept)) + 4, 12345,
                    int32(uintptr_t(TGetText(kept)))}) {
    SetW(FindPart(panel_, m, 65, 0), kPWLabelText, bad);
    EXPECT_EQ(GetObjUnits(panel_, m, nullptr, nullptr, nullptr, nullptr), 0) << bad;
  }
  // The real record is put back so that the panel's texts, which go with the panel, include a
  // valid one.
  SetW(FindPart(panel_, m, 65, 0), kPWLabelText, int32(uintptr_t(kept)));
}

// Counts calls to FakeUpdateDispatch; the test resets it before each pass.
int32 gDispatchAsked = 0;
// Answers 0x5001 for a non-null record and 0x5000 for null, so the value that lands in the data
// shows that a record was passed.
int32 FakeUpdateDispatch(UHandle record) {
  ++gDispatchAsked;
  return int32(0x5000 + (record ? 1 : 0));
}

// A container pasted from a container gets the hook's answer for its object record as operate
// data, and its default data from the source. Pasted from a numeric, it copies the operate data
// and the hook is not called. Without an object record, the hook is not called either and the
// operate data is 0.
TEST_F(DataSpaceTest, APastedContainerPublishesItsObjectsDispatch) {
  // The old hooks are kept and restored at the end, so later tests see the hooks unchanged.
  PanelDataHooks old = SetPanelDataHooks(PanelDataHooks{nullptr, &FakeUpdateDispatch});
  int32 src = 0, dst = 0, num = 0;
  Control(tdb::I32(), kClsContainer, &src);
  ASSERT_EQ(DataMgrRunForHeap(vi_), kNoErr);
  PutNative32(Data(src, 2), 5);
  PutNative32(Data(src, 1), 6);
  int32 dco = Control(tdb::I32(), kClsContainer, &dst);
  // A zeroed 20-byte record becomes the container's object record; its non-null address makes the
  // hook answer 0x5001.
  UHandle rec = Keep(AZNewHClr(20));
  SetW(dst, kPWContainerObject, int32(uintptr_t(rec)));
  ASSERT_EQ(AddDDODataProc(panel_, dst, panel_, src, 0), kNoErr);
  gDispatchAsked = 0;
  ClearReports();
  EXPECT_EQ(DataMgrRun(panel_, dco), kNoErr);
  EXPECT_EQ(Asserts(), 0) << ReportText();
  EXPECT_EQ(gDispatchAsked, 1);
  EXPECT_EQ(int32(GetNative32(Data(dst, 2))), 0x5001) << "the operate data is the object's dispatch";
  EXPECT_EQ(int32(GetNative32(Data(dst, 1))), 6) << "the default data comes from the source";
  // A container pasted from another class copies its operate data as usual.
  Control(tdb::I32(), kClsNumeric, &num);
  ASSERT_EQ(DataMgrRunForHeap(vi_), kNoErr);
  PutNative32(Data(num, 2), 9);
  // Each Control call builds a new container into dst, so each part of the test starts afresh.
  int32 dco2 = Control(tdb::I32(), kClsContainer, &dst);
  ASSERT_EQ(AddDDODataProc(panel_, dst, panel_, num, 0), kNoErr);
  gDispatchAsked = 0;
  EXPECT_EQ(DataMgrRun(panel_, dco2), kNoErr);
  EXPECT_EQ(gDispatchAsked, 0);
  EXPECT_EQ(int32(GetNative32(Data(dst, 2))), 9);
  // Without an object record the dispatch is 0.
  int32 dco3 = Control(tdb::I32(), kClsContainer, &dst);
  ASSERT_EQ(AddDDODataProc(panel_, dst, panel_, src, 0), kNoErr);
  EXPECT_EQ(DataMgrRun(panel_, dco3), kNoErr);
  EXPECT_EQ(gDispatchAsked, 0);
  EXPECT_EQ(int32(GetNative32(Data(dst, 2))), 0);
  SetPanelDataHooks(old);
}

// Tables keep a 60-byte state followed by the element data. The state is copied whatever the
// element type. The element is copied only when the layouts match: the I32 table gets 5, while the
// string table gets either null or a valid empty string, never a handle built from the number 5.
TEST_F(DataSpaceTest, APastedTableTakesTheStateAndAnElementOfItsOwnLayout) {
  int32 src = 0, same = 0, other = 0;
  Control(tdb::Array(tdb::I32()), kClsTable, &src);
  ASSERT_EQ(DataMgrRunForHeap(vi_), kNoErr);
  UPtr from = FPHeapDataPtr(panel_, W(src, kPWTableData));
  ASSERT_NE(from, nullptr);
  PutNative32(from, 77);       // the first word of the table's state
  PutNative32(from + 60, 5);   // the element part after the 60-byte state
  int32 d1 = Control(tdb::Array(tdb::I32()), kClsTable, &same);
  int32 d2 = Control(tdb::Array(tdb::String()), kClsTable, &other);
  ASSERT_EQ(AddDDODataProc(panel_, same, panel_, src, 0), kNoErr);
  ASSERT_EQ(AddDDODataProc(panel_, other, panel_, src, 0), kNoErr);
  ClearReports();
  EXPECT_EQ(DataMgrRun(panel_, d1), kNoErr);
  EXPECT_EQ(DataMgrRun(panel_, d2), kNoErr);
  EXPECT_EQ(Asserts(), 0) << ReportText();
  UPtr to = FPHeapDataPtr(panel_, W(same, kPWTableData));
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(GetNative32(to), 77u);
  EXPECT_EQ(GetNative32(to + 60), 5u);
  UPtr keep = FPHeapDataPtr(panel_, W(other, kPWTableData));
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(GetNative32(keep), 77u) << "the state is laid out alike in every table";
  LStrHandle str;
  std::memcpy(&str, keep + 60, sizeof str);
  EXPECT_NE(uintptr_t(str), uintptr_t(5)) << "a string element is not read from an I32";
  EXPECT_TRUE(str == nullptr || (DSCheckHandle(str) == kNoErr && (*str)->cnt == 0));
}

// The source's history type has four elements and the destination's has five, and their kind bytes
// differ (101 and 102). The pass reports the type change once and copies nothing, so the first
// history word stays 0. A third chart with the same type and kind receives 5 and no report.
TEST_F(DataSpaceTest, AGraphPastedFromAChartWithAnotherHistoryStartsEmpty) {
  tdb::TD plots = tdb::Cluster({tdb::DBL(), tdb::DBL()});
  int32 src = 0, dst = 0;
  Control(plots, kClsGraphChart, &src);
  PutNative16(*panel_ + src + kPanelGraphKindByte, 101);
  SetW(src, kPWGraphChartType, int32(Type(tdb::Cluster({tdb::I32(), tdb::I32(), tdb::I32(), tdb::Handle()}))));
  int32 dco = Control(plots, kClsGraphChart, &dst);
  PutNative16(*panel_ + dst + kPanelGraphKindByte, 102);
  SetW(dst, kPWGraphChartType,
       int32(Type(tdb::Cluster({tdb::I32(), tdb::I32(), tdb::I32(), tdb::Handle(), tdb::I32()}))));
  // The load pass runs only after both chart types are set, so each history buffer is built for
  // its own type.
  ASSERT_EQ(DataMgrRunForHeap(vi_), kNoErr);
  UPtr hist = FPHeapDataPtr(panel_, W(src, kPWGraphHistory));
  ASSERT_NE(hist, nullptr);
  PutNative32(hist, 5);
  ASSERT_EQ(AddDDODataProc(panel_, dst, panel_, src, 0), kNoErr);
  ClearReports();
  EXPECT_EQ(DataMgrRun(panel_, dco), kNoErr);
  EXPECT_EQ(Reports("StdGraphORealloc: history buf td changed, no copy"), 1);
  UPtr mine = FPHeapDataPtr(panel_, W(dst, kPWGraphHistory));
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetNative32(mine), 0u);

  // The same history type: the first four elements are copied.
  int32 same = 0;
  int32 sdco = Control(plots, kClsGraphChart, &same);
  PutNative16(*panel_ + same + kPanelGraphKindByte, 101);
  SetW(same, kPWGraphChartType, W(src, kPWGraphChartType));
  // same was built after the load pass, so one run of its own controller sets up its data before
  // the source is registered.
  ASSERT_EQ(DataMgrRun(panel_, sdco), kNoErr);
  ASSERT_EQ(AddDDODataProc(panel_, same, panel_, src, 0), kNoErr);
  ClearReports();
  EXPECT_EQ(DataMgrRun(panel_, sdco), kNoErr);
  EXPECT_EQ(Reports("StdGraphORealloc"), 0);
  EXPECT_EQ(GetNative32(FPHeapDataPtr(panel_, W(same, kPWGraphHistory))), 5u);
}

// A 2-D array pasted onto a 3-D one keeps the destination's first index (9) and moves the source's
// two indexes behind it. This is checked in each of the array's three private handles.
TEST_F(DataSpaceTest, ATwoDimensionalArrayChangedToThreeCarriesItsIndexesBehindALeadingOne) {
  // Builds an array control whose dims dimensions all have size -1, with an I32 numeric as its
  // element.
  auto arrayControl = [&](int32 dims, int32* arr) {
    int32 dco = Control(tdb::Array(tdb::I32(), std::vector<int32>(size_t(dims), -1)), kClsArray, arr);
    int32 elem = Obj(kClsNumeric, *arr);
    SetW(elem, kPWDDOTypeId, int32(Type(tdb::I32())));
    SetW(*arr, kPWArrayElement, elem);
    return dco;
  };
  int32 src = 0, dst = 0;
  arrayControl(2, &src);
  int32 dco = arrayControl(3, &dst);
  ASSERT_EQ(DataMgrRunForHeap(vi_), kNoErr);
  // Returns the handle named by word `which` of the array's private data. Indexes start at byte 4,
  // one int32 per dimension, so a 2-D handle needs at least 12 bytes and a 3-D one 16.
  auto cells = [&](int32 arr, int32 which) {
    UPtr priv = FPHeapDataPtr(panel_, W(arr, kPWArrayPrivate));
    EXPECT_NE(priv, nullptr);
    UHandle h = priv ? reinterpret_cast<UHandle>(uintptr_t(GetNative32(priv + 4 * which))) : nullptr;
    return h;
  };
  for (int32 w = 0; w < 3; ++w) {
    UHandle s = cells(src, w), d = cells(dst, w);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_GE(DSGetHandleSize(s), 12);
    ASSERT_GE(DSGetHandleSize(d), 16);
    PutNative32(*s + 4, uInt32(5 + w));
    PutNative32(*s + 8, uInt32(7 + w));
    // Each destination's first index is set to 9 so the test can see whether the pass keeps it.
    PutNative32(*d + 4, 9);
  }
  ASSERT_EQ(AddDDODataProc(panel_, dst, panel_, src, 0), kNoErr);
  ClearReports();
  EXPECT_EQ(DataMgrRun(panel_, dco), kNoErr);
  EXPECT_EQ(Asserts(), 0) << ReportText();
  EXPECT_EQ(Reports("Multiple procs"), 0);
  for (int32 w = 0; w < 3; ++w) {
    UHandle d = cells(dst, w);
    EXPECT_EQ(int32(GetNative32(*d + 4)), 9) << w << ": the leading index stays";
    // The source's 5+w at byte 4 moves to byte 8, and its 7+w at byte 8 moves to byte 12: one slot
    // behind the kept leading index.
    EXPECT_EQ(int32(GetNative32(*d + 8)), 5 + w) << w;
    EXPECT_EQ(int32(GetNative32(*d + 12)), 7 + w) << w;
  }
}

// Once the operate slot is emptied, the next load pass gives it an 8-byte handle; further passes
// keep that same handle instead of making another.
TEST_F(DataSpaceTest, AnElementlessArrayGetsAHandleOnlyWhenItHasNone) {
  int32 arr = 0;
  Control(tdb::Array(tdb::I32(), {-1, -1}), kClsArray, &arr);
  ASSERT_EQ(DataMgrRunForHeap(vi_), kNoErr);
  UHandle* slot = reinterpret_cast<UHandle*>(Data(arr, 2));
  if (*slot) DSDisposeHandle(*slot);  // I32 elements hold no handles
  *slot = nullptr;
  EXPECT_EQ(DataMgrRunForHeap(vi_), kNoErr);
  slot = reinterpret_cast<UHandle*>(Data(arr, 2));
  ASSERT_NE(*slot, nullptr);
  EXPECT_EQ(DSGetHandleSize(*slot), 8);
  UHandle made = *slot;
  EXPECT_EQ(DataMgrRunForHeap(vi_), kNoErr);
  EXPECT_EQ(*reinterpret_cast<UHandle*>(Data(arr, 2)), made);
}

TEST_F(DataSpaceTest, ClustersStepToTheirElements) {
  int32 cl = 0;
  int32 dco = Control(tdb::Cluster({tdb::I32(), tdb::DBL()}), kClsCluster, &cl);
  int32 e0 = Obj(kClsNumeric, cl), e1 = Obj(kClsNumeric, cl);
  SetW(e0, kPWDDOTypeId, int32(Type(tdb::I32())));
  SetW(e1, kPWDDOTypeId, int32(Type(tdb::DBL())));
  // e0 and e1 are parts of the cluster through Obj and also its element list. The Multiple procs
  // check below covers that overlap.
  SetW(cl, kPWClusterElements, vib::NewList(panel_, {e0, e1}));
  int32 src = 0;
  Control(tdb::DBL(), kClsNumeric, &src);
  ASSERT_EQ(DataMgrRunForHeap(vi_), kNoErr);
  float64 v = 2.5;
  std::memcpy(Data(src, 2), &v, 8);
  PutNative32(Data(e0, 2), 31);
  ASSERT_EQ(AddDDODataProc(panel_, e1, panel_, src, 0), kNoErr);
  ClearReports();
  EXPECT_EQ(DataMgrRun(panel_, dco), kNoErr);
  EXPECT_EQ(Asserts(), 0) << ReportText();
  EXPECT_EQ(Reports("Multiple procs"), 0) << "elements that are parts too are set up once";
  float64 got;
  std::memcpy(&got, Data(e1, 2), 8);
  EXPECT_EQ(got, 2.5);
  EXPECT_EQ(int32(GetNative32(Data(e0, 2))), 31);
}

}  // namespace
