// Every control and indicator class, made in memory as the golden sheets
// make it (from its templates, or part by part with the built-in control
// pictures), stored in a VI file by the panel writer and opened by a built
// program: the panel the program draws has the same pixels as the panel in
// memory, drawn whole at depths 32 and 1 and as its window shows it after
// the slide and the knob took new values.
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "builtapp.h"
#include "controls/chartupdate.h"
#include "controls/container.h"
#include "controls/graph.h"
#include "controls/picc.h"
#include "controls/scale.h"
#include "controls/table.h"
#include "engine/exec/panelplace.h"
#include "engine/vi/objload.h"
#include "engine/vi/viload.h"
#include "mgsource/draw/fonts.h"
#include "mgsource/draw/imagegeom.h"
#include "mgsource/draw/pictops.h"
#include "panel/control_sheet.h"
#include "panel/ctrl_internal.h"
#include "panel/datageom.h"
#include "panel/fpinit.h"
#include "panel/methsupport.h"
#include "panel/objload.h"
#include "panel/osupport.h"
#include "panel/textparts.h"
#include "panel_pixels.h"
#include "platform/qx_png.h"
#include "tools/panelwriter.h"
#include "tools/vifile.h"

namespace {

using namespace ctrl;

constexpr Rect kContent{0, 0, 520, 700};
constexpr uInt32 kTicks = kScaleEndLabels | kScaleEndTicks | kScaleInnerLabels | kScaleInnerTicks;

ScaleRec Linear(float64 max, float64 increment, int16 from, int16 to) {
  ScaleRec r{};
  r.max = max, r.increment = increment, r.pixelStart = from, r.pixelEnd = to;
  return r;
}

class RoundTrip : public ptest::ControlSheetTest {
 protected:
  RoundTrip() : ControlSheetTest(kContent) {}
  void SetUp() override {
    ControlSheetTest::SetUp();
    if (HasFatalFailure()) return;
    static const bool joined = (ControlsJoinContainerSlots(), true);  // the program joins it too
    (void)joined;
  }
  void TearDown() override {
    ODisposeHeapObjects(panel_);
    ControlSheetTest::TearDown();
  }

