// The control classes' properties run through the attribute-node transfer.
#include <gtest/gtest.h>

#include "mgsource/prefs.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/datatype.h"
#include "engine/vi/panelroutines.h"
#include "mgsource/memory.h"
#include "mgsource/window/textrec.h"
#include "panel/ctlattr.h"
#include "panel/datamsg.h"
#include "panel/fpexec.h"
#include "panel/methsupport.h"
#include "panel/objload.h"
#include "panel/oinit.h"
#include "panel/osupport.h"
#include "panel/transact.h"
#include "panel_test_support.h"

namespace {

// The high bit of the selector word turns an entry into a write; the same selector without it
// reads the property back into the data pointer.
constexpr uInt32 kWrite = 0x80000000u;
using Strings = std::vector<std::string>;

// Each decode row gives a code, whether it decodes, and the expected format and precision. For
// example, 63 decodes to format 1 with precision 62, 162 to format 2 with 62, 299 to format 6 with
// 99, and 515 to format 7 with 3, while 64, 163, 300 and -65 are refused.
TEST(NumFormat, CodesAndPairsRoundTripWithinTheirRanges) {
  struct { int32 code; bool ok; int16 format, precision; } decode[] = {
      {-64, true, 0, 64}, {0, true, 0, 0}, {1, true, 1, 0}, {63, true, 1, 62}, {64, false, 0, 0},
      {65, false, 0, 0}, {66, true, 5, 0}, {67, true, 4, 0}, {68, true, 3, 0}, {100, true, 2, 0},
      {162, true, 2, 62}, {163, false, 0, 0}, {200, true, 6, 0}, {299, true, 6, 99}, {300, false, 0, 0},
      {511, false, 0, 0}, {512, true, 7, 0}, {1536, true, 7, 0}, {1537, false, 0, 0}, {-65, false, 0, 0},
      {515, true, 7, 3},
  };
  // Both outputs start at -7, so a refused code can be shown to leave them untouched.
  // NumFormatPrecision must give the same precision, or 0 on refusal.
  for (const auto& c : decode) {
    // A code that is no format leaves both outputs as they were.
    int16 f = -7, p = -7;
    EXPECT_EQ(DecodeNumFormat(c.code, &f, &p) != 0, c.ok) << c.code;
    EXPECT_EQ(std::vector<int32>({f, p}), c.ok ? std::vector<int32>({c.format, c.precision})
                                               : std::vector<int32>({-7, -7})) << c.code;
    EXPECT_EQ(NumFormatPrecision(c.code), c.ok ? c.precision : 0) << c.code;
  }
  // Encoding: the old code matters only for absolute times (its flags
  // carried); a new absolute time takes 8, 64 and 256 from the preferences.
  struct { int16 old, format, precision; bool keys, ok; int16 code; } encode[] = {
      {0, 0, 64, false, true, -64}, {0, 0, 65, false, false, 0}, {0, 1, 62, false, true, 63},
      {5, 1, 63, false, false, 5}, {0, 2, 62, false, true, 162}, {0, 2, 63, false, false, 0},
      {0, 2, 70, false, false, 0}, {0, 6, 99, false, true, 299}, {0, 6, 100, false, false, 0},
      {0, 3, 40, false, true, 68}, {0, 5, -3, false, true, 66}, {0, 7, -1, false, false, 0},
      {0, 7, 7, false, true, 1207}, {0, 7, 7, true, true, 1207 + 8 + 64 + 256},
      {512 + 4 + 512, 7, 0, true, true, 512 + 4 + 512}, {512 + 4 + 512, 7, 2, false, true, 512 + 4 + 16 + 512 + 2},
      {512 + 4 + 16 + 3, 7, 0, false, true, 512 + 4 + 16}, {512 + 32 + 128, 7, 1, false, true, 512 + 16 + 32 + 128 + 1},
      {512 + 128 + 8, 7, 0, false, true, 512 + 8}, {0, 8, 0, false, false, 0}, {0, -1, 0, false, false, 0},
  };
  // Every row sets all three preferences to its keys flag before encoding. So {0, 7, 7, true}
  // expects 1207 + 8 + 64 + 256 = 1535, while the same pair with the preferences off gives 1207.
  for (const auto& c : encode) {
    for (int32 key : {kPrefHour24, kPrefDateDayFirst, kPrefYearFirst}) PrefSet(key, c.keys);
    NumFormatCode code = c.old;
    EXPECT_EQ(EncodeNumFormat(&code, c.format, c.precision) != 0, c.ok) << c.format << "," << c.precision;
    // A refused encode must leave the code as it was. For example, {5, 1, 63} keeps 5, because
    // precision 63 is past format 1's limit of 62.
    EXPECT_EQ(code, c.ok ? c.code : c.old) << c.old << ": " << c.format << "," << c.precision;
  }
  // The preferences are shared state, so they go back to their defaults for the tests that follow.
  for (int32 key : {kPrefHour24, kPrefDateDayFirst, kPrefYearFirst}) PrefSet(key, PrefDefault(key));
}

class CtlAttrTest : public ptest::PanelRootTest {
 protected:
  // The base fixture may fail fatally, and then nothing else is set up. The attribute tables must
  // be installed before any entry reaches AttributeNodeTransfer.
  void SetUp() override {
    PanelRootTest::SetUp();
    if (HasFatalFailure()) return;
    // The text stack is set up only once, when no block exists yet.
    if (!TRStackBlock()) TRInit();
    PanelInstallAttrTables();
    ShowInWindow();
  }
  void TearDown() override {
    // The objects' texts go with the panel (PanelTest::TearDown).
    PanelRootTest::TearDown();
  }
  // A control of the class on the panel: its controller in the root's list.
  int32 Add(const tdb::TD& td, int32 cls) {
    int32 display = 0;
    // Control hands back the display through its out-parameter and returns the controller, which
    // is then owned by the root.
    const int32 dco = Control(td, cls, &display, root_);
    SetW(dco, kPWOwner, root_);
    EXPECT_EQ(Alloc(dco), kNoErr);
    dcos_.push_back(dco);
    // The root's list is rebuilt from every controller added so far. In the rows test, controls
    // from earlier rows stay on the panel.
    SetW(root_, 10, vib::NewList(panel_, dcos_));
    SetBounds(display, Rect{10, 10, 60, 110});
    return display;
  }
  int32 Part(int32 owner, int32 cls, int16 id, int16 order = 0, int32 bytes = 0) {
    // With a byte count the part is made at that size, which gives room for an image list.
    // Otherwise Obj makes it at its class's size.
    const int32 p = bytes ? vib::NewObject(panel_, cls, bytes, owner, id, order) : Obj(cls, owner, id, order);
    SetBounds(p, Rect{20, 20, 40, 60});
    return p;
  }
  TRecord Text(int32 part, const char* s) {
    const Rect view = Rect{20, 20, 40, 60};
    TRecord t = TNew(&view, 4, reinterpret_cast<const uChar*>(s), int32(std::strlen(s)), 0, 0, 0xFFFFFF);
    SetW(part, kObjText / 4, int32(uintptr_t(t)));
    return t;
  }
  // The list is a 4-byte count followed by one length byte and the characters of each string. For
  // example, {"a", "bc"} becomes count 2, then 1 'a', then 2 'b' 'c': 9 bytes in all.
  UHandle List(int32 part, const Strings& s) {
    std::vector<uChar> b(4, 0);
    PutNative32(b.data(), uInt32(s.size()));
    for (const std::string& x : s) b.push_back(uChar(x.size())), b.insert(b.end(), x.begin(), x.end());
    UHandle h = Keep(AZNewHClr(int32(b.size())));
    std::memcpy(*h, b.data(), b.size());
    SetW(part, kObjStringList / 4, int32(uintptr_t(h)));
    return h;
  }
  // This is the inverse of List: after the count, each string is read from its length byte, and
  // the cursor moves by 1 + length.
  static Strings Read(UHandle h) {
    Strings out;
    const int32 n = int32(GetNative32(*h));
    int32 at = 4;
    for (int32 i = 0; i < n; ++i) out.emplace_back(reinterpret_cast<char*>(*h + at + 1), (*h)[at]), at += 1 + (*h)[at];
    return out;
  }
  // One entry of the type on the object, its value at data.
  void Entry(int32 object, const tdb::TD& type, uInt32 word, void* data) {
    // The type handle is a cluster of the one type, copied out of the descriptor's bytes.
    std::vector<uChar> b = tdb::Cluster({type}).Bytes();
    UHandle h = DSNewHandle(int32(b.size()));
    ASSERT_NE(h, nullptr);
    std::memcpy(*h, b.data(), b.size());
    // The call record carries the panel, the object, the type handle, the data pointer, a count of
    // 1 and the selector word. Each call is expected to return 1.
    std::vector<int32> call = {0, 0, int32(uintptr_t(panel_)), object, int32(uintptr_t(h)), 0,
                               int32(uintptr_t(data)), 1, int32(word)};
    EXPECT_EQ(AttributeNodeTransfer(call.data(), nullptr), 1);
    DSDisposeHandle(h);
  }
  // An array of strings or of numbers as a value handle (its strings
  // disposed with it).
  UHandle StrArray(const Strings& s) {
    // The layout is a 4-byte element count, then one handle per element. Each element handle holds
    // a 4-byte length followed by the bytes.
    UHandle a = DSNewHClr(4 + 4 * int32(s.size()));
    PutNative32(*a, uInt32(s.size()));
    for (size_t i = 0; i < s.size(); ++i) {
      UHandle e = DSNewHandle(4 + int32(s[i].size()));
      PutNative32(*e, uInt32(s[i].size()));
      std::memcpy(*e + 4, s[i].data(), s[i].size());
      std::memcpy(*a + 4 + 4 * i, &e, 4);
    }
    return a;
  }
  // Null is ignored. The strings flag says whether the elements are handles to dispose before the
  // array itself; word arrays pass false.
  static void FreeArray(UHandle a, bool strings) {
    if (!a) return;
    if (strings)
      for (int32 i = 0; i < int32(GetNative32(*a)); ++i) {
        UHandle e;
        std::memcpy(&e, *a + 4 + 4 * i, 4);
        if (e) DSDisposeHandle(e);
      }
    DSDisposeHandle(a);
  }
  static UHandle WordArray(const std::vector<int32>& v) {
    UHandle a = DSNewHClr(4 + 4 * int32(v.size()));
    PutNative32(*a, uInt32(v.size()));
    for (size_t i = 0; i < v.size(); ++i) PutNative32(*a + 4 + 4 * i, uInt32(v[i]));
    return a;
  }
  // A null handle reads as an empty vector, so a read that produced nothing compares equal to {}.
  static std::vector<int32> Words(UHandle a) {
    std::vector<int32> out;
    for (int32 i = 0; a && i < int32(GetNative32(*a)); ++i) out.push_back(int32(GetNative32(*a + 4 + 4 * i)));
    return out;
  }
  // The format word is signed. A precision-only format reads as a negative number, as in the -4
  // checked below.
  int32 Format(int32 n) const { return int16(GetNative16(*panel_ + n + kNumericFormat)); }
  std::vector<int32> dcos_;
};

// Rows across the classes: each builds its control, runs one entry through
// the panel's path and checks what the control holds afterwards.
TEST_F(CtlAttrTest, RowsOfTheClassesReadAndWriteTheirControls) {
  const auto clusterOf2 = [](tdb::TD a) { return tdb::Cluster({a, a}); };
  struct Row {
    const char* what;
    std::function<void()> run;
  };
  const Row rows[] = {
      {"one Boolean string fills all four state texts",
       [&] {
         // The four-string list and the current text are in place first, so the write can be seen
         // replacing all four states.
         const int32 b = Add(tdb::Boolean(), kClsBoolean);
         const int32 text = Part(b, kClsMultiLabel, 22);
         UHandle list = List(text, {"a", "b", "c", "d"});
         Text(text, "a");
         UHandle v = StrArray({"on"});
         Entry(b, tdb::Array(tdb::String(-1), {-1}), kWrite | 15, &v);
         EXPECT_EQ(Read(list), Strings({"on", "on", "on", "on"}));
         EXPECT_TRUE(W(text, 0) & 0x80000) << "the text is marked busy";
         FreeArray(v, true);
         // The handle is cleared so the read that follows has to produce a new array. Here that
         // array has one element per state: 4.
         v = nullptr;
         Entry(b, tdb::Array(tdb::String(-1), {-1}), 15, &v);
         ASSERT_NE(v, nullptr);
         EXPECT_EQ(GetNative32(*v), 4u);
         FreeArray(v, true);
       }},
      {"two colour pairs on a four-state face go to states 0, 2 and 1, 3",
       [&] {
         const int32 b = Add(tdb::Boolean(), kClsBoolean);
         // The part gets room for four big image entries, and its image count is set to 4 to
         // match.
         const int32 face = Part(b, kClsBigMultiCosmetic, 21, 0, kObjImageList + 4 * kBigImageEntry);
         PutNative16(*panel_ + face + kObjImageCount, 4);
         UHandle v = WordArray({0x10, 0x20, 0x30, 0x40});
         // The count is patched from 4 to 2, so the four words are taken as two colour pairs.
         PutNative32(*v, 2);  // two pairs
         Entry(b, tdb::Array(clusterOf2(tdb::U32()), {-1}), kWrite | 16, &v);
         std::vector<int32> got;
         for (int32 s = 0; s < 4; ++s)
           for (int32 k = 0; k < 2; ++k) got.push_back(W(face, (kObjImageList + kBigImageEntry * s + 8) / 4 + k));
         EXPECT_EQ(got, std::vector<int32>({0x10, 0x20, 0x30, 0x40, 0x10, 0x20, 0x30, 0x40}));
         DSDisposeHandle(v);
       }},
      {"ring strings on an enumerated ring change nothing; an empty array leaves one empty item",
       [&] {
         for (bool enumerated : {true, false}) {
           const int32 r = Add(enumerated ? tdb::Enum(kTDEnumU16, {"a", "b"}) : tdb::U16(), kClsRing);
           // Deleting item 0 until the call returns a negative value empties the ring, whatever it
           // held before.
           while (RingInsertDeleteItem(panel_, r, 0, 0) >= 0) {}
           for (int32 i = 0; i < 2; ++i) RingInsertDeleteItem(panel_, r, i, 1);
           UHandle list = List(Part(r, kClsMultiLabel, 12), {"a", "b"});
           UHandle v = StrArray(enumerated ? Strings{"x"} : Strings{});
           Entry(r, tdb::Array(tdb::String(-1), {-1}), kWrite | 24, &v);
           EXPECT_EQ(Read(list), enumerated ? Strings({"a", "b"}) : Strings({""})) << enumerated;
           // A plain ring written with an empty array keeps one item, so its item data count is 1.
           if (!enumerated) { EXPECT_EQ(GetNative32(*ObjItemData(panel_, r)), 1u); }
           FreeArray(v, true);
         }
       }},
      {"disabled items past the count are left out",
       [&] {
         const int32 r = Add(tdb::U16(), kClsRing);
         while (RingInsertDeleteItem(panel_, r, 0, 0) >= 0) {}
         for (int32 i = 0; i < 3; ++i) RingInsertDeleteItem(panel_, r, i, 1);
         // With three items, index 9 is past the count and is dropped. Only item 1 ends up marked
         // in the stored data {0, 1, 0}.
         UHandle v = WordArray({1, 9});
         Entry(r, tdb::Array(tdb::I32(), {-1}), kWrite | 25, &v);
         EXPECT_EQ(Words(ObjItemData(panel_, r)), std::vector<int32>({0, 1, 0}));
         DSDisposeHandle(v);
         v = nullptr;
         Entry(r, tdb::Array(tdb::I32(), {-1}), 25, &v);
         EXPECT_EQ(Words(v), std::vector<int32>({1}));
         DSDisposeHandle(v);
       }},
      {"a string's display mode is refused while its text is the one being typed into",
       [&] {
         const int32 s = Add(tdb::String(-1), kClsString);
         const int32 part = Part(s, kClsLabel, 11);
         TRecord t = Text(part, "abc");
         const uInt32 mode = TGetMode(t);
         const int32 ext = int32(OHWord(panel_, kOHExtension));
         // Naming the text as the focus text makes the mode write that follows be refused.
         PutNative32(*panel_ + ext + kHeapExtFocusText, uInt32(uintptr_t(t)));
         uInt32 one = 1;
         Entry(s, tdb::U32(), kWrite | 19, &one);
         EXPECT_EQ(TGetMode(t), mode);
         EXPECT_FALSE(W(part, 0) & 0x1000000);
         PutNative32(*panel_ + ext + kHeapExtFocusText, 0);
         Entry(s, tdb::U32(), kWrite | 19, &one);
         // Once the focus is cleared, the mode lands in the text's low four bits, and bit
         // 0x1000000 is set on the part.
         EXPECT_EQ(TGetMode(t) & 0xF, 1u);
         EXPECT_TRUE(W(part, 0) & 0x1000000);
         uInt32 back = 9;
         Entry(s, tdb::U32(), 19, &back);
         EXPECT_EQ(back, 1u);
       }},
      {"fill style 0 selects style 5 and reads back as 0; scale index 3 refused while fixed, 9 taken",
       [&] {
         const int32 s = Add(tdb::DBL(), kClsSlide);
         const int32 fill = Part(s, kClsCosmetic, 31);
         int32 style = 0;
         Entry(s, tdb::I32(), kWrite | 31, &style);
         EXPECT_TRUE(W(fill, 0) & 8);
         style = 7;
         Entry(s, tdb::I32(), 31, &style);
         EXPECT_EQ(style, 0);
         // The hook is a captureless lambda passed as a function pointer, so what it sees has to
         // go to a static.
         static std::vector<int32> seen;
         seen.clear();
         const ScaleAttrHooks hooks{nullptr,
                                    [](ObjHeap, int32, int32, int32, int32 index, const TypeDescriptor*, void*) {
                                      seen.push_back(index);
                                      return 0;
                                    },
                                    nullptr, nullptr};
         SetScaleAttrHooks(&hooks);
         // Setting this bit on the controller's flags is what makes the index-3 write below get
         // refused before it reaches the hook.
         SetW(s, 0, W(s, 0) | 0x100000);
         uChar u = 1;
         Entry(s, tdb::U8(), kWrite | 22, &u);  // index 3
         Entry(s, tdb::Boolean(), kWrite | 28, &u);  // index 9
         SetScaleAttrHooks(nullptr);
         // Only index 9 reaches the hook; index 3 never gets there.
         EXPECT_EQ(seen, std::vector<int32>({9}));
       }},
      {"the picture's mouse: (-1, -1) and false untracked, each element read alone",
       [&] {
         const int32 p = Add(tdb::String(-1), kClsPicture);
         Part(p, kClsCosmetic, 28);
         struct { uInt32 selector; tdb::TD type; int32 want; } reads[] = {
             {18, tdb::I32(), -1}, {19, tdb::I32(), -1}, {21, tdb::Boolean(), 0}, {24, tdb::Boolean(), 0}};
         for (const auto& r : reads) {
           int32 v = 77;
           Entry(p, r.type, r.selector, &v);
           // Boolean reads compare only the low byte of v, which started at 77.
           EXPECT_EQ(r.selector >= 21 ? int32(v & 0xFF) : v, r.want) << r.selector;
         }
         // The whole-cluster read must overwrite the 5, 5 and the packed true Booleans with -1, -1
         // and false.
         int32 whole[6] = {5, 5, 0x01010101, 0, 0, 0};
         Entry(p, tdb::Cluster({tdb::Cluster({tdb::I32(), tdb::I32()}),
                                tdb::Cluster({tdb::Boolean(), tdb::Boolean(), tdb::Boolean(), tdb::Boolean()})}),
               16, whole);
         EXPECT_EQ(std::vector<int32>(whole, whole + 3), std::vector<int32>({-1, -1, 0}));
       }},
      {"array rows of 0 show one row; a negative vector entry is stored as 0",
       [&] {
         const int32 a = Add(tdb::Array(tdb::DBL(), {-1, -1}), kClsArray);
         const int32 element = Part(a, kClsNumeric, 27);
         SetBounds(element, Rect{20, 20, 30, 60});
         SetW(a, kPWArrayElement, element);
         SetW(a, kPWArrayGrid, 0x00020001);  // three rows, two columns
         Part(a, kClsCosmetic, 9);
         uInt32 rows = 0;
         // Writing 0 rows is taken as 1, and the read right after shows it.
         Entry(a, tdb::U32(), kWrite | 12, &rows);
         Entry(a, tdb::U32(), 12, &rows);
         EXPECT_EQ(rows, 1u);
         UHandle v = WordArray({-4, 3});
         Entry(a, tdb::Array(tdb::I32(), {-1}), kWrite | 15, &v);
         DSDisposeHandle(v);
         v = nullptr;
         Entry(a, tdb::Array(tdb::I32(), {-1}), 15, &v);
         EXPECT_EQ(Words(v), std::vector<int32>({0, 3}));
         DSDisposeHandle(v);
       }},
  };
  // Each row runs under its own trace, and no assertion report may be left after it.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.run();
    EXPECT_EQ(Asserts(), 0) << ReportText();
  }
}

