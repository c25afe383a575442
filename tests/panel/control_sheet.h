// The control sheet: one control of each class a panel makes at run time,
// placed from its templates with the built-in control pictures as its
// images.  The templates go into a run-time resource file; the classes are
// made with FPNewObjectAt from the template each names.  The sheet's
// fixture: a panel with its root, the drawing methods the program joins at
// start-up, the built-in pictures, the templates as the run-time file, and
// a window (its rectangle given) that shows the panel.
#pragma once
#include <string>
#include <vector>

#include "controls/ctlsize.h"
#include "controls/graphdraw.h"
#include "controls/listbox.h"
#include "controls/picc.h"
#include "controls/scaleobj.h"
#include "controls/table.h"
#include "engine/vi/rtrsrc.h"
#include "mgsource/draw/dpen.h"
#include "mgsource/draw/pictops.h"
#include "mgsource/window/menus.h"
#include "panel/objects.h"
#include "panel/oinit.h"
#include "panel/panel_test_support.h"
#include "tools/dlgwriter.h"

namespace ptest {

// Template ids: the owner label, the text parts.
constexpr int16 kSheetOwnerLabel = 10, kSheetDigital = 11, kSheetItemText = 12, kSheetTypedText = 13;

struct SheetClass {
  const char* className;
  uInt32 kind;
  int32 rsrc;
};
// Every class a panel makes at run time, and the template it is made from.
constexpr SheetClass kSheetClasses[] = {
    {"Numeric", kCatDDO, 20}, {"Color Box", kCatDDO, 21}, {"Ring", kCatDDO, 22},       {"Boolean", kCatDDO, 23},
    {"String", kCatDDO, 24},  {"Listbox", kCatDDO, 25},   {"Color Ramp", kCatDDO, 26}, {"Cosmetic", kCatCOSM, 40},
    {"MultiCosmetic", kCatCOSM, 41}, {"Label", kCatCOSM, kSheetOwnerLabel}, {"MultiLabel", kCatCOSM, 42}};

// The templates of the sheet's classes.
inline void AddSheetTemplates(rsrcw::Writer* w) {
  using namespace dlgwriter;
  constexpr uInt16 kFramePart = 28;
  w->Add(kRsrcLabl, kSheetOwnerLabel, LabelTemplate(kLabelPartId, {0, 0, 14, 60}, "Label", 0, 0, 0, kTransparentColor));
  w->Add(kRsrcLabl, kSheetDigital, LabelTemplate(10, {18, 4, 34, 76}, "0.00", 0, 0, 0, 0xFFFFFF));
  w->Add(kRsrcLabl, kSheetItemText, LabelTemplate(12, {18, 4, 34, 76}, "Item", 0, 0, 0x000080, kTransparentColor));
  w->Add(kRsrcLabl, kSheetTypedText,
         LabelTemplate(kTextPartId, {18, 4, 34, 76}, "Text", 0, kTypedTextFlag, 0, 0xFFFFC0));
  // Pictured parts: code 9 + the table index of the picture.
  const struct {
    int16 id;
    uInt16 part;
    Rect r;
    uInt32 code;
  } pictured[] = {{30, kFramePart, {16, 0, 36, 80}, 9},  {31, 41, {16, 0, 36, 36}, 101}, {32, kFramePart, {16, 0, 36, 80}, 174},
                  {33, 21, {16, 0, 48, 40}, 110},        {34, kFramePart, {16, 0, 36, 80}, 304}, {35, kFramePart, {16, 0, 56, 80}, 383},
                  {36, 8, {16, 0, 30, 80}, 120},          {40, 0, {0, 0, 40, 60}, 200}};
  for (const auto& p : pictured) w->Add(kRsrcCosm, p.id, CosmeticTemplate(p.part, p.r, {0, p.code}, 0x203880, 0x40A0D0));
  w->Add(kRsrcMCos, 41, MultiCosmeticTemplate(0, {0, 0, 32, 32}, {{0, 250}, {0, 260}}));
  w->Add(kRsrcMLbl, 42, MultiLabelTemplate(0, {0, 0, 16, 60}, {{0, 270}}, 0, {"One", "Two"}));
  const auto display = [&](int16 id, std::vector<PartRef> parts) {
    parts.insert(parts.begin(), {kClsLabel, kSheetOwnerLabel});
    w->Add(kRsrcDDOD, id, DisplayTemplate(0, 0, parts));
  };
  display(20, {{kClsLabel, kSheetDigital}, {kClsCosmetic, 30}});
  display(21, {{kClsCosmetic, 31}});
  display(22, {{kClsLabel, kSheetItemText}, {kClsCosmetic, 32}});
  display(23, {{kClsCosmetic, 33}});
  display(24, {{kClsLabel, kSheetTypedText}, {kClsCosmetic, 34}});
  display(25, {{kClsCosmetic, 35}});
  display(26, {{kClsCosmetic, 36}});
  for (int16 id : {20, 22, 26}) w->Add(kRsrcSNUM, id, NumericTemplate(10, 0));
  w->Add(kRsrcSNUM, 21, NumericTemplate(7, 0));
  w->Add(kRsrcSLBX, 25, ListboxTemplate(kSheetOwnerLabel, 0));
}

// The picture value of the stored-control sheet: four painted rectangles,
// from blue to grey, each lower and further right (a data-zone handle).
inline UHandle SheetPictureValue() {
  UHandle shapes = DSNewHClr(4);
  for (int32 i = 0; shapes && i < 4; ++i) {
    PictOpArgs a;
    a.colours[0] = a.colours[2] = DColor(0x3060C0 + 0x302000 * i);
    EXPECT_EQ(PictAppendOp(shapes, 0, kPictOpNormPen, &a), kNoErr);
    a.rect = Rect{int16(5 + 10 * i), int16(5 + 25 * i), int16(30 + 10 * i), int16(40 + 25 * i)};
    EXPECT_EQ(PictAppendOp(shapes, 0, kPictOpPaintRect, &a), kNoErr);
  }
  return shapes;
}

// An array of strings in a data-zone handle: its dimensions, then the
// cells' string handles.
inline UHandle StringArray(const std::vector<int32>& dims, const std::vector<std::string>& cells) {
  const size_t head = 4 * dims.size();
  UHandle a = DSNewHClr(int32(head + 4 * cells.size()));
  for (size_t d = 0; d < dims.size(); ++d) PutNative32(*a + 4 * d, uInt32(dims[d]));
  for (size_t i = 0; i < cells.size(); ++i) {
    UHandle c = DSNewHandle(int32(4 + cells[i].size()));
    PutNative32(*c, uInt32(cells[i].size()));
    std::memcpy(*c + 4, cells[i].data(), cells[i].size());
    std::memcpy(*a + head + 4 * i, &c, sizeof c);
  }
  return a;
}

// The table of the table and graph sheet, once its data is allocated: row
// and column headers, cells on the cell area's background, and its value
// of three rows of three strings (the handle, or null when the table has
// no state).
inline UHandle FillSheetTable(ObjHeap heap, int32 table) {
  ObjSetWord(heap, table, 0, int32(uInt32(ObjWord(heap, table, 0)) | kTableFlagColumnHeaders | kTableFlagRowHeaders));
  TableState* st = TableStateOf(heap, table);
  UHandle* value = TableValue(heap, table);
  if (!st || !value) return nullptr;
  st->columnHeaders = StringArray({3}, {"A", "B", "C"});
  st->rowHeaders = StringArray({3}, {"1", "2", "3"});
  TableCellFontRec look{};
  look.row = look.column = kTableAll, look.backColor = kTransparentColor;  // cells on the area's white
  TableSetCellFormat(heap, table, &look, kCellLookBack);
  if (*value) DSDisposeHandle(*value);  // the empty value its allocation made
  return *value = StringArray({3, 3}, {"1.5", "ab", "x", "20", "cd", "y", "300", "ef", "z"});
}

class ControlSheetTest : public PanelRootTest {
 protected:
  explicit ControlSheetTest(Rect place) : place_(place) {}
  void SetUp() override {
    PanelRootTest::SetUp();
    if (HasFatalFailure()) return;
    // The program joins the listbox, scale, sizing, table and graph methods
    // at start-up; the sheet shows them whichever test joined them first.
    static const bool joined = (ControlsJoinSizeSlots(), ControlsJoinListboxSlots(), ControlsInstallScaleHooks(),
                                ControlsJoinScaleSlots(), ControlsJoinTableSlots(), ControlsJoinGraphDrawSlots(), true);
    (void)joined;
    MLoadMenuColors();  // the scroll bars' colours
    ASSERT_EQ(WInitScreenImage(), kNoErr);
    DInitDraw();
    InitFPImages();
    ASSERT_EQ(RInitResources(), kNoErr);
    rsrcw::Writer w(FourCC("APPL"), FourCC("QXrt"));
    AddSheetTemplates(&w);
    OpenRunTimeRsrcBytes(w.Write(), &file_);
    if (HasFatalFailure()) return;
    ASSERT_EQ(OInit(panel_, root_, Point{0, 0}, 0), root_);
    window_ = WCreate(0x3C, nullptr, nullptr, &place_, 0, 1, 0);
    ASSERT_NE(window_, kWNoWindow);
    uChar* ext = *panel_ + OHWord(panel_, kOHExtension);
    PutNative32(ext + kHeapExtWindow, uInt32(window_));
    std::memcpy(ext + kHeapExtContentRect, &place_, sizeof place_);
  }
  void TearDown() override {
    SetRunTimeRsrcFile(0);
    if (file_) RCloseFile(file_);
    PanelRootTest::TearDown();
    DDisposeDraw();
  }
  Rect place_;
  RsrcFileRef file_ = 0;
};

}  // namespace ptest
