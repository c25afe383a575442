/*
 * Implements the external-shell entries that the run-time table binds by number, plus some memory
 * and panel helpers. Several entries only return a capability error. LocalVIServer appends a fixed
 * text to the caller's reply. CalcDSStats walks data by its type descriptor and adds up the
 * handles and bytes it reaches. MemoryStatsLines builds status lines from the stats of both zones
 * and passes each one to the installed drawing routine. The panel helpers follow heap words from
 * the heap extension to the control list and on to the label text, checking block sizes and that
 * the heap is a live panel heap before each read.
 */
#include "shell/extshell.h"

#include <atomic>
#include <cstring>

#include "engine/exec/rttable.h"
#include "engine/panelrec.h"
#include "engine/shellsvc.h"
#include "engine/typemgr.h"
#include "engine/vi/rtrsrc.h"
#include "mgsource/blockmove.h"
#include "mgsource/byteorder.h"
#include "mgsource/counted_strings.h"
#include "mgsource/debug.h"
#include "mgsource/memory.h"
#include "mgsource/objlist.h"
#include "mgsource/printf.h"
#include "mgsource/rsrc.h"
#include "mgsource/window/textrec.h"
#include "shell/dialog.h"

namespace {

// The text LocalVIServer appends to a reply; its length is sizeof minus the terminating zero, so
// 33 bytes.
constexpr char kUnsupportedReply[] = "VI Server: Unsupported operation.";

// Reads a 16-bit word at a byte offset into a descriptor through memcpy, so odd offsets are read
// correctly; offset 4 holds the rank of an array and the element count of a cluster or union.
int16 TDI16(const TypeDescriptor* td, int32 at) {
  int16 v;
  std::memcpy(&v, reinterpret_cast<const uChar*>(td) + at, sizeof v);
  return v;
}

// Reads a handle stored inside the data bytes, which need not be aligned.
UHandle HandleAt(const uChar* d) {
  UHandle h;
  std::memcpy(&h, d, sizeof h);
  return h;
}

// Counts one handle of the zone; a size the zone cannot give is reported.
void AddHandle(UHandle h, bool dataZone, int32* count, int32* bytes) {
  // A null handle is neither counted nor sized.
  if (!h) return;
  // Strings and array handles live in the data zone; plain handles and paths live in the
  // application zone.
  const int32 size = dataZone ? DSGetHandleSize(h) : AZGetHandleSize(h);
  if (size < 0) {
    DBPrintf("CalcDSStats: Error from DSGetHandleSize(0x%lx)", long(uintptr_t(h)));
    return;
  }
  ++*count;
  *bytes += size;
}

// Adds to *count and *bytes for every handle reachable from d by the descriptor's code; recursion
// stops past kTDMaxDepth, so a very deep or looping descriptor ends early instead of overflowing
// the stack.
void StatsWalk(const TypeDescriptor* td, const uChar* d, int32* count, int32* bytes, int32 depth) {
  if (depth > kTDMaxDepth) return;
  switch (td->code) {
    case kTDString:
    case kTDString33:
    case kTDString37:
      AddHandle(HandleAt(d), true, count, bytes);
      return;
    case kTDHandle:
    case kTDPath:
      AddHandle(HandleAt(d), false, count, bytes);
      return;
    // An array counts its own handle first; its elements are walked only when the element's
    // DataShape is nonzero and the rank is at least 1.
    case kTDArray: {
      UHandle h = HandleAt(d);
      if (!h) return;
      AddHandle(h, true, count, bytes);
      // The element descriptor follows the 16-bit rank and one 4-byte word per dimension, so for
      // rank 2 it begins 14 bytes into the descriptor.
      const int32 rank = TDI16(td, 4);
      const TypeDescriptor* elem =
          reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uChar*>(td) + 6 + 4 * rank);
      if (DataShape(elem) == 0 || rank < 1) return;
      const int32 size = DSGetHandleSize(h);
      // The dimension words fill the first 4*rank bytes of the handle; AlignDatum gives the
      // element-aligned offset where the elements start, and a handle smaller than that offset
      // holds no elements.
      const int32 header = AlignDatum(elem, 4 * rank);
      if (size < header) return;
      // The element count is the product of the dimensions, kept in 64 bits: dimensions 3 and 4
      // give 12, and any negative dimension or a product above INT32_MAX stops the walk.
      int64 n = 1;
      for (int32 i = 0; i < rank; ++i) {
        int32 dim;
        std::memcpy(&dim, *h + 4 * i, sizeof dim);
        n = dim < 0 ? -1 : n * dim;
        if (n < 0 || n > INT32_MAX) return;
      }
      const int32 es = DataSize(elem);
      if (es <= 0 || n * es > size - header) return;  // the sizes claim more than the handle holds
      // Element i sits at header + i*es in the handle, each walked one level deeper.
      for (int64 i = 0; i < n; ++i) StatsWalk(elem, *h + header + i * es, count, bytes, depth + 1);
      return;
    }
    // Each cluster element is placed at the running offset aligned for that element, and the
    // offset then moves past its DataSize.
    case kTDCluster: {
      int32 off = 0;
      for (int32 i = 0, n = TDI16(td, 4); i < n; ++i) {
        const TypeDescriptor* el = ElemTD(td, i);
        off = AlignDatum(el, off);
        StatsWalk(el, d + off, count, bytes, depth + 1);
        off += DataSize(el);
      }
      return;
    }
    // The 16-bit selector at the start of the data picks the element, which is walked at the same
    // address; a selector outside 0..count-1 counts nothing.
    case kTDUnion: {
      int16 sel;
      std::memcpy(&sel, d, sizeof sel);
      if (sel >= 0 && sel < TDI16(td, 4)) StatsWalk(ElemTD(td, sel), d, count, bytes, depth + 1);
      return;
    }
    // A typedef is walked as the type it names, at the same data.
    case kTDTypedef:
      StatsWalk(SkipTypedefs(td), d, count, bytes, depth + 1);
      return;
    // A function type reaching here is reported and counts nothing.
    case kTDFunction:
      DBAssert(__FILE__, __LINE__, "CalcDSStats: a function type holds no data");
      return;
    default:
      return;
  }
}

