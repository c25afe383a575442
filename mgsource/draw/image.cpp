// The image table, the kinds it holds, creation, copying and release.
#include "image.h"

#include <cstring>
#include <utility>
#include <vector>

#include "mgsource/byteorder.h"
#include "mgsource/debug.h"
#include "mgsource/draw/dport.h"
#include "mgsource/draw/hostbits.h"
#include "mgsource/draw/icursor.h"
#include "mgsource/draw/imagedraw.h"
#include "mgsource/draw/pictops.h"
#include "mgsource/memory.h"
#include "mgsource/window/textrec.h"
#include "mgsource/window/window.h"
#include "mgsource/window/wmisc.h"
#include "mgsource/window/wport.h"
#include "platform/qx_cursor.h"
#include "platform/qx_dc.h"
#include "platform/qx_dib.h"
#include "platform/qx_metafile.h"
#include "platform/qx_metafile_read.h"
#include "platform/qx_paint.h"

namespace {

// The table grows by this many entries whenever NewEntry finds the free list empty.
constexpr int32 kGrowBy = 20;
// Ids run from 1 to this cap, so each fits the two bytes ICreateSubImage keeps for its parent.
constexpr int32 kMaxImages = 65535;

// The table (an application-zone handle of entries), its size and the head
// of the free list.  gMarks holds one byte per entry, set for pictures this
// process's recorder wrote (the records' live handles mean something only
// then); it grows with the table.
UHandle gTable = nullptr;
// Indexed like gTable (id 1 is byte 0). Its kReleasing and kRecorded bits are cleared whenever an
// entry is taken or freed.
UHandle gMarks = nullptr;
// The number of entries, live or free. Valid ids are 1 to gCount.
int32 gCount = 0;
// The id of the first free entry, or 0 when none is free. Each free entry keeps the next free id
// in its data word.
int32 gFreeHead = 0;

// Ids are 1-based, so id 1 is element 0. There is no range check here: callers check the id first,
// through Valid, IKindOf or a bound test. The element is read through the handle on each call.
ImageEntry& At(int32 id) { return reinterpret_cast<ImageEntry*>(*gTable)[id - 1]; }
uInt8& Mark(int32 id) { return reinterpret_cast<uInt8*>(*gMarks)[id - 1]; }

// A free entry has kind 0, so this fails on both out-of-range and freed ids. It asserts, where
// IKindOf answers 0 silently.
bool Valid(int32 id) {
  if (id >= 1 && id <= gCount && At(id).kind != 0) return true;
  DBAssert(__FILE__, __LINE__, "invalid image id");
  return false;
}

// Sizes the table and its marks to count entries; the new ones are free,
// linked in order, the last ending the list.  False (nothing changed) when
// either handle can't grow.
bool Grow(int32 count) {
  // The first id the growth adds. When the table is first made, gCount is 0, so this is 1.
  const int32 first = gCount + 1;
  const int32 bytes = count * int32(sizeof(ImageEntry));
  if (!gTable) {
    const MemKeptScope kept("image table");
    gTable = AZNewHandle(bytes);
    // The marks start cleared.
    gMarks = AZNewHClr(count);
    // The two handles exist together or not at all, so a partial first allocation is undone.
    if (!gTable || !gMarks) {
      if (gTable) AZDisposeHandle(gTable);
      if (gMarks) AZDisposeHandle(gMarks);
      gTable = gMarks = nullptr;
      return false;
    }
  } else {
    // The marks grow first. If the table then can't grow, the marks are shrunk back, so both
    // handles still cover gCount entries.
    if (AZSetHandleSize(gMarks, count) != kNoErr) return false;
    if (AZSetHandleSize(gTable, bytes) != kNoErr) {
      AZSetHandleSize(gMarks, gCount);
      return false;
    }
  }
  // Example: growing from 20 to 40 links 21→22→…→40, and 40's next is 0.
  gCount = count;
  for (int32 id = first; id <= count; ++id) {
    At(id) = ImageEntry{0, 0, uInt32(id < count ? id + 1 : 0), 0, 0, 0};
    Mark(id) = 0;
  }
  // Grow runs only for a new table or from NewEntry when the free list is empty, so replacing the
  // head drops no free entry.
  gFreeHead = first;
  return true;
}

// Takes the head of the free list, growing the table by 20 entries (up to
// 65,535) when it is empty; 0 when the table can't grow.  Ids never wrap.
int32 NewEntry(int32 kind, int32 flags) {
  // The table grows only when no freed id can be reused.
  if (gFreeHead == 0) {
    if (gCount >= kMaxImages) {
      DBAssert(__FILE__, __LINE__, "image table full");
      return 0;
    }
    // The step is clamped at the cap. Example: at 65,530 entries the table grows by 5, to 65,535.
    const int32 count = gCount + kGrowBy > kMaxImages ? kMaxImages : gCount + kGrowBy;
    if (!Grow(count)) return 0;
  }
  const int32 id = gFreeHead;
  // The taken entry's data word holds the next free id, which becomes the head.
  gFreeHead = int32(At(id).data);
  // The entry starts with the caller's flags and kind and with zero data words. A kind of 0 leaves
  // the entry looking free to Valid and IKindOf.
  At(id) = ImageEntry{uInt16(flags), uInt16(kind), 0, 0, 0, 0};
  Mark(id) = 0;
  return id;
}

// Freed ids go to the head of the list, so the next NewEntry hands back the id freed most
// recently. This is why stale ids to a released entry are dangerous.
void FreeEntry(int32 id) {
  At(id) = ImageEntry{0, 0, uInt32(gFreeHead), 0, 0, 0};
  Mark(id) = 0;
  gFreeHead = id;
}

// Entries hold handles as 32-bit words. These two convert between the word and the handle.
UHandle HandleOf(uInt32 word) { return reinterpret_cast<UHandle>(uintptr_t(word)); }
uInt32 WordOf(UHandle h) { return uInt32(reinterpret_cast<uintptr_t>(h)); }
template <class T>
T& Info(uInt32 word) {
  return *reinterpret_cast<T*>(*HandleOf(word));
}

// Disposes a handle in whichever zone it lies.
MgErr DisposeAnyZone(UHandle h) { return AZIsHandle(h) ? AZDisposeHandle(h) : DSDisposeHandle(h); }
// Gets a handle's size in whichever zone the handle lies, like DisposeAnyZone.
int32 SizeAnyZone(UHandle h) { return AZIsHandle(h) ? AZGetHandleSize(h) : DSGetHandleSize(h); }

// A new info record; null when memory is short.
template <class T>
UHandle NewInfo(const T& value) {
  // A bytewise copy, so T must be a plain record.
  UHandle h = AZNewHandle(int32(sizeof(T)));
  if (h) std::memcpy(*h, &value, sizeof(T));
  return h;
}

constexpr uInt32 kTypeICNList = FourCC("ICN#");
constexpr int32 kIconBytes = 128;
constexpr uInt8 kReleasing = 0x02;  // mark: the entry's release is under way
constexpr uInt8 kRecorded = 0x01;   // mark: this process's recorder wrote the picture

// A 32×32 icon takes 128 bytes at 1 bit, 512 at 4 bits and 1024 at 8 bits. The mask and the 1-bit
// icon use the 128-byte size.
int32 KindBytes(int32 kind) { return kind == kImageIcon4 ? 512 : kind == kImageIcon8 ? 1024 : kIconBytes; }

// Where a resource is read from: by id, or by name when one is given.
struct Source {
  RsrcFileRef file;
  int32 id;
  ConstPStr name;
  MgErr Fetch(uInt32 type, UHandle* h) const {
    // A non-null name wins, and the id is then ignored.
    return name ? RGetNamed(file, type, name, h) : RGet(file, type, id, h);
  }
};

// Gives a resource handle back: disposed when detached (mode 1), else
// released to its file.
MgErr Drop(UHandle h, int32 mode) { return mode == 1 ? AZDisposeHandle(h) : RRelease(h); }

// A 128-byte copy of part of a resource: 0, the resource manager's error,
// or 16 when the resource is too short.
MgErr CopyPart(const Source& src, uInt32 type, int32 from, UHandle* out) {
  // The resource is always released. On success *out is a separate handle the caller owns.
  UHandle h = nullptr;
  if (MgErr err = src.Fetch(type, &h)) return err;
  MgErr err = kNoErr;
  // Example: the mask half of "ICN#" (from 128) needs at least 256 bytes.
  if (AZGetHandleSize(h) < from + kIconBytes) err = kImageNotFoundErr;
  else if (AZPtrToHand(*h + from, out, kIconBytes)) err = kImageMemErr;
  RRelease(h);
  return err;
}

// An owned entry of kind holding a copy of 128 bytes: 17 or 2 on failure.
MgErr EntryOfCopy(int32 kind, const uInt8* from, int32* image) {
  UHandle data = nullptr;
  if (AZPtrToHand(from, &data, kIconBytes)) return kImageMemErr;
  const int32 id = NewEntry(kind, kImageOwned);
  if (!id) {
    AZDisposeHandle(data);
    return kMemFullErr;
  }
  At(id).data = WordOf(data);
  *image = id;
  return kNoErr;
}

// Kinds 1 and 4 from "ICN#" (kind 1 falling back to "ICON"), as owned
// copies.
MgErr GetIconPart(const Source& src, int32 kind, int32* image) {
  // The result is an owned 128-byte copy whatever detach says, since the resource itself is
  // released by CopyPart.
  UHandle data = nullptr;
  MgErr err;
  if (kind == kImageIcon1) {
    err = CopyPart(src, kTypeICNList, 0, &data);
    // If "ICN#" is missing or too short, the 1-bit icon is read from the resource type of kind 1.
    if (err) err = CopyPart(src, IRsrcTypeOfKind(kImageIcon1), 0, &data);
  } else {
    err = CopyPart(src, kTypeICNList, kIconBytes, &data);
  }
  if (err) return err;
  const int32 id = NewEntry(kind, kImageOwned);
  if (!id) {
    AZDisposeHandle(data);
    return kMemFullErr;
  }
  At(id).data = WordOf(data);
  *image = id;
  return kNoErr;
}

MgErr GetOne(const Source& src, int32 kind, int32* image, Bool32 detach);

MgErr GetFamily(const Source& src, int32* image, Bool32 detach) {
  // The family entry is taken first, so its members get other ids. If every member fails, it is
  // freed again.
  const int32 id = NewEntry(kImageFamily, 0);
  if (!id) return kMemFullErr;
  // "ICN#" is read once for the icon and the mask.
  int32 members[3] = {0, 0, 0}, mask = 0;
  UHandle icn = nullptr;
  // A short "ICN#" still gives the icon when it has 128 bytes. The mask needs 256 bytes.
  if (src.Fetch(kTypeICNList, &icn) == kNoErr) {
    const int32 size = AZGetHandleSize(icn);
    if (size >= kIconBytes) EntryOfCopy(kImageIcon1, reinterpret_cast<const uInt8*>(*icn), &members[0]);
    if (size >= 2 * kIconBytes) EntryOfCopy(kImageMask, reinterpret_cast<const uInt8*>(*icn) + kIconBytes, &mask);
    RRelease(icn);
  }
  // When "ICN#" gave no icon, GetIconPart tries both "ICN#" and the kind-1 type again.
  if (!members[0]) GetIconPart(src, kImageIcon1, &members[0]);
  // Members 1 and 2 are the 4- and 8-bit kinds, loaded with the caller's detach. A failure only
  // leaves that member 0.
  for (int32 k = 1; k < 3; ++k) GetOne(src, kImageIcon1 + k, &members[k], detach);
  if (!members[0] && !members[1] && !members[2]) {
    if (mask) IRelease(mask);
    FreeEntry(id);
    return kImageNotFoundErr;
  }
  // Without a stored mask, one is flood-filled from the members. This needs the 1-bit member, so a
  // family with only colour members keeps mask 0.
  if (!mask && members[0]) mask = IMakeIconMask(members[0], members[1], members[2]);
  // The reference is taken only now, because making the members may have resized the table.
  ImageEntry& e = At(id);
  // A family keeps only member ids, so no ownership flag applies. Its release goes through
  // IRelease of each member.
  e.flags = 0;
  e.data = uInt32(members[0]);
  e.extra = uInt32(members[1]);
  e.third = uInt32(members[2]);
  e.fourth = uInt32(mask);
  *image = id;
  return kNoErr;
}

MgErr GetOne(const Source& src, int32 kind, int32* image, Bool32 detach) {
  *image = 0;
  if (kind == kImageFamily) return GetFamily(src, image, detach);
  // These two are always copied out of "ICN#" or the kind-1 type, so detach has no effect on them.
  if (kind == kImageIcon1 || kind == kImageMask) return GetIconPart(src, kind, image);
  const uInt32 type = IRsrcTypeOfKind(kind);
  if (!type) {
    DBMgErr(__FILE__, __LINE__, kImageNotFoundErr, "IGet: kind without a resource type");
    return kImageNotFoundErr;
  }
  // Kinds that do have a resource type still can't make a procedural image. It is refused before
  // any fetch.
  if (kind == kImageProc) {
    DBAssert(__FILE__, __LINE__, "IGet: procedural images are not loaded from resources");
    return kCapabilityErr;
  }
  UHandle h = nullptr;
  if (MgErr err = src.Fetch(type, &h)) return err;
  // A detached handle belongs to the image (mode 1, kImageOwned). Otherwise the entry keeps the
  // file's handle (mode 2, kImageInFile) and releases it back.
  if (detach) RDetach(h);
  return IMakeImageFromRsrc(kind, h, image, detach ? 1 : 2);
}

// Releases a picture's data by its flags.
MgErr ReleasePicture(int32 id, const ImageEntry& e) {
  UHandle data = HandleOf(e.data);
  MgErr err = kNoErr;
  // Pictures made for another picture own their data outright. Other pictures free their data
  // unless it is borrowed, disposing it when owned and releasing the resource otherwise.
  if (data && (e.flags & kImageOfPicture)) {
    // The records are walked before the data holding them is disposed.
    IReleasePictRefs(id);
    err = DisposeAnyZone(data);
  } else if (data && !(e.flags & kImageBorrowed)) {
    IReleasePictRefs(id);
    err = (e.flags & kImageOwned) ? DisposeAnyZone(data) : RRelease(data);
  }
  // The info record in extra is the entry's own in every case.
  if (e.extra) AZDisposeHandle(HandleOf(e.extra));
  return err;
}

MgErr ReleaseData(int32 id, const ImageEntry& e) {
  switch (e.kind) {
    case kImageIcon1:
    case kImageIcon4:
    case kImageIcon8:
    case kImageMask: {
      // For icons, extra holds a host bitmap made from the bits. Deleting it is counted off.
      if (e.extra) {
        PlatDeleteObject(PlatObj(e.extra));
        ICountOffHostBitmap();
      }
      UHandle h = HandleOf(e.data);
      if (!h) return kNoErr;
      return (e.flags & kImageOwned) ? AZDisposeHandle(h) : RRelease(h);
    }
    case kImagePixmap: {
      if (e.extra) PlatDeleteObject(PlatObj(e.extra));
      MgErr err = kNoErr;
      if (e.data) {
        // A pixmap's data word is its PixmapInfo record. Its bits handle follows the ownership
        // flags, while the record itself is always disposed.
        UHandle bits = HandleOf(Info<PixmapInfo>(e.data).bits);
        if (bits) err = (e.flags & kImageOwned) ? AZDisposeHandle(bits) : RRelease(bits);
        AZDisposeHandle(HandleOf(e.data));
      }
      return err;
    }
    case kImagePicture: return ReleasePicture(id, e);
    case kImageCursor: {
      if (e.extra) {
        // A cursor showing gives way to the arrow first: the platform keeps
        // a cursor in use, and the window manager, remembering the id set
        // last, would take an image reusing the id for the one showing.
        const PlatCursor c = PlatCursor(e.extra);
        WForgetHostCursor();
        if (PlatGetCursor() == c) WSetHostCursor(-1);
        PlatDestroyCursor(c);
      }
      UHandle h = HandleOf(e.data);
      if (!h) return kNoErr;
      return (e.flags & kImageOwned) ? AZDisposeHandle(h) : RRelease(h);
    }
    case kImagePICT:
    case kImageMeta:
      // The cache entry goes before the metafile it refers to is deleted.
      IMetaCacheDrop(e.data);
      if (e.data) PlatDeleteMetafile(PlatMetafile(e.data));
      if (e.extra) AZDisposeHandle(HandleOf(e.extra));
      return kNoErr;
    case kImagePage:
      if (e.data) AZDisposeHandle(HandleOf(e.data));
      return kNoErr;
    // Other kinds hold nothing this frees: a window image, for one, keeps only a window id.
    default: return kNoErr;
  }
}

// A new entry of kind with its data and extra words, or 17 (2 without an
// entry) with info disposed.
MgErr Make(int32 kind, int32 flags, uInt32 data, UHandle info, int32* image) {
  *image = 0;
  // Make never disposes data. On failure, each caller frees what it passed as data.
  if (!info) return kImageMemErr;
  const int32 id = NewEntry(kind, flags);
  if (!id) {
    AZDisposeHandle(info);
    return kMemFullErr;
  }
  At(id).data = data;
  At(id).extra = WordOf(info);
  *image = id;
  return kNoErr;
}

// The pixels of an icon member: true where it is white.
bool MemberWhite(int32 kind, const uInt8* bits, int32 row, int32 col) {
  switch (kind) {
    // 1-bit rows are 4 bytes, most significant bit first, and a clear bit is white. Example:
    // column 10 is byte 1 of the row, bit 0x20.
    case kImageIcon1: return !(bits[row * 4 + col / 8] & (0x80 >> (col % 8)));
    // 4-bit rows are 16 bytes, high nibble first. Example: column 5 is the low nibble of byte 2.
    // The value 0 is white.
    case kImageIcon4: return ((bits[row * 16 + col / 2] >> (col % 2 ? 0 : 4)) & 0x0F) == 0;
    default: return bits[row * 32 + col] == 0;
  }
}

}  // namespace

