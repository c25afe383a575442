/*
 * Classifies the type descriptor wired to a graph or chart into a data kind, and manages the plot
 * records held in the graph's data block. Small readers over raw descriptor bytes feed the shape
 * tests. These are the code, the dimension count at byte 4, the element after 6 + 4 bytes per
 * dimension, and the cluster count at byte 4. ClassifyGraphData applies the shape tests in an
 * order chosen by the graph type read from the object heap. GraphDataOf finds the data block,
 * GraphPlots reads the counted plot list inside it, and ResizePlotList grows or shrinks that list
 * through PlotRecTD's element descriptor, naming new records from a resource string. The legend
 * helpers turn the legend part's bounds and the label's height into row counts and row rectangles.
 */
#include "controls/graph.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "engine/datamgr.h"
#include "engine/dsalloc.h"
#include "engine/panelrec.h"
#include "engine/vi/rtrsrc.h"
#include "mgsource/byteorder.h"
#include "mgsource/debug.h"
#include "mgsource/memory.h"
#include "mgsource/printf.h"
#include "mgsource/rsrc.h"
#include "panel/objects.h"
#include "rtlib/arraysize.h"
#include "rtlib/panellocators.h"

namespace {

// ---- Descriptor fields -------------------------------------------------------------
const uChar* B(const TypeDescriptor* t) { return reinterpret_cast<const uChar*>(t); }
// Null passes through as null so the readers below can be chained on a missing element; Code then
// gives 0, which matches none of the codes tested here.
const TypeDescriptor* Skip(const TypeDescriptor* t) { return t ? SkipTypedefs(t) : nullptr; }
uChar Code(const TypeDescriptor* t) { return t ? t->code : 0; }
bool IsArray(const TypeDescriptor* t) { return Code(t) == kTDArray || Code(t) == kTDArrayView; }
// The count is a signed 16-bit value at byte 4; non-arrays report 0, so a test such as Dims(t) ==
// 1 also checks that t is an array.
int32 Dims(const TypeDescriptor* t) { return IsArray(t) ? int16(GetNative16(B(t) + 4)) : 0; }
const TypeDescriptor* ArrayElemTD(const TypeDescriptor* t) {
  // The element follows the 6-byte head and one 4-byte entry per dimension, so a 2-D array's
  // element descriptor starts at byte 14.
  return Skip(reinterpret_cast<const TypeDescriptor*>(B(t) + 6 + 4 * Dims(t)));
}
// Non-clusters give -1, so tests such as == 1 or <= 0 reject them.
int32 ClusterCount(const TypeDescriptor* t) { return Code(t) == kTDCluster ? int16(GetNative16(B(t) + 4)) : -1; }
const TypeDescriptor* Elem(const TypeDescriptor* t, int32 i) { return Skip(ElemTD(t, i)); }

bool HasUnits(const TypeDescriptor* t) { return Code(t) >= kTDUnitSGL && Code(t) <= kTDUnitCXT; }
// Units differ when only one side has them, or when the unit parts (from
// byte 4, 4 x count + 2 bytes, the count from b) differ; a descriptor that
// does not hold those bytes differs.
bool UnitsDiffer(const TypeDescriptor* a, const TypeDescriptor* b) {
  if (HasUnits(a) != HasUnits(b)) return true;
  if (!HasUnits(a)) return false;
  if (a->size < 6 || b->size < 6) return true;
  // The count comes from b alone, and a negative count makes bytes fall below 2, which counts as a
  // difference; a count of 1 gives 6 bytes compared from byte 4, so both descriptors must be at
  // least 10 bytes long.
  const int32 bytes = 4 * int16(GetNative16(B(b) + 4)) + 2;
  if (bytes < 2 || 4 + bytes > a->size || 4 + bytes > b->size) return true;
  return std::memcmp(B(a) + 4, B(b) + 4, size_t(bytes)) != 0;
}
// A one-element cluster holding a 1-D number array.
bool IsYArrayCluster(const TypeDescriptor* t) { return ClusterCount(t) == 1 && Is1DNumArray(Elem(t, 0)); }

// {x0, dx, c}: the kind given by c (10 1-D array, 12 array of {Y[]}, 13 2-D
// array; 0 else), cleared when x0 and dx disagree on units.
GraphDataKind WaveformCluster(const TypeDescriptor* d, bool allowArrays) {
  if (ClusterCount(d) != 3) return kKindNone;
  const TypeDescriptor* a = Elem(d, 0);
  const TypeDescriptor* b = Elem(d, 1);
  const TypeDescriptor* c = Elem(d, 2);
  if (!IsPlotNumeric(a) || !IsPlotNumeric(b)) return kKindNone;
  GraphDataKind k = kKindNone;
  // The 1-D Y array is tried first and is accepted even when allowArrays is false; the two nested
  // forms are accepted only where the caller allows them.
  if (Is1DNumArray(c)) k = kKindWaveform;
  else if (allowArrays && Dims(c) == 1 && IsYArrayCluster(ArrayElemTD(c))) k = kKindWaveArrays;
  else if (allowArrays && Is2DNumArray(c)) k = kKindWave2DScaled;
  return k && !UnitsDiffer(a, b) ? k : kKindNone;
}

}  // namespace

