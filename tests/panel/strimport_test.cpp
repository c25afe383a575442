// The panel classes' string import: objects read in reverse list order,
// their checks, and what a differing string does to its object.
#include <cstring>
#include <string>

#include "mgsource/counted_strings.h"
#include "panel/datamsg.h"
#include "panel/editmsg.h"
#include "panel/panel_test_support.h"
#include "panel/graphstate.h"
#include "panel/strimport.h"
#include "panel/vistring_fixture.h"

namespace {

class StringImportTest : public ptest::PanelRootTest {
 protected:
  // Sends the panel the file's CONTENT element; the reply.
  int32 Import(const std::string& file, bool enumRing = false) {
    // vsfix::Build is called on every Import, so each case of a table gets objects built from its
    // own enumRing flag before the text is handed over.
    p_ = vsfix::Build(panel_, root_, enumRing);
    text_ = file;
    // The handle holds a 4-byte native count followed by the text bytes, so a 30-character file
    // takes a 34-byte handle whose first word is 30.
    UHandle h = Keep(DSNewHandle(int32(4 + text_.size())));
    PutNative32(*h, uInt32(text_.size()));
    std::memcpy(*h + 4, text_.data(), text_.size());
    // The context is set up again for each request, so the errCode and errObject read afterwards
    // come only from this import.
    InitImportContext(&context_);
    ImportStringsRequest rq{};
    rq.text = h;
    // The position is an offset into the text itself, not counting the 4-byte count that comes
    // before it in the handle.
    rq.position = uInt32(text_.find("<CONTENT>"));
    rq.syntaxVersion = 2;
    rq.context = &context_;
    // Reports are cleared first, so Reports("Doc Mod") later counts only what this import
    // reported.
    ClearReports();
    return FPImportStrings(panel_, &rq);
  }
  // Reads the ring's items as a handle of counted strings taken from word 11 of p_.items; each
  // string is a length byte followed by that many characters, so Item(3) is the fourth item.
  std::string Item(int32 i) {
    // The word goes through uInt32 before uintptr_t, so it is zero-extended rather than
    // sign-extended when it is widened to a pointer.
    CPStrHandle items = reinterpret_cast<CPStrHandle>(uintptr_t(uInt32(W(p_.items, 11))));
    ConstPStr s = CPStrIndex(items, i);
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
  }
  vsfix::Panel p_{};
  std::string text_;
  ImportStringsContext context_;
};

// With the fixture's four ring items a to d, the case "abc" has one item too few: without enumRing
// this gives kVSItemCount and nothing changes. "abcx" differs only in its fourth item, which
// becomes "x". The label's <CR> is stored as a carriage return.
TEST_F(StringImportTest, ObjectsAreCheckedAndDifferingStringsReplaced) {
  struct Case {
    vsfix::File file;
    bool enumRing;
    int32 error;            // -1: none
    bool changed;           // the reply says an object changed
    const char* label;      // the free label's text afterwards
    const char* lastItem;   // the ring's fourth item afterwards
  } cases[] = {
      {{}, false, -1, false, "Hello", "d"},
      {{.name = "name"}, false, kVSControlName, false, "Hello", "d"},  // names compare exactly
      {{.ringItems = "abc"}, false, kVSItemCount, false, "Hello", "d"},
      {{.ringItems = "abc"}, true, -1, false, "Hello", "d"},  // an enumeration's items are its type's
      {{.ringItems = "abcx"}, false, -1, true, "Hello", "x"},
      {{.label = "Bye<CR>now"}, false, -1, true, "Bye\rnow", "d"},
  };
  for (const Case& c : cases) {
    const int32 reply = Import(vsfix::Section(c.file), c.enumRing);
    EXPECT_EQ(context_.errCode, c.error) << text_;
    // The stop bit of the reply is set exactly when an error code is recorded, and there is no
    // stop in the cases without one.
    EXPECT_EQ((reply & kImportStop) != 0, c.error != -1) << text_;
    EXPECT_EQ((reply & kImportChanged) != 0, c.changed) << text_;
    EXPECT_EQ(vsfix::TextOf(panel_, p_.label), c.label) << text_;
    EXPECT_EQ(Item(3), c.lastItem) << text_;
    // Only a change is reported as a modification.
    EXPECT_EQ(Reports("Doc Mod") > 0, c.changed) << text_;
    // A name mismatch also names the object it failed on, here the fixture's string object.
    if (c.error == kVSControlName) {
      EXPECT_EQ(context_.errObject, uInt32(p_.string));
    }
  }
}

}  // namespace

