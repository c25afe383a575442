// Link information: the writer's layout read back, the item and its
// references entered, redundant records merged, the loads and their
// results, renaming in place, and malformed resources refused before
// anything is entered or loaded.  Every test ends with a walk of the table.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/link/linkinfo.h"
#include "engine/vi/dataspace.h"
#include "engine/vi/loaderr.h"
#include "engine/vi/virecord.h"
#include "engine_test_support.h"
#include "link_check.h"
#include "mgsource/byteorder.h"
#include "mgsource/heap_exhaust.h"
#include "mgsource/objlist.h"
#include "mgsource/path_test_util.h"
#include "mgsource/rsrc.h"
#include "tools/linkinfowriter.h"
#include "tools/rsrcwriter.h"
#include "tools/tdbuilder.h"
#include "tools/vibuilder.h"

namespace {

using pathtest::PS;

// Drives ReadLinkInfo, ParseLinkInfo and RenameLinkInfoItem with bytes made by the liw writer, and
// routes every load method to TableLoad, which records each request in the Loads that gLoads
// points to and answers from its tables. SetUp starts the linker and installs the services and
// load methods, and TearDown removes them, so gLoads is valid only between the two. Helpers read
// the link table back through LE and the object lists. Snapshot turns the used records and the
// name-block count into a string, so a refused or failed read can be shown to leave the table as
// it was. Most tests end with CheckTable, which expects linkcheck::Walk to report nothing.
const uInt32 kQXIN = FourCC("QXIN"), kVIDS = FourCC("VIDS"), kFPHP = FourCC("FPHP"), kQXSB = FourCC("QXSB"),
             kGENH = FourCC("GENH"), kQXCC = FourCC("QXCC"), kXFun = FourCC("XFun");

// What the load methods were asked and answer.
struct Loads {
  // One name for each load call, in call order; typeBlocks and withPath are kept in step with it.
  std::vector<std::string> names;
  // An empty vector when the load was passed no type block.
  std::vector<std::vector<uChar>> typeBlocks;
  std::vector<bool> withPath;
  std::map<std::string, int32> answers;          // by name; others answer 0
  std::map<std::string, UHandle> enters;         // entered as GENH before answering
  UHandle grow = nullptr;                        // a handle each load grows, so that it moves
  // Each VI handed to the services' setVIBad, in order.
  std::vector<UHandle> bad;
};
// Points at the fixture's loads_ from SetUp to TearDown; TableLoad uses it without a check, so it
// must be set whenever a load can run.
Loads* gLoads = nullptr;

// Records the request and then answers. The type block is copied for the length given by its own
// first native 16-bit word, so a 10-byte GENH block copies 10 bytes. The grow handle is enlarged
// before the answer. The target is entered when the enters table names it, so the reader finds it
// present once the load returns.
int32 TableLoad(ConstPStr name, Path, Path refPath, uInt32, const void* typeBlock, int32) {
  // The name is a Pascal string: its first byte is the length and the characters follow it.
  const std::string n(reinterpret_cast<const char*>(name + 1), name[0]);
  gLoads->names.push_back(n);
  gLoads->withPath.push_back(refPath != nullptr);
  std::vector<uChar> tb;
  if (typeBlock) tb.assign(static_cast<const uChar*>(typeBlock),
                           static_cast<const uChar*>(typeBlock) + GetNative16(typeBlock));
  gLoads->typeBlocks.push_back(tb);
  // Each call adds 65536 bytes, so a reader holding a pointer into that handle across loads would
  // see the block move.
  if (gLoads->grow) AZSetHandleSize(gLoads->grow, AZGetHandleSize(gLoads->grow) + 65536);
  // Entered under the very name the load was asked for, as class GENH with no path.
  if (gLoads->enters.count(n)) AddLinkEntry(gLoads->enters[n], name, nullptr, kGENH, nullptr);
  return gLoads->answers.count(n) ? gLoads->answers[n] : 0;
}

// A reference record; without a path it records the form of no path.
LinkInfoRef Ref(uInt32 cls, const std::string& name, std::vector<int32> sites, std::vector<uChar> tb = {},
                std::vector<uChar> path = liw::FlatPath(nullptr)) {
  LinkInfoRef r;
  r.classCode = cls;
  r.name = name;
  r.sites = std::move(sites);
  r.typeBlock = std::move(tb);
  r.flatPath = std::move(path);
  return r;
}

// Builds an item record with its class, name and references; itemWords keeps its default.
LinkInfoRecords Info(uInt32 cls, const std::string& name, std::vector<LinkInfoRef> refs = {}) {
  LinkInfoRecords i;
  i.classCode = cls;
  i.name = name;
  i.refs = std::move(refs);
  return i;
}

// Fixture that owns the handles, paths and test VIs made through its helpers and frees them in
// TearDown before the link tables are disposed.
class LinkInfo : public qxtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Asserted in SetUp, so a linker that fails to start ends the test before any body code runs.
    ASSERT_TRUE(linkcheck::StartLinker());
    gLoads = &loads_;
    LinkerServices s{};
    // The lambda captures nothing and reaches the record through gLoads, so it stays valid as a
    // plain callback.
    s.setVIBad = [](UHandle vi) { gLoads->bad.push_back(vi); };
    SetLinkerServices(&s);
    LinkLoadMethods m{};
    // Every load slot answers through TableLoad, so each class of reference is recorded and
    // answered alike.
    for (auto& l : m.load) l = &TableLoad;
    SetLinkLoadMethods(&m);
    // Reset so each test can compare the load error code that a read leaves behind.
    gQXLoadErrorCode = 0;
  }
  void TearDown() override {
    // Handles and paths go first, while the tables they may be entered in still exist.
    for (UHandle h : handles_) AZDisposeHandle(h);
    for (Path p : paths_) FDisposePath(p);
    vis_.Clear();
    linkcheck::DisposeTables();
    SetLinkerServices(nullptr);
    SetLinkLoadMethods(nullptr);
    gLoads = nullptr;
    EngineTest::TearDown();
  }

  // EXPECT rather than ASSERT, so the test goes on with a null VI and fails at its own checks.
  UHandle VI(const std::string& name) {
    UHandle vi = vis_.New(name);
    EXPECT_NE(vi, nullptr);
    return vi;
  }
  // The data-space handle that data-space link information is read for, and whose words the sites
  // patch.
  static UHandle DS(UHandle vi) { return VIRec(vi)->dataSpace; }
  // The handle is exactly as long as the bytes, so a read past them is not hidden by slack. It is
  // kept for disposal in TearDown.
  UHandle Handle(const std::vector<uChar>& bytes) {
    UHandle h = AZNewHandle(int32(bytes.size()));
    if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    handles_.push_back(h);
    return h;
  }
  // A zeroed 4-byte handle used as a resource target; only its address matters when sites are
  // patched with it.
  UHandle Res() {
    UHandle h = AZNewHClr(4);
    handles_.push_back(h);
    return h;
  }
  Path MakePath(std::vector<const char*> comps) {
    Path p = FEmptyPath(nullptr);
    FSetPathType(p, 1);
    for (const char* c : comps) FAppendName(p, PS(c));
    paths_.push_back(p);
    return p;
  }
  // Writes the records with liw::Write, hands them to ReadLinkInfo in a fixture-owned handle and
  // returns the read's answer.
  int32 Read(const void* item, const LinkInfoRecords& info, uInt32 type, MgErr* err = nullptr, Path base = nullptr) {
    std::vector<uChar> bytes = liw::Write(info);
    EXPECT_FALSE(bytes.empty());
    return ReadLinkInfo(item, Handle(bytes), base, type, err);
  }
  // e starts at 0, so a failed lookup gives 0.
  static int32 Entry(const std::string& name, uInt32 cls) {
    int32 e = 0;
    LookupLinkItem(PS(name), cls, &e);
    return e;
  }
  // Follows the ownRefs chain from the item through each reference until a 0 link; the tests read
  // it in record order.
  static std::vector<int32> OwnRefs(int32 e) {
    std::vector<int32> out;
    for (int32 r = LE(e).ownRefs; r; r = LE(r).ownRefs) out.push_back(r);
    return out;
  }
  // The sites are an object list in gLinkHeap, read by index.
  static std::vector<int32> Sites(int32 ref) {
    std::vector<int32> out;
    for (int32 i = 0; i < ObjListCount(gLinkHeap, LE(ref).sites); ++i)
      out.push_back(ObjListGet(gLinkHeap, LE(ref).sites, i));
    return out;
  }
  static std::string RefName(int32 e) {
    ConstPStr n = LinkNameOf(LE(e).name);
    return std::string(reinterpret_cast<const char*>(n + 1), n[0]);
  }
  // typeBlock is an offset into gLinkNameHeap and 0 means none; the block's first native 16-bit
  // word gives its full length.
  static std::vector<uChar> TypeBlockOf(int32 e) {
    if (!LE(e).typeBlock) return {};
    const uChar* at = *gLinkNameHeap + LE(e).typeBlock;
    return std::vector<uChar>(at, at + GetNative16(at));
  }
  // Reads the native 32-bit word at a byte offset, such as a site a read has patched.
  static uInt32 Word(UHandle h, int32 at) { return GetNative32(*h + at); }
  // Pointers are compared as 32-bit words, the width that owner fields and patched sites hold.
  static uInt32 W(const void* p) { return uInt32(uintptr_t(p)); }

  // Every used record with its names, lists and blocks, and the free bytes
  // of both heaps: equal snapshots are the same table.
  static std::string Snapshot() {
    std::string s;
    const int32 cap = LinkTableCapacity();
    for (int32 i = 0; i < cap; ++i) {
      const LinkEntry e = LE(i);
      // Free records are left out, so only records in use take part in the comparison.
      if (e.classFlags == kLinkRecordFree) continue;
      s += std::to_string(i) + ":" + std::to_string(e.classFlags) + "," + std::to_string(e.owner) + "," +
           std::to_string(e.referrers) + "," + std::to_string(e.ownRefs) + "," + std::to_string(e.chain);
      // Names and sites are added only for records past 0.
      if (i && e.name) s += "," + RefName(i);
      if (i && e.sites)
        for (int32 v : Sites(i)) s += "," + std::to_string(v);
      s += ";";
    }
    // Counts name blocks by walking each bucket's chain. The bucket heads are 32-bit words at the
    // offset kept in the heap's extension word, each block links to the next at kNameBlockNext,
    // and 0 ends a chain.
    int32 nameBlocks = 0;
    for (int32 b = 0; b < kLinkBucketCount; ++b)
      for (int32 n = GetNative32(*gLinkNameHeap + OHWord(gLinkNameHeap, kOHExtension) + 4 * b); n;
           n = GetNative32(*gLinkNameHeap + n + kNameBlockNext))
        ++nameBlocks;
    return s + "names " + std::to_string(nameBlocks);
  }
  static void CheckTable() { EXPECT_EQ(linkcheck::Walk(), ""); }

  Loads loads_;
  std::vector<UHandle> handles_;
  linkcheck::TestVIs vis_;
  std::vector<Path> paths_;
};