// The status-line routine shared by SetStatusLineProc, StatusLineProcInUse and MemoryStatsLines;
// atomic so its readers and its setter see a whole pointer.
std::atomic<StatusLineProc> gStatusLine{nullptr};
// The line list that MemoryStatsLines creates once and refills on every call; MemoryStatsLastLines
// hands it out.
CPStrHandle gLastLines = nullptr;

// Entry index of list 316, else the compiled-in text.
void StatsText(int32 index, const char* fallback, PStr out) {
  // The resource text is used only when the run-time resource file exists, the lookup returns 0
  // and the text is not empty; otherwise the fallback is copied in with its length in the first
  // byte, so the fallback must stay under 256 bytes.
  if (RunTimeRsrcFile() && !RGetIndString(RunTimeRsrcFile(), out, kMemoryStatsListId, index) && out[0]) return;
  const size_t n = std::strlen(fallback);
  out[0] = uChar(n);
  std::memcpy(out + 1, fallback, n);
}

// Heaps from external code are looked into only when they are live
// front-panel heaps.
bool LivePanelHeap(ObjHeap heap) { return OHHeapListedOfKind(heap, kPanelHeapKind); }

// Root word of a panel heap holding its control list.
constexpr int32 kRootControlListAt = 40, kControllerDisplayAt = 20;
// Part id passed to the dialog service's findPart to reach an object's label.
constexpr int32 kLabelPartId = 16;

}  // namespace

// Each of these entries refuses with kCapabilityErr and does nothing else.
MgErr CINOpenInstrument() { return kCapabilityErr; }
MgErr CINGetVIState() { return kCapabilityErr; }
MgErr Old30CINOpenInstrument() { return kCapabilityErr; }
MgErr BuildHistoryString() { return kCapabilityErr; }
MgErr InstallFDFilter() { return kCapabilityErr; }
// The table gives these names the first name's routine: they are the same
// routine under other names.
MgErr CINCloseInstrument() __attribute__((alias("InstallFDFilter")));
// The alias makes this name share InstallFDFilter's code, so the table entries for 1076, 1077 and
// 1567 all run the same routine.
MgErr CINRunInstrument() __attribute__((alias("InstallFDFilter")));
MgErr Old30CINGetVIState() __attribute__((alias("BuildHistoryString")));