Bool32 IsPlotNumeric(const TypeDescriptor* td) {
  const uChar c = Code(Skip(td));
  // Two code ranges count as numbers: kTDI8 through kTDEXT, and kTDUnitSGL through kTDUnitEXT, a
  // range that stops short of the kTDUnitCXT bound HasUnits uses.
  return (c >= kTDI8 && c <= kTDEXT) || (c >= kTDUnitSGL && c <= kTDUnitEXT);
}
Bool32 Is1DNumArray(const TypeDescriptor* td) {
  td = Skip(td);
  return Dims(td) == 1 && IsPlotNumeric(ArrayElemTD(td));
}
Bool32 Is2DNumArray(const TypeDescriptor* td) {
  td = Skip(td);
  return Dims(td) == 2 && IsPlotNumeric(ArrayElemTD(td));
}
Bool32 AllElemsPlotNumeric(const TypeDescriptor* td) {
  td = Skip(td);
  const int32 n = ClusterCount(td);
  // Both an empty cluster and a non-cluster (count -1) fail here, so the loop below never returns
  // true for lack of elements.
  if (n <= 0) return false;
  for (int32 i = 0; i < n; ++i)
    if (!IsPlotNumeric(Elem(td, i))) return false;
  return true;
}

// Returns -1 when the heap, the offset or the block cannot be used, or the block is too short for
// the 16-bit kind at kPanelGraphKindByte; callers treat -1 as "not a graph".
int32 GraphTypeOf(ObjHeap heap, int32 graph) {
  if (!heap || !*heap || graph <= 0 || !OHIsUsedBlock(heap, graph) ||
      OHBlockSize(heap, graph) < kPanelGraphKindByte + 2)
    return -1;
  return ObjInt16(heap, graph, kPanelGraphKindByte);
}