// Kinds not listed give 0, which GetOne reports as not found.
uInt32 IRsrcTypeOfKind(int32 kind) {
  switch (kind) {
    case 1: return FourCC("ICON");
    case 2: return FourCC("icl4");
    case 3: return FourCC("icl8");
    case 4: return kTypeICNList;
    case 6: return FourCC("BMAP");
    case 8: return FourCC("PICT");
    case 9: return FourCC("DSIM");
    case 10: return FourCC("PICC");
    case 11: return FourCC("CURS");
    case 12: return FourCC("WDIB");
    case 16: return FourCC("WEMF");
    default: return 0;
  }
}

MgErr IInitImageTable(int32 count) {
  // Re-initialising first releases every image of the old table.
  if (gTable) IDisposeImageTable();
  // The size is clamped to 1 through 65,535. Example: 0 becomes 1.
  if (count < 1) count = 1;
  if (count > kMaxImages) count = kMaxImages;
  DResetImageColours();
  ILoadDefaultCursor();
  IMetaCacheInit();
  // On failure the table stays absent and every id is invalid.
  return Grow(count) ? kNoErr : kMemFullErr;
}

void IDisposeImageTable() {
  if (!gTable) return;
  // The arrow is set before any cursor image is destroyed.
  WSetHostCursor(-1);
  // The cache's masks are images of the table.
  IMetaCacheDispose();
  IForgetOffscreen();
  IAbandonMetaRecordings();
  // Family entries are emptied first. Each member is then released once, as its own entry, and not
  // through its family.
  for (int32 id = 1; id <= gCount; ++id)
    if (At(id).kind == kImageFamily) At(id) = ImageEntry{At(id).flags, kImageFamily, 0, 0, 0, 0};
  for (int32 id = 1; id <= gCount; ++id)
    if (At(id).kind != 0) IRelease(id);
  AZDisposeHandle(gTable);
  AZDisposeHandle(gMarks);
  gTable = gMarks = nullptr;
  gCount = gFreeHead = 0;
}