// The private strings of tables, listboxes and graphs, reached through the
// control layer's hooks (here over lists of the test's own).
struct PrivLists {
  // Each buffer holds an LStrHandle at a field offset: the text of the two listbox items, the
  // plot's name and the cursor's name. The cursor buffer also holds its flags in its first word.
  uChar items[2][kListboxItemBytes] = {}, plot[kPlotEntryBytes] = {}, cursor[256] = {};
  // The look record is for row 0, column 1. So the cell "[0 1]" matches it and its FONT size=20
  // applies, while "[1 1]" matches nothing and gives kVSCellPosition.
  int32 cells[10] = {0, 1, 0};  // a look record: row, column, font index, ..., colour at 16
  // The row headers: a 4-byte count of 2, then handle slots at offsets 4 and 8, which the
  // tableHeaders hook hands out for rows only.
  UHandle rows = nullptr;
  // font is the table font that the hooks read and replace, and measured counts calls to
  // measureCursorLabel.
  int32 font = 0, measured = 0;
  // Collects the last argument of each cursorLabelInval call, in the order the calls were made.
  std::vector<int32> labelInvals;
} gLists;

// Builds a counted-string handle holding s. The caller owns it, and the test disposes of every one
// at the end of each round.
LStrHandle Str(const std::string& s) {
  LStrHandle h = reinterpret_cast<LStrHandle>(DSNewHandle(int32(4 + s.size())));
  (*h)->cnt = int32(s.size());
  std::memcpy((*h)->str, s.data(), s.size());
  return h;
}
// The handle is stored in a byte buffer at any offset, so it is copied out with memcpy rather than
// read through a cast pointer.
std::string StrAt(const uChar* at) {
  LStrHandle h;
  std::memcpy(&h, at, sizeof h);
  return std::string(reinterpret_cast<const char*>((*h)->str), size_t((*h)->cnt));
}