// ---- the format ---------------------------------------------------------------------
TEST_F(LinkInfo, WhatTheWriterWritesReadsBackRecordForRecord) {
  Path p = MakePath({"sub", "Sub.vi"});
  const std::vector<uChar> connector = tdb::Cluster({tdb::I32(), tdb::DBL()}).Bytes();
  // Checks that the connector block has an even length.
  ASSERT_EQ(connector.size() % 2, 0u);
  const LinkInfoRecords cases[] = {
      Info(kQXIN, "Main.vi", {Ref(kQXIN, "Sub.vi", {0}, connector, liw::FlatPath(p)), Ref(kQXCC, "Ctl", {})}),
      Info(kVIDS, "Main.vi",
           {Ref(kVIDS, "Sub.vi", {540, 600}), Ref(kGENH, "Res", {544}, liw::GenhBlock(FourCC("TEXT"), 0x01020304)),
            Ref(kXFun, "lib:fn", {548}, {}, liw::FlatPath(p)), Ref(kQXSB, "S", {552})}),
      Info(kFPHP, "ab", {Ref(kQXCC, "Type def.ctl", {100, 200, 300})}),
      Info(kQXSB, "Subr", {Ref(kGENH, "x", {56}, liw::GenhBlock(FourCC("abcd"), 7))}),
      Info(kQXCC, "", {}),
  };
  const uInt32 types[] = {kLinkInfoVI, kLinkInfoDataSpace, kLinkInfoPanel, kLinkInfoSubr, kLinkInfoVI};
  LinkInfoRecords withWords = cases[0];
  withWords.itemWords = {0, 1, 0, 2};
  // k runs one past the last case, to add the item-words record.
  for (size_t k = 0; k <= std::size(cases); ++k) {
    const LinkInfoRecords& c = k < std::size(cases) ? cases[k] : withWords;
    SCOPED_TRACE(c.name + " " + std::to_string(k));
    const std::vector<uChar> bytes = liw::Write(c);
    ASSERT_FALSE(bytes.empty());
    LinkInfoRecords back;
    int32 used = 0;
    const char* why = nullptr;
    // why is filled only on failure and explains the refusal.
    ASSERT_EQ(ParseLinkInfo(bytes.data(), int32(bytes.size()), types[k % std::size(types)], &back, &used, &why),
              kNoErr)
        << why;
    EXPECT_EQ(back, c);
    EXPECT_EQ(used, int32(bytes.size()));
    EXPECT_EQ(liw::Write(back), bytes);
  }
}

