/*
 * Keeps a menu-id table made of two parallel blocks indexed by id, one holding menu handles and
 * one holding kinds, plus a tracked-menu list stored in a handle as a 16-bit count followed by
 * fixed-size records. NewMenuID hands out the first free id above the sentinel and grows both
 * blocks together when none is left; ReserveMenuID claims a given id. Inserting items and
 * attaching submenus appends tracked records that tie a menu id and position to an owner, a data
 * value and a top menu id. MenuFindTracked resolves selections through those records, and
 * MenuReleaseTracked frees the ones flagged for release and empties the list. Helpers for
 * separators and for finding items by text come last.
 */
#include "shell/menuids.h"

#include <cstring>

#include "mgsource/counted_strings.h"
#include "mgsource/debug.h"
#include "mgsource/memory.h"
#include "mgsource/window/lmenu.h"

namespace {

// The two parallel blocks and their size in ids.
MenuHandle* gMenus = nullptr;
// Kind of each id, same length as gMenus.
int32* gKinds = nullptr;
// Number of ids in both blocks; 0 while they do not exist.
int32 gSize = 0;
// The tracked list: a 16-bit count, then the packed records.
UHandle gTracked = nullptr;

// NewMenuID hands out only ids above the sentinel, and ReleaseMenuID refuses ids at or below it.
constexpr int32 kFirstDynamicID = kSentinelMenuID + 1;
// The shared pop-up menus emptied with the tracked list.
constexpr int32 kSharedPopups[] = {64, 72, 82};

// Allocates both new blocks zeroed before touching the old ones: if either allocation fails, both
// new blocks are freed and the old tables stay. Otherwise the old gSize entries are copied over,
// so size must not be below gSize, and the new slots start zeroed.
bool MakeTables(int32 size) {
  auto* menus = reinterpret_cast<MenuHandle*>(AZNewPClr(size * int32(sizeof(MenuHandle))));
  auto* kinds = reinterpret_cast<int32*>(AZNewPClr(size * int32(sizeof(int32))));
  if (!menus || !kinds) {
    if (menus) AZDisposePtr(reinterpret_cast<UPtr>(menus));
    if (kinds) AZDisposePtr(reinterpret_cast<UPtr>(kinds));
    return false;
  }
  if (gMenus) {
    std::memcpy(menus, gMenus, size_t(gSize) * sizeof(MenuHandle));
    std::memcpy(kinds, gKinds, size_t(gSize) * sizeof(int32));
    AZDisposePtr(reinterpret_cast<UPtr>(gMenus));
    AZDisposePtr(reinterpret_cast<UPtr>(gKinds));
  }
  gMenus = menus;
  gKinds = kinds;
  gSize = size;
  return true;
}

// Creates the tables at kMenuTableInitialSize on first use; after that it does nothing.
bool EnsureTables() { return gMenus || MakeTables(kMenuTableInitialSize); }

// Reads the 16-bit count at the start of the list; gives 0 when no list exists.
int32 Count() {
  if (!gTracked || !*gTracked) return 0;
  uInt16 n;
  std::memcpy(&n, *gTracked, 2);
  return n;
}
// The list must already exist; the count is stored as 16 bits.
void SetCount(int32 n) {
  const uInt16 v = uInt16(n);
  std::memcpy(*gTracked, &v, 2);
}
// Record n starts after the 2-byte count: record 3 begins at 2 + 3*kTrackedRecordSize.
uChar* Record(int32 n) { return reinterpret_cast<uChar*>(*gTracked) + 2 + n * kTrackedRecordSize; }

// Fields sit at fixed byte offsets, six 4-byte words and then a 2-byte release flag at 24, read
// with memcpy because records are packed and unaligned.
void Read(int32 n, TrackedMenu* r) {
  const uChar* p = Record(n);
  std::memcpy(&r->owner, p, 4);
  std::memcpy(&r->position, p + 4, 4);
  std::memcpy(&r->menuId, p + 8, 4);
  std::memcpy(&r->menu, p + 12, 4);
  std::memcpy(&r->data, p + 16, 4);
  std::memcpy(&r->parentId, p + 20, 4);
  std::memcpy(&r->releaseFlag, p + 24, 2);
}
void Write(int32 n, const TrackedMenu& r) {
  uChar* p = Record(n);
  std::memcpy(p, &r.owner, 4);
  std::memcpy(p + 4, &r.position, 4);
  std::memcpy(p + 8, &r.menuId, 4);
  std::memcpy(p + 12, &r.menu, 4);
  std::memcpy(p + 16, &r.data, 4);
  std::memcpy(p + 20, &r.parentId, 4);
  std::memcpy(p + 24, &r.releaseFlag, 2);
}

// Only an item whose text is exactly one "-" counts as a separator.
bool IsSeparator(MenuHandle menu, int32 item) {
  Str255 text;
  MGetItemText(menu, item, text);
  return text[0] == 1 && text[1] == '-';
}

}  // namespace