TEST_F(StringImportTest, PrivateStringsOfTablesListboxesAndGraphsAreReplaced) {
  StringImportHooks hooks;
  // Each hook ignores its object and points the import at gLists, reporting how many records are
  // there: two listbox items, one plot and one cursor.
  hooks.listboxItems = [](ObjHeap, int32, int32* n) { return (*n = 2), &gLists.items[0][0]; };
  hooks.graphPlotList = [](ObjHeap, int32, int32* n) { return (*n = 1), gLists.plot; };
  hooks.graphCursorList = [](ObjHeap, int32, int32* n) { return (*n = 1), gLists.cursor; };
  hooks.graphCursorFont = [](ObjHeap, int32) { return TNewFont(nullptr, 0, 0, 0); };
  hooks.measureCursorLabel = [](UPtr, int32) { ++gLists.measured; };
  hooks.cursorLabelInval = [](ObjHeap, int32, UPtr, int32 after) { gLists.labelInvals.push_back(after); };
  // A zero columns argument asks for row headers, and only those exist here; column headers come
  // back null.
  hooks.tableHeaders = [](ObjHeap, int32, int32 columns) { return columns ? nullptr : gLists.rows; };
  hooks.tableCellFonts = [](ObjHeap, int32, int32* n) { return (*n = 1), reinterpret_cast<UPtr>(gLists.cells); };
  hooks.tableFont = [](ObjHeap, int32, int32) { return gLists.font; };
  hooks.setTableFont = [](ObjHeap, int32, int32, int32 font) { gLists.font = font; };
  // The previous hooks are kept and put back after both rounds, so other tests see the hooks they
  // had.
  const StringImportHooks former = SetStringImportHooks(hooks);
  for (const char* cell : {"[0 1]", "[1 1]"}) {
    // Reset on each round, so the counts of measurings and invalidations start from zero.
    gLists = PrivLists{};
    for (auto* at : {&gLists.items[0][kListboxItemTextAt], &gLists.items[1][kListboxItemTextAt],
                     &gLists.plot[kPlotNameAt], &gLists.cursor[GraphCursorFieldAt(kCursorNameField)]}) {
      LStrHandle h = Str("old");
      std::memcpy(at, &h, sizeof h);
    }
    // The cursor's label is marked as shown, which makes the import measure it and invalidate it.
    PutNative32(gLists.cursor, kCursorLabelShown);
    gLists.rows = AZNewHandle(12);
    PutNative32(*gLists.rows, 2);
    for (int32 i = 0; i < 2; ++i) {
      // The first row header already reads r1, so only the second, "old", differs from the file
      // and is replaced.
      LStrHandle h = Str(i ? "old" : "r1");
      std::memcpy(*gLists.rows + 4 + 4 * i, &h, sizeof h);
    }
    gLists.font = TNewFont(nullptr, 0, 0, 0);
    int32 table, listbox, graph;
    // The file lists its controls graph, listbox, table, which is the reverse of the order in this
    // list.
    const std::vector<int32> top = {Control(tdb::U8(), kClsTable, &table), Control(tdb::U8(), kClsListbox, &listbox),
                                    Control(tdb::U8(), kClsGraphChart, &graph)};
    SetW(root_, kRootObjectListWord, vib::NewList(panel_, top));
    InitImportContext(&context_);
    const std::string file = std::string("<CONTENT><CONTROL ID=94 name=\"\"><DESC></DESC><PRIV><PLOTS>") +
                             "<STRING>p1</STRING></PLOTS><CURSORS><STRING>c1</STRING></CURSORS></PRIV></CONTROL>" +
                             "<CONTROL ID=105 name=\"\"><DESC></DESC><LBLABEL></LBLABEL><PRIV><ITEMS>" +
                             "<STRING>i1</STRING><STRING>i2</STRING></ITEMS></PRIV></CONTROL>" +
                             "<CONTROL ID=92 name=\"\"><DESC></DESC><PRIV><ROW_HEADER><STRING>r1</STRING>" +
                             "<STRING>r2</STRING></ROW_HEADER><CELL_FONTS>" + cell +
                             "<FONT size=20></CELL_FONTS></PRIV><DEFAULT></DEFAULT></CONTROL></CONTENT>";
    UHandle h = Keep(DSNewHandle(int32(4 + file.size())));
    PutNative32(*h, uInt32(file.size()));
    std::memcpy(*h + 4, file.data(), file.size());
    // The position is left at 0, which is where "<CONTENT>" begins in this file.
    ImportStringsRequest rq{};
    rq.text = h;
    rq.context = &context_;
    FPImportStrings(panel_, &rq);
    EXPECT_EQ(StrAt(gLists.plot + kPlotNameAt) + StrAt(gLists.cursor + GraphCursorFieldAt(kCursorNameField)), "p1c1");
    EXPECT_EQ(StrAt(gLists.items[0] + kListboxItemTextAt) + StrAt(gLists.items[1] + kListboxItemTextAt), "i1i2");
    // A shown label's old and new rectangles are invalidated around its measuring.
    EXPECT_EQ(gLists.labelInvals, (std::vector<int32>{0, 1}));
    EXPECT_EQ(gLists.measured, 1);
    EXPECT_EQ(StrAt(*gLists.rows + 8), "r2");
    EXPECT_EQ(std::make_pair(W(table, 12), W(table, 13)), std::make_pair(1, -1));
    int32 size = 0;
    TGetFontInfo(gLists.font, nullptr, &size, nullptr, nullptr);
    // For "[1 1]" the size is compared with itself, so that round checks only that the cell
    // position was reported.
    EXPECT_EQ(context_.errCode, cell[1] == '0' ? -1 : kVSCellPosition);
    EXPECT_EQ(size, cell[1] == '0' ? 20 : size);
    // The lists' strings, the row headers and the table's font go.
    for (const uChar* at : {&gLists.items[0][kListboxItemTextAt], &gLists.items[1][kListboxItemTextAt],
                            &gLists.plot[kPlotNameAt], &gLists.cursor[GraphCursorFieldAt(kCursorNameField)],
                            *gLists.rows + 4, *gLists.rows + 8}) {
      UHandle s;
      std::memcpy(&s, at, sizeof s);
      // Null slots are skipped, and every handle that was set, old or replaced, is disposed of.
      if (s) DSDisposeHandle(s);
    }
    AZDisposeHandle(gLists.rows);
    TDisposeFont(gLists.font);
  }
  SetStringImportHooks(former);
}