// The entry has kind 0, so Valid and IKindOf treat it as free until the caller sets a kind.
int32 INewImageEntry() { return NewEntry(0, 0); }

void IFreeImageEntry(int32 image) {
  // Only the range is checked, not whether the entry is in use.
  if (image >= 1 && image <= gCount) FreeEntry(image);
  else DBAssert(__FILE__, __LINE__, "invalid image id");
}

int32 IImageTableCount() { return gCount; }

// A free or out-of-range id gives an all-zero entry.
ImageEntry IEntryOf(int32 image) { return IKindOf(image) ? At(image) : ImageEntry{}; }

// The pointer points into the table, which a later NewEntry may resize.
ImageEntry* IEntryPtr(int32 image) { return IKindOf(image) ? &At(image) : nullptr; }

MgErr IGet(RsrcFileRef file, int32 kind, int32 resourceId, int32* image, Bool32 detach) {
  if (!image) return kArgErr;
  *image = 0;
  // Resource id -2 of the cursor kind is the system wait cursor. It is reported as image -2, which
  // is not a table entry.
  if (kind == kImageCursor && resourceId == -2) {
    if (!PlatLoadSystemCursor(kPlatCursorWait)) return kImageNotFoundErr;
    *image = -2;
    return kNoErr;
  }
  // With a null name, Source fetches by resourceId.
  return GetOne(Source{file, resourceId, nullptr}, kind, image, detach);
}