  // A cosmetic part of the owner showing the built-in picture of that
  // procedure and style.
  int32 Pictured(int32 owner, int16 id, PictureProc proc, uInt32 style, Rect r, DColor fore = 0x303030,
                 DColor back = 0xC0C0C0) {
    const int32 part = Obj(kClsCosmetic, owner, id);
    SetBounds(part, r);
    SetW(part, kObjImage / 4, Picture(proc, style));
    SetPartColours(panel_, part, fore, back);
    return part;
  }
  static int32 Picture(PictureProc proc, uInt32 style) {
    for (int32 code = 9; code <= 383; ++code) {
      PictStyleBlock* s = nullptr;
      if (IProcOf(CheckPictIndex(code), &s) == proc && s && s->style == style) return GetPictIndex(code);
    }
    ADD_FAILURE() << "no built-in picture of that procedure and style";
    return 0;
  }
  // A control made from its sheet template, centred on the point; put on
  // the panel (which wraps it in its controller) unless it becomes a part.
  int32 FromTemplate(const ptest::SheetClass& c, Point at, bool insert = true) {
    Str255 name;
    name[0] = uChar(std::strlen(c.className));
    std::memcpy(name + 1, c.className, name[0]);
    const int32 o = FPNewObjectAt(panel_, at, c.kind, name, 0, c.rsrc);
    EXPECT_NE(o, 0) << c.className;
    if (insert) {
      EXPECT_EQ(OInsert(panel_, root_, o, 0x7FFFFFFF), 1) << c.className;
    }
    return o;
  }
  void AddPart(int32 owner, int32 part) {
    int32 list = W(owner, kObjPartList / 4);
    if (!list) list = vib::NewList(panel_, {});
    ASSERT_EQ(OHListInsert(panel_, &list, part, kObjListAppend), kNoErr);
    SetW(owner, kObjPartList / 4, list);
    SetW(part, kPWOwner, owner);
  }
  int32 Text(int32 owner, int16 id, Rect r, const char* text) {
    const int32 l = Obj(kClsLabel, owner, id);
    SetBounds(l, r);
    SetPartText(panel_, l, reinterpret_cast<const uChar*>(text), int32(std::strlen(text)), 0, 0);
    return l;
  }
  // A handle value in place of the empty one its allocation made.
  void Replace(int32 dco, UHandle value) {
    UHandle old = nullptr;
    std::memcpy(&old, ValueOf(dco), sizeof old);
    if (old) DSDisposeHandle(old);
    std::memcpy(ValueOf(dco), &value, sizeof value);
  }
  uChar* ValueOf(int32 dco) {
    const TypeDescriptor* td = TypeIDToTD(panel_, TypeID(W(dco, kPWDCOTypeId)));
    return *DS() + AlignDatum(td, W(dco, kPWDCORecord) + 12);
  }
  // A control of the type made part by part: its controller on the panel,
  // its display listed under the name among the objects compared.
  int32 PartByPart(const char* name, const tdb::TD& td, int32 cls, int32* display, Rect bounds) {
    const int32 dco = Control(td, cls, display, root_);
    placed_.push_back({name, *display});
    SetW(*display, kPWOwner, dco);
    SetBounds(*display, bounds);
    int32 items = W(root_, kRootItemList / 4), objects = W(root_, kRootObjectListWord);
    EXPECT_EQ(OHListInsert(panel_, &items, dco, kObjListAppend), kNoErr);
    EXPECT_EQ(OHListInsert(panel_, &objects, dco, 0), kNoErr);
    SetW(root_, kRootItemList / 4, items);
    SetW(root_, kRootObjectListWord, objects);
    return dco;
  }
  // A scale part with its tick (a black bar) and its label (a text box
  // fitted to each number); its record set once its data is allocated.
  void Scale(int32 owner, int16 id, Rect bounds, uInt32 flags, Rect tick, Rect label, uInt32 justify, ScaleRec rec) {
    const int32 scale = Obj(kClsScale, owner, id);
    SetBounds(scale, bounds);
    SetW(scale, 0, int32(flags));
    PutNative16(*panel_ + scale + kScaleObjEditIndex, uInt16(-1));
    Pictured(scale, kScalePartTick, RectPictProc, 0x8401, tick, 0, 0);
    const int32 text = Obj(kClsLabel, scale, kScalePartLabel);
    SetBounds(text, label);
    SetW(text, 0, int32(kScaleLabelFitsText));
    const Rect inside{int16(label.top + 1), int16(label.left + 1), int16(label.bottom - 1), int16(label.right - 1)};
    SetW(text, kObjText / 4, int32(uintptr_t(TNew(&inside, kTRKindBox | justify, nullptr, 0, kAppFont, 0, kTransparentColor))));
    rec.multiplier = 1;
    scales_.push_back({scale, rec});
  }
  // A graph of the kind as on the table and graph sheet, with a frame, a
  // legend and grids: its plot area, and x along the bottom and y at the
  // left from 0 to the maximum in five steps.
  int32 Graph(const char* name, int16 kind, const tdb::TD& type, Rect bounds, Rect area, float64 xMax, float64 yMax) {
    int32 g = 0;
    PartByPart(name, type, kClsGraphChart, &g, bounds);
    PutNative16(*panel_ + g + kPanelGraphKindByte, uInt16(kind));
    Pictured(g, kGPartPlotArea, RectPictProc, 0x4401, area, 0, 0xFFFFFF);
    const Rect legend{int16(area.bottom + 18), int16(area.right - 90), int16(area.bottom + 36), area.right};
    Pictured(g, kGPartPlotLegend, RectPictProc, 0x4401, legend, 0, 0xE0E0E0);
    SetW(g, kGraphLegendLabelWord, Text(g, 0, {legend.top, legend.left, int16(legend.top + 12), int16(legend.left + 30)}, ""));
    SetW(g, kGraphLegendNameWidthWord, 40);
    Scale(g, kGPartXScale, area, kTicks | kScaleHorizontal, {area.bottom, 0, int16(area.bottom + 4), 1},
          {int16(area.bottom + 4), 0, int16(area.bottom + 16), 16}, kTRJustifyCentre,
          Linear(xMax, xMax / 5, area.left, int16(area.right - 1)));
    Scale(g, kGPartYScale, area, kTicks, {0, int16(area.left - 4), 1, area.left},
          {0, int16(area.left - 24), 12, int16(area.left - 4)}, kTRJustifyRight,
          Linear(yMax, yMax / 5, int16(area.bottom - 1), area.top));
    SetW(g, kGraphXGridColorWord, 0xA0A0FF);
    SetW(g, kGraphYGridColorWord, 0xFFA0A0);
    if (IsChartType(kind))
      SetW(g, kGraphChartTypeWord, int32(Type(tdb::Cluster({tdb::I32(), tdb::I32(), tdb::I32(), tdb::Handle()}))));
    Pictured(g, kPartFrame, RectPictProc, 0x4202, bounds);  // the last part: drawn first, under the others
    return g;
  }
  // The saved form of a text record, its fonts the application font (entry
  // 0 of the file's font table).
  static rsrcw::Bytes SavedTextOf(TRecord r) {
    const TRecordData* d = TRData(r);
    panelwriter::SavedText t;
    t.flags = d->flags, t.mode = d->mode, t.background = d->background;
    t.view[0] = d->view.top, t.view[1] = d->view.left, t.view[2] = d->view.bottom, t.view[3] = d->view.right;
    t.selStart = d->selStart, t.selEnd = d->selEnd;
    t.carried[0] = d->carried[0], t.carried[1] = d->carried[1];
    const auto run = [](const TStyleRun& s) {
      EXPECT_EQ(s.font, kAppFont) << "a font other than the application font";
      return panelwriter::TextRun{s.start, 0, s.colour};
    };
    t.insertion = run(d->runs[0]);
    for (int32 i = 0; i < d->runCount; ++i) t.runs.push_back(run(d->runs[1 + i]));
    if (UHandle text = d->text) t.text.assign(reinterpret_cast<const char*>(*text + 4), GetNative32(*text));
    return panelwriter::TextRecordRsrc(t);
  }
  // Every panel object with the resources its load reads, in that order:
  // its built-in pictures; a multi-label's strings and a label's text; a
  // table's fonts (the application font each).
  std::vector<panelwriter::PanelObject> StoredObjects() {
    std::vector<panelwriter::PanelObject> out;
    OHForEachBlockWith(
        panel_,
        [](ObjHeap heap, int32 o, void* list) {
          const int32 cls = OHBlockClass(heap, o);
          if (cls <= 0 || !ClassRecord(cls) || cls == kClsList || cls == kClsObjHeapHdrExtension ||
              cls == kClsTypeDescriptor || cls == kClsCrossList)
            return 0;
          panelwriter::PanelObject p{o, panelwriter::BuiltInImages(heap, o)};
          const auto word = [&](int32 at) { return reinterpret_cast<UHandle>(uintptr_t(ObjWord(heap, o, at / 4))); };
          if (cls == kClsMultiLabel || cls == kClsBigMultiLabel) {
            if (UHandle h = word(kObjStringList)) {
              rsrcw::Bytes b(*h, *h + AZGetHandleSize(h));
              PutBE32(b.data(), GetNative32(*h));
              p.rsrcs.push_back({FourCC("CPST"), b});
            }
          }
          if (cls == kClsLabel || cls == kClsSelLabel || cls == kClsMultiLabel || cls == kClsBigMultiLabel)
            p.rsrcs.push_back({kTextRecordType, SavedTextOf(word(kObjText))});
          if (cls == kClsTable) {
            const uInt32 n = word(kTableFonts) ? GetNative32(*word(kTableFonts)) : 1;
            rsrcw::Bytes b(4 + 4 * n, 0);
            PutBE32(b.data(), n);
            p.rsrcs.push_back({FourCC("HOBJ"), b});
          }
          static_cast<std::vector<panelwriter::PanelObject>*>(list)->push_back(std::move(p));
          return 0;
        },
        &out);
    return out;
  }
  // The VI's file: the panel as it is, its types, its data space's type and
  // its data.  The controllers' records keep their default data, as a
  // stored VI's do (the allocation marks the private records a VI stores;
  // a chart's history it does not).
  rsrcw::Bytes File() {
    vif::VIFile v = vif::DatalogVI("Round.vi", kVIFlagOpenPanel, tdb::I32());
    v.execSystem = 1;
    for (TypeID id = 1; FindTypeIDEntry(panel_, id, 0); ++id) {
      const uChar* b = reinterpret_cast<const uChar*>(TypeIDGetTD(panel_, id, 0));
      // A raw descriptor is written as it is: here in file order.
      if (b) v.types.push_back(tdb::Raw(vif::StoredTD(tdb::Raw(std::vector<uChar>(b, b + GetNative16(b))))));
      else v.types.push_back(std::nullopt);
    }
    uChar* map = *TDH();
    const int32 list = W(root_, kRootItemList / 4);
    for (int32 i = 0; i < ObjListCount(panel_, list); ++i)
      map[W(ObjListGet(panel_, list, i), kPWDCORecordTD) + 3] |= kDSEntryStored;
    v.raw[kDSTypeMapRsrcType] = vif::StoredTD(tdb::Raw(std::vector<uChar>(map, map + GetNative16(map))));
    if (UHandle flat = DeflateDataSpace(vi_)) {
      v.raw[kDefaultDataRsrcType].assign(*flat, *flat + AZGetHandleSize(flat));
      AZDisposeHandle(flat);
    }
    rsrcw::Writer w(kVIHeaderRsrcType, FourCC("QNLX"));
    vif::Add(w, v);
    const uInt32 flags = OHWord(panel_, kOHFlags);
    OHSetWord(panel_, kOHFlags, flags | kPanelHeapKeepsOptions);
    const bool added = panelwriter::AddPanelHeap(w, panel_, v.rsrcId, v.name, 100, StoredObjects());
    OHSetWord(panel_, kOHFlags, flags);
    w.Add(kFontTableType, kFontTableId, panelwriter::FontTableRsrc({{"0", 0}}));
    return added && v.raw.count(kDefaultDataRsrcType) ? w.Write() : rsrcw::Bytes();
  }