namespace {

// An array's DEFAULT is read element by element against its default data:
// differing paths are replaced in place, a count that differs stops.
TEST_F(StringImportTest, AnArrayOfPathsTakesItsDefaultElementByElement) {
  int32 array = 0;
  const int32 dco = Control(tdb::Array(tdb::Path()), kClsArray, &array);
  // The array's element is a path object, linked through the array's element word and given the
  // path type.
  const int32 element = vsfix::Obj(panel_, kClsPath, array);
  SetW(array, kPWArrayElement, element);
  SetW(element, kPWDDOTypeId, int32(Type(tdb::Path())));
  // The data has to be allocated before the default data pointer below can be read.
  ASSERT_EQ(Alloc(dco), kNoErr);
  SetW(root_, kRootObjectListWord, vib::NewList(panel_, {dco}));
  UPtr data = reinterpret_cast<UPtr>(uintptr_t(uInt32(OGetDataPtr(panel_, array, 0, kDataPtrDefault, nullptr))));
  ASSERT_NE(data, nullptr);
  // Twelve cleared bytes: a count of 2 and two null path slots at offsets 4 and 8, stored as the
  // array's default data.
  UHandle paths = DSNewHClr(12);
  PutNative32(*paths, 2);
  std::memcpy(data, &paths, sizeof paths);
  // With nElems=2 the count matches and each element is read. With 3 it differs and the import
  // stops with kVSStructure.
  for (const std::string count : {"2", "3"}) {
    const std::string file = "<CONTENT><CONTROL ID=82 name=\"\"><DESC></DESC><DEFAULT><ARRAY nElems=" + count +
                             "><PATH type=\"relative\">a</PATH><PATH type=\"relative\">b<SEP>c</PATH></ARRAY>" +
                             "</DEFAULT><CONTENT><CONTROL ID=91 name=\"\"><DESC></DESC><DEFAULT><PATH></PATH>" +
                             "</DEFAULT></CONTROL></CONTENT></CONTROL></CONTENT>";
    UHandle h = Keep(DSNewHandle(int32(4 + file.size())));
    PutNative32(*h, uInt32(file.size()));
    std::memcpy(*h + 4, file.data(), file.size());
    InitImportContext(&context_);
    ImportStringsRequest rq{};
    rq.text = h;
    rq.context = &context_;
    FPImportStrings(panel_, &rq);
    EXPECT_EQ(context_.errCode, count == "2" ? -1 : kVSStructure);
    Path second;
    std::memcpy(&second, *paths + 8, sizeof second);
    ASSERT_NE(second, nullptr);
    // The second path, "b<SEP>c", splits into two levels, b and c, so its depth is 2 after either
    // round.
    EXPECT_EQ(FDepth(second), 2);
  }
}

}  // namespace

namespace {

// The selection message's string codes on scales: a control's own scale
// (part 17 of a slide) is read with the control and answers at once; a
// scale of its own reads its element, here missing: the import stops.
TEST_F(StringImportTest, AControlsScaleLeavesItsTextToTheControl) {
  int32 slide = 0;
  Control(tdb::DBL(), kClsSlide, &slide, root_);
  // One scale is part 17 of the slide, which is the control's own scale. The other is a free
  // scale, part 0 of the root.
  const int32 own = Obj(kClsScale, slide, 17), free = Obj(kClsScale, root_, 0);
  // An empty text: a handle of four cleared bytes, so its count is 0. The free scale finds no
  // element in it and stops.
  UHandle h = Keep(DSNewHClr(4));
  for (const auto& [scale, stops] : {std::pair{own, false}, {free, true}}) {
    InitImportContext(&context_);
    ImportStringsRequest rq{};
    rq.text = h, rq.syntaxVersion = 2, rq.context = &context_;
    ClearReports();
    // The import request goes through the selection message and is passed as an edit-message
    // record.
    const int32 reply = OSelectCode(panel_, scale, kEditImportStrings, reinterpret_cast<EditMsgRecord*>(&rq));
    EXPECT_EQ((reply & kImportStop) != 0, stops) << scale;
    EXPECT_EQ(context_.errCode != -1, stops) << scale;
    // Both scales answer the export code with 0.
    EXPECT_EQ(OSelectCode(panel_, scale, kEditExportStrings, reinterpret_cast<EditMsgRecord*>(&rq)), 0);
  }
}

}  // namespace