MgErr IGetNamed(RsrcFileRef file, int32 kind, ConstPStr name, int32* image, Bool32 detach) {
  if (!image || !name) return kArgErr;
  *image = 0;
  return GetOne(Source{file, 0, name}, kind, image, detach);
}

// Once the arguments pass, rsrc always ends up either held by the new entry or given back through
// Drop, on success and failure alike.
MgErr IMakeImageFromRsrc(int32 kind, UHandle rsrc, int32* image, int32 mode) {
  if (!image || !rsrc) return kArgErr;
  *image = 0;
  const int32 size = AZGetHandleSize(rsrc);
  const uInt8* b = reinterpret_cast<const uInt8*>(*rsrc);
  // Mode 1 means the handle was detached, so the entry owns it. Any other mode leaves it as the
  // file's, to be released back.
  const int32 flags = mode == 1 ? kImageOwned : kImageInFile;
  switch (kind) {
    case kImageIcon1:
    case kImageIcon4:
    case kImageIcon8:
    case kImageMask: {
      // A handle too short for its kind falls through to the final Drop and reports not found.
      if (size < KindBytes(kind)) break;
      const int32 id = NewEntry(kind, flags);
      if (!id) {
        Drop(rsrc, mode);
        return kMemFullErr;
      }
      At(id).data = WordOf(rsrc);
      *image = id;
      return kNoErr;
    }
    case kImagePixmap: {
      // Height and width, then 1-bit rows padded to 16 bits.
      if (size < 4) break;
      // Example: w = 20 gives (20+15)/16×2 = 4 bytes a row. With h = 10, 40 bytes must follow the
      // 4-byte header.
      const int32 h = GetBE16(b), w = GetBE16(b + 2);
      const int64 rowBytes = (int64(w) + 15) / 16 * 2;
      // The check is done in 64 bits, so a large height times rowBytes can't overflow it.
      if (int64(size) - 4 < rowBytes * h) break;
      // The resource handle itself becomes the pixmap's bits, at depth 1.
      PixmapInfo info{WordOf(rsrc), Rect{0, 0, int16(h), int16(w)}, 1};
      const int32 id = NewEntry(kImagePixmap, flags);
      UHandle ih = id ? NewInfo(info) : nullptr;
      if (!ih) {
        if (id) FreeEntry(id);
        Drop(rsrc, mode);
        // This returns kMemFullErr when no entry was free and kImageMemErr when the info record
        // failed.
        return id ? kImageMemErr : kMemFullErr;
      }
      At(id).data = WordOf(ih);
      *image = id;
      return kNoErr;
    }
    case kImagePicture: {
      // Bounds, depth, pen count; records from byte 18 when the word at 14
      // is 0 (second layout), else from 16 after a length word at 12.
      if (size < 16) break;
      // Example: 100 bytes in the first layout give 84 bytes of records and an 88-byte handle
      // holding a native length word then the records.
      const bool second = size >= 18 && GetBE32(b + 14) == 0;
      const int32 from = second ? 18 : 16;
      UHandle pict = DSNewHandle(size - from + 4);
      PictInfo info{Rect{int16(GetBE16(b)), int16(GetBE16(b + 2)), int16(GetBE16(b + 4)), int16(GetBE16(b + 6))},
                    uInt32(int16(GetBE16(b + 8))), second ? 0u : uInt32(int16(GetBE16(b + 10)))};
      if (pict) {
        PutNative32(*pict, uInt32(size - from));
        std::memcpy(*pict + 4, b + from, size_t(size - from));
      }
      // The records were copied, so the resource is given back whether or not the copy succeeded.
      Drop(rsrc, mode);
      if (!pict) return kImageMemErr;
      const MgErr err = Make(kImagePicture, kImageOwned, WordOf(pict), NewInfo(info), image);
      if (err) DSDisposeHandle(pict);
      return err;
    }
    case kImageDIB: {
      // The 40-byte header is put in host order for parsing. It is swapped back before the handle
      // is given back, so a handle returned to its file keeps its big-endian header.
      if (!ISwapDIBHeader(rsrc, true)) break;
      const PlatObj bitmap = IHostBitmapFromDIB(*rsrc, size);
      ISwapDIBHeader(rsrc, false);
      Drop(rsrc, mode);
      if (!bitmap) return kImageNotFoundErr;
      // On success the pixmap entry keeps the bitmap in extra. Otherwise it is deleted here.
      const MgErr err = IPixmapFromHostBitmap(bitmap, image);
      if (err) PlatDeleteObject(bitmap);
      return err;
    }
    case kImageMeta: {
      const PlatMetafile mf = PlatMetafileFromEmf(b, uInt32(size));
      if (Drop(rsrc, mode) != kNoErr) DBPrintf("   failed disposing rsrcData");
      if (!mf) return kImageNotFoundErr;
      PlatMetaHeader header{};
      PlatGetMetafileHeader(mf, &header);
      const PlatRect& r = header.bounds;
      // Bounds come from the metafile header, and the depth is fixed at 8.
      MetaInfo info{Rect{int16(r.top), int16(r.left), int16(r.bottom), int16(r.right)}, 8};
      const MgErr err = Make(kImageMeta, kImageOwned, mf, NewInfo(info), image);
      if (err) PlatDeleteMetafile(mf);
      return err;
    }
    case kImageProc:
      DBAssert(__FILE__, __LINE__, "IMakeImageFromRsrc: procedural images are not loaded from resources");
      Drop(rsrc, mode);
      return kCapabilityErr;
    case kImageCursor: {
      // The host cursor is built once, when the image is made.
      const PlatCursor cursor = ICursorFromCURS(rsrc);
      if (!cursor) break;
      const int32 id = NewEntry(kind, flags);
      if (!id) {
        PlatDestroyCursor(cursor);
        Drop(rsrc, mode);
        return kMemFullErr;
      }
      At(id).data = WordOf(rsrc);
      // The cursor is kept in extra. ReleaseData destroys it, after moving the display off it.
      At(id).extra = cursor;
      *image = id;
      return kNoErr;
    }
    default: break;  // kind 8: nothing makes its metafile
  }
  Drop(rsrc, mode);
  return kImageNotFoundErr;
}