// Records store a menu in 4 bytes, so wherever pointers are 4 bytes a MenuHandle must be too.
static_assert(sizeof(MenuHandle) == 4 || sizeof(void*) != 4, "menu references are 32-bit");

int32 MenuTableSize() { return gSize; }
// Ids outside the table give null, and MenuKindGet gives kMenuKindFree for them.
MenuHandle MenuTableGet(int32 id) { return id >= 0 && id < gSize ? gMenus[id] : nullptr; }
int32 MenuKindGet(int32 id) { return id >= 0 && id < gSize ? gKinds[id] : kMenuKindFree; }

// Creates the tables if needed but never grows them, so an id at or past gSize gets kArgErr.
MgErr MenuTableSet(int32 id, MenuHandle menu) {
  if (!EnsureTables() || id < 0 || id >= gSize) return kArgErr;
  gMenus[id] = menu;
  return kNoErr;
}

// Frees both blocks and the tracked list without disposing the menus they name; unless dispose is
// set, fresh tables of the initial size are made at once.
void MenuTableReset(Bool32 dispose) {
  if (gMenus) {
    AZDisposePtr(reinterpret_cast<UPtr>(gMenus));
    AZDisposePtr(reinterpret_cast<UPtr>(gKinds));
  }
  gMenus = nullptr;
  gKinds = nullptr;
  gSize = 0;
  if (gTracked) AZDisposeHandle(gTracked);
  gTracked = nullptr;
  if (!dispose) EnsureTables();
}

// Takes the first free id from kFirstDynamicID up. When all are taken, the table grows and the
// first new slot is used: with 100 ids all in use, the result is 100 and the size becomes
// 100+kMenuTableGrowth. Returns -1 when the tables cannot be made or grown.
int32 NewMenuID(int32 kind) {
  if (!EnsureTables()) return -1;
  for (int32 id = kFirstDynamicID; id < gSize; ++id) {
    if (gKinds[id] == kMenuKindFree) {
      gKinds[id] = kind;
      return id;
    }
  }
  DBPrintf("ran out of menus -- growing table");
  const int32 id = gSize;
  if (!MakeTables(gSize + kMenuTableGrowth)) return -1;
  gKinds[id] = kind;
  return id;
}

int32 NewPopupMenuID() { return NewMenuID(kMenuKindPopup); }

// Returns 0 when the id was free and is now of the given kind, 1 otherwise; unlike NewMenuID it
// accepts ids at or below the sentinel.
int32 ReserveMenuID(int32 id, int32 kind) {
  if (!EnsureTables() || id < 0 || id >= gSize || gKinds[id] != kMenuKindFree) return 1;
  gKinds[id] = kind;
  return 0;
}

// Frees the id and clears its menu slot; ids past the table are ignored, and while no tables exist
// gSize is 0, so nothing is touched.
void ReleaseMenuID(int32 id) {
  if (id <= kSentinelMenuID) {
    DBPrintf("ReleaseMenuID: ignoring attempt to release menuID <= mSentinelMenu");
    return;
  }
  if (id >= gSize) return;
  gKinds[id] = kMenuKindFree;
  gMenus[id] = nullptr;
}

// Creates the list with a zero count; an existing list is kept.
MgErr MenuTrackedInit() {
  if (gTracked) return kNoErr;
  const MemKeptScope kept("tracked menus");
  gTracked = AZNewHClr(2);
  return gTracked ? kNoErr : kMemFullErr;
}

int32 MenuTrackedCount() { return Count(); }

bool MenuTrackedAt(int32 n, TrackedMenu* out) {
  if (n < 0 || n >= Count()) return false;
  Read(n, out);
  return true;
}

// The handle grows by one record before the record is written and the count raised, so a failed
// resize leaves the list as it was.
MgErr MenuTrackAppend(const TrackedMenu& record) {
  if (!gTracked && MenuTrackedInit() != kNoErr) return kMemFullErr;
  const int32 n = Count();
  // The count is 16 bits: one record more would wrap it.
  if (n >= 0xFFFF) return kArgErr;
  if (MgErr err = AZSetHandleSize(gTracked, 2 + (n + 1) * kTrackedRecordSize)) return err;
  Write(n, record);
  SetCount(n + 1);
  return kNoErr;
}