// The reply is an LStr handle: a 4-byte count followed by that many bytes. The text is appended
// after the existing bytes, and kCapabilityErr is returned on every path, including after the text
// was added; request->result is always zeroed first.
MgErr LocalVIServer(LocalVIServerRequest* request) {
  if (!request) return kCapabilityErr;
  request->result = 0;
  // The handle comes from external code: it is looked into only when the
  // data zone owns it and its count fits in it.
  LStrHandle reply = request->reply;
  if (!reply || DSCheckHandle(reply) != kNoErr) return kCapabilityErr;
  const int32 size = DSGetHandleSize(reinterpret_cast<UHandle>(reply));
  if (size < 4) return kCapabilityErr;
  int32 count;
  std::memcpy(&count, *reply, sizeof count);
  // The count must fit in the handle's bytes after the count word: a handle of size 20 allows a
  // count of at most 16.
  if (count < 0 || count > size - 4) return kCapabilityErr;
  const int32 add = int32(sizeof kUnsupportedReply - 1);
  // Guards the new size 4+count+33 against passing INT32_MAX before the handle is resized.
  if (count > INT32_MAX - 4 - add) return kCapabilityErr;
  // With a count of 10 the handle becomes 47 bytes and the count 43; a failed resize leaves the
  // reply untouched.
  if (DSSetHandleSize(reinterpret_cast<UHandle>(reply), 4 + count + add) != kNoErr) return kCapabilityErr;
  std::memcpy((*reply)->str + count, kUnsupportedReply, size_t(add));
  (*reply)->cnt = count + add;
  return kCapabilityErr;
}

// The walk adds to the values already in *count and *bytes and does not clear them, so a caller
// totaling several data items sets them to zero once.
void CalcDSStats(const TypeDescriptor* td, const void* data, int32* count, int32* bytes) {
  if (!td || !data || !count || !bytes) {
    DBAssert(__FILE__, __LINE__, "CalcDSStats without a descriptor, data or results");
    return;
  }
  StatsWalk(td, static_cast<const uChar*>(data), count, bytes, 0);
}

void SetStatusLineProc(StatusLineProc proc) { gStatusLine.store(proc); }
StatusLineProc StatusLineProcInUse() { return gStatusLine.load(); }
CPStrHandle MemoryStatsLastLines() { return gLastLines; }

// Sizes from the application and data zones are added and shown in kilobytes, and the largest
// block is the bigger of the two zones' largest free blocks: 3000 and 2144 allocated bytes give
// "5K".
MgErr MemoryStatsLines(uInt32 window) {
  MemStatsRecord az{}, ds{};
  AZMemStats(&az);
  DSMemStats(&ds);
  const long allocated = (long(az.allocTotal) + ds.allocTotal) / 1024;
  const long freeK = (long(az.freeTotal) + ds.freeTotal) / 1024;
  const long largest = (az.freeLargest > ds.freeLargest ? az.freeLargest : ds.freeLargest) / 1024;
  CPStrHandle lines = gLastLines;
  // The line handle is made on the first call only and kept in gLastLines afterwards.
  if (!lines) {
    const MemKeptScope kept("memory status lines");
    lines = reinterpret_cast<CPStrHandle>(AZNewHClr(4));
  }
  if (!lines) {
    DBPrintf("Can't create handle for Memory Stats");
    return kMemFullErr;
  }
  gLastLines = lines;
  // Each call empties the list to its 4-byte count before adding lines, so the list holds only
  // this call's lines.
  AZSetHandleSize(reinterpret_cast<UHandle>(lines), 4);
  (*lines)->cnt = 0;
  struct Line {
    int32 index;
    const char* text;
    long value;
    int32 line;
  };
  // Each line has its resource-list index, the fallback format, the value, and the line number
  // passed to the drawing routine.
  const Line kLines[] = {{2, "Memory Allocated: %ldK", allocated, 1},
                         {3, "Free Memory: %ldK", freeK, 2},
                         {4, "Largest Block: %ldK", largest, 4}};
  StatusLineProc draw = gStatusLine.load();
  for (const Line& l : kLines) {
    if (l.line != 1 && l.value == 0) continue;
    Str255 fmt, text;
    StatsText(l.index, l.text, fmt);
    PPrintfp(text, fmt, l.value);
    // Lines go in at the current count, so they keep the table's order.
    if (CPStrInsert(lines, text, (*lines)->cnt) != kNoErr) {
      DBPrintf("Can't create handle for Memory Stats");
      return kMemFullErr;
    }
    // The drawing routine, if any, receives each line as soon as it is in the list; a failed
    // insert returns before later lines are drawn.
    if (draw) draw(window, text, l.line, 0);
  }
  return kNoErr;
}

