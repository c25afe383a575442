/*
 * Turns stored print records into native form, builds default records, and fits a record to the
 * printer chosen in the print dialog. PrintRecordFromStored grows a stored record to full size,
 * swaps its big-endian words and upgrades other versions; LoadPrintInfo feeds it from a "PRT "
 * resource. PValidate first pushes the record's orientation into the dialog's device mode through
 * PSyncOrientation. It then derives the device page, hardware borders, inch margins and printable
 * rectangle in points from the printer context's capabilities. PDefault and PVIDefaultRecord make
 * and validate fresh records, and PSetupVIPrint picks or makes a VI's record through the slot
 * callback and publishes it in gPrintVI.
 */
#include "mgsource/draw/printinfo.h"

#include <cmath>
#include <cstring>

#include "mgsource/byteorder.h"
#include "mgsource/debug.h"
#include "mgsource/draw/printmgr.h"
#include "mgsource/fourcc.h"
#include "mgsource/memory.h"
#include "platform/qx_dc.h"
#include "platform/qx_globalmem.h"
#include "platform/qx_printdc.h"
#include "platform/qx_printer.h"

// Filled by PSetupVIPrint with the chosen record and VI, with printing reset to 0.
PrintVIState gPrintVI;

namespace {

// Set through PSetVIPrintRecordProc; while it is null, PSetupVIPrint treats every VI as having no
// slot.
PVIPrintRecordProc gVIRecordSlot = nullptr;

// Reads through the handle's master pointer on each call, so callers fetch it again after anything
// that could resize the block.
PrintRecord* Rec(UHandle h) { return reinterpret_cast<PrintRecord*>(*h); }

// The 32-bit words stored big-endian after the first three.
constexpr int32 kSwappedWords[] = {48, 52, 56, 60, 64, 68, 72, 116, 120};

// On a big-endian host this rewrites the same bytes; on a little-endian one it reverses the four
// bytes at offset at.
void ReverseWord(uInt8* p, int32 at) { PutNative32(p + at, GetBE32(p + at)); }

// A device pixel count in a record rectangle: the record holds 16-bit
// coordinates, so larger pages are held at the largest one.
int16 Coord(int64 v) { return int16(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// An edge moved by a margin, truncated toward zero and kept on the page.
int32 Edge(double v, int32 extent) {
  // Zero, negative values and NaN give 0 and values past extent give extent, so Edge(37.8, 100) is
  // 37 and Edge(150.9, 100) is 100.
  if (!(v > 0)) return 0;  // NaN too
  if (v > extent) return extent;
  return int32(v);
}

}  // namespace

void PSetVIPrintRecordProc(PVIPrintRecordProc proc) { gVIRecordSlot = proc; }
PVIPrintRecordProc PVIPrintRecordProcInUse() { return gVIRecordSlot; }

UHandle PrintRecordFromStored(const uInt8* bytes, int32 size, uInt32 fileVersion) {
  // A negative size, or a positive size with no bytes, gives null; size 0 gives an all-zero record
  // that is then upgraded.
  if (size < 0 || (size > 0 && !bytes)) return nullptr;
  // Grown to the whole record with zero bytes before a field is read, so a
  // short record of any version is never read past its end.
  UHandle h = AZNewHClr(size < kPrintRecordSize ? kPrintRecordSize : size);
  if (!h) {
    DBPrintf("LoadPrintInfo: Failed expanding print record.");
    return nullptr;
  }
  uInt8* p = reinterpret_cast<uInt8*>(*h);
  // A record longer than kPrintRecordSize keeps its extra bytes.
  if (size > 0) std::memcpy(p, bytes, size_t(size));
  // The three leading words are swapped first so that the version word at offset 40 can be read in
  // native order.
  ReverseWord(p, 36);
  ReverseWord(p, 40);
  ReverseWord(p, 44);
  const uInt32 stored = GetNative32(p + 40);
  (void)fileVersion;  // an older file's record is short: grown above whatever its version
  for (int32 at : kSwappedWords) ReverseWord(p, at);
  PrintRecord* r = Rec(h);
  // A record of another version gets reserved124 cleared and its version set to the current one; a
  // version-1 record also has orientation 2 mapped to 0 and 3 mapped to 1.
  if (stored != kPrintRecordVersion) {
    r->reserved124 = 0;
    if (stored == 1) {
      if (r->orientation == 2) r->orientation = 0;
      else if (r->orientation == 3) r->orientation = 1;
    }
    r->version = kPrintRecordVersion;
  }
  return h;
}

UHandle LoadPrintInfo(RsrcFileRef file, int32 rsrcID, uInt32 version) {
  UHandle stored = nullptr;
  // A lookup error or a null handle gives null.
  if (RGet(file, FourCC("PRT "), rsrcID, &stored) != kNoErr || !stored) return nullptr;
  const int32 size = AZGetHandleSize(stored);
  UHandle h = PrintRecordFromStored(reinterpret_cast<const uInt8*>(*stored), size, version);
  // The resource is released once copied, so the returned handle is a separate block that the
  // caller owns.
  RRelease(stored);
  return h;
}

// With toRecord nonzero, the device mode's orientation is copied into the record; otherwise the
// record's orientation is written into the device mode and the printer context is rebuilt when the
// value changed. Nothing happens without a record, device mode and device names, or when the mode
// block is smaller than PlatDevMode.
void PSyncOrientation(UHandle record, Bool32 toRecord) {
  PrintDlgRecord& d = gPrintJob.printDlg;
  if (!record || !*record || !d.devMode || !d.devNames) return;
  auto* mode = static_cast<PlatDevMode*>(PlatGlobalLock(d.devMode));
  if (!mode) return;
  if (PlatGlobalSize(d.devMode) < sizeof(PlatDevMode)) {
    PlatGlobalUnlock(d.devMode);
    return;
  }
  PrintRecord* r = Rec(record);
  if (toRecord) {
    // Any mode orientation with the value-2 bit set becomes 1 in the record, so 2 gives 1 and 1
    // gives 0.
    r->orientation = (mode->orientation & 2) ? 1 : 0;
    PlatGlobalUnlock(d.devMode);
    return;
  }
  const int16 want = r->orientation == 1 ? kPlatLandscape : kPlatPortrait;
  const bool changed = mode->orientation != want;
  mode->orientation = want;
  mode->fields |= kPlatDmOrientation;
  PlatGlobalUnlock(d.devMode);
  // An unchanged orientation, or no context yet, keeps the present context.
  if (!changed || !d.dc) return;
  char driver[256], device[256], port[256];
  // The old context is deleted first; if the device names can't be read, dc stays 0 and a later
  // PValidate stops at its missing-context check.
  PlatDeleteDc(d.dc);
  d.dc = 0;
  if (PReadDevNames(d.devNames, driver, device, port, sizeof driver))
    d.dc = PlatCreatePrinterDc(driver, device, port, d.devMode);
}

// Returns 1 on success and 0 when the job already has an error, when the record is missing
// (setting kPrintBadRecord), or when there is no context or resolution. The orientation is synced
// first so the capabilities come from the context made for it.
int32 PValidate(UHandle record) {
  PrintJob& job = gPrintJob;
  if (job.error) return 0;
  if (!record || !*record) {
    DBPrintf("print record not supplied to PValidate");
    job.error = kPrintBadRecord;
    return 0;
  }
  PSyncOrientation(record, 0);
  PrintRecord* r = Rec(record);
  r->reserved0 = 0;
  r->printAll = 1;
  const PlatObj dc = job.printDlg.dc;
  if (!dc) {
    DBAssert(__FILE__, __LINE__, "PValidate: no printer context");
    return 0;
  }
  const int32 lx = PlatGetDeviceCaps(dc, kPlatCapLogPixelsX), ly = PlatGetDeviceCaps(dc, kPlatCapLogPixelsY);
  const int32 vert = PlatGetDeviceCaps(dc, kPlatCapVertRes), horz = PlatGetDeviceCaps(dc, kPlatCapHorzRes);
  const int32 offX = PlatGetDeviceCaps(dc, kPlatCapPhysicalOffsetX);
  const int32 offY = PlatGetDeviceCaps(dc, kPlatCapPhysicalOffsetY);
  const int32 physW = PlatGetDeviceCaps(dc, kPlatCapPhysicalWidth);
  const int32 physH = PlatGetDeviceCaps(dc, kPlatCapPhysicalHeight);
  if (lx <= 0 || ly <= 0 || vert <= 0 || horz <= 0) {
    DBAssert(__FILE__, __LINE__, "PValidate: the printer gives no resolution");
    return 0;
  }
  // Bottom takes the vertical pixel count and right the horizontal one, each held to 16 bits by
  // Coord.
  r->devPage = Rect{0, 0, Coord(vert), Coord(horz)};
  // The borders are the unprintable strips in inches, ordered top, left, bottom, right; with physH
  // 7016, vert 6800, offY 100 and ly 600 the bottom border is 116/600, about 0.19 in.
  r->border[0] = float32(offY) / float32(ly);
  r->border[1] = float32(offX) / float32(lx);
  r->border[2] = float32(physH - vert - offY) / float32(ly);
  r->border[3] = float32(physW - horz - offX) / float32(lx);
  const int32 pageV = r->devPage.bottom, pageH = r->devPage.right;
  int32 top = 0, left = 0, bottom = pageV, right = pageH;

  // A unit of 0 means the record holds no margins, so the preferences supply them when useMargins
  // is set.
  uInt32 unit = r->marginUnit & 0xF;
  float32 m[4] = {0, 0, 0, 0};
  if (unit) {
    std::memcpy(m, r->margins, sizeof m);
  } else if (gPrintPrefs.useMargins) {
    unit = gPrintPrefs.marginUnitInch ? kMarginInches : kMarginMillimetres;
    m[0] = gPrintPrefs.marginT;
    m[1] = gPrintPrefs.marginL;
    m[2] = gPrintPrefs.marginB;
    m[3] = gPrintPrefs.marginR;
  }
  // 25.4 mm becomes 1.0 in.
  if (unit == kMarginMillimetres)
    for (float32& v : m) v = float32(v / 25.4);
  std::memcpy(r->inchMargins, m, sizeof m);
  if (unit) {
    const double dpi[4] = {double(ly), double(lx), double(ly), double(lx)};
    double in[4];
    // Only the part of a margin beyond the hardware border moves an edge, because the device page
    // already lies inside that border; a 1.0 in margin over a 0.25 in border at 600 dpi moves the
    // edge 450 pixels.
    for (int32 k = 0; k < 4; ++k) in[k] = m[k] > r->border[k] ? (double(m[k]) - r->border[k]) * dpi[k] : 0;
    top = Edge(top + in[0], pageV);
    left = Edge(left + in[1], pageH);
    bottom = Edge(bottom - in[2], pageV);
    right = Edge(right - in[3], pageH);
    // Margins wider than the page leave an empty rectangle, not an inverted one.
    if (bottom < top) bottom = top;
    if (right < left) right = left;
  }
  // Pixel edges go to points at 72 per inch in 64-bit arithmetic, so 450 pixels at 600 dpi give 54
  // points.
  r->printable = Rect{Coord(int64(top) * 72 / ly), Coord(int64(left) * 72 / lx), Coord(int64(bottom) * 72 / ly),
                      Coord(int64(right) * 72 / lx)};
  r->pagePoints = Rect{0, 0, Coord(int64(pageV) * 72 / ly), Coord(int64(pageH) * 72 / lx)};
  // Device pixels per point across, so 600 dpi gives about 8.33.
  r->scale = float32(lx) / 72.0f;
  if (gPrintPrefs.printUsingBitmap) {
    const float32 limit = float32(PBitmapPrintScale());
    // The bitmap scale is never above the record's scale.
    job.bitmapScale = limit < r->scale ? limit : r->scale;
  }
  return 1;
}

// A failed allocation still reaches PValidate with null, which then sets kPrintBadRecord unless
// the job already holds an error.
UHandle PDefault() {
  UHandle h = AZNewHClr(kPrintRecordSize);
  if (h) {
    PrintRecord* r = Rec(h);
    r->version = kPrintRecordVersion;
    PSyncOrientation(h, 1);
    if (gPrintPrefs.useMargins) {
      r->marginUnit = gPrintPrefs.marginUnitInch ? kMarginInches : kMarginMillimetres;
      r->margins[0] = gPrintPrefs.marginT;
      r->margins[1] = gPrintPrefs.marginL;
      r->margins[2] = gPrintPrefs.marginB;
      r->margins[3] = gPrintPrefs.marginR;
    }
  }
  PValidate(h);
  return h;
}

UHandle PVIDefaultRecord() {
  UHandle h = PDefault();
  // Only logs; the handle is still returned and then gets its options.
  if (gPrintJob.error) DBPrintf("PDefault failed!");
  if (h) Rec(h)->options = kPrintDefaultOptions;
  return h;
}

// A VI whose slot holds a record has it validated, an empty slot is filled with a new default
// record, and a VI with no slot gets a default record kept in orphan.
void PSetupVIPrint(UHandle vi) {
  UHandle* slot = vi && gVIRecordSlot ? gVIRecordSlot(vi) : nullptr;
  UHandle record = slot ? *slot : nullptr;
  if (!record && slot) {
    record = *slot = PVIDefaultRecord();
  } else if (!record) {
    // Kept until the next VI without a slot prints (below).
    const MemKeptScope kept("print record of a VI without a slot");
    record = PVIDefaultRecord();
  } else {
    PValidate(record);
  }
  // The kPrintCleared bit is cleared on every record chosen here.
  if (record) Rec(record)->options &= ~uInt32(kPrintCleared);
  // Without a slot the record made here is the VI's only while it prints:
  // the previous one of that kind is dropped.
  static UHandle orphan = nullptr;
  if (!slot && record) {
    // The previous slotless record is freed unless it is the same handle.
    if (orphan && orphan != record) AZDisposeHandle(orphan);
    orphan = record;
  }
  gPrintVI.record = record;
  gPrintVI.vi = vi;
  gPrintVI.printing = 0;
}
