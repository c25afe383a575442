// Offset lists inside object heaps.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "emulation.h"
#include "heap_exhaust.h"
#include "mgsource/objlist.h"
#include "test_support.h"

namespace {

// Kind code handed to OHNewHeap in SetUp for each test's heap.
constexpr uInt32 kKind = FourCC("LIST");

// Each test gets its own heap holding one empty list block of kObjListNewSize bytes in class
// kObjClassList. The list field holds that block's offset, which OHListInsert may change, so tests
// pass &list to it and read list again afterwards.
class ObjListTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    heap = OHNewHeap(1000, kKind, 132, 126);
    ASSERT_NE(heap, nullptr);
    list = OHNewBlock(heap, kObjListNewSize, kObjClassList);
    ASSERT_NE(list, 0);
  }
  void TearDown() override {
    OHDisposeHeap(heap);
    ManagerTest::TearDown();
  }

  // Reads the count once and then each entry through ObjListGet, so checks against a std::vector
  // go only through the list's own accessors.
  std::vector<int32> Entries() {
    std::vector<int32> v;
    for (int32 i = 0, n = ObjListCount(heap, list); i < n; ++i) v.push_back(ObjListGet(heap, list, i));
    return v;
  }
  void Fill(const std::vector<int32>& values) {
    // Appends in order; passing &list lets a relocated list's new offset reach the fixture before
    // the next append.
    for (int32 v : values) ASSERT_EQ(OHListInsert(heap, &list, v, kObjListAppend), kNoErr);
  }

  ObjHeap heap = nullptr;
  int32 list = 0;
};

TEST_F(ObjListTest, InsertPinsTheIndexAndGrowsBySixteenBytes) {
  // A new list is 8 bytes: the count word and room for one entry.
  EXPECT_EQ(OHBlockSize(heap, list), 8);
  Fill({10, 20, 30});
  EXPECT_EQ(Entries(), (std::vector<int32>{10, 20, 30}));
  // Three entries need 4 + 12 = 16 bytes; growing from 8 gives (8 + 16) rounded down to 16, which
  // is 16.
  EXPECT_EQ(OHBlockSize(heap, list), 16) << "room for count + 2 words, grown to (size + 16) rounded down to 16";
  // Index 1000 is pinned to the end and -7 to the front, then 25 goes before the fourth entry:
  // {10,20,30} becomes {10,20,30,40}, then {5,10,20,30,40}, then {5,10,20,25,30,40}.
  ASSERT_EQ(OHListInsert(heap, &list, 40, 1000), kNoErr);
  ASSERT_EQ(OHListInsert(heap, &list, 5, -7), kNoErr);
  ASSERT_EQ(OHListInsert(heap, &list, 25, 3), kNoErr);
  EXPECT_EQ(Entries(), (std::vector<int32>{5, 10, 20, 25, 30, 40}));
  EXPECT_EQ(OHBlockSize(heap, list) % 16, 0);
  // For six entries the bound is 24 bytes of entries, 4 of count and at most 16 spare: 44.
  EXPECT_LE(OHBlockSize(heap, list), 4 * 6 + 4 + 16);
}

TEST_F(ObjListTest, AListThatMovesWritesItsNewOffsetBack) {
  // A block right after the list keeps it from growing in place.
  int32 after = OHNewBlock(heap, 40, 3);
  ASSERT_NE(after, 0);
  // With the block at 'after' next to it, the list cannot grow in place, so the first append that
  // needs room has to move it.
  int32 before = list;
  Fill({1, 2});
  EXPECT_NE(list, before) << "the list moved";
  EXPECT_EQ(Entries(), (std::vector<int32>{1, 2}));
  // The offset may also live inside the heap itself.
  int32 ext = int32(OHWord(heap, kOHExtension));
  std::memcpy(*heap + ext, &list, 4);
  // Another block is placed after the list again, so the appends below must move it once more.
  OHNewBlock(heap, 40, 3);
  // The slot pointer is rebuilt from *heap on every pass, so it follows the heap's current
  // storage. 200 appends after {1, 2} give 202 entries; the last is 100 + 199 = 299.
  for (int32 i = 0; i < 200; ++i)
    ASSERT_EQ(OHListInsert(heap, reinterpret_cast<int32*>(*heap + ext), 100 + i, kObjListAppend), kNoErr);
  std::memcpy(&list, *heap + ext, 4);
  ASSERT_EQ(ObjListCount(heap, list), 202);
  EXPECT_EQ(ObjListGet(heap, list, 201), 299);
}