// Pixels reachable from the border through pixels white in every usable member are cleared, and
// all others stay set. The mask therefore also covers white areas enclosed by the icon. The result
// is an owned mask entry, or 0.
int32 IMakeIconMask(int32 icon, int32 icon4, int32 icon8) {
  const int32 members[3] = {icon, icon4, icon8};
  const uInt8* bits[3] = {nullptr, nullptr, nullptr};
  bool any = false;
  // The members' bits are copied: the table and handles don't move during
  // the fill, but a copy keeps the fill independent of them.
  uInt8 copies[3][1024];
  for (int32 k = 0; k < 3; ++k) {
    // Slot k counts only when it holds kind kImageIcon1 + k: 1-bit, then 4-bit, then 8-bit.
    if (!members[k] || IKindOf(members[k]) != kImageIcon1 + k) continue;
    UHandle h = HandleOf(At(members[k]).data);
    if (!h || AZGetHandleSize(h) < KindBytes(kImageIcon1 + k)) continue;
    std::memcpy(copies[k], *h, size_t(KindBytes(kImageIcon1 + k)));
    bits[k] = copies[k];
    any = true;
  }
  // No usable member gives no mask, and 0 is returned.
  if (!any) return 0;
  auto white = [&](int32 row, int32 col) {
    for (int32 k = 0; k < 3; ++k)
      if (bits[k] && !MemberWhite(kImageIcon1 + k, bits[k], row, col)) return false;
    return true;
  };
  uInt8 mask[kIconBytes];
  std::memset(mask, 0xFF, sizeof mask);
  auto set = [&](int32 row, int32 col) { return (mask[row * 4 + col / 8] & (0x80 >> (col % 8))) != 0; };
  // Each pixel is cleared when pushed, so the stack never holds more than
  // the 1,024 pixels.
  uInt16 stack[1024];
  int32 top = 0;
  auto push = [&](int32 row, int32 col) {
    // Off-grid pixels, pixels already cleared and pixels that are not white are never pushed. Each
    // pixel is pushed at most once.
    if (row < 0 || row > 31 || col < 0 || col > 31 || !set(row, col) || !white(row, col)) return;
    mask[row * 4 + col / 8] &= uInt8(~(0x80 >> (col % 8)));
    // The encoding is row×32+col. Example: row 3, column 5 is 101, which decodes to 101/32 = 3 and
    // 101%32 = 5.
    stack[top++] = uInt16(row * 32 + col);
  };
  auto drain = [&]() {
    while (top > 0) {
      const int32 p = stack[--top], row = p / 32, col = p % 32;
      push(row - 1, col), push(row + 1, col), push(row, col - 1), push(row, col + 1);
    }
  };
  // Every border pixel seeds the fill. The first loop covers rows 0 and 31, including the corners,
  // and the second covers rows 1–30 at columns 0 and 31.
  for (int32 col = 0; col < 32; ++col) push(0, col), drain(), push(31, col), drain();
  for (int32 row = 1; row < 31; ++row) push(row, 0), drain(), push(row, 31), drain();
  UHandle h = nullptr;
  // If the handle or the entry can't be made, no mask results and 0 is returned.
  if (AZPtrToHand(mask, &h, kIconBytes)) return 0;
  const int32 id = NewEntry(kImageMask, kImageOwned);
  if (!id) {
    AZDisposeHandle(h);
    return 0;
  }
  At(id).data = WordOf(h);
  return id;
}

MgErr IAdd(int32 image, RsrcFileRef file, ConstPStr name, int32 resourceId) {
  if (!Valid(image)) return kArgErr;
  const ImageEntry e = At(image);
  // Single icon kinds add a copy of their bits under the kind's resource type, and the image keeps
  // its own handle. The copy is disposed if adding fails.
  if (e.kind >= kImageIcon1 && e.kind <= kImageMask) {
    UHandle copy = HandleOf(e.data);
    MgErr err = AZHandToHand(&copy);
    if (!err) {
      err = RAdd(copy, file, IRsrcTypeOfKind(e.kind), resourceId, name);
      if (err) AZDisposeHandle(copy);
    }
    if (err) DBPrintf("error adding resource! err = %ld", err);
    return err;
  }
  // Kinds other than icons and families add nothing and report success.
  if (e.kind != kImageFamily) return kNoErr;
  MgErr first = kNoErr;
  // Each member is added under the same name and id, each under its own kind's type. The mask in
  // the fourth word is not added.
  const uInt32 members[3] = {e.data, e.extra, e.third};
  for (int32 k = 0; k < 3; ++k) {
    if (!members[k]) continue;
    if (MgErr err = IAdd(int32(members[k]), file, name, resourceId)) {
      DBPrintf(k == 0 ? "error calling IAdd (2)! err = %ld" : "error calling IAdd (3)! err = %ld", err);
      // A failed member doesn't stop the rest. Only the first error is returned.
      if (!first) first = err;
    }
  }
  return first;
}

MgErr IRelease(int32 image) {
  if (!Valid(image)) return kArgErr;
  const ImageEntry e = At(image);
  if (e.kind == kImageMeta && IMetaRecordingOpen(image)) {
    // Its recording context is the drawing state's, or a save record's
    // that IClose puts back: released, the context would outlive it and
    // pass to the next image taking its id.
    DBAssert(__FILE__, __LINE__, "IRelease: the metafile is open for drawing");
    return kArgErr;
  }
  // This flag keeps IReleasePictRefs from releasing this id again while its own release is still
  // under way.
  Mark(image) |= kReleasing;
  MgErr first = kNoErr;
  if (e.kind == kImageFamily) {
    // The mask goes first, then the members. Each is released only if its entry is still live.
    const uInt32 parts[4] = {e.fourth, e.data, e.extra, e.third};
    for (uInt32 part : parts)
      if (part && IKindOf(int32(part)))
        if (MgErr err = IRelease(int32(part)); err && !first) first = err;
  } else {
    first = ReleaseData(image, e);
  }
  // Freeing also clears the marks, and the id goes to the head of the free list for reuse.
  FreeEntry(image);
  return first;
}