// On success *td is replaced by the descriptor the kind's drawing reads; on failure it is left as
// it was. Tests run by graph type: intensity charts, other charts, XY graphs, intensity graphs,
// and then waveform shapes for every other type, including -1.
GraphDataKind ClassifyGraphData(ObjHeap heap, int32 graph, const TypeDescriptor** td) {
  if (!td) {
    DBAssert(__FILE__, __LINE__, "ClassifyGraphData: no type descriptor");
    return kKindNone;
  }
  const int32 t = GraphTypeOf(heap, graph);
  const TypeDescriptor* d = Skip(*td);
  if (!d) return kKindNone;
  // Writes the chosen descriptor and returns the kind together, so every accepted branch sets
  // both.
  auto hand = [&](const TypeDescriptor* out, GraphDataKind k) {
    *td = out;
    return k;
  };
  if (t >= kIntensChartFirst && t <= kIntensChartLast)
    return Is2DNumArray(d) ? hand(ArrayElemTD(d), kKindIntensChart) : kKindNone;
  if (IsChartType(t)) {
    // A 1-D array is a batch of updates whose element is tested as a single update would be: DBL
    // gives kKindChartPoint, DBL[] gives kKindChartArray, and an array of all-number clusters
    // gives kKindChartClusters.
    const bool array = Dims(d) == 1;
    const TypeDescriptor* e = array ? ArrayElemTD(d) : d;
    if (IsPlotNumeric(e)) return hand(e, array ? kKindChartArray : kKindChartPoint);
    if (AllElemsPlotNumeric(e)) return hand(e, array ? kKindChartClusters : kKindChartCluster);
    // For a 2-D array, array is false and e is the array itself, which fails both element tests,
    // so only this test accepts it.
    if (Is2DNumArray(d)) return hand(ArrayElemTD(d), kKindChart2D);
    return kKindNone;
  }
  if (t == kGraphXY || t == kGraphXYOther) {
    // A cluster of two 1-D number arrays is one plot given as separate X and Y arrays.
    if (ClusterCount(d) == 2 && Is1DNumArray(Elem(d, 0)) && Is1DNumArray(Elem(d, 1)))
      return hand(Elem(d, 0), kKindXYArrays);
    if (Dims(d) != 1) return kKindNone;
    const TypeDescriptor* c = ArrayElemTD(d);
    const int32 n = ClusterCount(c);
    // An array of {x, y} number clusters is one plot of points; this is tried before the
    // pair-of-arrays form below.
    if (n == 2 && IsPlotNumeric(Elem(c, 0)) && IsPlotNumeric(Elem(c, 1))) return hand(c, kKindXYPoints);
    if (n == 1) {
      const TypeDescriptor* inner = Elem(c, 0);
      if (Dims(inner) == 1) {
        const TypeDescriptor* p = ArrayElemTD(inner);
        // An array of one-element clusters, each holding an array of {x, y} points, is several
        // plots; *td becomes the point cluster.
        if (ClusterCount(p) == 2 && IsPlotNumeric(Elem(p, 0)) && IsPlotNumeric(Elem(p, 1)))
          return hand(p, kKindXYPlots);
      }
    }
    // An array of {X[], Y[]} clusters is several plots, each given as an array pair.
    if (n == 2 && Is1DNumArray(Elem(c, 0)) && Is1DNumArray(Elem(c, 1))) return hand(Elem(c, 0), kKindXYArrayPairs);
    return kKindNone;
  }
  if (t == kGraphIntensity || t == kGraphIntensityTransposed)
    return Is2DNumArray(d) ? hand(ArrayElemTD(d), kKindIntensGraph) : kKindNone;
  // Waveform graphs.
  if (Code(d) == kTDCluster) {
    // A top-level cluster is {x0, dx, data} in any of its three forms; *td becomes x0's
    // descriptor.
    const GraphDataKind k = WaveformCluster(d, true);
    return k ? hand(Elem(d, 0), k) : kKindNone;
  }
  if (Dims(d) == 1) {
    const TypeDescriptor* e = ArrayElemTD(d);
    if (IsPlotNumeric(e)) return hand(e, kKindWaveArray);
    // Arrays of clusters of plain numbers have no waveform-graph kind and are turned away before
    // the cluster tests.
    if (AllElemsPlotNumeric(e)) return kKindNone;
    if (IsYArrayCluster(e)) return hand(e, kKindWaveArrayOfArrays);
    // false limits each element to the plain {x0, dx, Y[]} form, so an array of waveforms cannot
    // nest arrays of arrays or 2-D data.
    if (WaveformCluster(e, false) == kKindWaveform) return hand(e, kKindWaveforms);
    return kKindNone;
  }
  if (Is2DNumArray(d)) return hand(ArrayElemTD(d), kKindWave2D);
  return kKindNone;
}

// ---- The data block and its plots ---------------------------------------------------

GraphData* GraphDataOf(ObjHeap heap, int32 graph) {
  // Words are 4 bytes, so the block must hold 4 x (kGraphDataWord + 1) bytes to contain the data
  // word.
  if (!heap || !*heap || graph <= 0 || !OHIsUsedBlock(heap, graph) || OHBlockSize(heap, graph) < 4 * (kGraphDataWord + 1))
    return nullptr;
  const int32 at = ObjWord(heap, graph, kGraphDataWord);
  if (at <= 0) return nullptr;
  // The whole block must lie in the data space: its last byte is reachable.
  if (!FPHeapDataPtr(heap, at + int32(sizeof(GraphData)) - 1)) return nullptr;
  return reinterpret_cast<GraphData*>(FPHeapDataPtr(heap, at));
}

// The list handle holds a 32-bit count followed by records of kPlotRecBytes each; *count is zeroed
// first, so callers see 0 on every failure.
PlotRec* GraphPlots(const GraphData* data, int32* count) {
  if (count) *count = 0;
  UHandle list = data ? data->plots : nullptr;
  if (!list || !*list || !MemIsDSHandle(list)) return nullptr;
  const int32 size = DSGetHandleSize(list);
  const int32 n = size >= 4 ? int32(GetNative32(*list)) : 0;
  // The count is checked in 64 bits against the bytes after the header. A handle of 4 + 2 x
  // kPlotRecBytes accepts counts up to 2. A zero count also returns null.
  if (n <= 0 || int64(n) * kPlotRecBytes > size - 4) return nullptr;
  if (count) *count = n;
  return reinterpret_cast<PlotRec*>(*list + 4);
}