TEST_F(LinkInfo, NamesAndPathsArePaddedToEvenOffsets) {
  struct Case {
    const char* name;
    // For example "abc" takes 1 + 3 = 4 bytes and "abcd" takes 5, padded to 6.
    int32 nameBytes;  // length byte, characters and pad
  } cases[] = {{"", 2}, {"a", 2}, {"ab", 4}, {"abc", 4}, {"abcd", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    liw::Layout lay;
    const std::vector<uChar> bytes = liw::Write(Info(kVIDS, c.name, {Ref(kVIDS, c.name, {540})}), &lay);
    // The count follows the padded name after 2 more bytes, and the first reference starts 4 bytes
    // after the count.
    EXPECT_EQ(lay.countAt, kLinkInfoNameOffset + c.nameBytes + 2);
    EXPECT_EQ(lay.refAt[0], lay.countAt + 4);
    // Only names with a pad byte, such as "" (2 > 1) or "ab" (4 > 3), check that the pad is zero.
    if (c.nameBytes > int32(std::strlen(c.name)) + 1) {
      EXPECT_EQ(bytes[size_t(kLinkInfoNameOffset + c.nameBytes - 1)], 0);
    }
  }
  // A flattened path of odd length is followed by one pad byte, an even one by none.
  for (const char* comp : {"ab", "abc"}) {
    Path p = MakePath({comp});
    const std::vector<uChar> flat = liw::FlatPath(p);
    liw::Layout lay;
    const std::vector<uChar> bytes = liw::Write(Info(kVIDS, "x", {Ref(kVIDS, "y", {}, {}, flat)}), &lay);
    // end is where the flattened path stops; the record's end must be end rounded up to even.
    const int32 end = lay.pathAt[0] + int32(flat.size());
    EXPECT_EQ(lay.endAt, end + (end & 1)) << comp;
    EXPECT_EQ(lay.endAt % 2, 0);
    if (end & 1) { EXPECT_EQ(bytes[size_t(end)], 0); }
    LinkInfoRecords back;
    ASSERT_EQ(ParseLinkInfo(bytes.data(), int32(bytes.size()), kLinkInfoDataSpace, &back), kNoErr);
    EXPECT_EQ(back.refs[0].flatPath, flat);
  }
}

TEST_F(LinkInfo, ReadingEntersTheItemAndEachReferenceWithItsSitesBlockAndPath) {
  UHandle vi = VI("Main.vi");
  Path base = MakePath({"vis", "Main.vi"});
  Path target = MakePath({"vis", "Lib", "S.qsb"});
  const LinkInfoRecords info =
      Info(kVIDS, "Main.vi",
           {Ref(kGENH, "Res", {540, 544}, liw::GenhBlock(FourCC("TEXT"), 0x11223344)),
            Ref(kQXSB, "S.qsb", {548}, {}, liw::FlatPath(target))});
  // Starts as 1, so kNoErr afterwards shows the read wrote err.
  MgErr err = 1;
  EXPECT_EQ(Read(DS(vi), info, kLinkInfoDataSpace, &err, base), 0);  // both loads answered 0
  EXPECT_EQ(err, kNoErr);
  EXPECT_EQ(gQXLoadErrorCode, 0);
  const int32 e = Entry("Main.vi", kVIDS);
  ASSERT_NE(e, 0);
  // The item's owner is the data space it was read for, stored as a 32-bit word.
  EXPECT_EQ(LE(e).owner, W(DS(vi)));
  EXPECT_EQ(LE(e).path, base);
  EXPECT_EQ(ObjListCount(gLinkHeap, LE(e).sites), 0);  // the empty clone list
  const std::vector<int32> refs = OwnRefs(e);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(RefName(refs[0]), "Res");
  // The GENH class sits in the top byte of classFlags.
  EXPECT_EQ(LE(refs[0]).classFlags, (uInt32(kLinkClassGenH) << 24) | 0x60);
  EXPECT_EQ(Sites(refs[0]), (std::vector<int32>{540, 544}));
  EXPECT_EQ(OHBlockSize(gLinkHeap, LE(refs[0]).sites), 4 + 4 * 2);  // 4s + 4 bytes
  // The GENH block: length 10, the type's characters unswapped, the id native.
  const std::vector<uChar> genh = TypeBlockOf(refs[0]);
  ASSERT_EQ(genh.size(), 10u);
  EXPECT_EQ(GetNative16(genh.data()), 10);
  EXPECT_EQ(std::memcmp(genh.data() + 2, "TEXT", 4), 0);
  EXPECT_EQ(GetNative32(genh.data() + 6), 0x11223344u);
  EXPECT_EQ(LE(refs[0]).path, nullptr);
  EXPECT_EQ(LE(refs[1]).typeBlock, 0);
  ASSERT_NE(LE(refs[1]).path, nullptr);
  EXPECT_EQ(FPathCmp(LE(refs[1]).path, target), 0);
  // The loads were asked with the names, the requester's block and the recorded path.
  EXPECT_EQ(loads_.names, (std::vector<std::string>{"Res", "S.qsb"}));
  // The load was passed the very bytes the table keeps as the GENH block.
  EXPECT_EQ(loads_.typeBlocks[0], genh);
  EXPECT_EQ(loads_.withPath, (std::vector<bool>{false, true}));
  CheckTable();
  // The table's own copy of the recorded path: the fixture frees the tables whole.
  FDisposePath(LE(refs[1]).path);
  LE(refs[1]).path = nullptr;
}

// The caller is read first and names "sub.VI"; Sub.vi read later still binds it, so name matching
// ignores case.
TEST_F(LinkInfo, AnItemWithoutReferencesIsEnteredResolvedAndAnswersOne) {
  UHandle caller = VI("Caller.vi");
  UHandle sub = VI("Sub.vi");
  // The caller's data-space reference waits for Sub.vi's data space.
  EXPECT_EQ(Read(DS(caller), Info(kVIDS, "Caller.vi", {Ref(kVIDS, "sub.VI", {540})}), kLinkInfoDataSpace), 0);
  // The site stays 0 until the target's data space is entered.
  EXPECT_EQ(Word(DS(caller), 540), 0u);
  // A record with no references answers 1.
  EXPECT_EQ(Read(DS(sub), Info(kVIDS, "Sub.vi"), kLinkInfoDataSpace), 1);
  const int32 e = Entry("Sub.vi", kVIDS);
  ASSERT_NE(e, 0);
  EXPECT_NE(LE(e).referrers, 0);
  // Entering Sub.vi patched the waiting caller's site with Sub.vi's data space.
  EXPECT_EQ(Word(DS(caller), 540), W(DS(sub)));
  CheckTable();
}

// ---- type blocks --------------------------------------------------------------------
TEST_F(LinkInfo, ASubVIReferenceWithoutConnectorTypeMarksTheCallerBad) {
  const std::vector<uChar> connector = tdb::Cluster({tdb::I32()}).Bytes();
  // Once with the connector recorded in the caller's reference and once without it. The target is
  // present both times, so the read answers 1 either way.
  for (bool recorded : {true, false}) {
    SCOPED_TRACE(recorded);
    // Each pass uses its own names, since an item already in the table would be refused.
    const std::string callerName = recorded ? "C1.vi" : "C2.vi", subName = recorded ? "S1.vi" : "S2.vi";
    UHandle caller = VI(callerName), sub = VI(subName);
    // The sub-VI gets the connector as its connPane before being entered as QXIN.
    ASSERT_EQ(AZPtrToHand(connector.data(), &VIRec(sub)->connPane, int32(connector.size())), kNoErr);
    ASSERT_EQ(AddLinkEntry(sub, PS(subName), nullptr, kQXIN, nullptr), 0);
    // Only this pass's bad VIs are counted.
    loads_.bad.clear();
    EXPECT_EQ(Read(caller, Info(kQXIN, callerName, {Ref(kQXIN, subName, {0}, recorded ? connector : std::vector<uChar>{})}),
                   kLinkInfoVI),
              1);
    const int32 ref = OwnRefs(Entry(callerName, kQXIN))[0];
    // Without a recorded connector the reference keeps no type block, the caller gets
    // kVIFlagSubVIMissing and is reported through setVIBad.
    EXPECT_EQ(LE(ref).typeBlock == 0, !recorded);
    EXPECT_EQ((VIRec(caller)->flags & kVIFlagSubVIMissing) != 0, !recorded);
    EXPECT_EQ(loads_.bad.empty(), recorded);
    CheckTable();
  }
}

// ---- redundant records --------------------------------------------------------------
TEST_F(LinkInfo, RedundantRecordsMergeTheirSitesAndBoundSitesArePatchedAtOnce) {
  // "Res" is present before the read, so its sites can be patched during it.
  UHandle caller = VI("Caller.vi");
  UHandle res = Res();
  ASSERT_EQ(AddLinkEntry(res, PS("Res"), nullptr, kGENH, nullptr), 0);
  Path p = MakePath({"r"});
  const LinkInfoRecords info = Info(
      kVIDS, "Caller.vi",
      {Ref(kGENH, "Res", {540}), Ref(kGENH, "RES", {544, 540}, {}, liw::FlatPath(p)), Ref(kGENH, "res", {548}),
       Ref(kXFun, "Res", {552}), Ref(kGENH, "Missing", {560}, liw::GenhBlock(FourCC("abcd"), 3)),
       Ref(kGENH, "Missing", {564}, {}, liw::FlatPath(p))});
  // "RES" and "res" merge into the first GENH "Res" and the second "Missing" merges into the
  // first, which makes three purges; the XFun "Res" differs in class and stays a reference of its
  // own, leaving three.
  EXPECT_EQ(Read(DS(caller), info, kLinkInfoDataSpace), 0);
  EXPECT_EQ(qxtest::Reports::Get().Count("Purging redundant reference"), 3);
  const std::vector<int32> refs = OwnRefs(Entry("Caller.vi", kVIDS));
  ASSERT_EQ(refs.size(), 3u);
  // 540 appears in both the first and second records yet is kept once, in first-seen order.
  EXPECT_EQ(Sites(refs[0]), (std::vector<int32>{540, 544, 548}));
  // All three merged sites point at res straight after the read.
  for (int32 site : {540, 544, 548}) EXPECT_EQ(Word(DS(caller), site), W(res)) << site;
  // The redundant record of a missing target loads with the first record's
  // block and no path.
  EXPECT_EQ(Sites(refs[2]), (std::vector<int32>{560, 564}));
  EXPECT_EQ(loads_.names, (std::vector<std::string>{"Res", "Missing", "Missing"}));
  EXPECT_EQ(loads_.typeBlocks[2], liw::GenhBlock(FourCC("abcd"), 3));
  EXPECT_EQ(loads_.withPath[2], false);
  CheckTable();
}

// ---- results ------------------------------------------------------------------------
TEST_F(LinkInfo, LoadResultsDecideWhatIsLoadedAndReturned) {
  struct Case {
    const char* what;
    std::map<std::string, int32> answers;
    std::vector<std::string> loaded;
    size_t refs;   // references entered
    int32 result;
  } cases[] = {
      {"none found", {}, {"A", "B", "C"}, 3, 0},
      {"6 stops later loads", {{"A", 6}}, {"A"}, 3, 6},
      {"6 after a 2", {{"A", 2}, {"B", 6}}, {"A", "B"}, 3, 6},
      {"5 stops reading", {{"B", 5}}, {"A", "B"}, 2, 5},
      {"last load wins", {{"A", 2}, {"C", 1}}, {"A", "B", "C"}, 3, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh item name each case keeps earlier items from counting as duplicates.
    const std::string name = "Item" + std::to_string(n++);
    UHandle vi = VI(name);
    // Clears the previous case's requests and answers.
    loads_ = Loads{};
    loads_.answers = c.answers;
    EXPECT_EQ(Read(DS(vi), Info(kVIDS, name, {Ref(kGENH, "A", {540}), Ref(kGENH, "B", {544}), Ref(kGENH, "C", {548})}),
                   kLinkInfoDataSpace),
              c.result);
    EXPECT_EQ(loads_.names, c.loaded);
    const std::vector<int32> refs = OwnRefs(Entry(name, kVIDS));
    EXPECT_EQ(refs.size(), c.refs);
    // TableLoad entered nothing, so every reference is still waiting.
    for (int32 r : refs) EXPECT_TRUE(LE(r).classFlags & kLinkFlagUnresolved);  // left waiting
    CheckTable();
  }
}

// "Absent" answers 0 and the present "Present" counts as 1, so the first read returns 1. In the
// second, the "Loaded" load enters its handle and answers 2.
TEST_F(LinkInfo, APresentTargetWithARecordedPathCountsAsOneAndALoadedOneIsBound) {
  UHandle vi = VI("Main.vi");
  UHandle present = Res(), loaded = Res();
  ASSERT_EQ(AddLinkEntry(present, PS("Present"), nullptr, kGENH, nullptr), 0);
  Path p = MakePath({"x"});
  loads_.enters["Loaded"] = loaded;
  loads_.answers["Loaded"] = 2;
  EXPECT_EQ(Read(DS(vi), Info(kVIDS, "Main.vi", {Ref(kGENH, "Absent", {540}), Ref(kGENH, "Present", {544}, {}, liw::FlatPath(p))}),
                 kLinkInfoDataSpace),
            1);
  // A present target is bound at once, recorded path or not.
  EXPECT_EQ(Word(DS(vi), 544), W(present));
  UHandle vi2 = VI("Two.vi");
  EXPECT_EQ(Read(DS(vi2), Info(kVIDS, "Two.vi", {Ref(kGENH, "Loaded", {540}), Ref(kGENH, "Present", {544})}),
                 kLinkInfoDataSpace),
            2);
  EXPECT_EQ(Word(DS(vi2), 540), W(loaded));
  EXPECT_EQ(Word(DS(vi2), 544), W(present));
  CheckTable();
}

TEST_F(LinkInfo, AnItemAlreadyInTheTableReturnsZeroAndEntersNothing) {
  UHandle vi = VI("Main.vi");
  // Index k pairs a resource type with its item class and the load error code expected for it.
  const uInt32 types[] = {kLinkInfoVI, kLinkInfoDataSpace, kLinkInfoPanel, kLinkInfoSubr};
  const uInt32 classes[] = {kQXIN, kVIDS, kFPHP, kQXSB};
  const int32 errors[] = {17, 16, 0, 0};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // The same VI is entered as "Dup" under each class in turn, and these entries stay for the
    // later passes.
    ASSERT_EQ(AddLinkEntry(vi, PS("Dup"), nullptr, classes[k], nullptr), 0);
    const std::string before = Snapshot();
    gQXLoadErrorCode = 0;
    ClearReports();
    MgErr err = 0;
    // "DUP" matches "Dup" regardless of case, so the read is refused with kArgErr and answers 0.
    EXPECT_EQ(Read(vi, Info(classes[k], "DUP", {Ref(kFPHP, "Other", {540})}), types[k], &err), 0);
    EXPECT_EQ(err, kArgErr);
    EXPECT_EQ(gQXLoadErrorCode, errors[k]);
    // Refused before anything is entered: the table equals its snapshot and no load was asked.
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(loads_.names.empty());
    EXPECT_EQ(qxtest::Reports::Get().Count("in the link table already"), 1);
    EXPECT_EQ(qxtest::Reports::Get().Count("linkinfo.cpp"), 0);  // no assertion failure
    CheckTable();
  }
}

// ---- renaming -----------------------------------------------------------------------
TEST_F(LinkInfo, RenamingKeepsEveryLaterRecordIntact) {
  Path p = MakePath({"a", "bc"});
  const LinkInfoRecords info =
      Info(kQXIN, "Main.vi", {Ref(kQXIN, "Sub.vi", {0}, tdb::Cluster({tdb::I32()}).Bytes(), liw::FlatPath(p)),
                              Ref(kQXCC, "T", {4, 8})});
  const std::vector<uChar> bytes = liw::Write(info);
  // New names equal to, shorter than, longer than and empty beside "Main.vi" all have to give
  // exactly the bytes of a fresh write under that name, so every later record moves intact.
  for (const char* to : {"Main.vi", "M", "Ma", "A much longer name.vi", "A much longer name!.vi", ""}) {
    SCOPED_TRACE(to);
    UHandle h = Handle(bytes);
    ASSERT_EQ(RenameLinkInfoItem(h, PS(to)), kNoErr);
    LinkInfoRecords expect = info;
    expect.name = to;
    const std::vector<uChar> want = liw::Write(expect);
    ASSERT_EQ(AZGetHandleSize(h), int32(want.size()));
    EXPECT_EQ(std::memcmp(*h, want.data(), want.size()), 0);
    LinkInfoRecords back;
    ASSERT_EQ(ParseLinkInfo(*h, AZGetHandleSize(h), kLinkInfoVI, &back), kNoErr);
    EXPECT_EQ(back, expect);
  }
  // A handle without a whole item record is refused and left alone.
  for (size_t n : {size_t(0), size_t(6), size_t(9)}) {
    UHandle h = Handle(std::vector<uChar>(bytes.begin(), bytes.begin() + long(n)));
    EXPECT_EQ(RenameLinkInfoItem(h, PS("Other")), kArgErr) << n;
    EXPECT_EQ(AZGetHandleSize(h), int32(n));
  }
  std::vector<uChar> wrongTag = bytes;
  // Byte 1 is the low byte of the first tag, which must be 1.
  wrongTag[1] = 2;
  EXPECT_EQ(RenameLinkInfoItem(Handle(wrongTag), PS("Other")), kArgErr);
}

TEST_F(LinkInfo, ARenamedResourceOfAFileIsReadAndReleasedWithoutAChange) {
  const LinkInfoRecords info = Info(kVIDS, "Stored.vi", {Ref(kGENH, "Res", {540}), Ref(kGENH, "Other", {544})});
  ASSERT_EQ(RInitResources(), kNoErr);
  // Builds a resource file in memory holding the data-space link information as resource 1, then
  // opens it from the handle read-only.
  rsrcw::Writer w(FourCC("LVIN"), FourCC("QNLX"));
  w.Add(kLinkInfoDataSpace, 1, liw::Write(info));
  const rsrcw::Bytes file = w.Write();
  UHandle fh = AZNewHandle(int32(file.size()));
  std::memcpy(*fh, file.data(), file.size());
  RsrcFileRef ref = 0;
  ASSERT_EQ(ROpenFileOrHandle(nullptr, kRsrcReadOnly, &ref, nullptr, nullptr, fh), kNoErr);
  UHandle h = nullptr;
  ASSERT_EQ(RGet(ref, kLinkInfoDataSpace, 1, &h), kNoErr);
  // Renamed in the resource handle fetched by RGet, before it is read.
  ASSERT_EQ(RenameLinkInfoItem(h, PS("Loaded under another name.vi")), kNoErr);
  UHandle vi = VI("Loaded under another name.vi");
  // Every load moves the resource's block; the records after it still read right.
  loads_.grow = h;
  EXPECT_EQ(ReadLinkInfo(DS(vi), h, nullptr, kLinkInfoDataSpace, nullptr), 0);
  EXPECT_EQ(loads_.names, (std::vector<std::string>{"Res", "Other"}));
  const int32 e = Entry("Loaded under another name.vi", kVIDS);
  ASSERT_NE(e, 0);
  // Only the new name is entered.
  EXPECT_EQ(Entry("Stored.vi", kVIDS), 0);
  const std::vector<int32> refs = OwnRefs(e);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(Sites(refs[1]), std::vector<int32>{544});
  // The renamed handle goes back to the resource manager without error.
  EXPECT_EQ(RRelease(h), kNoErr);
  EXPECT_EQ(RCloseFile(ref), kNoErr);
  CheckTable();
}

// ---- malformed input ----------------------------------------------------------------
TEST_F(LinkInfo, MalformedResourcesFailBeforeAnyLoadAndLeaveTheTableAsItWas) {
  Path p = MakePath({"sub"});
  const LinkInfoRecords good =
      Info(kVIDS, "Main.vi", {Ref(kGENH, "Res", {540}, liw::GenhBlock(FourCC("TEXT"), 1), liw::FlatPath(p)),
                              Ref(kVIDS, "Sub.vi", {544})});
  liw::Layout lay;
  const std::vector<uChar> bytes = liw::Write(good, &lay);
  // Returns a copy of the good bytes changed by edit.
  auto with = [&](auto edit) {
    std::vector<uChar> b = bytes;
    edit(b);
    return b;
  };
  // The first reference's name starts 6 bytes into its record; "Res" takes 1 + 3 = 4 bytes, so the
  // site count is 4 bytes after it.
  const int32 nameAt = lay.refAt[0] + 6, sitesAt = nameAt + 4;
  struct Case {
    const char* what;
    std::vector<uChar> bytes;
    uInt32 type;
  } cases[] = {
      {"item class of another resource", bytes, kLinkInfoVI},
      {"item class of another resource (panel)", bytes, kLinkInfoPanel},
      {"first tag not 1", with([](auto& b) { b[1] = 2; }), kLinkInfoDataSpace},
      {"unknown item class", with([](auto& b) { b[2] = 'Z'; }), kLinkInfoDataSpace},
      {"unknown reference class", with([&](auto& b) { b[size_t(lay.refAt[1] + 2)] = 'Z'; }), kLinkInfoDataSpace},
      {"reference class the item cannot hold",
       liw::Write(Info(kVIDS, "Main.vi", {Ref(kQXIN, "Sub.vi", {540})})), kLinkInfoDataSpace},
      {"count one more", with([&](auto& b) { PutBE32(&b[size_t(lay.countAt)], 3); }), kLinkInfoDataSpace},
      {"count one less", with([&](auto& b) { PutBE32(&b[size_t(lay.countAt)], 1); }), kLinkInfoDataSpace},
      {"site count past the end", with([&](auto& b) { PutBE32(&b[size_t(sitesAt)], 0x40000001); }), kLinkInfoDataSpace},
      {"site count overflowing", with([&](auto& b) { PutBE32(&b[size_t(sitesAt)], 0xFFFFFFFF); }), kLinkInfoDataSpace},
      {"name past the end", with([&](auto& b) { b.resize(size_t(nameAt + 2)); b[size_t(nameAt)] = 200; }),
       kLinkInfoDataSpace},
      {"bad path", with([&](auto& b) { PutBE32(&b[size_t(lay.pathAt[0] + 4)], 0x7FFFFFF0); }), kLinkInfoDataSpace},
      {"path not flattened", with([&](auto& b) { b[size_t(lay.pathAt[0])] = 'Q'; }), kLinkInfoDataSpace},
      {"GENH key of the wrong length", with([&](auto& b) { PutBE16(&b[size_t(lay.pathAt[0] - 10)], 3); }),
       kLinkInfoDataSpace},
      {"missing end tag", std::vector<uChar>(bytes.begin(), bytes.end() - 2), kLinkInfoDataSpace},
      {"wrong end tag", with([](auto& b) { b.back() = 4; }), kLinkInfoDataSpace},
      {"type block on a data-space item", with([&](auto&) {}), kLinkInfoDataSpace},
      {"connector not a type descriptor", {}, kLinkInfoVI},
  };
  // A cluster connector whose element count runs past its block.
  {
    liw::Layout vl;
    const std::vector<uChar> cluster = tdb::Cluster({tdb::I32()}).Bytes();
    std::vector<uChar>& b = cases[17].bytes;
    b = liw::Write(Info(kQXIN, "Main.vi", {Ref(kQXIN, "Sub.vi", {0}, cluster)}), &vl);
    // For the 8-byte...
    const size_t blockAt = size_t(vl.pathAt[0]) - cluster.size();  // the count word, then the TD after its size
    // The count word holds half the block's length less one.
    ASSERT_EQ(GetBE16(&b[blockAt]), cluster.size() / 2 - 1);
    // The cluster has one element; 9 makes the element count run past the block.
    PutBE16(&b[blockAt + 4], 9);
  }
  // The data-space item with a type block: its count word set to 1 with two bytes inserted.
  {
    // Setting the word 2 bytes before the count to 1 and inserting two zero bytes after it gives
    // the item a type block, which a data-space item may not have.
    std::vector<uChar>& b = cases[16].bytes;
    const size_t cAt = size_t(lay.countAt - 2);
    PutBE16(&b[cAt], 1);
    b.insert(b.begin() + long(cAt) + 2, {0, 0});
  }
  // One VI serves every case, since each refused read enters nothing.
  UHandle vi = VI("Main.vi");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    const std::string before = Snapshot();
    gQXLoadErrorCode = 0;
    loads_ = Loads{};
    ClearReports();
    MgErr err = 0;
    // The handle is exactly as long as the bytes, so a read past them is seen.
    EXPECT_EQ(ReadLinkInfo(c.type == kLinkInfoVI ? static_cast<void*>(vi) : static_cast<void*>(DS(vi)),
                           Handle(c.bytes), nullptr, c.type, &err),
              0);
    EXPECT_EQ(err, kArgErr);
    // Each type reports its own load error code, listed after the loop.
    EXPECT_EQ(gQXLoadErrorCode, LinkInfoLoadError(c.type));
    EXPECT_TRUE(loads_.names.empty());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(qxtest::Reports::Get().Count("malformed link information"), 1);
    EXPECT_EQ(qxtest::Reports::Get().Count("linkinfo.cpp"), 0);
    CheckTable();
  }
  EXPECT_EQ(LinkInfoLoadError(kLinkInfoVI), 17);
  EXPECT_EQ(LinkInfoLoadError(kLinkInfoDataSpace), 16);
  EXPECT_EQ(LinkInfoLoadError(kLinkInfoPanel), 2);
  EXPECT_EQ(LinkInfoLoadError(kLinkInfoSubr), 0);
  // Every cut of a good resource is refused.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_NE(ParseLinkInfo(bytes.data(), int32(n), kLinkInfoDataSpace, nullptr), kNoErr) << n;
  }
  // A null handle answers 0.
  EXPECT_EQ(ReadLinkInfo(DS(vi), nullptr, nullptr, kLinkInfoDataSpace, nullptr), 0);
  CheckTable();
}