// A copied picture gets copies of the text records and of the pixmaps its
// records own, so that each picture releases only its own (sharing them,
// the second release would dispose of a record or release an id reused
// meanwhile).  A record whose copy fails is left naming none (0, skipped on
// playback and release); false when any failed.
static bool OwnRecordedRefs(UHandle data) {
  // The data is a native length word followed by records, so anything shorter has no records.
  const int32 size = SizeAnyZone(data);
  if (size < 4) return true;
  // The offsets are gathered in one pass and rewritten in a second. The pointer is re-read from
  // the handle for each record, so the rewriting never runs inside the walker.
  std::vector<std::pair<int32, int32>> at;  // opcode, offset of its word
  PictWalker walk(reinterpret_cast<const uInt8*>(*data) + 4, size - 4);
  PictRecord rec;
  while (walk.Next(&rec))
    if ((rec.opcode == kPictOpTextRecord || rec.opcode == kPictOpImage) && rec.size >= 4)
      at.push_back({rec.opcode, 4 + rec.offset + 6});
  bool whole = true;
  for (const auto& [opcode, offset] : at) {
    const uInt32 word = GetBE32(reinterpret_cast<const uInt8*>(*data) + offset);
    uInt32 copy = 0;
    if (opcode == kPictOpTextRecord) {
      UHandle text = HandleOf(word);
      if (!text) continue;
      copy = uInt32(reinterpret_cast<uintptr_t>(TDuplicate(text, 0)));
    } else {
      const int32 id = int32(word);
      // Ids without kImageOfPicture are only named by the picture and stay shared between the two
      // pictures.
      if (!IKindOf(id) || !(At(id).flags & kImageOfPicture)) continue;  // named, not owned
      if (const int32 own = ICopyOwnedPixmap(id)) {
        // The copy is flagged as the picture's, so the copy's release disposes of it.
        At(own).flags |= kImageOfPicture;
        copy = uInt32(own);
      }
    }
    if (!copy) whole = false;
    // A failed copy still overwrites the word with 0, so the copy never names the original's
    // handle or id.
    PutBE32(reinterpret_cast<uInt8*>(*data) + offset, copy);
  }
  return whole;
}

void ISetPictRecorded(int32 image) {
  // Only pictures take the mark. Any other kind asserts.
  if (IKindOf(image) == kImagePicture) Mark(image) |= kRecorded;
  else DBAssert(__FILE__, __LINE__, "not a picture");
}

bool IPictRecorded(int32 image) { return IKindOf(image) == kImagePicture && (Mark(image) & kRecorded); }

void IReleasePictRefs(int32 image) {
  // Records 19 and 20 hold a text-record handle and an image id of the
  // process that recorded them: anywhere else they are garbage.
  if (!IPictRecorded(image)) return;
  UHandle data = HandleOf(At(image).data);
  if (!data) return;
  const int32 size = SizeAnyZone(data);
  if (size < 4) return;
  PictWalker walk(reinterpret_cast<const uInt8*>(*data) + 4, size - 4);
  PictRecord rec;
  while (walk.Next(&rec)) {
    if (rec.size < 4) continue;
    const uInt32 word = GetBE32(rec.data);
    if (rec.opcode == kPictOpTextRecord) {
      // A zero word names no text record and is skipped.
      if (word) TDispose(HandleOf(word));
    } else if (rec.opcode == kPictOpImage) {
      const int32 id = int32(word);
      // Ids whose release is under way are skipped, and so are ids the picture only names.
      if (IKindOf(id) && !(Mark(id) & kReleasing) && (At(id).flags & kImageOfPicture)) IRelease(id);
    }
  }
}

MgErr ICreatePict(int32 window, const Rect* bounds, int32 depth, QXPict pictData, int32 flags, int32* image) {
  if (!image) return kArgErr;
  *image = 0;
  // The flag chooses the zone for a new handle and for reading the size of a given one. The
  // caller's handle must lie in that zone.
  const bool appZone = flags & kImageAppZone;
  const bool fresh = pictData == nullptr;
  UHandle pict = pictData;
  if (fresh) {
    // A fresh picture is a zeroed 4-byte handle: a length word of 0 and no records.
    pict = appZone ? AZNewHClr(4) : DSNewHClr(4);
    if (!pict) return kImageMemErr;
  }
  const int32 size = appZone ? AZGetHandleSize(pict) : DSGetHandleSize(pict);
  // A caller's handle shorter than 4 bytes is refused and left to the caller.
  if (size < 4) return kArgErr;
  bool overran = false;
  PictRecord rec{};
  const uInt32 pens = PictCountDefinitions(reinterpret_cast<const uInt8*>(*pict) + 4, size - 4, &overran, &rec);
  if (overran)
    DBPrintf("ICreatePict: pictDataSize<0...  opcode=%d dataSize=%d(+6)\t pictSize=%d", rec.opcode, rec.size,
             size - 4);
  // The length word is rewritten to the record bytes after it. Example: a fresh 4-byte handle gets
  // 0.
  PutNative32(*pict, uInt32(size - 4));
  if (depth == 0) depth = WGetDepth(window);
  PictInfo info{bounds ? *bounds : Rect{}, uInt32(depth), pens};
  // The zone flag is not stored, and the picture always owns its data.
  const MgErr err = Make(kImagePicture, (flags & ~kImageAppZone) | kImageOwned, WordOf(pict), NewInfo(info), image);
  // Only a handle made here is disposed. The caller keeps its own handle on failure.
  if (err && fresh) DisposeAnyZone(pict);
  // A fresh picture is marked recorded, so its record handles and ids are treated as this
  // process's own.
  if (!err && fresh) Mark(*image) |= kRecorded;
  return err;
}

MgErr IPixmapFromHostBitmap(PlatObj bitmap, int32* image) {
  if (!image) return kArgErr;
  *image = 0;
  PlatObjInfo oi{};
  if (!PlatDescribeObject(bitmap, &oi) || oi.kind != kPlatObjBitmap) return kImageNotFoundErr;
  // The depth is planes × bits per pixel. Example: 1 plane of 24 bits gives 24.
  PixmapInfo info{0, Rect{0, 0, int16(oi.height), int16(oi.width)}, uInt32(oi.planes * oi.bitsPerPixel)};
  UHandle ih = NewInfo(info);
  // On failure the bitmap stays the caller's. On success the entry owns it through extra.
  if (!ih) return kImageMemErr;
  const int32 id = NewEntry(kImagePixmap, kImageOwned);
  if (!id) {
    AZDisposeHandle(ih);
    return kMemFullErr;
  }
  At(id).data = WordOf(ih);
  At(id).extra = bitmap;
  *image = id;
  return kNoErr;
}