// Three searches in turn. First, a record with the same menu id and position sets *position to its
// data, *menuId to its parent id and *owner to its owner. Next, a record for the menu with a
// negative position sets the menu id and owner. Last, for a menu of tracked kind, the first record
// at kTrackedFree sets the owner only. Returns 1 on a hit and 0 with the values untouched
// otherwise.
int32 MenuFindTracked(int32* owner, int32* menuId, int32* position) {
  if (!owner || !menuId || !position) return 0;
  const int32 n = Count();
  TrackedMenu r;
  for (int32 i = 0; i < n; ++i) {
    Read(i, &r);
    if (r.menuId == *menuId && r.position == *position) {
      *position = r.data;
      *menuId = r.parentId;
      *owner = r.owner;
      return 1;
    }
  }
  for (int32 i = 0; i < n; ++i) {
    Read(i, &r);
    if (r.menuId == *menuId && r.position < 0) {
      *menuId = r.parentId;
      *owner = r.owner;
      return 1;
    }
  }
  if (MenuKindGet(*menuId) == kMenuKindTracked) {
    for (int32 i = 0; i < n; ++i) {
      Read(i, &r);
      if (r.position == kTrackedFree) {
        *owner = r.owner;
        return 1;
      }
    }
  }
  return 0;
}

// Only records with a nonzero release flag whose menu is not of standard kind have their id
// released and their menu disposed; the whole list is then emptied to its count word, and the
// shared pop-ups lose all their items.
void MenuReleaseTracked() {
  const int32 n = Count();
  TrackedMenu r;
  for (int32 i = 0; i < n; ++i) {
    Read(i, &r);
    if (r.releaseFlag == 0 || MenuKindGet(r.menuId) == kMenuKindStandard) continue;
    ReleaseMenuID(r.menuId);
    MDisposeMenu(r.menu);
  }
  if (gTracked) {
    AZSetHandleSize(gTracked, 2);
    SetCount(0);
  }
  for (int32 id : kSharedPopups)
    if (MenuHandle m = MenuTableGet(id)) MDeleteAllItems(m);
}

// A submenu is copied only when the tracked list already has an unplaced record for its id,
// meaning it hangs under another item. The copy gets a new pop-up id, is entered in the table and
// replaces *subMenu, and the result is 1. On any failure the new id is given back, 0 is returned
// and *subMenu stays as it was.
int32 MenuCopyIfAttached(MenuHandle* subMenu) {
  if (!subMenu || !*subMenu) return 0;
  const int32 id = MGetMenuID(*subMenu);
  const int32 n = Count();
  TrackedMenu r;
  bool attached = false;
  for (int32 i = 0; i < n && !attached; ++i) {
    Read(i, &r);
    attached = r.menuId == id && r.position == kTrackedUnplaced;
  }
  if (!attached) return 0;
  const int32 newId = NewPopupMenuID();
  MenuHandle copy = *subMenu;
  if (newId < 0 || MCopyMenu(&copy, newId) != kNoErr || !copy) {
    if (newId >= 0) ReleaseMenuID(newId);
    DBMgErr(__FILE__, __LINE__, kMemFullErr, "MenuCopyIfAttached: can't copy the sub-menu");
    return 0;
  }
  MenuTableSet(newId, copy);
  *subMenu = copy;
  return 1;
}

namespace {

// Shifts by `by` the positions of the menu's tracked records below `after`.
void ShiftTracked(int32 menuId, int32 after, int32 by) {
  // With after 3 and by 1, the menu's records at positions 4 and 5 move to 5 and 6, making room
  // for an item inserted as number 4.
  TrackedMenu r;
  for (int32 i = 0; i < Count(); ++i) {
    Read(i, &r);
    if (r.menuId != menuId || r.position <= after) continue;
    r.position += by;
    Write(i, r);
  }
}

// The top menu id recorded for a menu's item, or the menu's own id.
int32 TopMenuId(int32 owner, int32 menuId, int32 position) {
  // The owner and position copies that MenuFindTracked changes are discarded; only the menu id is
  // kept.
  MenuFindTracked(&owner, &menuId, &position);
  return menuId;
}

// When copyCheck finds the submenu already attached and copies it, the record's release flag is 1,
// so MenuReleaseTracked later disposes of the copy. Returns the submenu actually attached, which
// may be the copy.
MenuHandle Attach(int32 owner, MenuHandle subMenu, MenuHandle parent, int32 item, bool copyCheck) {
  if (!subMenu || !parent) return nullptr;
  const bool copied = copyCheck && MenuCopyIfAttached(&subMenu);
  const int32 top = TopMenuId(owner, MGetMenuID(parent), item);
  MenuAttachRecord(owner, subMenu, parent, item, top, kTrackedUnplaced, copied ? 1 : 0);
  return subMenu;
}

}  // namespace