// Fails allocation 1, 2 and so on until a read succeeds. Every failed read must give kMemFullErr
// and kLoadErrMemory, leave the table as it was and leave site 540 unpatched.
TEST_F(LinkInfo, AMemoryFailureAtEachAllocationGivesTwentyThreeAndTheSameTable) {
  UHandle vi = VI("Main.vi");
  UHandle res = Res();
  ASSERT_EQ(AddLinkEntry(res, PS("Res"), nullptr, kGENH, nullptr), 0);
  Path p = MakePath({"lib", "x"});
  const LinkInfoRecords info =
      Info(kVIDS, "Main.vi", {Ref(kGENH, "Res", {540}, liw::GenhBlock(FourCC("TEXT"), 0), liw::FlatPath(p)),
                              Ref(kGENH, "RES", {544}), Ref(kGENH, "Gone", {548}, {}, liw::FlatPath(p))});
  const std::vector<uChar> bytes = liw::Write(info);
  // "Res" was entered first, so the snapshot includes it.
  const std::string before = Snapshot();
  int failures = 0;
  for (int32 n = 1; n < 40; ++n) {
    SCOPED_TRACE(n);
    UHandle h = Handle(bytes);
    gQXLoadErrorCode = 0;
    MgErr err = 0;
    MemFailNthAllocation(n);
    const int32 r = ReadLinkInfo(DS(vi), h, nullptr, kLinkInfoDataSpace, &err);
    // Allocation failure is switched off again before the table walk and the next pass.
    MemFailNthAllocation(0);
    MemFullReset();
    CheckTable();
    if (err == kNoErr) {
      EXPECT_EQ(r, 0);
      // A successful read is undone so the heap checks start from the same table.
      UnlinkItemByName(PS("Main.vi"), kVIDS);
      break;
    }
    ++failures;
    EXPECT_EQ(err, kMemFullErr);
    EXPECT_EQ(gQXLoadErrorCode, kLoadErrMemory);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Word(DS(vi), 540), 0u);
  }
  EXPECT_GE(failures, 4);  // both paths, the path copy and the table after loads
  // Full NAME and LKHP heaps.
  for (ObjHeap heap : {gLinkHeap, gLinkNameHeap}) {
    for (uInt32 room : {0u, 16u, 24u, 40u}) {
      SCOPED_TRACE(std::string(heap == gLinkHeap ? "LKHP" : "NAME") + " room " + std::to_string(room));
      std::vector<int32> fillers;
      const uInt32 old = heapexhaust::Exhaust(heap, 9, &fillers, room);
      const std::string full = Snapshot();
      gQXLoadErrorCode = 0;
      MgErr err = 0;
      ReadLinkInfo(DS(vi), Handle(bytes), nullptr, kLinkInfoDataSpace, &err);
      // The heap is restored before the walk; the filler blocks are freed only afterwards.
      heapexhaust::Restore(old);
      CheckTable();
      if (err == kMemFullErr) {
        EXPECT_EQ(gQXLoadErrorCode, kLoadErrMemory);
        EXPECT_EQ(Snapshot(), full);
      } else {
        EXPECT_EQ(err, kNoErr);
        UnlinkItemByName(PS("Main.vi"), kVIDS);
      }
      for (int32 f : fillers) OHDisposeBlock(heap, f);
      CheckTable();
    }
  }
}

}  // namespace