const TypeDescriptor* PlotRecTD() {
  // The block's descriptor is built once and kept for the run.
  static const UHandle block = GraphStateTD();
  if (!block || !*block) return nullptr;
  // The plot list is element 0 of the state cluster; its array element is the record descriptor
  // that VectorResize and InitEmptyData use.
  const TypeDescriptor* list = ElemTD(reinterpret_cast<const TypeDescriptor*>(*block), 0);
  return list ? ArrayElemTD(list) : nullptr;
}

namespace {

int32 FormatName(char* out, int32 capacity, const uChar* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // fmt is a counted string, with its length in byte 0 and its text from byte 1; the count
  // SPrintfv reports is the name's length.
  const int32 n = SPrintfv(out, capacity, reinterpret_cast<const char*>(fmt + 1), fmt[0], args);
  va_end(args);
  return n;
}

// Sets a new record's defaults and names it with its index.
MgErr InitPlotRec(const TypeDescriptor* td, PlotRec* p, const uChar* fmt, int32 index) {
  // The descriptor's defaults come first; the fields set after this override them.
  if (MgErr e = InitEmptyData(td, p)) return e;
  p->lineColor = 0xFFFFFF;
  p->interpolation = 2;
  p->lineWidth = 1;
  p->pointColor = 0xFFFFFF;
  char text[256];
  const int32 n = FormatName(text, int32(sizeof text), fmt, long(index));
  // The name handle must already exist after InitEmptyData; without it the record cannot be named
  // and memory-full is reported.
  if (!p->name) return kMemFullErr;
  // Names are stored as a 32-bit length followed by the text bytes.
  if (MgErr e = DSSetHandleSize(p->name, 4 + n)) return e;
  PutNative32(*p->name, uInt32(n));
  std::memcpy(*p->name + 4, text, size_t(n));
  return kNoErr;
}

}  // namespace

// Sets the plot count to the larger of wanted and minimum; the last argument is not read.
MgErr ResizePlotList(ObjHeap heap, int32 graph, int32 wanted, int32 minimum, Bool32 /*flag*/) {
  GraphData* data = GraphDataOf(heap, graph);
  if (!data) {
    DBAssert(__FILE__, __LINE__, "ResizePlotList: graph has no data block");
    return kArgErr;
  }
  // Only both negative is rejected; one negative loses to max, so wanted -1 with minimum 3 gives
  // 3.
  if (wanted < 0 && minimum < 0) {
    DBAssert(__FILE__, __LINE__, "ResizePlotList: negative plot counts");
    return 1;
  }
  const int32 count = std::max(wanted, minimum);
  UHandle list = data->plots;
  // An existing list must be a data-space handle with room for its count before it is read or
  // resized.
  if (list && (!*list || !MemIsDSHandle(list) || DSGetHandleSize(list) < 4)) return kArgErr;
  int32 old = 0;
  GraphPlots(data, &old);
  // GraphPlots reports 0 both for an empty list and for a count the handle cannot hold; reading
  // the raw count tells them apart.
  if (list && old == 0 && GetNative32(*list) != 0) return kArgErr;  // a count its handle does not hold
  if (count == old) return kNoErr;
  const TypeDescriptor* td = PlotRecTD();
  if (!td) return kMemFullErr;
  ArrayHandle array = reinterpret_cast<ArrayHandle>(list);
  int32 n = count;
  int32* np = &n;
  // VectorResize takes the new dimension sizes through a pointer and may hand back another handle,
  // which is why the result is stored back into data->plots.
  if (MgErr e = VectorResize(td, &array, &np)) return e;
  data->plots = reinterpret_cast<UHandle>(array);
  if (count < old) return kNoErr;
  Str255 fmt;
  // When the string is missing, the empty format gives every new plot an empty name.
  if (RGetIndString(RunTimeRsrcFile(), fmt, kGraphStringsList, kGraphStringPlot) != kNoErr) fmt[0] = 0;
  for (int32 i = old; i < count; ++i) {
    // Records are addressed through data->plots, which holds the resized handle, skipping its
    // 4-byte count.
    auto* p = reinterpret_cast<PlotRec*>(*data->plots + 4) + i;
    if (MgErr e = InitPlotRec(td, p, fmt, i)) {
      // Keep only the whole records: the one that failed is released with
      // the cleared ones after it, so no record is left without its handles.
      array = reinterpret_cast<ArrayHandle>(data->plots);
      // np still points at n, so the resize below cuts the list back to the i records already set
      // up.
      n = i;
      VectorResize(td, &array, &np);
      return e;
    }
  }
  return kNoErr;
}