  std::vector<std::pair<int32, ScaleRec>> scales_;
  std::vector<std::pair<std::string, int32>> placed_;  // the objects compared, by name
};

// The classes covered are those the test lists when it prints its table.
// Not covered: a type definition bound to its type's VI (the library would
// need that VI; this one stands alone, unbound, as in memory) and an
// embedded object (only its component stores its state; the container
// shows its parts).
TEST_F(RoundTrip, EveryClassDrawsAfterLoadingAsItDrawsMadeInMemory) {
  for (size_t i = 0; i < std::size(ptest::kSheetClasses); ++i) {
    const ptest::SheetClass& c = ptest::kSheetClasses[i];
    placed_.push_back({c.className, FromTemplate(c, Point{int16(30 + 60 * (i / 4)), int16(50 + 90 * (i % 4))})});
  }
  // As on the stored-control sheet, with scales: a slide (housing, fill,
  // slider), a knob (dial, needle), a path (its text and glyph) and a
  // picture of painted rectangles.
  int32 slide = 0, knob = 0, path = 0, picture = 0;
  const int32 slideDco = PartByPart("Slide", tdb::DBL(), kClsSlide, &slide, {190, 10, 370, 70});
  Pictured(slide, kPartNeedle, SliderPictProc, 0x42000, {260, 38, 272, 66});
  Pictured(slide, kPartFill, RectPictProc, 0x4401, {272, 48, 360, 56});
  Pictured(slide, kPartHousing, RectPictProc, 0x4202, {190, 32, 370, 70});
  Scale(slide, kPartScale, {196, 10, 364, 32}, kTicks, {0, 26, 1, 32}, {0, 10, 12, 26}, kTRJustifyRight,
        Linear(10, 2, 354, 206));
  const int32 knobDco = PartByPart("Knob", tdb::DBL(), kClsKnob, &knob, {176, 66, 264, 154});
  Pictured(knob, kPartNeedle, OvalPictProc, 0x8401, {200, 106, 208, 114}, 0x800000, 0x800000);
  // The needle's distance from the dial's centre: it crosses the edge of the
  // dial's centre disc (radius 23), so the value change repairs the disc's
  // frame and the dial's shading edge where the needle was.
  SetW(knob, kKnobNeedleWord, 21);
  Pictured(knob, kPartHousing, KnobPictProc, 0, {190, 80, 250, 140});
  ScaleRec dial = Linear(10, 5, 0, 0);
  dial.startAngle = 5 * M_PI / 4, dial.sweep = 3 * M_PI / 2, dial.centre = Point{220, 110}, dial.radius = 36;
  Scale(knob, kPartScale, {190, 80, 250, 140}, kTicks | kScaleRound, {0, 0, 3, 3}, {0, 0, 12, 16}, kTRJustifyCentre,
        dial);
  PartByPart("Path", tdb::Path(), kClsPath, &path, {270, 80, 290, 280});
  Text(path, kPartText, {270, 80, 286, 250}, "/tmp/a path");
  Pictured(path, kPartStateButton, PathGlyphPictProc, 0x4400, {270, 255, 290, 275}, 0, kTransparentColor);
  const int32 pictureDco = PartByPart("Picture", tdb::String(), kClsPicture, &picture, {300, 160, 360, 280});
  SetW(Pictured(picture, kPartContent, RectPictProc, 0x4401, {300, 160, 360, 280}, 0, 0xFFFFF0), 0, int32(kFlagOpaque));
  // As on the panel sheet of the object tests: a cluster of two numerics,
  // an array of numerics.
  const TypeID i32 = Type(tdb::I32());
  int32 cluster = 0, array = 0;
  PartByPart("Cluster", tdb::Cluster({tdb::I32(), tdb::I32()}), kClsCluster, &cluster, {300, 290, 360, 390});
  Text(cluster, kPartContent, {300, 290, 360, 390}, "");
  std::vector<int32> elements;
  for (int16 i = 0; i < 2; ++i) {
    elements.push_back(Obj(kClsNumeric, cluster));
    SetBounds(elements.back(), {int16(310 + 25 * i), 295, int16(330 + 25 * i), 385});
    SetW(elements.back(), kPWDDOTypeId, int32(i32));
    Text(elements.back(), dlgwriter::kLabelPartId, {int16(310 + 25 * i), 295, int16(330 + 25 * i), 355}, i ? "second" : "first");
  }
  SetW(cluster, kPWClusterElements, vib::NewList(panel_, elements));
  PartByPart("Array", tdb::Array(tdb::I32(), {kTDVariable, kTDVariable}), kClsArray, &array, {370, 290, 420, 390});
  Pictured(array, kPartContent, RectPictProc, 0x4401, {370, 290, 420, 390}, 0, 0xFFFFFF);
  const int32 element = Obj(kClsNumeric, array, kPartDigital);
  SetBounds(element, {370, 290, 395, 340});
  SetW(element, kPWDDOTypeId, int32(i32));
  Text(element, dlgwriter::kLabelPartId, {372, 292, 393, 338}, "cell");
  SetW(array, kPWArrayElement, element), SetW(array, kPWArrayGrid, ArrayCell(1, 1));
  // The classes no sheet draws, in frames of built-in pictures: a user
  // item, a refnum, an OLE variant, a bare display object, an LED Boolean
  // (its button the off and on LEDs), a tag (text, list button, frame), a
  // grouper of a numeric, a type definition around a numeric, a big
  // multi-cosmetic, a container holding no object.
  int32 item = 0, refnum = 0, variant = 0, ddo = 0, led = 0, tag = 0, typeDef = 0, container = 0;
  PartByPart("UserItem", tdb::I32(), kClsUserItem, &item, {370, 10, 410, 100});
  PartByPart("RefNum", tdb::Refnum(kRefnumByteStream), kClsRefNum, &refnum, {370, 120, 410, 180});
  Pictured(refnum, kPartFrame, RefNumPictProc, 0x4400, {370, 120, 410, 180});
  PartByPart("OleVariant", tdb::Variant(), kClsOleVariant, &variant, {370, 200, 410, 280});
  Pictured(variant, kPartFrame, RectPictProc, 0x4202, {370, 200, 410, 280});
  PartByPart("DataDisplayObject", tdb::I32(), kClsDataDisplayObject, &ddo, {430, 120, 470, 200});
  Pictured(ddo, kPartFrame, RectPictProc, 0x4401, {430, 120, 470, 200});
  const int32 ledDco = PartByPart("Boolean (LED)", tdb::Boolean(), kClsBoolean, &led, {430, 220, 460, 250});
  const int32 bulb = vib::NewObject(panel_, kClsMultiCosmetic, kObjImageList + 8, led, kPartButton);
  SetBounds(bulb, {430, 220, 460, 250});
  PutNative16(*panel_ + bulb + kObjImageCount, 2);
  for (int32 i : {0, 1}) SetW(bulb, kObjImageList / 4 + i, Picture(RoundLEDPictProc, i ? 0x200 : 0x100));
  SetW(bulb, kObjImage / 4, W(bulb, kObjImageList / 4));
  SetPartColours(panel_, bulb, 0x00C000, 0x004000);
  PartByPart("Tag", tdb::String(), kClsTag, &tag, {440, 290, 460, 390});
  Text(tag, kPartText, {442, 292, 458, 370}, "Tank1");
  Pictured(tag, kPartListButton, PopupArrowPictProc, 0x200, {440, 372, 460, 390});
  Pictured(tag, kPartContent, RectPictProc, 0x4401, {440, 290, 460, 390}, 0, 0xFFFFFF);
  const int32 grouper = Obj(kClsGrouperObject);
  AddPart(grouper, FromTemplate(ptest::kSheetClasses[0], Point{430, 545}, false));
  Pictured(grouper, 0, RectFramePictProc, 0x200, {405, 500, 452, 590});
  SetBounds(grouper, {405, 500, 452, 590});
  ASSERT_EQ(OInsert(panel_, root_, grouper, 0x7FFFFFFF), 1);
  placed_.push_back({"GrouperObject", grouper});
  const int32 inner = FromTemplate(ptest::kSheetClasses[0], Point{430, 645}, false);
  Rect innerBounds{};
  OGetRect(panel_, inner, &innerBounds, 1);
  PartByPart("Type Definition (unbound)", tdb::I32(), kClsTypeDefinition, &typeDef, innerBounds);
  AddPart(typeDef, inner);
  PutNative16(*panel_ + inner + kObjPartId, uInt16(kPartInner));
  const int32 big = vib::NewObject(panel_, kClsBigMultiCosmetic, kObjImageList + 2 * kBigImageEntry, root_);
  SetBounds(big, {425, 55, 470, 100});
  PutNative16(*panel_ + big + kObjImageCount, 2);
  PutNative16(*panel_ + big + kObjImageIndex, 1);
  for (int16 i : {0, 1}) {
    const Rect r{425, int16(10 + 45 * i), 470, int16(55 + 45 * i)};
    const int32 entry = kObjImageList + kBigImageEntry * i;
    std::memcpy(*panel_ + big + entry, &r, sizeof r);
    SetW(big, (entry + 8) / 4, 0x800000), SetW(big, (entry + 12) / 4, 0xFFE0A0);
    SetW(big, (entry + kBigImageRef) / 4, Picture(i ? OvalPictProc : RectPictProc, 0x4202));
  }
  SetW(big, kObjImage / 4, W(big, (kObjImageList + kBigImageEntry + kBigImageRef) / 4));
  SetPartColours(panel_, big, 0x800000, 0xFFE0A0);
  placed_.push_back({"BigMultiCosmetic", big});
  PartByPart("Container (no object)", tdb::I32(), kClsContainer, &container, {480, 10, 515, 150});
  Pictured(container, kContainerCellArea, RectPictProc, 0x4101, {480, 10, 515, 150}, 0, 0xF0F0FF);
  // A label whose picture is a line with end points of its own: its state
  // is stored before its text, which must load from the number after it.
  const int32 line = Obj(kClsLabel);
  SetBounds(line, {410, 400, 450, 490});
  SetW(line, kObjImage / 4, Picture(LinePictProc, 0x20002));
  SetPartColours(panel_, line, 0x008000, kTransparentColor);
  Rect ends{};
  ASSERT_EQ(IProcImageBounds(W(line, kObjImage / 4) & 0xFFFF, Point{415, 405}, Point{445, 470}, &ends), kNoErr);
  SetPartText(panel_, line, reinterpret_cast<const uChar*>("line"), 4, 0, 0);
  ASSERT_EQ(OInsert(panel_, root_, line, 0x7FFFFFFF), 1);
  placed_.push_back({"Label (line picture)", line});
  // As on the table and graph sheet: a table of strings with headers; a
  // waveform graph and a strip chart, each with a frame, a legend and grids.
  int32 table = 0;
  PartByPart("Table", tdb::Array(tdb::String(), {kTDVariable, kTDVariable}), kClsTable, &table, {10, 400, 100, 550});
  Pictured(table, kTablePartCells, RectPictProc, 0x4401, {15, 405, 95, 545}, 0, 0xFFFFFF);
  Pictured(table, kTablePartFrame, RectPictProc, 0x4202, {10, 400, 100, 550});
  const int32 wave = Graph("Graph/Chart (graph)", kGraphWaveform, tdb::Array(tdb::DBL()), {110, 400, 250, 690},
                           {120, 440, 200, 680}, 5, 10);
  const int32 chart =
      Graph("Graph/Chart (chart)", kChartFirst, tdb::DBL(), {260, 400, 400, 690}, {270, 440, 350, 680}, 20, 10);

  // The data: the values, the table's headers and cells, the scales, the
  // graphs' plots; the chart shows its newest value alone (a stored chart
  // keeps no history).
  const int32 list = W(root_, kRootItemList / 4);
  for (int32 i = 0; i < ObjListCount(panel_, list); ++i)
    if (!W(ObjListGet(panel_, list, i), kPWDCORecord)) {
      ASSERT_EQ(Alloc(ObjListGet(panel_, list, i)), kNoErr);
    }
  const float64 five = 5, seven = 7;
  std::memcpy(ValueOf(slideDco), &five, sizeof five);
  const UHandle shapes = ptest::SheetPictureValue();
  Replace(pictureDco, shapes);
  *ValueOf(ledDco) = 1;
  ASSERT_NE(ptest::FillSheetTable(panel_, table), nullptr);
  for (auto& [scale, want] : scales_) {
    ScaleRec* rec = ScaleRecOf(panel_, scale);
    ASSERT_NE(rec, nullptr);
    want.markers = rec->markers;
    *rec = want;
  }
  for (int32 g : {wave, chart}) {  // one plot, named, in dark blue
    int32 n = 0;
    ASSERT_EQ(ResizePlotList(panel_, g, 1, 1, false), kNoErr);
    PlotRec* p = GraphPlots(GraphDataOf(panel_, g), &n);
    ASSERT_TRUE(p && n == 1);
    p[0].lineColor = 0x0000C0;
    if (p[0].name) DSDisposeHandle(p[0].name);  // the empty name the list made
    p[0].name = DSNewHandle(4 + 4);
    PutNative32(*p[0].name, 4);
    std::memcpy(*p[0].name + 4, "Sine", 4);
  }
  const float64 ys[] = {1, 4, 2, 8, 5, 7};
  UHandle waveValue = DSNewHandle(4 + sizeof ys);
  PutNative32(*waveValue, uInt32(std::size(ys)));
  std::memcpy(*waveValue + 4, ys, sizeof ys);
  Replace(W(wave, kPWOwner), waveValue);
  std::memcpy(ValueOf(W(chart, kPWOwner)), &seven, sizeof seven);

  // Stored with these values.  The program shows the panel in its window,
  // gives the slide and the knob new values (their housings drawn from the
  // images the window's drawing made) and draws the panel whole at 32 and
  // 1 bits; in memory the panel is drawn with the new values.
  const rsrcw::Bytes file = File();
  ASSERT_FALSE(file.empty());
  TempFolder tmp("qx_round");
  const std::string png = tmp.Dir() + "/panel.png";
  std::string args = " -pixels " + png;
  for (const auto& [dco, value] : {std::pair{slideDco, 8.0}, std::pair{knobDco, 2.5}}) {
    std::memcpy(ValueOf(dco), &value, sizeof value);
    args += " -change " + std::to_string(dco) + " " + std::to_string(value);
  }
  const std::vector<uint32_t> memory[] = {qxtest::PanelPixels(panel_, window_, kContent, 32),
                                          qxtest::PanelPixels(panel_, window_, kContent, 1)};
  const std::string program =
      builtapp::Build(tmp.Dir(), "round", {{"Round.vi", file, archfmt::kFlagTopLevel}}, QX_BUILT_VI_RUNNER);
  const auto [status, ms] = builtapp::Run(builtapp::Command(tmp.Dir(), program + args, "", 60));
  ASSERT_EQ(status, 0) << builtapp::Err(tmp.Dir());
  PlatSurface* shot = PlatPngReadFile(png.c_str());
  ASSERT_NE(shot, nullptr);
  const int32_t w = kContent.right, h = kContent.bottom;
  ASSERT_EQ(PlatSurfaceWidth(shot), w);
  ASSERT_EQ(PlatSurfaceHeight(shot), 3 * h);
  ASSERT_EQ(memory[0].size(), size_t(w * h));
  // Per class, the pixels of its rectangle that differ: whole at 32 and 1
  // bits, in the window.
  std::string rows;
  bool same = true;
  for (const auto& [name, o] : placed_) {
    Rect r;
    OGetRect(panel_, o, &r, 2);
    int32 differ[3] = {0, 0, 0};
    for (int32 layer = 0; layer < 3; ++layer)
      for (int32 y = r.top; y < r.bottom; ++y)
        for (int32 x = r.left; x < r.right; ++x)
          differ[layer] += (PlatSurfaceGetPixel(shot, x, y + layer * h) & 0xFFFFFF) !=
                           memory[layer == 1][size_t(y) * w + size_t(x)];
    same &= !differ[0] && !differ[1] && !differ[2];
    rows += "  " + name + ": " + std::to_string(differ[0]) + " " + std::to_string(differ[1]) + " " +
             std::to_string(differ[2]) + "\n";
  }
  std::printf("pixels differing (32 bits, 1 bit, window) per class:\n%s", rows.c_str());
  EXPECT_TRUE(same) << "the loaded panel and the panel in memory differ; the program's drawing in "
                    << (std::filesystem::temp_directory_path() / "round-trip_actual.png");
  if (!same) PlatPngWriteFile(shot, (std::filesystem::temp_directory_path() / "round-trip_actual.png").c_str());
  PlatSurfaceDestroy(shot);
}

}  // namespace