// Formats through the node: binary refused on floating data, a precision
// write stored and shown once.
TEST_F(CtlAttrTest, NumericFormatsAreCheckedAgainstTheData) {
  const int32 n = Add(tdb::DBL(), kClsNumeric);
  const int32 radix = Part(n, kClsCosmetic, 15);
  (void)radix;
  uChar format = 3;
  // Format 3 on double data is refused, so the word stays 0.
  Entry(n, tdb::U8(), kWrite | 14, &format);
  EXPECT_EQ(Format(n), 0);
  uChar precision = 4;
  // Pending invalid areas are taken first, so the next take shows only what the precision write
  // redrew.
  TakeInvalid();
  Entry(n, tdb::U8(), kWrite | 15, &precision);
  // Precision 4 with format 0 is stored as -4, the same way the decode table maps -64 to format 0
  // with precision 64.
  EXPECT_EQ(Format(n), -4);
  const Rect first = TakeInvalid();
  EXPECT_GT(first.right, first.left) << "the radix part is redrawn";
  Entry(n, tdb::U8(), kWrite | 15, &precision);
  const Rect again = TakeInvalid();
  EXPECT_EQ(again.right, again.left) << "an unchanged format redraws nothing";
  // Engineering with 63 digits never reads back: refused.
  uChar pair[2] = {2, 63};
  // The pair {2, 63} is one that EncodeNumFormat refuses in the table above, so the stored -4
  // stays.
  Entry(n, tdb::Cluster({tdb::U8(), tdb::U8()}), kWrite | 13, pair);
  EXPECT_EQ(Format(n), -4);
}

