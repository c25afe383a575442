// The resource manager's state, its life, the map in memory, records and the
// search of all open files by handle.
#include <climits>
#include <cstring>

#include "debug.h"
#include "memory.h"
#include "platform/qx_file.h"
#include "rsrc_internal.h"
#include "sorting.h"

namespace rsrc {

Manager gMgr;
std::atomic<uInt64> gBytesWritten{0};

// The signature word is compared in native order and the version is read big-endian. The old
// version passes on its own; any later version must also be at least kVersion and carry both
// line-end bytes.
bool HeaderValid(const uChar* h) {
  if (GetNative32(h + kHdrSignature) != kSignature) return false;
  int16 version = int16(GetBE16(h + kHdrVersion));
  if (version == kOldVersion) return true;
  return version >= kVersion && h[kHdrLineEnd] == kLineEnd0 && h[kHdrLineEnd + 1] == kLineEnd1;
}

// ---- The map ------------------------------------------------------------------------

uInt32 Map::RefListsEnd() const {
  // The reference lists lie one after another in type order, so the end of the last type's list
  // (its entry at index RefCount) is where all of them end. With no types, that end is the fixed
  // part of the map.
  int32 n = TypeCount();
  if (n == 0) return kMapFixedSize;
  return Entry(n - 1, RefCount(n - 1));
}

int32 Map::EntryCount() const {
  int32 n = 0;
  for (int32 t = 0, nTypes = TypeCount(); t < nTypes; ++t) n += RefCount(t);
  return n;
}

const uChar* Map::Name(uInt32 e) const {
  uInt32 off = W(e + kRefNameOffset);
  if (off == kNoName) return nullptr;
  return p_ + NameList() + off;
}

int32 Map::FindType(ResType type) const {
  int32 n = TypeCount();
  for (int32 t = 0; t < n; ++t)
    if (TypeAt(t) == type) return t;
  return -1;
}

namespace {
// Compares with < and > rather than subtracting, so ids far apart, such as INT32_MIN against 1,
// cannot overflow.
int32 CompareId(const void* key, const void* entry) {
  int32 a = *static_cast<const int32*>(key);
  int32 b = int32(GetNative32(static_cast<const uChar*>(entry) + kRefId));
  return a < b ? -1 : (a > b ? 1 : 0);
}
}  // namespace

// The binary search needs each type's reference list sorted by ascending id. Callers treat a
// negative result as an absent id.
int32 Map::FindId(int32 t, int32 id) const {
  return BinSearch(p_ + RefList(t), RefCount(t), kRefEntrySize, &id, CompareId);
}

namespace {
// Swaps the word in place and returns its host-order value: the swapped word when going to host
// order, the original word when leaving it.
inline uInt32 Convert(uChar* p, bool toHost) {
  uInt32 before = GetNative32(p);
  uInt32 after = __builtin_bswap32(before);
  PutNative32(p, after);
  return toHost ? after : before;
}
}  // namespace

// Turns a map between disk byte order and host order in place. The offsets it follows (map size,
// type list) are taken from Convert's host-order results, so one walk works in both directions.
void ConvertMap(uChar* m, bool toHost) {
  SwapBW(m + kHdrVersion);
  Convert(m + kHdrMapOffset, toHost);
  uInt32 size = Convert(m + kHdrMapSize, toHost);
  Convert(m + kHdrDataOffset, toHost);
  Convert(m + kHdrDataSize, toHost);
  Convert(m + kMapFileRef, toHost);
  Convert(m + kMapAttrs, toHost);
  uInt32 typeList = Convert(m + kMapTypeList, toHost);
  Convert(m + kMapNameList, toHost);
  if (size <= kMapEmptyLimit) return;
  // The entries are walked while the type list is in host order: after it
  // is converted when going to host order, before when leaving it.
  auto types = [&] {
    // The stored type count is one less than the number of types.
    uInt32 nTypes = Convert(m + typeList, toHost) + 1;
    for (uInt32 t = 0; t < nTypes; ++t) {
      uChar* te = m + typeList + kTypeCountSize + kTypeEntrySize * t;
      Convert(te + kTypeCountMinus1, toHost);
      Convert(te + kTypeRefListOffset, toHost);
    }
  };
  if (toHost) types();
  // WalkEntries reads the counts with GetNative32, so the type list must already be in host order
  // at this point.
  WalkEntries(m, typeList, GetNative32(m + typeList) + 1, GetNative32, [&](const EntryAt& at) {
    for (uInt32 word : {kRefId, kRefNameOffset, kRefAttrs, kRefDataOffset}) Convert(m + at.entry + word, toHost);
    return true;
  });
  if (!toHost) types();
}

// Builds the on-disk image of the map in out, which must hold at least m.Length() bytes. The
// source map is not changed.
void StoredMap(const Map& m, uChar* out) {
  uInt32 length = m.Length();
  std::memcpy(out, m.Bytes(), length);
  Map copy(out);
  // The run-time words have no meaning on disk: the reference and the handles are 0.
  copy.SetW(kMapFileRef, 0);
  copy.ForEachEntry([&](const EntryAt& at) {
    copy.SetHandle(at.entry, nullptr);
    return true;
  });
  // The byte swap comes last, because SetW, ForEachEntry and SetHandle read the copy in host
  // order.
  ConvertMap(out, false);
}

void DisposeLoaded(Map& m) {
  m.ForEachEntry([&](const EntryAt& at) {
    if (UHandle h = m.HandleAt(at.entry)) {
      AZDisposeHandle(h);
      m.SetHandle(at.entry, nullptr);
    }
    return true;
  });
}

// ---- Open files -----------------------------------------------------------------------

MgErr GetFile(RsrcFileRef ref, FileRec* rec) {
  // A missing jar, a zero reference or a failed cookie lookup all report the file as not found.
  if (!gMgr.jar || !ref || MCGetCookieInfo(gMgr.jar, ref, rec) != kNoErr) return kRsrcFileNotFoundErr;
  return kNoErr;
}

void SetFile(RsrcFileRef ref, const FileRec& rec) { MCSetCookieInfo(gMgr.jar, ref, &rec); }

namespace {
// The entry of the type and id whose handle is h, or 0.
uInt32 EntryWithHandle(const Map& m, int32 t, int32 id, UHandle h) {
  int32 i = m.FindId(t, id);
  if (i < 0) return 0;
  uInt32 e = m.Entry(t, i);
  return m.HandleAt(e) == h ? e : 0;
}
}  // namespace

MgErr FindByHandle(UHandle h, Found* found) {
  if (!h || !gMgr.jar) return kRsrcNotFoundErr;
  const LastResource& last = gMgr.last;
  // Fast path: the most recently loaded resource is checked before any file is walked. Its entry
  // must still hold the same handle, because it may have been released since.
  if (h == last.handle && GetFile(last.file, &found->rec) == kNoErr) {
    Map m = MapOf(found->rec);
    int32 t = m.FindType(last.type);
    if (t >= 0) {
      if (uInt32 e = EntryWithHandle(m, t, last.id, h)) {
        found->ref = last.file;
        found->type = t;
        found->entry = e;
        return kNoErr;
      }
    }
  }
  if (!gMgr.cookies) {
    // Made by the first search and kept for the next ones.
    const MemKeptScope kept("open resource files' list");
    // The cookie list handle is filled again on each search but allocated only once. That first
    // allocation is marked as kept memory.
    if (MCGetCookieList(gMgr.jar, &gMgr.cookies) != kNoErr) return kRsrcNotFoundErr;
  } else if (MCGetCookieList(gMgr.jar, &gMgr.cookies) != kNoErr) {
    return kRsrcNotFoundErr;
  }
  int32 n;
  // The list is an int32 count followed by one int32-sized slot per file reference.
  std::memcpy(&n, *gMgr.cookies, sizeof n);
  for (int32 k = 0; k < n; ++k) {
    RsrcFileRef ref;
    std::memcpy(&ref, *gMgr.cookies + sizeof(int32) * (k + 1), sizeof ref);
    if (GetFile(ref, &found->rec) != kNoErr) continue;
    const Map m = MapOf(found->rec);
    // ForEachEntry returns false only when the callback stopped it, which here means the handle
    // was found.
    const bool searched = m.ForEachEntry([&](const EntryAt& at) {
      if (m.HandleAt(at.entry) != h) return true;
      found->ref = ref;
      found->type = at.type;
      found->entry = at.entry;
      return false;
    });
    if (!searched) return kNoErr;
  }
  return kRsrcNotFoundErr;
}

// ---- Records ------------------------------------------------------------------------

MgErr ReadAt(FileRef f, uInt64 pos, void* buf, int32 n) {
  // FMSeek takes an int32, so positions above INT32_MAX are reported as end of file.
  if (pos > uInt64(INT32_MAX)) return kEOFErr;
  if (MgErr err = FMSeek(f, int32(pos), kFStart)) return err;
  return FMRead(f, n, nullptr, static_cast<UPtr>(buf));
}

MgErr WriteAt(FileRef f, uInt64 pos, const void* buf, int32 n) {
  // The whole write must end within INT32_MAX. For example, pos = INT32_MAX - 10 with n = 20 fails
  // with disk full before anything is touched.
  if (pos + uInt64(n) > uInt64(INT32_MAX)) return kDiskFullErr;
  int32 size;
  if (MgErr err = FGetEOF(f, &size)) return err;
  // The file layer seeks only inside the file: reach a position past its end first.
  if (pos > uInt64(size))
    if (MgErr err = FSetEOF(f, int32(pos))) return err;
  if (MgErr err = FMSeek(f, int32(pos), kFStart)) return err;
  int32 done = 0;
  MgErr err = FMWrite(f, n, &done, buf);
  // Bytes are counted even when the write fails part of the way through.
  gBytesWritten.fetch_add(uInt64(done > 0 ? done : 0), std::memory_order_relaxed);
  // A write that returns no error but stores fewer bytes than asked is treated as a full disk.
  if (err == kNoErr && done != n) err = kDiskFullErr;
  return err;
}

// A record is a big-endian length word followed by its data, and both must lie within the map's
// data size. For example, with a data size of 100 and offset 96, the word fits, and a length n
// above 0 fails.
MgErr RecordLength(const FileRec& f, const Map& m, uInt32 offset, uInt32* length) {
  const uInt64 size = m.DataSize();
  if (uInt64(offset) + kRecordLengthSize > size) return kEOFErr;
  uChar word[4];
  // When the file's data is held in memory it is read there; otherwise it is read from the file,
  // relative to the data offset.
  if (f.data) {
    std::memcpy(word, f.data + offset, 4);
  } else if (MgErr err = ReadAt(f.file, uInt64(m.DataOffset()) + offset, word, 4)) {
    return err;
  }
  uInt32 n = GetBE32(word);
  if (uInt64(offset) + kRecordLengthSize + n > size) return kEOFErr;
  *length = n;
  return kNoErr;
}

MgErr ReadRecord(const FileRec& f, const Map& m, uInt32 offset, UHandle* out) {
  *out = nullptr;
  uInt32 n;
  if (MgErr err = RecordLength(f, m, offset, &n)) return err;
  // AZNewHandle takes an int32 size.
  if (n > uInt32(INT32_MAX)) return kMemFullErr;
  UHandle h = AZNewHandle(int32(n));
  if (!h) return kMemFullErr;
  const uInt64 at = uInt64(offset) + kRecordLengthSize;
  if (f.data) {
    std::memcpy(*h, f.data + at, n);
  } else if (MgErr err = ReadAt(f.file, uInt64(m.DataOffset()) + at, *h, int32(n))) {
    AZDisposeHandle(h);
    return err;
  }
  *out = h;
  return kNoErr;
}

// A loaded record stays in the map's entry, so later calls reuse the same handle. Updating
// gMgr.last is what feeds FindByHandle's fast path.
MgErr LoadEntry(RsrcFileRef ref, const FileRec& f, Map& m, int32 t, uInt32 e, UHandle* out) {
  UHandle h = m.HandleAt(e);
  if (!h) {
    if (MgErr err = ReadRecord(f, m, m.W(e + kRefDataOffset), &h)) return err;
    m.SetHandle(e, h);
  }
  gMgr.last = LastResource{ref, m.TypeAt(t), h, m.Id(e)};
  *out = h;
  return kNoErr;
}

}  // namespace rsrc

using namespace rsrc;

// ---- Manager life ---------------------------------------------------------------------

MgErr RInitResources() {
  const MemKeptScope kept("resource manager start-up");
  gMgr.granularity = PlatMapGranularity();
  // Calling this again keeps the existing mutex and jar, but the last-resource cache and unusedId
  // are reset.
  if (!gMgr.mutex)
    if (MgErr err = ThMutexCreate(&gMgr.mutex, "RsrcMutex")) return err;
  if (!gMgr.jar) {
    gMgr.jar = MCNewBigJar(int32(sizeof(FileRec)));
    if (!gMgr.jar) return kMemFullErr;
  }
  gMgr.last = LastResource{};
  gMgr.unusedId = kFirstUnusedId;
  return kNoErr;
}

void RExitResources() {
  // Only the manager's own objects are freed here. The handles that maps still hold are left to
  // DisposeLoaded.
  if (gMgr.jar) MCDisposeJar(gMgr.jar);
  gMgr.jar = nullptr;
  if (gMgr.cookies) AZDisposeHandle(gMgr.cookies);
  gMgr.cookies = nullptr;
  if (gMgr.mutex) ThMutexDestroy(gMgr.mutex);
  gMgr.mutex = nullptr;
  gMgr.last = LastResource{};
}