TEST_F(ObjListTest, RemoveTakesThePinnedIndexAndShrinks) {
  // Removing from an empty list returns 0 and changes neither the count nor the 8-byte size.
  EXPECT_EQ(OHListRemove(heap, list, 0), 0) << "an empty list";
  EXPECT_EQ(ObjListCount(heap, list), 0);
  EXPECT_EQ(OHBlockSize(heap, list), 8);
  std::vector<int32> values;
  for (int32 i = 1; i <= 40; ++i) values.push_back(i);
  Fill(values);
  int32 grown = OHBlockSize(heap, list);
  // The index is pinned as for inserts: 1000 takes the last entry (40), -3 the first (1). That
  // leaves 2..39, where index 5 holds 7.
  EXPECT_EQ(OHListRemove(heap, list, 1000), 40);
  EXPECT_EQ(OHListRemove(heap, list, -3), 1);
  EXPECT_EQ(OHListRemove(heap, list, 5), 7);
  EXPECT_EQ(ObjListCount(heap, list), 37);
  // After 7 is removed, index 5 holds 8.
  EXPECT_EQ(ObjListGet(heap, list, 5), 8);
  // Index 37 is past the count but still inside the block, so this reads the word the removal left
  // behind.
  EXPECT_EQ(ObjListGet(heap, list, 37), 0) << "the freed last entry is cleared";
  int32 at = list;
  while (ObjListCount(heap, list) > 0) {
    OHListRemove(heap, list, 0);
    int32 n = ObjListCount(heap, list);
    // Shrinking keeps at most 16 spare bytes beyond the count word and the entries, yet never
    // drops below 4 + 4n.
    EXPECT_LE(OHBlockSize(heap, list), 4 * (n + 1) + 16) << "never more than 16 spare bytes";
    EXPECT_GE(OHBlockSize(heap, list), 4 + 4 * n);
  }
  EXPECT_EQ(list, at) << "shrinking keeps the place";
  EXPECT_LT(OHBlockSize(heap, list), grown);
}

// {7, 8, 7, 9} holds 7 twice; find and index both pick index 2, the later one.
TEST_F(ObjListTest, FindAndIndexAnswerTheLastOccurrence) {
  Fill({7, 8, 7, 9});
  EXPECT_EQ(OHListFind(heap, list, 7), 2);
  EXPECT_EQ(OHListFind(heap, list, 6), -1);
  // ObjListIndex replaces the matched entry with the new value and returns its index. An absent
  // value returns -1 and leaves the list as it was.
  EXPECT_EQ(ObjListIndex(heap, list, 7, 70), 2);
  EXPECT_EQ(Entries(), (std::vector<int32>{7, 8, 70, 9}));
  EXPECT_EQ(ObjListIndex(heap, list, 5, 50), -1);
  EXPECT_EQ(Entries(), (std::vector<int32>{7, 8, 70, 9}));
  // ObjListRemove by value returns 1 when it removed an entry and 0 when nothing matched; here it
  // takes the 7 at index 0.
  EXPECT_EQ(ObjListRemove(heap, list, 7), 1);
  EXPECT_EQ(Entries(), (std::vector<int32>{8, 70, 9}));
  EXPECT_EQ(ObjListRemove(heap, list, 7), 0);
  Capture cap;
  // Capture collects reports. Removing the value 0 gives 0 and one "objlist" report.
  EXPECT_EQ(ObjListRemove(heap, list, 0), 0);
  EXPECT_EQ(cap.Count("objlist"), 1) << "removing 0 is reported";
}

TEST_F(ObjListTest, CompactKeepsTheOrderAndShrinks) {
  std::vector<int32> values;
  // Nonzero values are the multiples of 3 from 3 to 48 (i = 0 gives 0 as well), so compacting
  // keeps 16 of the 50 entries.
  for (int32 i = 0; i < 50; ++i) values.push_back(i % 3 ? 0 : i);
  Fill(values);
  ObjListCompact(heap, list);
  std::vector<int32> kept;
  for (int32 v : values)
    if (v) kept.push_back(v);
  EXPECT_EQ(Entries(), kept);
  // 4 + 4 * 16 = 68 bytes in use, rounded up to a multiple of 16: (64 + 19) & ~15 = 80.
  EXPECT_EQ(OHBlockSize(heap, list), (4 * int32(kept.size()) + 19) & ~15);
  // Every word from the count up to the block's end, here indexes 16 to 18, must be zero after
  // compacting.
  for (int32 i = int32(kept.size()); 4 + 4 * i < OHBlockSize(heap, list); ++i) EXPECT_EQ(ObjListGet(heap, list, i), 0);
  Capture cap;
  // A list offset of 0 is refused with one "objlist" report.
  ObjListCompact(heap, 0);
  EXPECT_EQ(cap.Count("objlist"), 1) << "a zero list offset is reported";
}