// A bitmap of the window's drawing context, of w by h pixels.  Window 0 is
// the window of the current port, -1 the current window.  The context is the
// port's own when the window is the port's (the memory context when a pixmap
// is the target), else one obtained from the window for the call, else a
// screen context (no window, or one without a host window).
static PlatObj PixmapCompatibleWith(int32 window, int32 w, int32 h) {
  const DDrawState& s = gDrawState;
  if (window == 0) window = s.window;
  else if (window == -1) window = WCurrentPort();
  // The port's own context is used directly and is not released.
  if (window && window == s.window && (s.memDc || s.dc))
    return PlatCreateCompatibleBitmap(s.memDc ? s.memDc : s.dc, w, h);
  if (const PlatWindow host = window ? WHostWindow(window) : 0) {
    if (PlatObj dc = PlatGetDc(host)) {
      const PlatObj bitmap = PlatCreateCompatibleBitmap(dc, w, h);
      // The borrowed context goes back to the window before the bitmap is returned.
      PlatReleaseDc(host, dc);
      return bitmap;
    }
  }
  const PlatObj dc = PlatCreateScreenDc();
  if (!dc) return 0;
  const PlatObj bitmap = PlatCreateCompatibleBitmap(dc, w, h);
  PlatDeleteDc(dc);
  return bitmap;
}

MgErr ICreatePixmap(int32 window, const Rect* rect, int32 depth, int32* image) {
  if (!image || !rect) return kArgErr;
  *image = 0;
  const int32 id = NewEntry(kImagePixmap, kImageOwned);
  if (!id) return kMemFullErr;
  // Rect is top, left, bottom, right. Example: {0, 0, 10, 30} gives w = 30, h = 10.
  const int32 w = rect->right - rect->left, h = rect->bottom - rect->top;
  PlatObj bitmap = 0;
  // An empty rect makes no bitmap, and the call then fails with kImageMemErr.
  if (w > 0 && h > 0)
    bitmap = depth == 0 ? PixmapCompatibleWith(window, w, h) : PlatCreateBitmap(w, h, depth, nullptr, 0);
  PlatObjInfo oi{};
  UHandle ih = nullptr;
  if (bitmap && PlatDescribeObject(bitmap, &oi))
    ih = NewInfo(PixmapInfo{0, *rect, uInt32(depth ? depth : oi.planes * oi.bitsPerPixel)});
  if (!ih) {
    if (bitmap) PlatDeleteObject(bitmap);
    FreeEntry(id);
    return kImageMemErr;
  }
  At(id).data = WordOf(ih);
  At(id).extra = bitmap;
  *image = id;
  return kNoErr;
}

MgErr ICreateSubImage(int32 parent, const Rect* rect, int32* image) {
  if (!image || !rect) return kArgErr;
  *image = 0;
  const int32 w = rect->right - rect->left, h = rect->bottom - rect->top;
  // Width and height must fit a signed byte, from 0 to 127.
  if (w < 0 || w > 127 || h < 0 || h > 127) return kArgErr;
  const int32 id = NewEntry(kImageSub, 0);
  if (!id) return kMemFullErr;
  // Eight bytes from the data word hold, in native order, the parent id as 16 bits, left and top
  // as 16 bits each, then width and height as a byte each.
  uInt8* words = reinterpret_cast<uInt8*>(&At(id)) + offsetof(ImageEntry, data);
  const uInt16 p = uInt16(parent);
  const int16 left = rect->left, top = rect->top;
  const int8 bw = int8(w), bh = int8(h);
  std::memcpy(words, &p, 2);
  std::memcpy(words + 2, &left, 2);
  std::memcpy(words + 4, &top, 2);
  std::memcpy(words + 6, &bw, 1);
  std::memcpy(words + 7, &bh, 1);
  *image = id;
  return kNoErr;
}

MgErr ICreatePCMetaFile(int32 window, int32 depth, uInt32 metafile, int32* image, const Rect* rect) {
  if (!image) return kArgErr;
  *image = 0;
  // A metafile and a rectangle together are refused.
  if (metafile && rect) {
    DBAssert(__FILE__, __LINE__, "ICreatePCMetaFile: both a metafile and a rectangle");
    return kArgErr;
  }
  MetaInfo info{Rect{}, uInt32(depth ? depth : WGetDepth(window))};
  if (metafile) {
    PlatMetaHeader header{};
    // With a metafile, its header gives a size placed at the origin. If reading the header fails,
    // the bounds stay empty.
    if (PlatGetMetafileHeader(metafile, &header))
      info.bounds = Rect{0, 0, int16(header.bounds.bottom - header.bounds.top),
                         int16(header.bounds.right - header.bounds.left)};
  } else if (rect) {
    // The rect is inclusive. Example: top 0, bottom 99 gives a height of 100.
    info.bounds = Rect{0, 0, int16(rect->bottom - rect->top + 1), int16(rect->right - rect->left + 1)};
  }
  // The metafile may be 0, as from ICreateMetaFileImage, which gives an image with no metafile
  // yet.
  return Make(kImageMeta, kImageOwned, metafile, NewInfo(info), image);
}

MgErr ICreateMetaFileImage(int32 window, int32 depth, int32* image, const Rect* rect) {
  return ICreatePCMetaFile(window, depth, 0, image, rect);
}

MgErr ICreateProcImage(ImageProc proc, int32 style, int32* image) {
  if (!image) return kArgErr;
  *image = NewEntry(kImageProc, 0);
  if (!*image) return kMemFullErr;
  // The procedure's address is kept in the 32-bit data word and the style in extra.
  At(*image).data = uInt32(reinterpret_cast<uintptr_t>(proc));
  At(*image).extra = uInt32(style);
  return kNoErr;
}

MgErr ICreatePageImage(int32 window, int32 depth, uInt32 spoolFile, int32* image, uInt32 printRecord) {
  if (!image) return kArgErr;
  *image = 0;
  // The depth comes from the window when it is 0.
  UHandle ih = NewInfo(PageInfo{uInt32(depth ? depth : WGetDepth(window)), spoolFile, printRecord});
  if (!ih) return kImageMemErr;
  const int32 id = NewEntry(kImagePage, 0);
  if (!id) {
    AZDisposeHandle(ih);
    return kMemFullErr;
  }
  At(id).data = WordOf(ih);
  *image = id;
  return kNoErr;
}