// Empties each plot's xs and ys to a zero count in a 4-byte handle; the records and their styles
// stay. A null data block gives no plots and does nothing.
void ClearChartPlotData(GraphData* data) {
  int32 n = 0;
  PlotRec* p = GraphPlots(data, &n);
  for (int32 i = 0; i < n; ++i, ++p) {
    p->count = 0;
    for (UHandle h : {p->xs, p->ys}) {
      if (!h || !*h || !MemIsDSHandle(h) || DSGetHandleSize(h) < 4) continue;
      PutNative32(*h, 0);
      DSSetHandleSize(h, 4);
    }
  }
}

// ---- The plot legend -------------------------------------------------------------------
namespace {

// Gives an empty rectangle unless o is a used block long enough to hold the rectangle at
// kObjBounds.
Rect BoundsOf(ObjHeap heap, int32 o) {
  Rect r{0, 0, 0, 0};
  if (o > 0 && OHIsUsedBlock(heap, o) && OHBlockSize(heap, o) >= kObjBounds + int32(sizeof r))
    std::memcpy(&r, *heap + o + kObjBounds, sizeof r);
  return r;
}

// The row height: the legend label's height + 6.
int32 LegendRowHeight(ObjHeap heap, int32 graph) {
  // The graph block must reach the name-width word; a 0 height makes callers draw or count no
  // rows.
  if (OHBlockSize(heap, graph) < 4 * (kGraphLegendNameWidthWord + 1)) return 0;
  const Rect label = BoundsOf(heap, ObjWord(heap, graph, kGraphLegendLabelWord));
  return label.bottom - label.top + 6;
}

}  // namespace

// Rows are the legend's height divided by the row height: a legend 100 high with a 14-high label
// (rows of 20) has 5 rows.
int32 PlotLegendRowCount(ObjHeap heap, int32 graph) {
  if (GraphTypeOf(heap, graph) == -1) return 0;
  const int32 legend = FindPart(heap, graph, kGPartPlotLegend, 0);
  if (!legend) return 0;
  const int32 h = LegendRowHeight(heap, graph);
  if (h <= 0) return 0;
  const Rect r = BoundsOf(heap, legend);
  // Every row keeps a plot record (and its handles) alive, so a legend from a
  // file with a label of no height, or one taller than any screen, is cut at
  // a number of rows no panel shows.
  return std::clamp((r.bottom - r.top) / h, 0, kMaxLegendRows);
}

// Row i starts at the legend top + i x h + 2 and is h - 6 high, which is the label's height. The
// name spans left+1 to left+w and the sample spans left+w+1 to right-3. With top 50, left 10, h
// 20, w 60, row 1 spans 72 to 86, the name 11 to 70.
void PlotLegendRowRect(ObjHeap heap, int32 graph, int32 row, Rect* sample, Rect* name) {
  const int32 legend = GraphTypeOf(heap, graph) == -1 ? 0 : FindPart(heap, graph, kGPartPlotLegend, 0);
  if (!legend) {
    DBAssert(__FILE__, __LINE__, "PlotLegendRowRect: graph has no plot legend");
    return;
  }
  // The width and the row come from the file: computed wide, pinned to coordinates.
  const int64 h = LegendRowHeight(heap, graph);
  const int64 w = ObjWord(heap, graph, kGraphLegendNameWidthWord);
  const Rect r = BoundsOf(heap, legend);
  // Each coordinate is clamped to the 16-bit range a Rect holds.
  auto pin = [](int64 v) { return int16(std::clamp<int64>(v, -32768, 32767)); };
  const int64 top = r.top + int64(row) * h + 2;
  const int64 bottom = top + h - 6;
  if (sample) *sample = Rect{pin(top), pin(r.left + w + 1), pin(bottom), pin(r.right - 3)};
  if (name) *name = Rect{pin(top), pin(r.left + 1), pin(bottom), pin(r.left + w)};
}
