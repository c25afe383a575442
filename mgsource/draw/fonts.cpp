// The font table: reference-counted entries of host fonts with their
// metrics and width information, and the standard fonts.
#include "mgsource/draw/fonts.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "mgsource/config.h"
#include "mgsource/cfgwords.h"
#include "mgsource/byteorder.h"
#include "mgsource/counted_strings.h"
#include "mgsource/debug.h"
#include "mgsource/draw/dport.h"
#include "mgsource/draw/fonts_internal.h"
#include "mgsource/memory.h"
#include "platform/qx_dc.h"
#include "platform/qx_font.h"
#include "platform/qx_text.h"

// Keeps a table of host fonts whose slot numbers serve as font identifiers; each slot holds a name
// handle, a reference count, a host font object, size, style, weight, metrics and width
// information. TNewFont looks a request up in a hash index and adds a reference, or makes a host
// font and puts it in the lowest free slot, else the highest cached one, else at the end of a
// table grown as needed. TDisposeFont drops a reference; a slot reaching zero stays cached and
// findable until reused, trimmed or freed. gFontErr gathers error values from these calls.
// TXInitFonts, run lazily by EnsureFonts, builds the table and standard fonts, and TXFinishFonts
// tears everything down.
int32 gFontErr = 0;
int32 gFontSubstituted = 0;