MgErr IDuplicate(int32 image, int32* copy) {
  if (!copy) return kArgErr;
  *copy = 0;
  if (!Valid(image)) return kArgErr;
  const ImageEntry e = At(image);
  switch (e.kind) {
    case kImageProc: {
      const int32 id = NewEntry(kImageProc, e.flags);
      if (!id) return kMemFullErr;
      // A whole-entry copy, so the duplicate runs the same procedure with the same style.
      At(id) = e;
      *copy = id;
      return kNoErr;
    }
    case kImagePICT:
    case kImageMeta: {
      PlatMetafile mf = 0;
      // An image without a metafile copies as one with data 0.
      if (e.data && !(mf = PlatCopyMetafile(PlatMetafile(e.data)))) return kMemFullErr;
      UHandle ih = HandleOf(e.extra);
      // If the info copy fails, Make sees a null info and returns kImageMemErr, and the metafile
      // copy is then deleted here.
      if (AZHandToHand(&ih)) ih = nullptr;
      const MgErr err = Make(e.kind, e.flags & kImageOwned, mf, ih, copy);
      if (err && mf) PlatDeleteMetafile(mf);
      return err;
    }
    case kImagePicture: {
      UHandle data = HandleOf(e.data);
      const bool app = data && AZIsHandle(data);
      // The data is copied within the zone it lies in.
      MgErr err = data ? (app ? AZHandToHand(&data) : DSHandToHand(&data)) : kNoErr;
      if (err) return kImageMemErr;
      UHandle ih = HandleOf(e.extra);
      if (AZHandToHand(&ih)) ih = nullptr;
      // The copy's data is its own whatever the source's was.
      err = Make(kImagePicture, (e.flags & 0x2A) | kImageOwned, WordOf(data), ih, copy);
      if (err) {
        if (data) DisposeAnyZone(data);
        return err;
      }
      // Only the recorded bit passes to the copy. kReleasing never does.
      Mark(*copy) = Mark(image) & kRecorded;
      // A recorded copy then gets its own text records and pixmaps, so the two pictures never
      // dispose of the same ones.
      if (IPictRecorded(*copy) && !OwnRecordedRefs(data)) {
        // A copy that cannot draw all the original draws is no copy.
        IRelease(*copy);
        *copy = 0;
        return kImageMemErr;
      }
      return kNoErr;
    }
    // Other kinds, such as icons, pixmaps, pages and window images, are refused.
    default: DBAssert(__FILE__, __LINE__, "IDuplicate: kind can't be copied"); return kArgErr;
  }
}

int32 IGetKind(int32 image) { return Valid(image) ? At(image).kind : 0; }

// Unlike IGetKind, this doesn't assert. It answers 0 for free and out-of-range ids.
int32 IKindOf(int32 image) { return image >= 1 && image <= gCount ? At(image).kind : 0; }

int32 IGetDepth(int32 image) {
  if (!Valid(image)) return 0;
  const ImageEntry& e = At(image);
  switch (e.kind) {
    case kImageIcon1:
    case kImageMask: return 1;
    case kImageIcon4: return 4;
    case kImageIcon8: return 8;
    case kImagePixmap: return int32(Info<PixmapInfo>(e.data).depth);
    case kImagePICT:
    case kImageMeta: return int32(Info<MetaInfo>(e.extra).depth);
    case kImagePicture: return int32(Info<PictInfo>(e.extra).depth);
    case kImagePage: return int32(Info<PageInfo>(e.data).depth);
    // A window image keeps only the window id, so its depth is the window's current one.
    case kImageWindow: return WGetDepth(int32(e.data));
    default: return 0;
  }
}

MgErr ICreateWindowImage(int32* image, int32 window) {
  if (!image) return kArgErr;
  *image = NewEntry(kImageWindow, 0);
  if (!*image) return kMemFullErr;
  // Only the id is stored. ISetWindowOf can point the image at another window later.
  At(*image).data = uInt32(window);
  return kNoErr;
}

int32 IWindowOf(int32 image) { return IKindOf(image) == kImageWindow ? int32(At(image).data) : 0; }

void ISetWindowOf(int32 image, int32 window) {
  if (IKindOf(image) == kImageWindow) At(image).data = uInt32(window);
  else DBAssert(__FILE__, __LINE__, "not a window image");
}

// Device-independent bitmaps.

bool ISwapDIBHeader(UHandle dib, Bool32 toHost) {
  if (!dib || AZGetHandleSize(dib) < 40) return false;
  uInt8* p = reinterpret_cast<uInt8*>(*dib);
  // The header fields are 4 bytes, except the two 2-byte fields at 12 and 14. The offsets run 0,
  // 4, 8, 12, 14, 16 … 36, totalling 40 bytes.
  for (int32 at = 0; at < 40;) {
    const bool half = at == 12 || at == 14;  // planes and bit count
    if (half) {
      // To host reads big-endian and writes native order, and back the other way.
      const uInt16 v = toHost ? GetBE16(p + at) : GetNative16(p + at);
      toHost ? PutNative16(p + at, v) : PutBE16(p + at, v);
      at += 2;
    } else {
      const uInt32 v = toHost ? GetBE32(p + at) : GetNative32(p + at);
      toHost ? PutNative32(p + at, v) : PutBE32(p + at, v);
      at += 4;
    }
  }
  return true;
}

int32 IDIBColorCount(const void* header) {
  const uInt8* p = static_cast<const uInt8*>(header);
  // A nonzero colour count at 32 is taken as given. Above 256 it is refused with -1.
  const uInt32 used = GetNative32(p + 32);
  if (used) return used > 256 ? -1 : int32(used);
  // Otherwise the bit count at 14 decides. Depths without a colour table, such as 24, give 0.
  switch (GetNative16(p + 14)) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

int32 IDIBColorTableSize(const void* header) {
  const int32 n = IDIBColorCount(header);
  // Each colour table entry is 4 bytes. Example: 256 colours take 1024 bytes.
  return n < 0 ? -1 : n * 4;
}

int32 IDIBBits(const void* header) {
  const int32 table = IDIBColorTableSize(header);
  // The pixels follow the 40-byte header and the table. Example: an 8-bit image starts its pixels
  // at 1064.
  return table < 0 ? -1 : 40 + table;
}

PlatObj IHostBitmapFromDIB(const void* dib, int32 size) {
  if (!dib || size < 40) return 0;
  const uInt8* p = static_cast<const uInt8*>(dib);
  // The header must be in native order (see ISwapDIBHeader), and its size field must be 40.
  if (GetNative32(p) != 40) return 0;
  const int32 width = int32(GetNative32(p + 4)), height = int32(GetNative32(p + 8));
  const int32 depth = GetNative16(p + 14);
  const int32 bits = IDIBBits(p);
  if (bits < 0 || bits > size || width <= 0 || height == 0 || height == INT32_MIN || depth <= 0 || depth > 32)
    return 0;
  // Rows are padded to 32 bits. Example: width 10 at depth 8 gives (80+31)/32×4 = 12 bytes.
  const int64 rowBytes = (int64(width) * depth + 31) / 32 * 4;
  // A negative height means rows stored top down. Only its magnitude counts here.
  const int64 rows = height < 0 ? -int64(height) : int64(height);
  // The check divides rather than multiplying rowBytes by rows, so a huge height can't overflow
  // the product.
  if (rowBytes > (int64(size) - bits) / rows) return 0;  // the rows past the resource's end
  PlatObj dc = PlatCreateScreenDc();
  if (!dc) return 0;
  // The screen context only serves the creation, and it is deleted right after.
  const PlatObj bitmap = PlatCreateDibBitmap(dc, p, uInt32(bits), p + bits, uInt32(size - bits));
  PlatDeleteDc(dc);
  return bitmap;
}