// In-range selectors without a case report the procedure's text.
TEST_F(CtlAttrTest, SelectorsWithoutACaseAreReportedByName) {
  const int32 n = Add(tdb::DBL(), kClsNumeric);
  struct { AttrProc proc; int32 count; const char* text; } procs[] = {
      {&snumattr, 7, "bad index in snumattr 7"},       {&colorNum, 3, "bad index in colorNum 3"},
      {&boolattr, 5, "bad index in boolattr 5"},       {&stringattr, 12, "bad index in stringattr 12"},
      {&pathTagAttr, 10, "bad index in pathTagAttr 10"}, {&ringattr, 14, "bad index in ringattr 14"},
      {&slideattr, 19, "bad index in slideattr 19"},   {&moreslideattr, 2, "bad index in moreslideattr 2"},
      {&sRampattr, 27, "bad index in sRampattr 27"},   {&arrayattr, 6, "bad index in arrayattr 6"},
      {&pictattr, 13, "bad index in pictattr 13"},
  };
  for (const auto& p : procs) {
    // Reports are cleared on each pass, so every procedure must add exactly one assertion and
    // report its own text.
    qxtest::Reports::Get().Clear();
    AttrCallRec rec{};
    // The selector is set to the count listed for each procedure; each call must return 0.
    rec.selector = p.count;
    rec.read = 1;
    EXPECT_EQ(p.proc(panel_, n, &rec), 0);
    EXPECT_GE(Reports(p.text), 1) << p.text;
    EXPECT_EQ(Asserts(), 1) << p.text;
  }
  // Reports are cleared once more, so TearDown starts without the assertions raised here.
  qxtest::Reports::Get().Clear();
}

}  // namespace