namespace fontsinternal {

UHandle gTable = nullptr;   // FontEntry[capacity], capacity a multiple of 8
// Slots 0 to gFcnt - 1 are in use as named, cached or free; capacity past it is unused.
int32 gFcnt = 0;
int32 gWidthOverride = 0;   // CreateFont's width while TScaleFont runs
// Replaced by configured values at each TXInitFonts call.
float32 gTTMultiplier = 1.05f;
float32 gBitmapMultiplier = 1.3f;

namespace {
PlatObj gCurFontObj = 0;    // the font object last selected into gCurFontDc
PlatObj gCurFontDc = 0;
PlatObj gDefaultFont = 0;   // the stock variable-pitch font
// Slots made for the names "0", "1" and "2"; gStdCur holds the ones currently standing for APP,
// SYSTEM and DIALOG; -1 before initialization.
int32 gStdBuiltIn[3] = {-1, -1, -1};
int32 gStdCur[3] = {-1, -1, -1};
// The bold application font and the fixed font, made by TXInitFonts; -1 otherwise.
int32 gBoldApp = -1;
int32 gFixed = -1;
// Set while TXInitFonts makes the standard fonts, so EnsureFonts, called from TNewFont, does not
// start initialization again.
bool gInitializing = false;
// Made on first use by ScreenDc and deleted by TXFinishFonts; gPrinterDc is set only through
// TSetPrinterFontDC.
PlatObj gScreenDc = 0;
PlatObj gPrinterDc = 0;

const char* const kStdNames[3] = {"APP", "SYSTEM", "DIALOG"};

// The slots the handle holds, from its byte size.
int32 Capacity() { return gTable ? AZGetHandleSize(gTable) / int32(sizeof(FontEntry)) : 0; }

// Finding slots without scanning the table: the named slots by what a
// request matches (the name without regard to case, size, style under the
// match mask, weight), and the free and the cached slots in order.  Every
// change of a slot's name, key fields or count between 0 and 1 keeps them.
std::unordered_map<std::string, std::vector<int32>> gByKey;
// gFree holds unnamed slots below gFcnt and gCached named slots with no references; as ordered
// sets their first element is the lowest free slot and their last the highest cached one.
std::set<int32> gFree, gCached;

// The key is the name with ASCII capitals lowered, one zero byte, then size, masked style and
// weight as three raw 16-bit values: "Arial" and "ARIAL" share a key of 5 + 7 = 12 bytes.
std::string KeyOf(ConstPStr name, int32 size, int32 style, int32 weight) {
  std::string k(size_t(name[0]) + 7, '\0');
  for (int32 i = 1; i <= name[0]; ++i) {
    const uChar c = name[i];
    k[size_t(i - 1)] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  const uInt16 fields[3] = {uInt16(size), uInt16(style & kFontMatchMask), uInt16(weight)};
  std::memcpy(&k[size_t(name[0]) + 1], fields, sizeof fields);
  return k;
}

// Reads the slot's current name and fields, so a slot must be unindexed before any of them change
// and indexed again after.
std::string KeyOfSlot(int32 i) {
  const FontEntry* e = Entry(i);
  return KeyOf(*e->name, e->size, e->style, e->weight);
}

// Several slots may share one key.
void IndexSlot(int32 i) { gByKey[KeyOfSlot(i)].push_back(i); }

// A slot not in the index is ignored; a key whose list empties is dropped.
void UnindexSlot(int32 i) {
  auto it = gByKey.find(KeyOfSlot(i));
  if (it == gByKey.end()) return;
  auto& v = it->second;
  v.erase(std::remove(v.begin(), v.end(), i), v.end());
  if (v.empty()) gByKey.erase(it);
}

void ForgetSlots() {
  gByKey.clear();
  gFree.clear();
  gCached.clear();
}

// The first named slot a request matches, -1 for none.
int32 FindSlot(ConstPStr name, int32 size, int32 style, int32 weight) {
  auto it = gByKey.find(KeyOf(name, size, style, weight));
  if (it == gByKey.end() || it->second.empty()) return -1;
  return *std::min_element(it->second.begin(), it->second.end());
}

// While a limit is set, the fonts that may still be made anew, and the
// requests refused past it.
struct Limit {
  int32 left = -1;  // -1: no limit
  // Counts requests answered with the application font once left has reached 0.
  int32 refused = 0;
};
Limit gLimit;

// Equal lengths and equal bytes after lowering ASCII capitals only; other bytes compare exactly.
bool SameName(const uChar* a, const uChar* b) {
  if (a[0] != b[0]) return false;
  for (int32 i = 1; i <= a[0]; ++i) {
    uChar x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = uChar(x + 32);
    if (y >= 'A' && y <= 'Z') y = uChar(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The standard font a one-character name "0", "1" or "2" stands for; -1.
int32 StandardIndex(ConstPStr name) {
  return name[0] == 1 && name[1] >= '0' && name[1] <= '2' ? name[1] - '0' : -1;
}

// Host weights map around 400 to 0: below by (w - 400) * 10 / 3, above by (w - 400) / 5, so 100
// gives -1000 and 900 gives 100; 0 stays 0.
int32 WeightWordFromHost(int32 w) {
  if (w == 0) return 0;
  return w <= 400 ? (w - 400) * 10 / 3 : (w - 400) / 5;
}

// Steps of 100 around 400, truncated toward zero: 1000 gives 900, -1000 gives 100, 500 gives 600,
// 100 gives 400.
int32 HostWeight(int32 word) { return word * (word < 0 ? 3 : 5) / 1000 * 100 + 400; }

// A handle of exactly the Pascal string's bytes, null when allocation fails.
UHandle NewName(const uChar* pstr) {
  UHandle h = AZNewHandle(1 + pstr[0]);
  if (h) std::memcpy(*h, pstr, size_t(pstr[0]) + 1);
  return h;
}

// Objects marked kFontStock and the default font are only forgotten, never deleted.
void DeleteObject(FontEntry* e) {
  if (!e->object) return;
  // The context that holds it takes the default font first (a context
  // gone since holds nothing).
  if (e->object == gCurFontObj && PlatCurrentObject(gCurFontDc, kPlatObjFont) == e->object)
    TSelectFontIntoDC(gCurFontDc, gDefaultFont);
  if (!(e->style & kFontStock) && e->object != gDefaultFont) PlatDeleteObject(e->object);
  e->object = 0;
}

// Frees a cached slot: font object (unless stock) and name.
void FreeSlot(int32 i) {
  FontEntry* e = Entry(i);
  // Referenced or already free slots are left alone.
  if (e->refs != 0 || !e->name) return;
  // Unindexed while the name still exists, since the key is built from it.
  UnindexSlot(i);
  gCached.erase(i);
  gFree.insert(i);
  DeleteObject(e);
  AZDisposeHandle(e->name);
  // The zeroed entry has no name and no object, which is what marks it free.
  std::memset(e, 0, sizeof(FontEntry));
}

// found and desc serve mode 3; list and used, the bytes written so far, serve mode 1.
struct EnumState {
  int32 mode;            // 1 list the faces, 3 copy the first match
  PlatFontDesc desc;
  bool found;
  UHandle list;          // mode 1: a CPStr being built
  int32 used;
};

// Frees every cached slot from from on; referenced and free slots are skipped.
void FreeCachedFrom(int32 from) {
  for (int32 i = from; i < gFcnt; ++i)
    if (Entry(i)->name && Entry(i)->refs == 0) FreeSlot(i);
}

}  // namespace

// A pointer into the table's block, computed at each call, so callers take it again after the
// table is resized.
FontEntry* Entry(int32 i) { return reinterpret_cast<FontEntry*>(*gTable) + i; }

// Cached slots have no references and so are not valid fonts.
bool Valid(int32 font) { return gTable && font >= 0 && font < gFcnt && Entry(font)->refs > 0; }

// Falls back to kAppFont when the APP standard font is not set or no longer valid.
int32 AppFont() {
  EnsureFonts();
  return Valid(gStdCur[0]) ? gStdCur[0] : kAppFont;
}

void EnsureFonts() {
  if (!gTable && !gInitializing) TXInitFonts();
}

PlatObj ScreenDc() {
  if (!gScreenDc) gScreenDc = PlatCreateScreenDc();
  return gScreenDc;
}

// The port's context when there is one, else the screen's.
PlatObj MeasureDc() { return gDrawState.dc ? gDrawState.dc : ScreenDc(); }

PlatObj PrinterDc() { return gPrinterDc ? gPrinterDc : ScreenDc(); }

// Mode 3 keeps the first description it is given and returns false; mode 1 appends the face, cut
// to 254 characters, as a Pascal string after the 4-byte native count and adds one to the count,
// returning false when the handle cannot grow.
bool EnumFontsProc(const PlatFontDesc& desc, void* data) {
  EnumState* s = static_cast<EnumState*>(data);
  if (s->mode == 3) {
    s->desc = desc;
    s->found = true;
    return false;
  }
  if (s->mode == 1) {
    const int32 n = int32(strnlen(desc.face, sizeof(desc.face)));
    const int32 len = n > 254 ? 254 : n;
    if (AZSetHandleSize(s->list, s->used + 1 + len) != kNoErr) return false;
    uChar* at = *s->list + s->used;
    at[0] = uChar(len);
    std::memcpy(at + 1, desc.face, size_t(len));
    s->used += 1 + len;
    PutNative32(*s->list, GetNative32(*s->list) + 1);
    return true;
  }
  DBPrintf("In EnumFontsProc with invalid parameter");
  return false;
}

// Width information of slot i (fixed width, flags, the table after the name).
void ComputeWidths(int32 i) {
  FontEntry* e = Entry(i);
  e->fixedWidth = 0;
  e->widthFlags = 0;
  // Any width table left after the name is cut off first, so the width information starts over.
  if (e->name && AZGetHandleSize(e->name) != 1 + (*e->name)[0]) AZSetHandleSize(e->name, 1 + (*e->name)[0]);
  // A font of size below 1 gets no width information.
  if (e->size < 1) return;
  PlatTextMetrics tm{};
  if (!PlatGetFontMetrics(e->object, &tm)) return;
  uInt16 flags = 0;
  if (tm.charSet != 0) flags |= kFontNotAnsi;
  if (tm.pitchAndFamily & (2 | 4)) flags |= kFontScalable;
  e->widthFlags = flags;
  // Fonts marked kFontResolveName keep only the two flags set so far.
  if (e->style & kFontResolveName) return;
  const PlatObj dc = ScreenDc();
  TSelectFontIntoDC(dc, e->object);
  uChar widths[256];
  for (int32 b = 0; b < 256; ++b) {
    const char c = char(b);
    int32 w = 0;
    PlatGetTextExtent(dc, &c, 1, &w, nullptr);
    // A width that does not fit a byte ends the measuring with only the flags above.
    if (w >= 256 || w < 0) return;
    widths[b] = uChar(w);
  }
  int32 wi = 0;
  PlatGetTextExtent(dc, "Wi", 2, &wi, nullptr);
  // When "Wi" is not the sum of its letters, character widths do not add up to string widths, so
  // no fixed width or table is kept.
  if (wi != widths[uChar('W')] + widths[uChar('i')]) return;
  flags |= kFontHexFixed;
  bool same = true;
  for (int32 b = 1; b < 256 && same; ++b) same = widths[b] == widths[0];
  // Equal widths for all 256 bytes make a fixed-width font, whose strings TTextSize multiplies
  // out.
  if (same) {
    e->fixedWidth = widths[0];
    e->widthFlags = flags;
    return;
  }
  // kFontHexFixed stays only when every hex digit has the width of a space.
  for (const char* c = "0123456789ABCDEF"; *c; ++c)
    if (widths[uChar(*c)] != widths[uChar(' ')]) flags &= ~kFontHexFixed;
  // ANSI fonts keep their 256 widths right after the name, at 1 + length: for a 5-character name
  // from byte 6.
  if (!(flags & kFontNotAnsi)) {
    const int32 n = 1 + (*e->name)[0];
    if (AZSetHandleSize(e->name, n + 256) == kNoErr) {
      // Fetched again after the name handle was resized.
      e = Entry(i);
      std::memcpy(*e->name + n, widths, 256);
      flags |= kFontWidthTable;
    }
  }
  e->widthFlags = flags;
}

}  // namespace fontsinternal

using namespace fontsinternal;

// Selects only when the object is not already current, and records the pair even if selection
// fails, so DeleteObject can detach the object later.
void TSelectFontIntoDC(PlatObj dc, PlatObj fontObject) {
  if (!dc || !fontObject) return;
  if (PlatCurrentObject(dc, kPlatObjFont) != fontObject && !PlatSelectObject(dc, fontObject))
    DBPrintf("!SelectObject failed: font %lx, hdc %lx", (unsigned long)fontObject, (unsigned long)dc);
  gCurFontObj = fontObject;
  gCurFontDc = dc;
}

void TSetPrinterFontDC(PlatObj dc) { gPrinterDc = dc; }

// Returns a slot with one more reference for the caller to release with TDisposeFont. An empty
// name gives the application font; a refused or unstorable font gives it too and ORs 4 into
// gFontErr, and a host font that cannot be made is replaced by the stock font marked
// kFontSubstitute.
int32 TNewFont(ConstPStr name, int32 size, int32 style, int32 weight) {
  EnsureFonts();
  if (!name || name[0] == 0) {
    const int32 app = AppFont();
    TAddFontReference(app);
    gFontErr = 0;
    return app;
  }
  gFontErr = 0;
  style &= kFontMatchMask;
  if (weight > 1000) weight = 1000;
  if (weight < -1000) weight = -1000;
  // Sizes are clamped to 16 bits: 40000 becomes 32767.
  const int16 hsize = int16(size > 32767 ? 32767 : size < -32768 ? -32768 : size);
  // A cached slot found here comes back into use and leaves the cached set.
  if (const int32 i = FindSlot(name, hsize, style, weight); i >= 0) {
    FontEntry* e = Entry(i);
    if (e->refs++ == 0) gCached.erase(i);
    // A slot holding a substitute ORs 4 into gFontErr at each lookup.
    if (e->style & kFontSubstitute) gFontErr |= 4;
    return i;
  }
  // A font made anew past the limit of the stored object being read.
  if (gLimit.left == 0) {
    // Refusals are counted for NewFontLimit::Refused.
    ++gLimit.refused;
    gFontErr |= 4;
    const int32 app = AppFont();
    TAddFontReference(app);
    return app;
  }
  const int32 firstFree = gFree.empty() ? -1 : *gFree.begin();
  const int32 lastCached = gCached.empty() ? -1 : *gCached.rbegin();
  // Not found: the face, character set, size and weight.
  PlatFontDesc desc{};
  desc.height = hsize;
  desc.width = gWidthOverride;
  desc.charSet = 0;
  int32 wword = weight;
  int32 sty = style;
  bool fromSystem = false;
  PlatObj object = 0;
  const int32 std = StandardIndex(name);
  if (std < 0) {
    PlatSetFaceName(&desc, reinterpret_cast<const char*>(name + 1), name[0]);
  } else if (hsize != 0) {
    uChar real[256];
    if (Valid(gStdCur[std])) GetRealName(gStdCur[std], real);
    else std::memcpy(real, "\x09Helvetica", 10);
    PlatSetFaceName(&desc, reinterpret_cast<const char*>(real + 1), real[0]);
  } else if (PlatFontsAvailable()) {
    // The system's description of the font: the menu font for the system
    // font, the icon-title font for the others.
    PlatFontDesc sys{};
    if (std == 1) PlatGetMenuFont(&sys);
    else PlatGetIconTitleFont(&sys);
    fromSystem = true;
    desc.height = sys.height;
    desc.charSet = sys.charSet;
    std::memcpy(desc.face, sys.face, sizeof(desc.face));
    sty = (sys.italic ? kFontItalic : 0) | (sys.underline ? kFontUnderline : 0) | (sys.strikeOut ? kFontStrikeout : 0);
    wword = WeightWordFromHost(sys.weight);
  } else {
    // No system description: the stock fonts decide.
    const PlatObj sysFont = PlatGetStockObject(kPlatStockFont2), varFont = PlatGetStockObject(kPlatStockFont);
    PlatFontDesc sd{}, vd{};
    PlatGetFontDesc(sysFont, &sd);
    PlatGetFontDesc(varFont, &vd);
    fromSystem = true;
    // Standard "1" uses the stock system font itself, and "0" the stock variable font when both
    // share a character set, both marked kFontStock so they are never deleted. Otherwise the
    // system font's description with the variable font's height serves when the sets differ, the
    // variable font's when they match.
    if (std == 1) {
      object = sysFont;
      sty |= kFontStock;
    } else if (sd.charSet != vd.charSet) {
      desc = sd;
      desc.height = vd.height;
    } else if (std == 0) {
      object = varFont;
      sty |= kFontStock;
    } else {
      desc = vd;
    }
    if (!object) {
      sty = (desc.italic ? kFontItalic : 0) | (desc.underline ? kFontUnderline : 0) |
            (desc.strikeOut ? kFontStrikeout : 0);
      wword = WeightWordFromHost(desc.weight);
    }
  }
  if (!object) {
    EnumState s{};
    s.mode = 3;
    PlatEnumFonts(desc.face, kPlatFaceNameSize, &EnumFontsProc, &s);
    // The enumeration supplies the named face's character set when the face exists.
    if (s.found) desc.charSet = s.desc.charSet;
    desc.italic = (sty & kFontItalic) != 0;
    desc.underline = (sty & kFontUnderline) != 0;
    desc.strikeOut = (sty & kFontStrikeout) != 0;
    desc.weight = HostWeight(wword);
    desc.width = gWidthOverride;
    object = PlatCreateFont(desc);
    // A kFontResolveName font is made again under the face the host chose; the screen context
    // takes the default font back before the first object is deleted.
    if (object && (sty & kFontResolveName)) {
      const PlatObj dc = ScreenDc();
      TSelectFontIntoDC(dc, object);
      char face[256] = {0};
      PlatGetTextFace(dc, face, 256);
      TSelectFontIntoDC(dc, gDefaultFont ? gDefaultFont : PlatGetStockObject(kPlatStockFont));
      PlatSetFaceName(&desc, face, 256);
      const PlatObj again = PlatCreateFont(desc);
      PlatDeleteObject(object);
      object = again;
    }
  }
  if (!object) {
    gFontErr |= 4;
    object = PlatGetStockObject(kPlatStockFont);
    sty |= kFontSubstitute;
  }
  // The slot.
  int32 slot = firstFree;
  // With no free slot, the highest cached slot is freed and reused.
  if (slot < 0 && lastCached >= 0) {
    slot = lastCached;
    FreeSlot(slot);
  }
  if (slot < 0) {
    if (gFcnt >= Capacity()) {
      // The table grows by half its slots (8 at least, a multiple of 8), so
      // that making many fonts does not copy it each eighth time.
      const int32 grow = std::max<int32>(8, (gFcnt / 2 + 7) / 8 * 8);
      // From 40 slots the table grows by 24 to 64; from 8 by 8 to 16. If it cannot grow, the new
      // object is deleted unless it is stock.
      if (AZSetHSzClr(gTable, (gFcnt + grow) * int32(sizeof(FontEntry))) != kNoErr) {
        if (!(sty & kFontStock) && object != PlatGetStockObject(kPlatStockFont)) PlatDeleteObject(object);
        gFontErr |= 4;
        const int32 app = AppFont();
        TAddFontReference(app);
        return app;
      }
    }
    slot = gFcnt++;
  }
  gFree.erase(slot);
  UHandle nameH = NewName(name);
  FontEntry* e = Entry(slot);
  std::memset(e, 0, sizeof(FontEntry));
  e->name = nameH;
  e->refs = 1;
  e->object = object;
  e->size = hsize;
  e->style = uInt16(sty);
  e->weight = int16(wword);
  PlatTextMetrics tm{};
  PlatGetFontMetrics(object, &tm);
  e->ascent = uInt16(tm.ascent);
  e->descent = uInt16(tm.descent);
  e->leading = uInt16(tm.externalLeading);
  // Fonts from a system description store the metrics' height and weight, so their key is built
  // from those rather than from the request.
  if (fromSystem) {
    e->size = int16(tm.height);
    e->weight = int16(WeightWordFromHost(tm.weight));
  }
  // The line height is kept at 3 or more: metrics 1, 1, 0 raise the ascent to 2.
  const int32 sum = e->ascent + e->descent + e->leading;
  if (sum < 3) e->ascent = uInt16(e->ascent + 3 - sum);
  if (!nameH) {
    // No memory for the name: the slot cannot be kept.
    e->refs = 0;
    DeleteObject(e);
    std::memset(e, 0, sizeof(FontEntry));
    gFree.insert(slot);
    gFontErr |= 4;
    const int32 app = AppFont();
    TAddFontReference(app);
    return app;
  }
  IndexSlot(slot);
  // Only fonts made anew count against the limit.
  if (gLimit.left > 0) --gLimit.left;
  ComputeWidths(slot);
  return slot;
}

// Releases one reference. Dropping the last reference of a current standard font is refused: the
// count is set to 2 so it stays at 1, and 1 is ORed into gFontErr. At zero the slot is cached,
// except kFontResolveName fonts, which are freed at once.
void TDisposeFont(int32 font) {
  if (!Valid(font)) {
    DBPrintf("Trying to dispose of an invalid font %ld ###### gFcnt %ld", long(font), long(gFcnt));
    gFontErr = 16;
    return;
  }
  FontEntry* e = Entry(font);
  if (e->refs < 2) {
    for (int32 k = 0; k < 3; ++k) {
      if (gStdCur[k] == font) {
        DBPrintf("Trying to completely dispose of %s font ######", kStdNames[k]);
        e->refs = 2;
        gFontErr |= 1;
        break;
      }
    }
  }
  if (--e->refs == 0) {
    gCached.insert(font);
    if (e->style & kFontResolveName) FreeSlot(font);
  }
  // Trimming: the cached tail goes in steps of 8 slots.
  int32 last = -1;
  for (int32 i = gFcnt - 1; i >= 0 && last < 0; --i)
    if (Entry(i)->refs != 0) last = i;
  // With 9 or more slots and an unreferenced last slot, the table is cut to the referenced ones
  // rounded up to 8, at least 8: 20 slots with slot 5 last referenced become 8, while slot 17 last
  // referenced keeps all 20, since 24 is not below 24.
  if (gFcnt >= 9 && last != gFcnt - 1) {
    int32 n = (last + 1 + 7) / 8 * 8;
    if (n < 8) n = 8;
    if (n < (gFcnt + 7) / 8 * 8) {
      FreeCachedFrom(n);
      gFcnt = n;
      // Free and cached entries past the new end are dropped, so the sets name only slots below
      // gFcnt.
      gFree.erase(gFree.lower_bound(n), gFree.end());
      gCached.erase(gCached.lower_bound(n), gCached.end());
      AZSetHandleSize(gTable, n * int32(sizeof(FontEntry)));
    }
  }
}

// Cannot revive a cached slot, which is not valid; returns 16 without touching gFontErr.
int32 TAddFontReference(int32 font) {
  if (!Valid(font)) return 16;
  ++Entry(font)->refs;
  return 0;
}

int32 TFontReferences(int32 font) { return Valid(font) ? Entry(font)->refs : 0; }

const FontEntry* TFontEntry(int32 font) { return Valid(font) ? Entry(font) : nullptr; }

int32 TFontCount() { return gFcnt; }

int32 TCachedFontCount() { return int32(gCached.size()); }

// Limits the fonts made anew while it lives to most, none when most is negative, and starts a new
// refusal count; the destructor restores the limit before it, so limits nest.
fontsinternal::NewFontLimit::NewFontLimit(int32 most) : saved_left_(gLimit.left), saved_refused_(gLimit.refused) {
  gLimit = Limit{most < 0 ? -1 : most, 0};
}

fontsinternal::NewFontLimit::~NewFontLimit() { gLimit = Limit{saved_left_, saved_refused_}; }

int32 fontsinternal::NewFontLimit::Refused() const { return gLimit.refused; }

// 0 to 2 the current standard fonts, 3 the bold application font, 4 the fixed font, -1 otherwise;
// no reference is added.
int32 TStandardFont(int32 which) {
  if (which >= 0 && which < 3) return gStdCur[which];
  if (which == 3) return gBoldApp;
  if (which == 4) return gFixed;
  return -1;
}

// name must hold 256 bytes; only the low five style bits are returned. An invalid font empties
// name, sets gFontErr to 16 and returns 0.
Bool32 TGetFontInfo(int32 font, PStr name, int32* size, int32* style, int32* weight) {
  if (!Valid(font)) {
    if (name) name[0] = 0;
    gFontErr = 16;
    return 0;
  }
  const FontEntry* e = Entry(font);
  if (name) std::memcpy(name, *e->name, size_t((*e->name)[0]) + 1);
  if (size) *size = e->size;
  if (style) *style = e->style & 0x1f;
  if (weight) *weight = e->weight;
  return 1;
}

// Returns 1 for an invalid font, leaving the outputs untouched.
int32 TGetFontMetrics(int32 font, int32* ascent, int32* descent, int32* leading) {
  if (!Valid(font)) {
    gFontErr = 16;
    return 1;
  }
  const FontEntry* e = Entry(font);
  if (ascent) *ascent = e->ascent;
  if (descent) *descent = e->descent;
  if (leading) *leading = e->leading;
  return 0;
}

// Returns a reference of its own and leaves the caller's reference to font in place. Fields
// outside mask come from font; an invalid font is replaced by the application font.
int32 TModifyFont(int32 font, ConstPStr name, int32 size, int32 style, int32 weight, int32 mask) {
  EnsureFonts();
  if (!Valid(font)) {
    gFontErr |= 16;
    font = AppFont();
  }
  if (mask == 0) {
    TAddFontReference(font);
    return font;
  }
  uChar n[256];
  int32 s = 0, st = 0, w = 0;
  TGetFontInfo(font, n, &s, &st, &w);
  if ((mask & kFontMaskName) && name) std::memcpy(n, name, size_t(name[0]) + 1);
  if (mask & kFontMaskStyle) {
    // Toggling flips the given style bits, else they are added; kFontMaskSetStyle alone replaces
    // them.
    if (mask & kFontMaskToggle) st ^= style & kFontModifyMask;
    else st |= style & kFontModifyMask;
  } else if (mask & kFontMaskSetStyle) {
    st = style & kFontModifyMask;
  }
  if (mask & kFontMaskAddSize) {
    s += size;
    // Added sizes stop at 2: 12 plus -15 gives 2.
    if (s < 2) s = 2;
  } else if (mask & kFontMaskSize) {
    s = size;
  }
  if (mask & kFontMaskAddWeight) w += weight;
  else if (mask & kFontMaskWeight) w = weight;
  return TNewFont(n, s, st, w);
}

// Returns the mask bits of the fields that differ, 0 when a and b are the same slot and -1 when
// either is invalid; names compare without regard to ASCII case.
int32 TFontCompare(int32 a, int32 b, int32 mask) {
  if (!(mask & 0x8D) || a == b) return 0;
  if (!Valid(a) || !Valid(b)) {
    DBPrintf("Illegal fonts (%ld, %ld)!!!!", long(a), long(b));
    gFontErr = 16;
    return -1;
  }
  const FontEntry* x = Entry(a);
  const FontEntry* y = Entry(b);
  int32 diff = 0;
  if ((mask & kFontMaskName) && !SameName(*x->name, *y->name)) diff |= kFontMaskName;
  if ((mask & kFontMaskSize) && x->size != y->size) diff |= kFontMaskSize;
  if ((mask & kFontMaskWeight) && x->weight != y->weight) diff |= kFontMaskWeight;
  if ((mask & kFontMaskSetStyle) && (x->style & kFontModifyMask) != (y->style & kFontModifyMask))
    diff |= kFontMaskSetStyle;
  return diff;
}

// Consumes the caller's reference to old and returns a new one, except when old equals source and
// keepMask is below 1, where old is returned still holding it. kFontMaskAll takes source whole;
// otherwise source's fields, or the application font's, are applied under mask, and keepMask bits
// of old's style are added back.
int32 TApplyFontChange(int32 old, int32 source, int32 mask, int32 keepMask) {
  if (old == source && keepMask < 1) return old;
  int32 result;
  if (mask == kFontMaskAll) {
    result = Valid(source) ? source : AppFont();
    TAddFontReference(result);
  } else {
    uChar name[256];
    int32 size = 0, style = 0, weight = 0;
    if (!TGetFontInfo(source, name, &size, &style, &weight)) TGetFontInfo(AppFont(), name, &size, &style, &weight);
    if (keepMask > 0) {
      int32 oldStyle = 0;
      TGetFontInfo(old, nullptr, nullptr, &oldStyle, nullptr);
      style |= oldStyle & keepMask;
      mask |= kFontMaskStyle;
    } else {
      mask &= ~kFontMaskToggle;
    }
    result = TModifyFont(old, (mask & kFontMaskName) ? name : nullptr, size, style, weight, mask);
  }
  TDisposeFont(old);
  return result;
}

// Tabs and zero bytes are measured as spaces. The height comes from ascent, descent and leading,
// at least 3, not from the host's extent, and both values are clamped to 32767.
void TMeasureText(const uChar* text, int32 length, int32 font, Point* size) {
  if (!Valid(font)) {
    gFontErr |= 16;
    font = AppFont();
  }
  int32 width = 0, height = 0;
  if (Valid(font) && text && length > 0) {
    std::string copy(reinterpret_cast<const char*>(text), size_t(length));
    for (char& c : copy)
      if (c == '\t' || c == '\0') c = ' ';
    const PlatObj dc = MeasureDc();
    TSelectFontIntoDC(dc, Entry(font)->object);
    PlatGetTextExtent(dc, copy.data(), length, &width, &height);
  }
  if (Valid(font)) height = Entry(font)->ascent + Entry(font)->descent + Entry(font)->leading;
  if (height < 3) height = 3;
  if (size) {
    size->v = int16(height > 32767 ? 32767 : height);
    size->h = int16(width > 32767 ? 32767 : width);
  }
}

// Uses stored width information when it can: a fixed width of 7 over 10 bytes gives 70, a width
// table sums one byte per character, and only other fonts go to the host. Widths stop at 32767;
// the height is not raised to 3 here.
void TTextSize(const uChar* text, int32 length, int32 font, Point* size) {
  if (!Valid(font)) {
    gFontErr |= 16;
    font = AppFont();
    if (!Valid(font)) {
      if (size) *size = Point{0, 0};
      return;
    }
  }
  const FontEntry* e = Entry(font);
  if (length < 0 || !text) length = 0;
  int32 width;
  if (e->fixedWidth) {
    const int64 w = int64(length) * e->fixedWidth;
    width = w > 32767 ? 32767 : int32(w);
  } else if (e->widthFlags & kFontWidthTable) {
    const uChar* widths = *e->name + 1 + (*e->name)[0];
    int64 w = 0;
    for (int32 i = 0; i < length; ++i) w += widths[text[i]];
    width = w > 32767 ? 32767 : int32(w);
  } else {
    Point p{};
    TMeasureText(text, length, font, &p);
    width = p.h;
  }
  if (size) {
    size->v = int16(e->ascent + e->descent + e->leading);
    size->h = int16(width);
  }
}

// The face the host reports for the font's object; "*" when it cannot be had.
void GetRealName(int32 font, PStr name) {
  PlatFontDesc desc{};
  if (!Valid(font) || !PlatGetFontDesc(Entry(font)->object, &desc)) {
    DBPrintf("GetRealName: invalid font %ld", long(font));
    name[0] = 1;
    name[1] = '*';
    return;
  }
  const int32 n = int32(strnlen(desc.face, sizeof(desc.face)));
  name[0] = uChar(n);
  std::memcpy(name + 1, desc.face, size_t(n));
}

// Character set 0 counts as ANSI; when nothing can be learned, 1 is returned.
Bool32 TFontIsAnsi(int32 font) {
  if (!Valid(font)) font = AppFont();
  if (!Valid(font)) return 1;
  PlatTextMetrics tm{};
  if (!PlatGetFontMetrics(Entry(font)->object, &tm)) return 1;
  return tm.charSet == 0;
}

// Fills list with a 4-byte native count followed by the faces as Pascal strings, sorted by
// PStrCmp, and returns the count; 0 when the list cannot be sized or no screen context exists.
int32 TGetFontList(CPStrHandle list) {
  if (!list) return 0;
  UHandle h = reinterpret_cast<UHandle>(list);
  if (AZSetHandleSize(h, 4) != kNoErr) return 0;
  PutNative32(*h, 0);
  const PlatObj dc = ScreenDc();
  if (!dc) {
    DBPrintf("Couldn't get a dc in TGetFontList");
    return 0;
  }
  EnumState s{};
  s.mode = 1;
  s.list = h;
  s.used = 4;
  PlatEnumFonts(nullptr, 0, &EnumFontsProc, &s);
  // Selection sort: the smallest remaining name moves to the front of the
  // unsorted rest.
  const int32 count = int32(GetNative32(*h));
  int32 at = 4;
  for (int32 k = 0; k < count; ++k) {
    int32 best = at;
    // p walks the Pascal strings after at and j counts them, so the scan stops at the list's end.
    for (int32 p = at + 1 + (*h)[at], j = k + 1; j < count; p += 1 + (*h)[p], ++j)
      if (PStrCmp(*h + p, *h + best) < 0) best = p;
    if (best != at) {
      uChar tmp[256];
      const int32 n = 1 + (*h)[best];
      std::memcpy(tmp, *h + best, size_t(n));
      // The names from at up to best shift right by the smallest name's size, which then fills the
      // gap; the other names keep their order.
      std::memmove(*h + at + n, *h + at, size_t(best - at));
      std::memcpy(*h + at, tmp, size_t(n));
    }
    at += 1 + (*h)[at];
  }
  return count;
}

namespace {

// Drops TGetFontInfo's result so it can be handed to the configuration with TNewFont.
void ConfigFontInfo(int32 font, PStr name, int32* size, int32* style, int32* weight) {
  TGetFontInfo(font, name, size, style, weight);
}

}  // namespace

// Reads the two multipliers on every call; the table and standard fonts are made only once. Each
// standard font is first made from its one-character name at size 0; when configuration supplies a
// different valid font, that font takes the standard name and the built-in one is renamed to its
// real face.
void TXInitFonts() {
  gFontErr = 0;
  gDefaultFont = PlatGetStockObject(kPlatStockFont);
  CfgGetDefault(kCfgNumber, reinterpret_cast<ConstPStr>("\x17TTFontSmallerMultiplier"), CfgWordPtr(kCfgWordTTFontSmaller));
  gTTMultiplier = CfgWordFloat(kCfgWordTTFontSmaller);
  CfgGetDefault(kCfgNumber, reinterpret_cast<ConstPStr>("\x1b" "BitmapFontSmallerMultiplier"),
                CfgWordPtr(kCfgWordBitmapFontSmaller));
  gBitmapMultiplier = CfgWordFloat(kCfgWordBitmapFontSmaller);
  if (gTable) return;
  const MemKeptScope kept("font table and standard fonts");
  gTable = AZNewHClr(8 * int32(sizeof(FontEntry)));
  if (!gTable) return;
  gFcnt = 0;
  ForgetSlots();
  gInitializing = true;
  CfgSetFontProcs(&TNewFont, &ConfigFontInfo);
  static const uChar* const kNames[3] = {reinterpret_cast<const uChar*>("\x01" "0"),
                                         reinterpret_cast<const uChar*>("\x01" "1"),
                                         reinterpret_cast<const uChar*>("\x01" "2")};
  static const uChar* const kKeys[3] = {reinterpret_cast<const uChar*>("\x07" "appFont"),
                                        reinterpret_cast<const uChar*>("\x0a" "systemFont"),
                                        reinterpret_cast<const uChar*>("\x0a" "dialogFont")};
  for (int32 k = 0; k < 3; ++k) {
    const int32 builtIn = TNewFont(kNames[k], 0, 0, 0);
    gStdBuiltIn[k] = builtIn;
    int32 configured = -1;
    if (CfgGetDefault(kCfgFont, kKeys[k], &configured) != kNoErr) configured = -1;
    if (Valid(configured) && configured != builtIn) {
      // The configured font takes over the standard name; the built-in one
      // goes by its real face.
      uChar real[256];
      GetRealName(builtIn, real);
      UHandle realH = NewName(real);
      // Both slots are unindexed before their names change and indexed again after, and their
      // widths recomputed, since the width table sits after the name.
      if (realH) {
        UnindexSlot(configured);
        UnindexSlot(builtIn);
        AZDisposeHandle(Entry(configured)->name);
        Entry(configured)->name = Entry(builtIn)->name;
        Entry(builtIn)->name = realH;
        IndexSlot(configured);
        IndexSlot(builtIn);
        ComputeWidths(configured);
        ComputeWidths(builtIn);
        gStdCur[k] = configured;
        continue;
      }
      // Without memory for the new name the configured font is released and the built-in one
      // stands.
      TDisposeFont(configured);
    }
    gStdCur[k] = builtIn;
    // The built-in font gets a second reference unless the configured lookup returned that same
    // slot.
    if (configured != builtIn) TAddFontReference(builtIn);
  }
  gInitializing = false;
  // Made after initialization ends, from the current APP font with weight set to 1000.
  gBoldApp = TModifyFont(gStdCur[0], nullptr, 0, 0, 1000, kFontMaskWeight);
  gFixed = TNewFont(reinterpret_cast<const uChar*>("\x0b" "Courier New"), Entry(gStdCur[0])->size, 0, 0);
  // Fonts left cached by the setup are freed.
  FreeCachedFrom(0);
}

// Frees every named slot whatever its count and reports unnamed slots still counting references,
// then releases the table, the standard font numbers, the configuration's font procedures and the
// screen context.
void TXFinishFonts() {
  if (!gTable) return;
  TReleaseFontReferences();
  if (Valid(gFixed)) TDisposeFont(gFixed);
  for (int32 i = 0; i < gFcnt; ++i) {
    FontEntry* e = Entry(i);
    if (e->name) {
      // The count is cleared because FreeSlot leaves referenced slots alone.
      e->refs = 0;
      FreeSlot(i);
    } else if (e->refs > 0) {
      DBPrintf("TXFinishFonts: %ld refcnt should be 0 (%ld)", long(i), long(e->refs));
    }
  }
  // The last context a font was selected into gets the default font back.
  if (gCurFontDc) TSelectFontIntoDC(gCurFontDc, gDefaultFont);
  AZDisposeHandle(gTable);
  gTable = nullptr;
  gFcnt = 0;
  ForgetSlots();
  for (int32 k = 0; k < 3; ++k) gStdBuiltIn[k] = gStdCur[k] = -1;
  gBoldApp = gFixed = -1;
  CfgSetFontProcs(nullptr, nullptr);
  if (gScreenDc) {
    PlatDeleteDc(gScreenDc);
    // The deleted screen context is no longer remembered as the last one used.
    if (gCurFontDc == gScreenDc) gCurFontDc = 0;
    gScreenDc = 0;
  }
  gCurFontObj = 0;
}