// A position from 0 to count-1 inserts after that item and gives the new item number position+1;
// any other position appends. With 5 items and position 2 the item becomes number 3, and this
// menu's records above 2 move up by one. A null text inserts a separator and an empty text inserts
// a single space. Returns the new item number, or 0 on failure.
int32 MenuInsertItemAt(int32 owner, MenuHandle menu, ConstPStr text, int32 data, int32 position) {
  if (!menu || !*menu) return 0;
  const int32 count = MCountItems(menu);
  const bool inside = position >= 0 && position <= count - 1;
  static const uChar kSpace[] = {1, ' '};
  const int32 after = inside ? position : -1;
  const MgErr err = !text ? MInsertLSeparator(menu, nullptr, after, 0)
                          : MInsertLItem(menu, text[0] ? text : kSpace, nullptr, 0, nullptr, 0, after, 0);
  if (err) return 0;
  // An appended item takes the count after insertion, so with 5 items and position 7 it is item 6.
  const int32 at = inside ? position + 1 : MCountItems(menu);
  const int32 id = MGetMenuID(menu);
  const TrackedMenu record{owner, at, id, menu, data, TopMenuId(owner, id, at), 0};
  if (inside) ShiftTracked(id, position, 1);
  // If the record cannot be added, the shift is undone (positions past position+1 are now the
  // moved ones) and the item is removed again.
  if (MenuTrackAppend(record) != kNoErr) {
    if (inside) ShiftTracked(id, position + 1, -1);
    MDeleteItem(menu, at);
    return 0;
  }
  return at;
}

MenuHandle MenuAttachSubMenu(int32 owner, MenuHandle subMenu, MenuHandle parent, int32 item) {
  return Attach(owner, subMenu, parent, item, true);
}

MenuHandle MenuAttachShared(int32 owner, MenuHandle subMenu, MenuHandle parent, int32 item) {
  return Attach(owner, subMenu, parent, item, false);
}

// The record keys the submenu's own id with position given by the caller and data -1, keeps
// subMenuId as its parent id and flag as its release flag. An item of 0 is reported but the record
// is still added, and the submenu is set on the parent only for an item from 1 to the parent's
// count.
MgErr MenuAttachRecord(int32 owner, MenuHandle subMenu, MenuHandle parent, int32 item, int32 subMenuId,
                       int32 position, int32 flag) {
  if (item == 0) DBAssert(__FILE__, __LINE__, "MenuAttachRecord: no item number");
  const TrackedMenu record{owner, position, MGetMenuID(subMenu), subMenu, -1, subMenuId, int16(flag)};
  if (MgErr err = MenuTrackAppend(record)) {
    DBMgErr(__FILE__, __LINE__, err, "MenuAttachRecord: can't grow the tracked-menu list");
    return err;
  }
  if (parent && item > 0 && item <= MCountItems(parent)) MSetLItemSubmenu(parent, item, subMenu);
  return kNoErr;
}

void MenuDeleteTrailingSeparators(MenuHandle menu) {
  // Removes separators from the end until the last item is not one, or the menu is empty.
  for (int32 n = MCountItems(menu); n > 0 && IsSeparator(menu, n); n = MCountItems(menu)) MDeleteItem(menu, n);
}

// Counts separators from the top and returns the item number of the n-th; n below 1 counts as 1,
// and -1 means there are fewer. With separators at items 3 and 7, n = 2 gives 7.
int32 MenuFindNthSeparator(MenuHandle menu, int32 n) {
  if (n < 1) n = 1;
  const int32 count = MCountItems(menu);
  for (int32 item = 1; item <= count; ++item)
    if (IsSeparator(menu, item) && --n == 0) return item;
  return -1;
}

// Returns the first item whose text equals text exactly by PStrCmp, searching from item 1 or, when
// fromStart is false, from the last item back; 0 means none or a null text.
int32 MenuFindItemByText(MenuHandle menu, ConstPStr text, Bool32 fromStart) {
  if (!text) return 0;
  const int32 count = MCountItems(menu);
  Str255 item;
  for (int32 k = 1; k <= count; ++k) {
    const int32 i = fromStart ? k : count + 1 - k;
    MGetItemText(menu, i, item);
    if (PStrCmp(item, text) == 0) return i;
  }
  return 0;
}
