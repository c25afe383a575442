// The listbox's items, selection, keys, type-ahead, scrolling and moving of
// selected items.  Everything from the panel data is checked: the item count
// against its handle, indexes against the count, texts within their handles.
#include "controls/listbox.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/objswap.h"
#include "engine/typemgr.h"
#include "engine/vi/rtrsrc.h"
#include "engine/vi/virecord.h"
#include "mgsource/datetime.h"
#include "mgsource/debug.h"
#include "mgsource/draw/fonts.h"
#include "mgsource/draw/image.h"
#include "mgsource/memory.h"
#include "mgsource/window/textrec.h"
#include "mgsource/window/sbar.h"
#include "mgsource/window/winproc.h"
#include "panel/ctrl_internal.h"
#include "panel/datamsg.h"
#include "panel/objects.h"
#include "panel/oinit.h"
#include "panel/oinval.h"
#include "panel/osupport.h"
#include "panel/paneldisplay.h"
#include "panel/popup.h"
#include "panel/operate.h"
#include "panel/transact.h"
#include "platform/qx_sysinfo.h"
#include "rtlib/arraysize.h"

namespace {

// ListboxStoreSelection and ListboxMoveSelected check an owner's block class against this value
// through OwnerStoresNothing; for such an owner, the value is left unwritten.
constexpr int32 kNoSelectionClass = 150;  // an owner for which the selection is not stored
// Passed to NumericArrayResize when an array value is rebuilt; the elements are then written four
// bytes apiece as int32 indexes.
constexpr int32 kI32 = 3;
// A character typed more than this many milliseconds after the previous one starts a new prefix.
// Typing 'a' at 5000 and 'b' at 5800 searches "ab"; 'b' at 6200 searches "b" alone.
constexpr uInt32 kTypeAheadMs = 1000;
// Characters past this length are dropped, and the search still runs on the first 255.
constexpr int32 kTypeAheadMax = 255;

// The type-ahead shared by all listboxes: the prefix and the time of the
// last typed character (0 when none is in progress).
uChar gPrefix[kTypeAheadMax];
int32 gPrefixLen = 0;
// Typing never stores 0 here, because a clock reading of 0 is kept as 1. So 0 means only that no
// type-ahead is under way.
uInt32 gLastTyped = 0;

// Reads four bytes in host order through memcpy, so counts and handle values held at any alignment
// in the data are read without an aligned load.
uInt32 Get32(const uChar* p) {
  uInt32 v;
  std::memcpy(&v, p, 4);
  return v;
}
void Put32(uChar* p, uInt32 v) { std::memcpy(p, &v, 4); }

// Gives lo when v < lo, else hi when v > hi. Callers pass a hi that is at least lo, e.g.
// std::max(c - 1, 0), so an empty list clamps to 0.
int32 Clamp(int32 v, int32 lo, int32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Separators and unselectable items are skipped by arrows, type-ahead and clicks. Disabled items
// land here too, because ListboxFixItemFlags makes them unselectable.
bool Selectable(const ListboxItem* it) { return !(it->flags & (kLbItemUnselectable | kLbItemSeparator)); }

// The text of an item: its bytes and length, none for a null or short handle.
int32 TextOf(const ListboxItem* it, const uChar** bytes) {
  *bytes = nullptr;
  // An item's text handle holds a four-byte length followed by the bytes.
  UHandle h = it->text;
  const int32 size = h ? DSHandleSizeOrNone(h) : -1;
  // A null handle or one smaller than the length field yields a length of 0 and no bytes.
  if (size < 4) return 0;
  const int32 n = int32(Get32(*h));
  // The stored length must fit in the handle after its field. A handle of size 10 claiming 7 bytes
  // gives 0, since only 6 follow.
  if (n < 0 || n > size - 4) return 0;
  *bytes = *h + 4;
  return n;
}

// Folds only ASCII a to z to upper case when insensitive; every other byte, and every byte when
// sensitive, compares as it is.
int Fold(uChar c, bool sensitive) { return sensitive ? c : (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Three-way compare of a and b over their common length, then by length.
int Compare(const uChar* a, int32 an, const uChar* b, int32 bn, bool sensitive) {
  // For "ab" against "abc", the two bytes in common are equal and the shorter text sorts first,
  // giving -1. Equal bytes and equal lengths give 0.
  const int32 n = std::min(an, bn);
  for (int32 i = 0; i < n; ++i) {
    const int d = Fold(a[i], sensitive) - Fold(b[i], sensitive);
    if (d) return d < 0 ? -1 : 1;
  }
  return (an > bn) - (an < bn);
}

bool InTextEntry(ObjHeap heap) { return OHWord(heap, kOHFlags) & kHeapFlagTextEntry; }

// The listbox operates when it is a control, or when its panel is in text
// entry; an indicator otherwise only scrolls.
bool Operates(ObjHeap heap, int32 listbox) {
  // Word 0 of the listbox holds its object flags. Without the indicator bit it is a control and
  // operates; an indicator operates only while its panel heap is in text entry.
  return !(uInt32(ObjWord(heap, listbox, 0)) & kObjFlagIndicator) || InTextEntry(heap);
}

bool OwnerStoresNothing(ObjHeap heap, int32 listbox) {
  // Word 1 names the owner block. A zero, negative or freed owner stores normally.
  const int32 owner = ObjWord(heap, listbox, 1);
  return owner > 0 && OHIsUsedBlock(heap, owner) && OHBlockClass(heap, owner) == kNoSelectionClass;
}

// Redraws the rows and the bar, or invalidates them where drawing waits.
void RedrawList(ObjHeap heap, int32 listbox) {
  const int32 list = FindPart(heap, listbox, kLbListPart, 0);
  // With a live list part, ListboxSyncScrollBar handles the redraw; without one the whole listbox
  // is invalidated.
  if (list && OHIsUsedBlock(heap, list)) ListboxSyncScrollBar(heap, listbox);
  else OInval(heap, listbox, kInvalAll);
}

// Rows whose look changed, redrawn together; past its room the whole list.
struct ChangedRows {
  // At most 40 row indexes are kept. The 41st Add sets all instead of growing, so RedrawRows then
  // redraws the whole list once rather than row by row.
  static constexpr int32 kRoom = 40;
  int32 n = 0, at[kRoom];
  bool all = false;
  void Add(int32 i) {
    if (n < kRoom) at[n++] = i;
    else all = true;
  }
};

}  // namespace

// ---- Access --------------------------------------------------------------------------------

namespace lb {

bool IsListbox(ObjHeap heap, int32 listbox) {
  // The size test makes sure the two-byte row count at kLbRowsByte lies inside the block before
  // Rows reads it.
  return heap && *heap && listbox > 0 && OHIsUsedBlock(heap, listbox) &&
         OHBlockClass(heap, listbox) == kClsListbox && OHBlockSize(heap, listbox) >= kLbRowsByte + 2;
}

uChar* Data(ObjHeap heap, int32 listbox) {
  if (!IsListbox(heap, listbox)) return nullptr;
  // Word kLbDataWord holds the offset of the listbox's data inside the data space of the VI that
  // owns the panel heap.
  const int32 off = ObjWord(heap, listbox, kLbDataWord);
  UHandle vi = PanelHeapOwner(heap);
  UHandle ds = vi && *vi ? VIRec(vi)->dataSpace : nullptr;
  // The whole kLbDataSize record must fit inside the data space handle, checked in 64 bits so a
  // large offset cannot wrap. Otherwise the result is null, and every caller treats null as "do
  // nothing".
  if (off <= 0 || !ds || !*ds || int64(off) + kLbDataSize > DSGetHandleSize(ds)) return nullptr;
  return *ds + off;
}

UHandle Items(const uChar* data, int32* count) {
  *count = 0;
  if (!data) return nullptr;
  // The item handle is held as a 32-bit value at kLbDataItems.
  UHandle h = reinterpret_cast<UHandle>(uintptr_t(Get32(data + kLbDataItems)));
  // An invalid handle gives null. A valid handle with a null block is returned as it is, with a
  // count of 0.
  if (!h || !(DSCheckHandle(h) == kNoErr) || !*h) return h && (DSCheckHandle(h) == kNoErr) ? h : nullptr;
  const int32 size = DSGetHandleSize(h);
  const int32 n = size >= 4 ? int32(Get32(*h)) : 0;
  *count = n >= 0 && int64(n) * int64(sizeof(ListboxItem)) <= size - 4 ? n : 0;
  return h;
}

// Top and Activated are two-byte fields read through memcpy. ListboxSetItemCount caps the count at
// 0x7FFF, so every index fits.
int16 Top(const uChar* data) {
  int16 v;
  std::memcpy(&v, data + kLbDataTop, 2);
  return v;
}
void SetTop(uChar* data, int32 top) {
  const int16 v = int16(top);
  std::memcpy(data + kLbDataTop, &v, 2);
}
int16 Activated(const uChar* data) {
  int16 v;
  std::memcpy(&v, data + kLbDataActivated, 2);
  return v;
}
void SetActivated(uChar* data, int32 item) {
  const int16 v = int16(item);
  std::memcpy(data + kLbDataActivated, &v, 2);
}
uInt32 Flags(ObjHeap heap, int32 listbox) { return uInt32(ObjWord(heap, listbox, kLbFlagsWord)); }
void SetFlags(ObjHeap heap, int32 listbox, uInt32 flags) { ObjSetWord(heap, listbox, kLbFlagsWord, int32(flags)); }
// Never below 1, so row arithmetic such as rows - 1 page steps and divisions by rows stay defined.
int32 Rows(ObjHeap heap, int32 listbox) { return std::max<int32>(ObjInt16(heap, listbox, kLbRowsByte), 1); }

void* Value(ObjHeap heap, int32 listbox) {
  if (!IsListbox(heap, listbox)) return nullptr;
  // The listbox's value is reached through its data pointer, which is narrowed here to 32 bits.
  return reinterpret_cast<void*>(uintptr_t(uInt32(OGetDataPtr(heap, listbox, 0, 0, nullptr))));
}

}  // namespace lb

using lb::Item;

// ---- What the listbox knows of its marks ------------------------------------------------------
//
// The selected and caret items of the listbox being worked on, kept for one
// operation (a key, a press or drag, a value shown or stored): its items
// are walked at its first use, then every change it makes keeps the lists
// exact, so that its further steps cost the same over ten items or ten
// thousand.  Between operations anything may write the items' flags (the
// item list is the listbox's data): the lists go when the outermost
// operation ends, and outside one every use walks the items.  The lists
// name the listbox, its item handle and count; a new count, a normalised
// entry or a reorder forgets them, and each use checks that the items they
// name still carry their flags.

namespace {

// When more than 16 items carry one kind of mark, KnownMarks returns null and callers walk every
// item.
constexpr int32 kMarkRoom = 16;  // more marked items than this are walked each time
// The kinds index the n and at arrays of Marks and select the flag through MaskOf.
enum : int32 { kMarkSel = 0, kMarkCaret = 1 };

// A cached picture of one listbox's marks. It names the heap, listbox, item handle and count it
// was taken from, and holds ascending item indexes per kind.
struct Marks {
  bool valid = false;
  ObjHeap heap = nullptr;
  int32 listbox = 0, count = 0;
  UHandle items = nullptr;
  int32 n[2] = {0, 0};
  int32 at[2][kMarkRoom] = {};  // ascending
};
// A single cache shared by all listboxes, so work on a second listbox replaces the first's lists.
Marks gMarks;
int32 gOperations = 0;  // the operations under way, nested

// One operation on a listbox's marks; the outermost forgets them as it ends.
class MarksOperation {
 public:
  // Nested operations, such as ListboxKey calling ListboxGetSelection, each count here. Only the
  // outermost destructor drops the cache.
  MarksOperation() { ++gOperations; }
  ~MarksOperation() {
    if (--gOperations == 0) gMarks.valid = false;
  }
  MarksOperation(const MarksOperation&) = delete;
  MarksOperation& operator=(const MarksOperation&) = delete;
};

uInt32 MaskOf(int32 kind) { return kind == kMarkSel ? kLbItemSelected : kLbItemCaret; }

bool MarksHold(ObjHeap heap, int32 listbox, UHandle items, int32 count) {
  const Marks& m = gMarks;
  // The cache is used only inside an operation, and only for the same heap, listbox, item handle
  // and count it was built from.
  if (!m.valid || !gOperations || m.heap != heap || m.listbox != listbox || m.items != items || m.count != count) return false;
  // Each listed index must still be in range and still carry its flag. One that lost it makes the
  // whole cache unusable.
  for (int32 k = 0; k < 2; ++k)
    for (int32 j = 0; j < m.n[k]; ++j)
      if (m.at[k][j] >= count || !(Item(items, m.at[k][j])->flags & MaskOf(k))) return false;
  return true;
}

// The marks of the listbox, walking its items when they are not known;
// null when more are marked than the lists hold.
const Marks* KnownMarks(ObjHeap heap, int32 listbox, UHandle items, int32 count) {
  // A cache that still holds is returned without walking the items.
  if (MarksHold(heap, listbox, items, count)) return &gMarks;
  Marks m;
  m.heap = heap, m.listbox = listbox, m.items = items, m.count = count;
  const ListboxItem* const first = count ? Item(items, 0) : nullptr;
  for (int32 i = 0; i < count; ++i) {
    const uInt32 f = first[i].flags;
    if (!(f & (kLbItemSelected | kLbItemCaret))) continue;
    for (int32 k = 0; k < 2; ++k)
      if (f & MaskOf(k)) {
        // The 17th item of either kind abandons the walk: the cache is marked invalid and null
        // sends the caller to a full walk.
        if (m.n[k] == kMarkRoom) {
          gMarks.valid = false;
          return nullptr;
        }
        m.at[k][m.n[k]++] = i;
      }
  }
  // Outside an operation, or with no item handle, the walk is stored but not trusted. Null is
  // returned so the caller walks again.
  m.valid = items != nullptr && gOperations > 0;
  gMarks = m;
  return m.valid ? &gMarks : nullptr;
}

// Sets or clears a mark of item i, keeping the lists exact.
void Mark(ObjHeap heap, int32 listbox, UHandle items, int32 count, int32 i, int32 kind, bool on) {
  ListboxItem* it = Item(items, i);
  const uInt32 mask = MaskOf(kind);
  // Nothing changes when the item already has the wanted state, so repeated calls leave the lists
  // alone.
  if (bool(it->flags & mask) == on) return;
  // The cache is checked before the flag changes. MarksHold requires every listed item to carry
  // its flag, so clearing first would make a correct cache look stale.
  const bool known = MarksHold(heap, listbox, items, count);
  if (on) it->flags |= mask;
  else it->flags &= ~mask;
  if (!known) {
    gMarks.valid = false;
    return;
  }
  int32* at = gMarks.at[kind];
  int32& n = gMarks.n[kind];
  int32 j = 0;
  while (j < n && at[j] < i) ++j;
  if (!on) {
    if (j == n || at[j] != i) {
      gMarks.valid = false;  // a mark set elsewhere: walked again at the next use
      return;
    }
    std::memmove(at + j, at + j + 1, size_t(n - j - 1) * sizeof *at);
    --n;
  } else if (n == kMarkRoom) {
    gMarks.valid = false;
  } else {
    std::memmove(at + j + 1, at + j, size_t(n - j) * sizeof *at);
    at[j] = i, ++n;
  }
}

}  // namespace

void lb::ForgetMarks() { gMarks.valid = false; }

// ---- Items ---------------------------------------------------------------------------------

void ListboxFixItemFlags(ListboxItem* item) {
  if (!item) return;
  gMarks.valid = false;
  // A negative low half of the symbol makes the item a separator. A separator is always
  // unselectable.
  if (int16(item->symbol & 0xFFFF) < 0) {
    item->flags |= kLbItemSeparator | kLbItemUnselectable;
  } else {
    item->flags &= ~uInt32(kLbItemSeparator | kLbItemUnselectable);
    // A disabled, non-separator item is unselectable; re-enabling it clears that here because both
    // bits were cleared first.
    if (item->flags & kLbItemDisabled) item->flags |= kLbItemUnselectable;
  }
}

// Returns how many items carry the mask and, through first, the lowest such index, or -1 when none
// does. With items 2 and 5 selected, it returns 2 with first at 2.
int32 ListboxCountFlag(ObjHeap heap, int32 listbox, uInt32 mask, int32* first) {
  MarksOperation operation;
  int32 n = 0, count, f = -1;
  UHandle items = lb::Items(lb::Data(heap, listbox), &count);
  // Only the selected and caret masks can be answered from the cache; any other mask, or a cache
  // past its room, walks the items.
  if (mask == kLbItemSelected || mask == kLbItemCaret)
    if (const Marks* m = KnownMarks(heap, listbox, items, count)) {
      const int32 k = mask == kLbItemSelected ? kMarkSel : kMarkCaret;
      if (first) *first = m->n[k] ? m->at[k][0] : -1;
      return m->n[k];
    }
  for (int32 i = 0; i < count; ++i)
    if (Item(items, i)->flags & mask) {
      if (f < 0) f = i;
      ++n;
    }
  if (first) *first = f;
  return n;
}
int32 ListboxGetSelection(ObjHeap heap, int32 listbox, int32* first) {
  return ListboxCountFlag(heap, listbox, kLbItemSelected, first);
}
int32 ListboxGetCaret(ObjHeap heap, int32 listbox, int32* first) {
  return ListboxCountFlag(heap, listbox, kLbItemCaret, first);
}

int32 ListboxPinTopItem(ObjHeap heap, int32 listbox) {
  uChar* d = lb::Data(heap, listbox);
  if (!d) return 0;
  int32 count;
  lb::Items(d, &count);
  const int32 old = lb::Top(d);
  int32 top = old;
  // Pulls top back so the last rows are filled. With 10 items, 4 rows and top 8, top becomes 6.
  if (top + lb::Rows(heap, listbox) > count) top = count - lb::Rows(heap, listbox);
  // Fewer items than rows gives a negative top, held at 0. The return is the change, e.g. -2 in
  // the case above.
  if (top < 0) top = 0;
  lb::SetTop(d, top);
  return top - old;
}

// Works out how far top must move to show the item, without setting it; callers apply the returned
// difference.
int32 ListboxScrollToItem(ObjHeap heap, int32 listbox, int32 item, int32 mode, void* data) {
  uChar* d = data ? static_cast<uChar*>(data) : lb::Data(heap, listbox);
  if (!d) return 0;
  int32 c;
  lb::Items(d, &c);
  const int32 r = lb::Rows(heap, listbox), t = lb::Top(d);
  // The item is clamped into the list first, so an index past either end scrolls to the first or
  // last item.
  const int32 i = Clamp(item, 0, std::max(c - 1, 0));
  // Modes 0 to 3 leave a visible item where it is. Modes 4 and 5 place it even when it is already
  // shown.
  if (mode <= 3 && i >= t && i < t + r) return 0;
  int32 top;
  switch (mode) {
    // Mode 0 moves as little as possible: up to the item, or just far enough to show it on the
    // last row. With 20 items, 5 rows, top 3 and item 10, top becomes 6 and the result is 3.
    case 0: top = i < t ? i : i - r + 1; break;
    // Modes 1 and 4 centre the item; mode 2 and 5 put it first; any other mode puts it last.
    case 1: case 4: top = i - r / 2; break;
    case 2: case 5: top = i; break;
    default: top = i - r + 1; break;
  }
  // The new top is held between 0 and count - rows. Centring item 10 in that example gives 8, a
  // result of 5.
  return Clamp(top, 0, std::max(c - r, 0)) - t;
}

namespace {

// Redraws the rows in place (each only when visible; where the list defers
// drawing it is invalidated); a hidden listbox or list is invalidated.
void RedrawRows(ObjHeap heap, int32 listbox, uChar* d, const ChangedRows& rows) {
  // Nothing changed, nothing drawn.
  if (!rows.n && !rows.all) return;
  const int32 list = FindPart(heap, listbox, kLbListPart, 0);
  // With too many rows, a missing list part, or a hidden listbox or list, the whole list is left
  // to RedrawList rather than drawn row by row.
  if (rows.all || list <= 0 || !OHIsUsedBlock(heap, list) || (uInt32(ObjWord(heap, listbox, 0)) & kObjFlagHidden) ||
      (uInt32(ObjWord(heap, list, 0)) & kObjFlagHidden)) {
    RedrawList(heap, listbox);
    return;
  }
  for (int32 k = 0; k < rows.n; ++k) ListboxRedrawItem(heap, listbox, d, rows.at[k]);
}

// The items carrying the mark, ascending: from the known lists, else walked.
int32 MarkedItems(ObjHeap heap, int32 listbox, UHandle items, int32 count, int32 kind, std::vector<int32>* out) {
  // The result is always ascending, whether copied from the cache or walked.
  out->clear();
  if (const Marks* m = KnownMarks(heap, listbox, items, count)) {
    out->assign(m->at[kind], m->at[kind] + m->n[kind]);
  } else {
    for (int32 i = 0; i < count; ++i)
      if (Item(items, i)->flags & MaskOf(kind)) out->push_back(i);
  }
  return int32(out->size());
}

// Clears every item's caret mark, redrawing those rows.
void ClearCarets(ObjHeap heap, int32 listbox, uChar* d, UHandle items, int32 count) {
  // Each of these thread_local vectors keeps its storage between calls, so repeated keys and drags
  // do not allocate each time.
  thread_local std::vector<int32> carets;
  MarkedItems(heap, listbox, items, count, kMarkCaret, &carets);
  ChangedRows rows;
  for (int32 i : carets) Mark(heap, listbox, items, count, i, kMarkCaret, false), rows.Add(i);
  RedrawRows(heap, listbox, d, rows);
}

}  // namespace

// Makes the items' selected flags follow a value and reports whether any row changed. With redraw
// set, the changed rows are drawn.
int32 ListboxApplySelection(ObjHeap heap, int32 listbox, void* value, int32 redraw) {
  MarksOperation operation;
  uChar* d = lb::Data(heap, listbox);
  int32 count;
  UHandle items = lb::Items(d, &count);
  if (!d || !count) return 0;
  const uInt32 flags = lb::Flags(heap, listbox);
  ChangedRows rows;
  // A scalar listbox, or an array listbox given no value, takes the single-index path.
  if (!((flags & kLbArrayValue) && value)) {
    // One index: it becomes the only selected item.
    int32 i = (flags & kLbArrayValue) ? -1 : 0;
    if (value) i = int32(Get32(static_cast<uChar*>(value)));
    // A value shown walks the items again: flags written elsewhere are met.
    lb::ForgetMarks();
    thread_local std::vector<int32> was;
    MarkedItems(heap, listbox, items, count, kMarkSel, &was);
    for (int32 j : was)
      if (j != i) Mark(heap, listbox, items, count, j, kMarkSel, false), rows.Add(j);
    // An index out of range, or naming an already selected or disabled item, only clears the
    // others.
    if (i >= 0 && i < count && !(Item(items, i)->flags & (kLbItemSelected | kLbItemDisabled)))
      Mark(heap, listbox, items, count, i, kMarkSel, true), rows.Add(i);
    if (redraw) RedrawRows(heap, listbox, d, rows);
    return rows.n > 0 || rows.all;
  }
  // The array value is a handle holding a four-byte count and then int32 indexes. Indexes out of
  // range are ignored and duplicates mark the same item once.
  std::vector<bool> marked(size_t(count), false);
  {
    UHandle a = reinterpret_cast<UHandle>(uintptr_t(Get32(static_cast<uChar*>(value))));
    if (a && (DSCheckHandle(a) == kNoErr) && *a && DSGetHandleSize(a) >= 4) {
      const int32 n = int32(Get32(*a));
      // The count must fit in the handle, so a short handle marks nothing, which clears every
      // selection.
      if (n > 0 && int64(n) * 4 <= DSGetHandleSize(a) - 4)
        for (int32 k = 0; k < n; ++k) {
          const int32 i = int32(Get32(*a + 4 + 4 * k));
          if (i >= 0 && i < count) marked[size_t(i)] = true;
        }
    }
  }
  for (int32 i = 0; i < count; ++i) {
    ListboxItem* it = Item(items, i);
    const bool sel = it->flags & kLbItemSelected;
    // A listed item is selected unless it is disabled; an unlisted item loses its selection. A
    // disabled item already selected and listed stays selected.
    if (marked[size_t(i)] ? !sel && !(it->flags & kLbItemDisabled) : sel)
      Mark(heap, listbox, items, count, i, kMarkSel, !sel), rows.Add(i);
  }
  // The flags were rewritten item by item, so the cache is dropped rather than trusted afterwards.
  lb::ForgetMarks();
  if (redraw) RedrawRows(heap, listbox, d, rows);
  return rows.n > 0 || rows.all;
}

// Writes the items' selection into the value and returns kLbReplyChanged when it differs, 0 when
// it matches, or kLbReplyFailed when the array cannot be sized.
int32 ListboxStoreSelection(ObjHeap heap, int32 listbox, void* value, void* data) {
  MarksOperation operation;
  uChar* d = data ? static_cast<uChar*>(data) : lb::Data(heap, listbox);
  if (!value) value = lb::Value(heap, listbox);
  // An owner of class kNoSelectionClass stores nothing.
  if (!d || !value || OwnerStoresNothing(heap, listbox)) return 0;
  int32 count;
  UHandle items = lb::Items(d, &count);
  thread_local std::vector<int32> sel;
  MarkedItems(heap, listbox, items, count, kMarkSel, &sel);
  uChar* v = static_cast<uChar*>(value);
  if (!(lb::Flags(heap, listbox) & kLbArrayValue)) {
    // A scalar value gets the highest selected index, or -1 when none is selected.
    const int32 now = sel.empty() ? -1 : sel.back();
    if (int32(Get32(v)) == now) return 0;
    Put32(v, uInt32(now));
    return kLbReplyChanged;
  }
  ArrayHandle a = reinterpret_cast<ArrayHandle>(uintptr_t(Get32(v)));
  UHandle ah = reinterpret_cast<UHandle>(a);
  // An invalid or empty array handle is treated as no array at all.
  if (ah && (!(DSCheckHandle(ah) == kNoErr) || !*ah || DSGetHandleSize(ah) < 4)) ah = nullptr, a = nullptr;
  if (ah) {
    const int32 n = int32(Get32(*ah));
    // Equal counts and identical int32 bytes mean nothing to write. Both sides hold indexes in
    // host order, so memcmp compares them directly.
    if (n == int32(sel.size()) && int64(n) * 4 <= DSGetHandleSize(ah) - 4 &&
        (n == 0 || std::memcmp(*ah + 4, sel.data(), size_t(n) * 4) == 0))
      return 0;
  } else if (sel.empty()) {
    return 0;
  }
  // NumericArrayResize may allocate a new handle or move the old one, so the value is rewritten
  // with the handle it returns.
  if (NumericArrayResize(kI32, 1, &a, int32(sel.size())) != kNoErr) return kLbReplyFailed;
  Put32(v, uInt32(uintptr_t(a)));
  ah = reinterpret_cast<UHandle>(a);
  Put32(*ah, uInt32(sel.size()));
  if (!sel.empty()) std::memcpy(*ah + 4, sel.data(), sel.size() * 4);
  return kLbReplyChanged;
}

MgErr ListboxSetItemCount(ObjHeap heap, int32 listbox, int32 count) {
  uChar* d = lb::Data(heap, listbox);
  // Counts run from 0 to 0x7FFF so every index fits the two-byte top and activated fields. Without
  // data the call does nothing and succeeds; a bad count with data gives kArgErr.
  if (!d || count < 0 || count > 0x7FFF) return d ? kArgErr : kNoErr;
  int32 old;
  UHandle items = lb::Items(d, &old);
  for (int32 i = count; i < old; ++i)
    if (UHandle t = Item(items, i)->text; t && (DSCheckHandle(t) == kNoErr)) DSDisposeHandle(t), Item(items, i)->text = nullptr;
  const int32 bytes = 4 + count * int32(sizeof(ListboxItem));
  if (!items) {
    if (!(items = DSNewHClr(bytes))) return kMemFullErr;
    Put32(d + kLbDataItems, uInt32(uintptr_t(items)));
  } else {
    // The smaller count is written before shrinking, so the stored count never names items past
    // the block.
    if (old > count) Put32(*items, uInt32(count));
    if (DSSetHandleSize(items, bytes) != kNoErr) return kMemFullErr;
    // New items start zeroed: no text, no symbol, no flags.
    if (count > old) std::memset(*items + 4 + old * int32(sizeof(ListboxItem)), 0, size_t(count - old) * sizeof(ListboxItem));
  }
  Put32(*items, uInt32(count));
  lb::ForgetMarks();
  // The data must still name the array just resized.
  const uChar* now = lb::Data(heap, listbox);
  const uInt32 held = now ? Get32(now + kLbDataItems) : 0;
  // When the data no longer names this handle, a debug message is printed and top is left
  // unpinned.
  if (held != uInt32(uintptr_t(items))) {
    DBPrintf(" *dsp 0x%06lx != ->itemArr 0x%06lx", static_cast<unsigned long>(held),
             static_cast<unsigned long>(uintptr_t(items)));
    DBAssert(__FILE__, __LINE__, "the listbox's item array");
    return kNoErr;
  }
  // After a shrink, top may lie past the new end; pinning pulls it back so the last rows stay
  // filled.
  ListboxPinTopItem(heap, listbox);
  return kNoErr;
}

// ---- Type-ahead and keys --------------------------------------------------------------------

void ListboxResetTypeAhead() { gPrefixLen = 0, gLastTyped = 0; }

// Returns the item for a typed prefix, or -1 when no item is selectable. An item with no text
// compares as an empty text.
int32 ListboxFindPrefix(ObjHeap heap, int32 listbox, const uChar* prefix, int32 n, int32 caseSensitive) {
  int32 count;
  UHandle items = lb::Items(lb::Data(heap, listbox), &count);
  const bool cs = caseSensitive != 0;
  // The first selectable item that begins with the prefix wins; only when
  // none does are the texts ordered against it.
  for (int32 i = 0; i < count; ++i) {
    const ListboxItem* it = Item(items, i);
    if (!Selectable(it)) continue;
    const uChar* t;
    const int32 tn = TextOf(it, &t);
    if (tn >= n && Compare(prefix, n, t, n, cs) == 0) return i;
  }
  int32 after = -1, before = -1;
  const uChar *afterT = nullptr, *beforeT = nullptr;
  int32 afterN = 0, beforeN = 0;
  for (int32 i = 0; i < count; ++i) {
    const ListboxItem* it = Item(items, i);
    if (!Selectable(it)) continue;
    const uChar* t;
    const int32 tn = TextOf(it, &t);
    const int32 common = std::min(n, tn);
    if (Compare(prefix, common, t, common, cs) == 0 && tn >= n) return i;
    // The prefix sorts after the text when it is greater over the common
    // length, or equal there and longer.
    if (Compare(prefix, n, t, tn, cs) > 0) {
      // Among texts sorting before the prefix, the greatest is kept.
      if (before < 0 || Compare(t, tn, beforeT, beforeN, cs) > 0) before = i, beforeT = t, beforeN = tn;
    } else if (after < 0 || Compare(t, tn, afterT, afterN, cs) < 0) {
      after = i, afterT = t, afterN = tn;
    }
  }
  return after >= 0 ? after : before;
}

namespace {

bool PrefixMatch(const ListboxItem* it, bool cs) {
  const uChar* t;
  const int32 tn = TextOf(it, &t);
  // Tests the shared prefix against the start of one item's text.
  return tn >= gPrefixLen && Compare(gPrefix, gPrefixLen, t, gPrefixLen, cs) == 0;
}

int32 KeyboardCase(uInt32 flags) {
  // The search is case sensitive only when the sensitive bit is set and the insensitive bit is
  // clear; both set counts as insensitive.
  return (flags & (kLbKeysCaseSensitive | kLbKeysCaseInsensitive)) == kLbKeysCaseSensitive;
}

}  // namespace

// Handles one key for a listbox and returns reply bits. An operating listbox moves its mark or
// selection; otherwise keys only scroll. Any row change is redrawn, and a scroll redraws the whole
// list once at the end.
int32 ListboxKey(ObjHeap heap, int32 listbox, int32 keyCode, int32 character, int32 operating) {
  MarksOperation operation;
  uChar* d = lb::Data(heap, listbox);
  int32 count;
  UHandle items = lb::Items(d, &count);
  if (!d || !count) return 0;
  const uInt32 flags = lb::Flags(heap, listbox);
  const int32 rows = lb::Rows(heap, listbox);
  // Top is clamped into the list before any key reads it.
  lb::SetTop(d, Clamp(lb::Top(d), 0, count - 1));
  // A multi-select listbox with an array value moves a caret mark with the arrows and toggles
  // selection with space; any other listbox moves its selection itself.
  const bool caretOnly = (flags & kLbArrayValue) && (flags & kLbSelSeveral);
  const int32 mode = int32(flags & kLbSelModeMask);
  const bool cs = KeyboardCase(flags);
  int32 caret = -1;
  // Caret is the lowest marked item, or -1 when none.
  if (caretOnly) ListboxGetCaret(heap, listbox, &caret);
  else ListboxGetSelection(heap, listbox, &caret);
  int32 target = caret, reply = 0, scroll = 0;
  const int32 top = lb::Top(d);
  // Ends the type-ahead, so the next character starts a new prefix.
  auto stopTyping = [] { gLastTyped = 0, gPrefixLen = 0; };
  if (!operating) {
    switch (keyCode) {
      // Without operating, each key only moves top. Mode 5 places the given index first, and
      // ListboxScrollToItem clamps it to the list.
      case vkUp: case vkLeft: scroll = ListboxScrollToItem(heap, listbox, top - 1, 5, d); break;
      case vkDown: case vkRight: scroll = ListboxScrollToItem(heap, listbox, top + 1, 5, d); break;
      case vkHome: scroll = ListboxScrollToItem(heap, listbox, 0, 2, d); break;
      case vkEnd: scroll = ListboxScrollToItem(heap, listbox, count - rows, 2, d); break;
      case vkPageUp: scroll = ListboxScrollToItem(heap, listbox, top - (rows - 1), 5, d); break;
      case vkPageDown: scroll = ListboxScrollToItem(heap, listbox, top + (rows - 1), 5, d); break;
      // A character keeps the type-ahead; every key not listed ends it.
      case vkAscii: break;
      default: stopTyping(); break;
    }
  } else {
    switch (keyCode) {
      case vkUp:
      case vkDown: {
        const int32 step = keyCode == vkUp ? -1 : 1;
        // With no caret, Down starts from the first item and Up from the last. When no selectable
        // item lies that way, target stays on the caret.
        for (int32 i = (caret < 0 ? (step > 0 ? -1 : count) : caret) + step; i >= 0 && i < count; i += step)
          if (Selectable(Item(items, i))) {
            target = i;
            break;
          }
        stopTyping();
        scroll = target >= 0 ? ListboxScrollToItem(heap, listbox, target, 0, d) : 0;
        break;
      }
      case vkLeft:
      case vkRight:
        // Left and Right act only while a prefix is being typed.
        if (gLastTyped && gPrefixLen) {
          const int32 step = keyCode == vkLeft ? -1 : 1, from = caret < 0 ? 0 : caret;
          // They cycle through matching items with wrap-around, the caret itself last. With 5
          // items, the caret at 3 and Right, the order is 4, 0, 1, 2, 3.
          for (int32 k = 1; k <= count; ++k) {
            const int32 i = ((from + step * k) % count + count) % count;
            if (Selectable(Item(items, i)) && PrefixMatch(Item(items, i), cs)) {
              target = i;
              break;
            }
          }
          scroll = target >= 0 ? ListboxScrollToItem(heap, listbox, target, 1, d) : 0;
        }
        break;
      case vkHome: scroll = ListboxScrollToItem(heap, listbox, 0, 2, d); break;
      case vkEnd: scroll = ListboxScrollToItem(heap, listbox, count - rows, 2, d); break;
      case vkPageUp: scroll = ListboxScrollToItem(heap, listbox, top - (rows - 1), 5, d); break;
      case vkPageDown: scroll = ListboxScrollToItem(heap, listbox, top + (rows - 1), 5, d); break;
      case vkAscii:
        if (character == ' ') {
          // Mode 1 ignores space.
          if (mode == 1) break;
          // The caret's item, or the lowest selected item, is the one toggled.
          const int32 t = caretOnly ? caret : [&] { int32 f; ListboxGetSelection(heap, listbox, &f); return f; }();
          if (t < 0) break;
          ListboxItem* it = Item(items, t);
          const bool sel = it->flags & kLbItemSelected;
          // In mode 3, space cannot deselect the last selected item.
          if (sel && mode == 3 && ListboxGetSelection(heap, listbox, nullptr) == 1) break;
          if (!sel && !Selectable(it)) break;
          Mark(heap, listbox, items, count, t, kMarkSel, !sel);
          ChangedRows row;
          row.Add(t);
          RedrawRows(heap, listbox, d, row);
          reply |= ListboxStoreSelection(heap, listbox, nullptr, d) | kLbReplyChanged;
        } else if (character == '\n') {
          int32 f;
          // Enter records the activated item only when exactly one item is selected.
          if (ListboxGetSelection(heap, listbox, &f) == 1) lb::SetActivated(d, caretOnly && caret >= 0 ? caret : f);
        } else {
          const uInt32 now = MilliSecs();
          // Unsigned subtraction keeps the gap right across a wrap of the millisecond clock.
          if (!gLastTyped || now - gLastTyped > kTypeAheadMs) gPrefixLen = 0;
          if (gPrefixLen < kTypeAheadMax) gPrefix[gPrefixLen++] = uChar(character);
          gLastTyped = now ? now : 1;
          // The search runs on the whole prefix so far; no match leaves the target on the caret.
          const int32 found = ListboxFindPrefix(heap, listbox, gPrefix, gPrefixLen, cs);
          if (found >= 0) target = found;
          scroll = target >= 0 ? ListboxScrollToItem(heap, listbox, target, 1, d) : 0;
        }
        break;
      default: stopTyping(); break;
    }
  }
  // A target other than the caret moves the mark: every other marked item loses it and the target
  // gains it.
  if (operating && target >= 0 && target != caret) {
    // The mark moves from every other item to the target.
    const int32 kind = caretOnly ? kMarkCaret : kMarkSel;
    thread_local std::vector<int32> was;
    MarkedItems(heap, listbox, items, count, kind, &was);
    ChangedRows rows;
    for (int32 i : was)
      if (i != target) Mark(heap, listbox, items, count, i, kind, false), rows.Add(i);
    if (!(Item(items, target)->flags & MaskOf(kind))) Mark(heap, listbox, items, count, target, kind, true), rows.Add(target);
    // Moving a caret stores nothing; moving the selection writes the value and reports a change.
    if (!caretOnly) reply |= ListboxStoreSelection(heap, listbox, nullptr, d) | kLbReplyChanged;
    // A list that scrolls is drawn whole below, once.
    if (!scroll) RedrawRows(heap, listbox, d, rows);
  }
  if (scroll) {
    // Top is set to the new value, and ListboxRedrawScrolled receives the old top to redraw from
    // it.
    lb::SetTop(d, top + scroll);
    ListboxRedrawScrolled(heap, listbox, top);
  }
  return reply;
}

// ---- Moving selected items ---------------------------------------------------------------

int32 ListboxMoveSelected(ObjHeap heap, int32 listbox, int32 p) {
  // Moves every selected item, in order, to insertion position p, from 0 to count. Unselected
  // items before p stay before them and the rest come after.
  uChar* d = lb::Data(heap, listbox);
  int32 count;
  UHandle items = lb::Items(d, &count);
  if (!d || p < 0 || p > count) return 0;
  std::vector<ListboxItem> above, sel, below;
  for (int32 i = 0; i < count; ++i) {
    const ListboxItem it = *Item(items, i);
    (it.flags & kLbItemSelected ? sel : i < p ? above : below).push_back(it);
  }
  std::vector<ListboxItem> order = above;
  order.insert(order.end(), sel.begin(), sel.end());
  order.insert(order.end(), below.begin(), below.end());
  bool moved = false;
  // Items are compared byte for byte, so an unchanged order returns 0 and nothing is redrawn or
  // stored.
  for (int32 i = 0; i < count; ++i) moved |= std::memcmp(Item(items, i), &order[size_t(i)], sizeof(ListboxItem)) != 0;
  if (!moved) return 0;
  std::memcpy(Item(items, 0), order.data(), order.size() * sizeof(ListboxItem));
  // Reordering moves marks to new indexes, so the cache is forgotten.
  lb::ForgetMarks();
  RedrawList(heap, listbox);
  if (OwnerStoresNothing(heap, listbox) || !lb::Value(heap, listbox)) return kLbReplyState;
  // A stored value must follow the items' new indexes. Only a failure from storing is passed on,
  // since a change is reported anyway.
  return kLbReplyState | kLbReplyChanged | (ListboxStoreSelection(heap, listbox, nullptr, d) & kLbReplyFailed);
}

// ---- Symbols and redrawing -----------------------------------------------------------------

int32 ListboxSymbolImage(int32 n) {
  static const int16 kBuiltIn[36] = {2019, 2076, 2077, 2020, 2022, 2021, 2023, 2081, 2082, 2078, 2079, 2080,
                                     2017, 2008, 2009, 2012, 2014, 2013, 2015, 2016, 2018, 2069, 2073, 2074,
                                     2075, 2010, 2011, 2066, 2070, 2071, 2086, 2087, 2088, 2089, 2090, 2091};
  // Symbols 1 to 36 map to entries of the built-in table; any other number gives 0.
  return n >= 1 && n <= 36 ? kBuiltIn[n - 1] : 0;
}


// ---- Class methods -------------------------------------------------------------------------

namespace {
// Key codes 2 and 34, and 38 to 43 except 40 and 41, end the type-ahead and clear carets. Of
// these, 38, 39, 42 and 43 return kLbReplyFollow at once.
constexpr int32 kKeyEnterCode = 2, kKeyFinish = 34, kLevelPart = 0, kLevelTarget = 2;
bool StopsTyping(int32 code) { return code == kKeyEnterCode || code == kKeyFinish || (code >= 38 && code <= 43 && code != 40 && code != 41); }
bool EndsAtOnce(int32 code) { return code == 38 || code == 39 || code == 42 || code == 43; }
}  // namespace

// Routes an action to the listbox. Presses, moves and releases on the list part go to
// ListboxMouse; keys at the target level go to the generic data display object first and then to
// ListboxKey; everything else goes to the generic method alone.
int32 ListboxODoitMethod(ObjHeap heap, int32 listbox, TransactionFrame* frame, int32 action, ActionParams* p) {
  const bool key = p && action == kActOperate && (p->eventCode == kSubKeyDown || p->eventCode == kSubKeyRepeat) &&
                   frame && frame->mode == kLevelTarget;
  // Presses, moves and the release on the list area are the listbox's own.
  const bool mouse = p && (action == kActOperate || action == kActTrack) && frame && frame->mode == kLevelPart &&
                     (p->eventCode == kSubPress || p->eventCode == kSubRelease || p->eventCode == kSubMove ||
                      p->eventCode == 4 || p->eventCode == kSubEnd || p->eventCode == 19);
  if (mouse && lb::IsListbox(heap, listbox)) {
    const int32 list = ObjWord(heap, listbox, kObjPartList / 4);
    // The frame's index picks a part from the listbox's part list; an index out of range gives no
    // part.
    const int32 part = frame->index >= 0 && frame->index < ObjListCount(heap, list) ? ObjListGet(heap, list, frame->index) : 0;
    if (part > 0 && OHIsUsedBlock(heap, part) && ObjInt16(heap, part, kObjPartId) == kLbListPart)
      return ListboxMouse(heap, listbox, p->eventCode, p->point, p->modifiers);
  }
  if (!key || !lb::IsListbox(heap, listbox)) return DDOODoitMethod(heap, listbox, frame, action, p);
  // A key that ends typing drops the prefix and clears every caret before the generic method sees
  // it.
  if (StopsTyping(p->keyCode)) {
    gLastTyped = 0, gPrefixLen = 0;
    int32 count;
    uChar* d = lb::Data(heap, listbox);
    UHandle items = lb::Items(d, &count);
    if (count) ClearCarets(heap, listbox, d, items, count);
  }
  // The data display object's keys (focus moves, release, Enter) are its
  // own; every other key it answers with 1, keeping the focus.
  const int32 generic = DDOODoitMethod(heap, listbox, frame, action, p);
  // Any bit besides kLbReplyFollow means the generic method dealt with the key itself.
  if (generic & ~kLbReplyFollow) return generic;
  // Any key the listbox keeps ends a pending activation.
  if (uChar* d = lb::Data(heap, listbox)) lb::SetActivated(d, -1);
  if (EndsAtOnce(p->keyCode)) return kLbReplyFollow;
  if (StopsTyping(p->keyCode)) return generic;
  return generic | ListboxKey(heap, listbox, p->keyCode, p->character, Operates(heap, listbox));
}

// Declared here because ControlsJoinListboxSlots names it before its definition.
int32 ListboxODisplayValMethod(ObjHeap heap, int32 listbox, const void* old, const void* value);

// The generic pop-up menu; the listbox keeps a level of its own in it.
int32 ListboxOPopupMethod(ObjHeap heap, int32 listbox, PopupMsgRecord* rec) {
  const int32 reply = DDOOPopupMethod(heap, listbox, rec);
  // The level rises only when the generic method gave no reply.
  if (!reply && rec) ++rec->level;
  return reply;
}

void ControlsJoinListboxSlots() {
  // Each slot gives the listbox method for kClsListbox and null for any other class.
  ObjJoinSlot(kMsgOClick, [](int32 cls) {
    return cls == kClsListbox ? reinterpret_cast<ObjMethodAddr>(&ListboxOClickMethod) : ObjMethodAddr(nullptr);
  });
  ObjJoinSlot(kMsgOPopup, [](int32 cls) {
    return cls == kClsListbox ? reinterpret_cast<ObjMethodAddr>(&ListboxOPopupMethod) : ObjMethodAddr(nullptr);
  });
  ObjJoinSlot(kMsgODisplayVal, [](int32 cls) {
    return cls == kClsListbox ? reinterpret_cast<ObjMethodAddr>(&ListboxODisplayValMethod) : ObjMethodAddr(nullptr);
  });
  ObjJoinSlot(kMsgODraw, [](int32 cls) {
    return cls == kClsListbox ? reinterpret_cast<ObjMethodAddr>(&ListboxODrawMethod) : ObjMethodAddr(nullptr);
  });
  ObjJoinSlot(kMsgOFrameSel, [](int32 cls) {
    return cls == kClsListbox ? reinterpret_cast<ObjMethodAddr>(&ListboxOFrameSelMethod) : ObjMethodAddr(nullptr);
  });
  ObjJoinSlot(kMsgODoit, [](int32 cls) {
    return cls == kClsListbox ? reinterpret_cast<ObjMethodAddr>(&ListboxODoitMethod) : ObjMethodAddr(nullptr);
  });
}

// ---- Mouse -----------------------------------------------------------------------------------

namespace {

// The states a press can be in. kTrackScrollBar plus kTrackClick, which is 3, is never set, and
// ListboxTrack rejects it with the scroll bar's own state.
enum : int32 {
  kTrackNone = 0, kTrackScrollBar = 1, kTrackClick = 2, kTrackExtend = 4, kTrackRange = 5, kTrackUnrange = 6,
  kTrackMayDrag = 7, kTrackDragging = 8,
};

// The press under way: its listbox, state and index (anchor or drop
// position), and the modifiers of the press.
int32 gTrackObject = 0;
// gTrackIndex holds the anchor row while selecting, or the drop position while dragging; -1 means
// none.
int32 gTrackState = kTrackNone, gTrackIndex = -1;
int32 gPressModifiers = 0;

// Returns the rows' rectangle: the list part's bounds less the scroll bar's width when the bar is
// shown. Right never falls below left.
Rect ListRect(ObjHeap heap, int32 listbox, bool* withBar) {
  Rect r{0, 0, 0, 0};
  const int32 list = FindPart(heap, listbox, kLbListPart, 0);
  if (list > 0 && OHIsUsedBlock(heap, list) && OHBlockSize(heap, list) >= kObjBounds + 8)
    std::memcpy(&r, *heap + list + kObjBounds, sizeof r);
  const bool bar = !(lb::Flags(heap, listbox) & kLbNoScrollBar);
  if (bar) r.right = int16(std::max<int32>(r.left, r.right - PlatGetSystemMetric(kPlatMetricVScrollWidth)));
  if (withBar) *withBar = bar;
  return r;
}
// Never below 1, so row divisions are defined.
int32 RowHeight(ObjHeap heap, int32 listbox) { return std::max<int32>(ObjInt16(heap, listbox, kLbRowHeightByte), 1); }
}  // namespace

int32 lb::DropPosition(int32 listbox) {
  // Only the listbox being dragged has a drop position; every other listbox gets -1.
  return listbox == gTrackObject && gTrackState == kTrackDragging ? gTrackIndex : -1;
}

namespace {

// Rounds toward minus infinity: FloorDiv(-1, 16) is -1 where -1 / 16 is 0. A point just above the
// list therefore maps to the row above top.
int32 FloorDiv(int32 a, int32 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

int32 ListboxPtInSymbol(ObjHeap heap, int32 listbox, Point where) {
  uChar* d = lb::Data(heap, listbox);
  int32 count;
  UHandle items = lb::Items(d, &count);
  const uInt32 flags = lb::Flags(heap, listbox);
  if (!d || !(flags & kLbShowSymbols)) return 0;
  const Rect list = ListRect(heap, listbox, nullptr);
  // The row under the point is counted from top.
  const int32 row = lb::Top(d) + FloorDiv(where.v - list.top, RowHeight(heap, listbox));
  if (row < 0 || row >= count || where.v < list.top || where.v >= list.bottom) return 0;
  // Each indent level, held in the flags above kLbItemIndentShift, moves the symbol 10 pixels
  // right. With indent 2, large symbols and a list left of 100, the symbol spans 120 to 141.
  const int32 left = list.left + 10 * int32(lb::Item(items, row)->flags >> kLbItemIndentShift);
  return where.h >= left && where.h < left + ((flags & kLbLargeSymbols) ? 22 : 16);
}

// Applies one press, move or release at a point to the selection, scroll and drag state, as set up
// by ListboxMouse. It returns reply bits, storing the value whenever the selection changed.
int32 ListboxTrack(ObjHeap heap, int32 listbox, Point where, int32 press, int32 release) {
  MarksOperation operation;
  uChar* d = lb::Data(heap, listbox);
  if (!d || !lb::Value(heap, listbox)) return kLbReplyFailed;
  int32 count;
  UHandle items = lb::Items(d, &count);
  if (!count) return 0;
  const uInt32 flags = lb::Flags(heap, listbox);
  const bool bit0 = flags & kLbSelNeverEmpty, several = flags & kLbSelSeveral, drag = flags & kLbDragReorder;
  const int32 rows = lb::Rows(heap, listbox), top = lb::Top(d), h = RowHeight(heap, listbox);
  const Rect list = ListRect(heap, listbox, nullptr);
  // The caret mark goes, and the type-ahead stops.
  ClearCarets(heap, listbox, d, items, count);
  gLastTyped = 0, gPrefixLen = 0;
  // Raw may lie outside the list; r is held on an existing row.
  const int32 raw = top + FloorDiv(where.v - list.top, h);
  int32 r = Clamp(raw, 0, count - 1);
  const bool insideH = where.h >= list.left && where.h < list.right;
  // The point is over a row only when it lies inside the rows and its row exists.
  const bool overRow = raw == r && where.v >= list.top && where.v < list.bottom && insideH;
  int32 a = gTrackIndex, reply = 0;
  const int32 state0 = gTrackState;
  // The scroll bar's state and the unused 3 never take a row step.
  if (gTrackState == kTrackScrollBar || gTrackState == kTrackScrollBar + kTrackClick) {
    DBPrintf("currTrackState 0x%08lx", static_cast<unsigned long>((uInt32(gTrackIndex) << 16) | uInt16(gTrackState)));
    DBAssert(__FILE__, __LINE__, "a listbox track state");
    return 0;
  }
  // An extend press that lands on a selectable row anchors there. It removes a range when that row
  // is selected and adds one otherwise; a single-select listbox cannot add a range and acts as a
  // click.
  if (gTrackState == kTrackExtend && a == -1 && overRow && Selectable(lb::Item(items, r))) {
    gTrackState = (lb::Item(items, r)->flags & kLbItemSelected) ? kTrackUnrange : kTrackRange;
    gTrackIndex = a = r;
    if (gTrackState == kTrackRange && !several) gTrackState = kTrackClick, gTrackIndex = a = 0;
  }
  // Rows outside the window scroll by their distance from it. With top 10 and 5 rows, row 16
  // scrolls by 2.
  int32 scroll = r < top ? r - top : r > top + rows - 1 ? r - (top + rows - 1) : 0;
  // A list that scrolls is drawn whole at the end; else changed rows alone.
  const bool scrolls = Clamp(top + scroll, 0, std::max(count - rows, 0)) != top;
  switch (gTrackState) {
    case kTrackClick:
    case kTrackMayDrag: {
      if (!bit0) {
        // Without never-empty, a point off the rows selects nothing, which clears the selection.
        if (!overRow) r = -1;
      } else if (a >= 0 && a < count) {
        while (r != a && !Selectable(lb::Item(items, r))) r += r < a ? 1 : -1;
      }
      gTrackIndex = r;
      // In a reorderable list, a move off the pressed row turns the press into a drag. The
      // selection stays as it was at the press.
      if (gTrackState == kTrackMayDrag && drag && a >= 0 && r != a) {
        r = a;
        gTrackState = kTrackDragging, gTrackIndex = a;
      }
      // A never-empty listbox never lets a press clear every row.
      if (bit0 && (r < 0 || !Selectable(lb::Item(items, r)))) break;
      std::vector<int32> marked;
      // The row under the point is toggled when it is unselected, or on a press when the listbox
      // allows a click to deselect.
      if (r >= 0 && Selectable(lb::Item(items, r)) &&
          (((flags & kLbClickDeselects) && press) || !(lb::Item(items, r)->flags & kLbItemSelected)))
        marked.push_back(r);
      // A press on an already selected row of a reorderable list leaves the other selected rows
      // alone until the release, so the whole selection can be dragged. Otherwise every other
      // selected row is cleared.
      if (!marked.empty() || !(state0 == kTrackMayDrag && drag) || release) {
        std::vector<int32> was;
        MarkedItems(heap, listbox, items, count, kMarkSel, &was);
        for (int32 i : was)
          if (i != r) marked.push_back(i);
      }
      ChangedRows changed;
      for (int32 i : marked)
        Mark(heap, listbox, items, count, i, kMarkSel, !(lb::Item(items, i)->flags & kLbItemSelected)), changed.Add(i);
      if (!marked.empty()) reply |= kLbReplyChanged;
      if (!scrolls) RedrawRows(heap, listbox, d, changed);
      break;
    }
    case kTrackRange: {
      ChangedRows changed;
      // Every selectable row between the anchor and the point is selected. Moving back toward the
      // anchor does not deselect rows already added.
      for (int32 i = std::min(a, r); i <= std::max(a, r); ++i)
        if (i >= 0 && Selectable(lb::Item(items, i)) && !(lb::Item(items, i)->flags & kLbItemSelected))
          Mark(heap, listbox, items, count, i, kMarkSel, true), changed.Add(i), reply |= kLbReplyChanged;
      if (!scrolls) RedrawRows(heap, listbox, d, changed);
      break;
    }
    case kTrackUnrange: {
      ChangedRows changed;
      if (!bit0) {
        // Without never-empty, every selected row between the anchor and the point is cleared.
        for (int32 i = std::min(a, r); i <= std::max(a, r); ++i)
          if (i >= 0 && (lb::Item(items, i)->flags & kLbItemSelected))
            Mark(heap, listbox, items, count, i, kMarkSel, false), changed.Add(i), reply |= kLbReplyChanged;
      } else {
        // With never-empty, rows are cleared from the anchor toward the point only while two or
        // more remain selected, so one is always left.
        for (int32 i = a; ListboxGetSelection(heap, listbox, nullptr) >= 2; i += r < a ? -1 : 1) {
          if (i >= 0 && i < count && (lb::Item(items, i)->flags & kLbItemSelected))
            Mark(heap, listbox, items, count, i, kMarkSel, false), changed.Add(i), reply |= kLbReplyChanged;
          if (i == r) break;
        }
        int32 first;
        // When the one left is the row under the point, the press continues as a plain click.
        if (ListboxGetSelection(heap, listbox, &first) == 1 && first == r) gTrackState = kTrackClick;
      }
      if (!scrolls) RedrawRows(heap, listbox, d, changed);
      break;
    }
    case kTrackDragging: {
      // The drop position rounds to the nearest gap between rows. With rows 16 high and the point
      // 24 pixels below the list's top, it is top + 2.
      int32 p = Clamp(top + FloorDiv(where.v - list.top + h / 2, h), 0, count);
      if (!(p >= top && p <= top + rows && insideH))
        p = scroll < 0 ? Clamp(top - 1, 0, count) : scroll > 0 ? Clamp(top + rows + 1, 0, count) : -1;
      if (p != gTrackIndex) {
        // The rows at the old drop line lose it, those at the new one get it.
        ChangedRows changed;
        for (int32 at : {gTrackIndex, p})
          if (at >= 0) changed.Add(at - 1), changed.Add(at);
        gTrackIndex = p;
        if (!scrolls) RedrawRows(heap, listbox, d, changed);
      }
      break;
    }
    case kTrackNone:
    case kTrackExtend:
      break;  // none, or an extend press away from the rows
    default:
      DBPrintf("trackMode : %d, state 0x%04lx", int(flags & kLbSelModeMask), static_cast<unsigned long>(gTrackState));
      DBAssert(__FILE__, __LINE__, "a listbox track state");
      return 0;
  }
  // Activation: a press on the symbol of the one selected item, or the
  // release of a double click on it.
  int32 first;
  const int32 selected = ListboxGetSelection(heap, listbox, &first);
  // A press on the symbol of the one selected row counts as the release of a double click. Follow
  // is dropped so the press does not keep tracking.
  if (press && (flags & kLbSymbolActivates) && ListboxPtInSymbol(heap, listbox, where) && selected == 1 && first == r)
    release = 1, gPressModifiers |= kWModDoubleClick, reply &= ~kLbReplyFollow;
  // A double-click release on the one selected row records it as activated.
  if (release && (gPressModifiers & kWModDoubleClick) == kWModDoubleClick && selected == 1 && first == r) {
    lb::SetActivated(d, r);
    reply |= kLbReplyState;
  }
  if (scroll) {
    const int32 now = Clamp(top + scroll, 0, std::max(count - rows, 0));
    if (now != top) lb::SetTop(d, now), ListboxRedrawScrolled(heap, listbox, top), reply |= kLbReplyState;
  }
  // Storing happens once, after every change in this step; only its failure bit is kept.
  if (reply & kLbReplyChanged) reply |= ListboxStoreSelection(heap, listbox, nullptr, d) & kLbReplyFailed;
  return reply;
}

// Tracks a press or move on the scroll bar and moves top as it asks. Follow is returned, with
// kLbReplyState when top moved.
int32 ListboxTrackScrollBar(ObjHeap heap, int32 listbox, Point where, int32 eventCode) {
  uChar* d = lb::Data(heap, listbox);
  if (!d) return 0;
  ListboxPinTopItem(heap, listbox);
  int32 count;
  lb::Items(d, &count);
  const int32 rows = lb::Rows(heap, listbox), top = lb::Top(d);
  bool bar;
  const Rect list = ListRect(heap, listbox, &bar);
  const int32 list26 = FindPart(heap, listbox, kLbListPart, 0);
  Rect sb = list;
  if (list26 > 0) std::memcpy(&sb, *heap + list26 + kObjBounds, sizeof sb);
  // The bar is the strip right of the rows, from the list part's bounds.
  sb.left = list.right;
  const int32 result = TrackSBarEvent(&sb, where, eventCode, top, rows, count, nullptr, nullptr, 1);
  int32 now = top;
  // A result of 0 moves nothing.
  if (result == 0) return kLbReplyFollow;
  // With the high bit set, the low 30 bits are the new top. Otherwise 2 and 3 step one row, and 6
  // and 7 step one page of rows - 1.
  if (result & int32(0x80000000u)) now = result & 0x3FFFFFFF;
  else if (result == 2) now = top - 1;
  else if (result == 3) now = top + 1;
  else if (result == 6) now = top - (rows - 1);
  else if (result == 7) now = top + (rows - 1);
  // A list no longer than its window, or a negative top, goes back to 0.
  if (now < 0 || count <= 0 || count < rows) now = 0;
  now = std::min(now, std::max(count - rows, 0));
  if (now == top) return kLbReplyFollow;
  lb::SetTop(d, now);
  ListboxRedrawScrolled(heap, listbox, top);
  return kLbReplyState | kLbReplyFollow;
}

// Starts, continues and ends a press on the listbox, keeping the track state in the shared
// globals. Only the listbox that took the press answers moves and releases.
int32 ListboxMouse(ObjHeap heap, int32 listbox, int32 eventCode, Point where, int32 modifiers) {
  uChar* d = lb::Data(heap, listbox);
  if (!d) return 0;
  int32 reply = 0;
  if (eventCode == kSubPress || eventCode == 19) {
    lb::SetActivated(d, -1);
    // A press replaces any earlier track state and clears any pending activation.
    gTrackObject = listbox, gTrackState = kTrackNone, gTrackIndex = -1, gPressModifiers = modifiers;
    bool bar;
    const Rect list = ListRect(heap, listbox, &bar);
    // A press right of the rows, within their height, tracks the scroll bar.
    if (bar && where.h >= list.right && where.v >= list.top && where.v < list.bottom) {
      gTrackState = kTrackScrollBar;
      return ListboxTrackScrollBar(heap, listbox, where, eventCode);
    }
    const uInt32 flags = lb::Flags(heap, listbox);
    gTrackState = (flags & kLbDragReorder) ? kTrackMayDrag : kTrackClick;
    // Shift extends the selection unless the listbox is single-select and never empty.
    if ((modifiers & kWModShift) && ((flags & kLbSelSeveral) || !(flags & kLbSelNeverEmpty))) gTrackState = kTrackExtend;
    return ListboxTrack(heap, listbox, where, 1, 0) | kLbReplyFollow;
  }
  // Moves and releases for another listbox, or with no press under way, are ignored.
  if (gTrackObject != listbox || gTrackState == kTrackNone) return 0;
  if (eventCode == kSubMove || eventCode == 4) {
    return (gTrackState == kTrackScrollBar ? ListboxTrackScrollBar(heap, listbox, where, eventCode)
                                           : ListboxTrack(heap, listbox, where, 0, 0)) |
           kLbReplyFollow;
  }
  // A track that ends without a release (the application lost the mouse)
  // ends as a release does: the press must not stay under way.
  if (eventCode == kSubRelease || eventCode == kSubEnd) {
    reply = gTrackState == kTrackScrollBar ? ListboxTrackScrollBar(heap, listbox, where, eventCode)
                                           : ListboxTrack(heap, listbox, where, 0, 1);
    if (gTrackState == kTrackDragging) {
      const int32 p = gTrackIndex;
      // The state is cleared before moving, so DropPosition gives -1 while the list is redrawn and
      // no drop line is drawn.
      gTrackState = kTrackNone;
      reply |= ListboxMoveSelected(heap, listbox, p);
      RedrawList(heap, listbox);
    }
    gTrackObject = 0, gTrackState = kTrackNone, gTrackIndex = -1;
    // The listbox takes the key focus; a dialog not in text entry shows
    // the focus, so the listbox is redrawn when it takes it from another.
    if (ctrl::Ext(heap, kHeapExtDialogFilter) && !InTextEntry(heap) && int32(ctrl::Ext(heap, kHeapExtKeyFocus)) != listbox)
      OInval(heap, listbox, kInvalAll);
    FPKeyFocusUpdate(heap, listbox, 0, nullptr);
    reply &= ~kLbReplyFollow;
  }
  return reply;
}

// ---- Geometry --------------------------------------------------------------------------------

namespace {

TRecord TextRecordOf(ObjHeap heap, int32 listbox) {
  const int32 text = ObjWord(heap, listbox, kLbTextWord);
  // A text part's block under 40 bytes gives no text record.
  if (text <= 0 || !OHIsUsedBlock(heap, text) || OHBlockSize(heap, text) < 4 * 10) return nullptr;
  TRecord r = PartTextRecord(heap, text);
  return r && *r ? r : nullptr;
}
bool PartBounds(ObjHeap heap, int32 part, Rect* r) {
  if (part <= 0 || !OHIsUsedBlock(heap, part) || OHBlockSize(heap, part) < kObjBounds + 8) return false;
  std::memcpy(r, *heap + part + kObjBounds, sizeof *r);
  return true;
}

}  // namespace

// Sets the row height from the text font and the symbols, then the row count from the list's
// height, trimming the list part to a whole number of rows. It returns 128 when it resized, else
// 0.
int32 ListboxCalcRowHeight(ObjHeap heap, int32 listbox) {
  if (!lb::IsListbox(heap, listbox)) return 0;
  OInval(heap, listbox, kInvalAll);
  TRecord tr = TextRecordOf(heap, listbox);
  int32 ascent = 0, descent = 0, leading = 0;
  // Only the first run's font decides the height; without a text record, the height starts from 0.
  if (tr) TGetFontMetrics(TRData(tr)->runs[0].font, &ascent, &descent, &leading);
  int32 height = ascent + descent + leading;
  const uInt32 flags = lb::Flags(heap, listbox);
  // Shown symbols need rows at least 14 pixels high, or 18 with tall rows.
  if (flags & kLbShowSymbols) height = std::max<int32>(height, (flags & kLbTallSymbolRows) ? 18 : 14);
  height = Clamp(height, 1, 0x7FFF);
  // An unchanged height changes nothing further.
  if (height == ObjInt16(heap, listbox, kLbRowHeightByte)) return 0;
  const int16 h16 = int16(height);
  std::memcpy(*heap + listbox + kLbRowHeightByte, &h16, 2);
  const int32 list = FindPart(heap, listbox, kLbListPart, 0);
  Rect r;
  if (!PartBounds(heap, list, &r)) return 0;
  // Rows are rounded: a 100-pixel list with rows 16 high holds (100 + 8) / 16 = 6 rows, and its
  // bottom becomes top + 96. A list shorter than half a row gets 0, which Rows reads as 1.
  const int32 rows = Clamp((r.bottom - r.top + height / 2) / height, 0, 0x7FFF);
  const int16 r16 = int16(rows);
  std::memcpy(*heap + listbox + kLbRowsByte, &r16, 2);
  const int32 bottom = r.top + rows * height;
  // A list already a whole number of rows only has its top pinned.
  if (bottom == r.bottom) {
    ListboxPinTopItem(heap, listbox);
    return 0;
  }
  r.bottom = int16(Clamp(bottom, -32768, 32767));
  OSize(heap, list, &r, 0);
  OSize(heap, listbox, nullptr, kLbListPart);
  OInval(heap, listbox, kInvalAll);
  // The list part and then the listbox are resized to the trimmed list, and the whole listbox is
  // invalidated.
  return 128;
}

// Places the text part over the list, one pixel outside it on each side, with its left edge moved
// right to clear the symbols. It returns 1 when the part was resized.
int32 ListboxLayoutParts(ObjHeap heap, int32 listbox) {
  if (!lb::IsListbox(heap, listbox)) return 0;
  const int32 text = ObjWord(heap, listbox, kLbTextWord);
  Rect list, now;
  if (!PartBounds(heap, FindPart(heap, listbox, kLbListPart, 0), &list) || !PartBounds(heap, text, &now)) return 0;
  const uInt32 flags = lb::Flags(heap, listbox);
  TRecord tr = TextRecordOf(heap, listbox);
  const uInt32 textMode = tr ? TRData(tr)->mode & kTRModeJustify : 0;
  // The shift is 21 for large symbols and 15 for small. Without symbols it is 4 when the text's
  // justify mode is 0, else 0.
  const int32 shift = (flags & kLbLargeSymbols) && (flags & kLbShowSymbols) ? 21
                      : (flags & kLbShowSymbols)                            ? 15
                      : textMode == 0                                       ? 4
                                                                            : 0;
  Rect want{int16(list.top - 1), int16(list.left + shift - 1), int16(list.bottom + 1), int16(list.right + 1)};
  if (std::memcmp(&want, &now, sizeof want) == 0) return 0;
  OSize(heap, text, &want, 0);
  return 1;
}

void ControlsInstallListboxHooks() { SetListboxRowHeightHook(&ListboxCalcRowHeight); }

// A new value: the items' selection follows it, drawn at once unless the
// listbox is greyed or drawing is deferred, when it is invalidated.
int32 ListboxODisplayValMethod(ObjHeap heap, int32 listbox, const void*, const void* value) {
  // A hidden listbox takes the value without drawing.
  if (!lb::IsListbox(heap, listbox) || (uInt32(ObjWord(heap, listbox, 0)) & kObjFlagHidden)) return 0;
  if (!(uInt32(ObjWord(heap, listbox, 0)) & 0x80) && !gDeferDrawing) {
    // The changed rows are drawn at once.
    ListboxApplySelection(heap, listbox, const_cast<void*>(value), 1);
    return 0;
  }
  OInval(heap, listbox, kInvalAll);
  return kLbReplyInvalidated;
}

// ---- Loaded symbols --------------------------------------------------------------------------

namespace {

// The images read at start-up, symbol 1000 + k in entry k; room grows by 32.
constexpr int32 kSymbolRoom = 32, kLoadedBase = 1000;
// A handle of four-byte image entries, grown 32 at a time; gSymbolCount entries are in use.
UHandle gSymbols = nullptr;
int32 gSymbolCount = 0;

int32 SymbolEntry(int32 k) {
  int32 image;
  std::memcpy(&image, *gSymbols + 4 * k, 4);
  return image;
}

}  // namespace

// Reads image families from base upward until the first one missing, storing each in order.
// Families base to base + 2 present give three entries, read as symbols 1000 to 1002.
MgErr InitListboxSymbols(int32 base) {
  // A table from an earlier call is released first, so calling again replaces it.
  ListboxDisposeSymbols();
  if (!(gSymbols = AZNewHandle(kSymbolRoom * 4))) return kMemFullErr;
  const RsrcFileRef file = RunTimeRsrcFile();
  for (int32 k = 0; file && k < 0x7FFF; ++k) {
    int32 image = 0;
    const MgErr err = IGet(file, kImageFamily, base + k, &image, 1);
    // Running out of memory, while reading or while growing the table, discards the whole table
    // and returns kMemFullErr.
    const bool full = err == kMemFullErr;
    if (err && !full) break;  // the first missing family ends the table
    if (full || (gSymbolCount * 4 >= AZGetHandleSize(gSymbols) &&
                 AZSetHandleSize(gSymbols, (gSymbolCount + kSymbolRoom) * 4))) {
      // Everything read so far goes with the table.
      if (!full) IRelease(image);
      ListboxDisposeSymbols();
      return kMemFullErr;
    }
    std::memcpy(*gSymbols + 4 * gSymbolCount++, &image, 4);
  }
  return kNoErr;
}

void ListboxDisposeSymbols() {
  // Each stored image is released before the handle, and the state returns to empty, so a second
  // call does nothing.
  for (int32 k = 0; gSymbols && k < gSymbolCount; ++k) IRelease(SymbolEntry(k));
  if (gSymbols) AZDisposeHandle(gSymbols);
  gSymbols = nullptr, gSymbolCount = 0;
}

int32 ListboxLoadedSymbolCount() { return gSymbolCount; }

int32 ListboxLoadedSymbol(int32 n) {
  // Loaded symbols are numbered from 1000; any number outside the table gives 0.
  const int32 k = n - kLoadedBase;
  return gSymbols && k >= 0 && k < gSymbolCount ? SymbolEntry(k) : 0;
}

// The generic click; over the list the hover region is the list, over the
// scroll bar one pixel at the mouse with the list's own cursor; an
// indicator's list takes no press (only its scroll bar operates).
int32 ListboxOClickMethod(ObjHeap heap, int32 listbox, TransactionState* click, TransactionFrame* frame,
                          ActionParams* p) {
  // A zero answer from the generic click is returned as it is, without hover or press handling.
  const int32 answer = DDOOClickMethod(heap, listbox, click, frame, p);
  if (!p || !lb::IsListbox(heap, listbox) || !answer) return answer;
  bool bar;
  const Rect list = ListRect(heap, listbox, &bar);
  Rect area = list;
  const int32 part = FindPart(heap, listbox, kLbListPart, 0);
  PartBounds(heap, part, &area);
  const Point pt = p->point;
  const bool inArea = pt.v >= area.top && pt.v < area.bottom && pt.h >= area.left && pt.h < area.right;
  // The list area includes the scroll bar; inList excludes it.
  const bool inList = inArea && pt.h < list.right;
  if (p->eventCode == kSubMove && inArea) {
    CursorAnswer* c = CursorOf(p);
    if (inList) {
      c->rect = list;
    } else {
      c->rect = Rect{pt.v, pt.h, int16(pt.v + 1), int16(pt.h + 1)};
      c->cursor = kCursorTextOwn;
    }
  }
  // An indicator's rows absorb a press, so only its scroll bar operates.
  if (p->eventCode == kSubPress && inList && !Operates(heap, listbox)) return kClickAbsorbed;
  return answer;
}