// Returns null unless the heap is a live panel heap, the dialog service offers findPart and the
// object has a label part large enough to hold the text word.
LStrHandle ObjGetLabelText(ObjHeap heap, int32 object) {
  const auto find = DlgServices().findPart;
  if (!heap || !object || !find || !LivePanelHeap(heap)) return nullptr;
  const int32 label = find(heap, object, kLabelPartId, 0);
  // The block must hold at least kPWLabelText+1 words, so that the word at byte 4*kPWLabelText
  // lies inside it.
  if (label <= 0 || OHBlockSize(heap, label) < 4 * (kPWLabelText + 1)) return nullptr;
  // Word 9 of a label part names its text record; the stored word is
  // checked before it is used.
  TRecord record = TCheckedRecord(OHWord(heap, uInt32(label + 4 * kPWLabelText)));
  if (!record || TIsBlank(record)) return nullptr;
  return reinterpret_cast<LStrHandle>(TGetText(record));
}

// Follows the heap extension to its root block and then to the control list at byte 40 of the
// root, checking each block's size before reading from it. Returns 0 for a bad index, a bad heap
// or the end of the list, and -1 for an entry whose block is too small to hold the display word,
// so that callers can skip it and go on.
int32 PanelControlAt(ObjHeap heap, int32 index) {
  if (index < 0 || !LivePanelHeap(heap)) return 0;
  const int32 ext = int32(OHWord(heap, kOHExtension));
  if (ext <= 0 || OHBlockSize(heap, ext) < 4) return 0;
  const int32 root = int32(OHWord(heap, uInt32(ext + kHeapExtRoot)));
  if (root <= 0 || OHBlockSize(heap, root) < kRootControlListAt + 4) return 0;
  const int32 list = int32(OHWord(heap, uInt32(root + kRootControlListAt)));
  if (!list || index >= ObjListCount(heap, list)) return 0;
  const int32 ctl = ObjListGet(heap, list, index);
  return ctl > 0 && OHBlockSize(heap, ctl) >= kControllerDisplayAt + 4 ? ctl : -1;
}

LStrHandle PanelControlLabel(ObjHeap heap, int32 control) {
  if (!LivePanelHeap(heap) || control <= 0 || OHBlockSize(heap, control) < kControllerDisplayAt + 4) return nullptr;
  // A nonzero display word at byte 20 names the object whose label is used; when it is 0, the
  // control's own label is used.
  const int32 display = int32(OHWord(heap, uInt32(control + kControllerDisplayAt)));
  return ObjGetLabelText(heap, display ? display : control);
}

int32 FindCtlByLabel(ObjHeap heap, const LStr* label) {
  if (!label) return 0;
  // Walks the controls in list order until PanelControlAt returns 0, skipping entries marked -1,
  // and returns the first control whose label equals the given one by LStrCmp; the result is 0
  // when none matches or label is null.
  for (int32 i = 0, ctl = 0; (ctl = PanelControlAt(heap, i)) != 0; ++i) {
    LStrHandle text = ctl > 0 ? PanelControlLabel(heap, ctl) : nullptr;
    if (text && LStrCmp(*text, label) == 0) return ctl;
  }
  return 0;
}

MgErr InvalidLoadLibraryAlert() {
  // The text is copied out at once: the handle belongs to the file's map.
  UHandle h = nullptr;
  if (MgErr err = RGetString(RunTimeRsrcFile(), kInvalidLibraryStrId, &h)) return err;
  const int32 size = h && *h ? AZGetHandleSize(h) : 0;
  if (size < 1) return kRsrcNotFoundErr;
  Str255 text;
  // The stored length byte is clamped to size-1 so the copy stays inside the handle: a 10-byte
  // handle whose length byte says 200 gives 9 characters.
  text[0] = uChar((*h)[0] < size ? (*h)[0] : size - 1);
  std::memcpy(text + 1, *h + 1, text[0]);
  return OneButtonAlert(kAlertPStr, text, nullptr, kAlertDefaultPos, kAlertDefaultPos);
}

// Binds each run-time entry number to its routine; one routine may appear under several numbers,
// and the count passed is worked out from the static table.
MgErr QXRTRegisterExtShell() {
  static const QXRTEntry kEntries[] = {
      QX_RT_ENTRY(1075, Old30CINOpenInstrument),
      QX_RT_ENTRY(1076, InstallFDFilter),
      QX_RT_ENTRY(1077, InstallFDFilter),
      QX_RT_ENTRY(1078, BuildHistoryString),
      QX_RT_ENTRY(1082, LocalVIServer),
      QX_RT_ENTRY(1457, CINOpenInstrument),
      QX_RT_ENTRY(1458, CINGetVIState),
      QX_RT_ENTRY(1567, InstallFDFilter),
      QX_RT_ENTRY(1584, BuildHistoryString),
  };
  return QXRTRegister(kEntries, int32(sizeof kEntries / sizeof kEntries[0]));
}