TEST_F(ObjListTest, RandomEditsAgreeWithAVector) {
  // Fixed seed, so failures repeat. Values are 1..50 and indexes -5..54, so both ends get pinned
  // often. Half the steps insert, a quarter remove and a quarter find.
  std::mt19937 rng(14);
  std::vector<int32> model;
  for (int32 step = 0; step < qxtest::LoopsForHost(4000); ++step) {
    int32 op = int32(rng() % 4);
    int32 v = int32(rng() % 50) + 1;
    int32 i = int32(rng() % 60) - 5;
    if (op < 2) {
      ASSERT_EQ(OHListInsert(heap, &list, v, i), kNoErr);
      int32 at = i < 0 ? 0 : i > int32(model.size()) ? int32(model.size()) : i;
      model.insert(model.begin() + at, v);
    } else if (op == 2) {
      int32 got = OHListRemove(heap, list, i);
      if (model.empty()) {
        EXPECT_EQ(got, 0);
      } else {
        int32 at = i < 0 ? 0 : i >= int32(model.size()) ? int32(model.size()) - 1 : i;
        EXPECT_EQ(got, model[size_t(at)]);
        model.erase(model.begin() + at);
      }
    } else {
      int32 found = -1;
      // Searching the model from the back gives the last occurrence, which OHListFind is expected
      // to return.
      for (int32 k = int32(model.size()) - 1; k >= 0 && found < 0; --k)
        if (model[size_t(k)] == v) found = k;
      EXPECT_EQ(OHListFind(heap, list, v), found);
    }
    ASSERT_EQ(Entries(), model);
    // Whatever the path, the block must still hold the count word and every entry.
    ASSERT_GE(OHBlockSize(heap, list), 4 + 4 * int32(model.size()));
  }
}

TEST_F(ObjListTest, FailedGrowthChangesNothing) {
  // 4 + 3 * 4 = 16 bytes, so the next insert must grow the block.
  Fill({1, 2, 3});  // full: 16 bytes
  std::vector<int32> fillers;
  uInt32 old = heapexhaust::Exhaust(heap, 3, &fillers);
  int32 before = list;
  MgErr err = OHListInsert(heap, &list, 4, 0);
  // Restore gets Exhaust's returned value back right after the insert, before any check.
  heapexhaust::Restore(old);
  EXPECT_EQ(err, kMemFullErr);
  EXPECT_EQ(list, before);
  EXPECT_EQ(Entries(), (std::vector<int32>{1, 2, 3}));
  // Freeing the fillers gives room back, and the same insert at index 0 then succeeds.
  for (int32 f : fillers) OHDisposeBlock(heap, f);
  EXPECT_EQ(OHListInsert(heap, &list, 4, 0), kNoErr);
  EXPECT_EQ(Entries(), (std::vector<int32>{4, 1, 2, 3}));
}

TEST_F(ObjListTest, ACountThatDoesNotFitItsBlockIsRefused) {
  int32 bad = 100;
  // A count of 100 needs 404 bytes in an 8-byte block. Find, remove and insert each refuse it and
  // report it once, three reports in all.
  std::memcpy(*heap + list, &bad, 4);
  Capture cap;
  EXPECT_EQ(OHListFind(heap, list, 0), -1);
  EXPECT_EQ(OHListRemove(heap, list, 0), 0);
  EXPECT_NE(OHListInsert(heap, &list, 1, 0), kNoErr);
  EXPECT_EQ(cap.Count("objlist"), 3);
}

// The inline counts read the count word without the checked path's header
// read: over damaged counts and blocks that are no list they must answer,
// and report, exactly as the checked count does.
TEST_F(ObjListTest, InlineCountsAnswerAndReportAsTheCheckedCount) {
  int32 usable = 0, cls = 0;
  ASSERT_TRUE(OHUsedBlockRead(heap, list, &usable, &cls));
  // room is how many entries fit after the count word, so the cases reach the largest count that
  // fits and the first that does not.
  const int32 room = (usable - 4) / 4;
  // A block allocated and freed at once, so freed is the offset of a block no longer in use.
  const int32 freed = OHNewBlock(heap, kObjListNewSize, kObjClassList);
  ASSERT_NE(freed, 0);
  OHDisposeBlock(heap, freed);
  struct Case {
    int32 at, stored;
  } cases[] = {{list, 0}, {list, 3}, {list, room}, {list, room + 1}, {list, 100}, {list, -1},
               {0, 0},    {list + 4, 0}, {freed, 0}};
  Capture cap;
  // Joins the debug text and every alert into one string and then clears the capture, so each
  // comparison sees only the reports of one call.
  auto reports = [&] {
    std::string r = cap.Debug();
    for (const std::string& a : cap.Alerts()) r += "|" + a;
    cap.Clear();
    return r;
  };
  for (const Case& c : cases) {
    if (c.at == list) std::memcpy(*heap + list, &c.stored, 4);
    cap.Clear();
    // The checked ObjListCount gives the expected answer and reports for each case.
    const int32 want = ObjListCount(heap, c.at);
    const std::string wantReports = reports();
    EXPECT_EQ(ObjListCountRead(heap, c.at), want) << c.at << " " << c.stored;
    EXPECT_EQ(reports(), wantReports) << c.at << " " << c.stored;
    if (c.at != list) continue;
    // The sized read takes the usable size found above, so it only applies to the real list block.
    EXPECT_EQ(ObjListCountSized(heap, list, usable), want) << c.stored;
    EXPECT_EQ(reports(), wantReports) << c.stored;
  }
}

}  // namespace
