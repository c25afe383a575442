// The control sheet: one control of each class a panel makes at run time,
// placed from its templates with the built-in control pictures as its
// images.  The templates go into a run-time resource file; the classes are
// made with FPNewObjectAt from the template each names.
#pragma once
#include <vector>

#include "panel/objects.h"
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

}  // namespace ptest
