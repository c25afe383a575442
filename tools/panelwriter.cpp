#include "tools/panelwriter.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "engine/link/linkinfo.h"
#include "engine/panelrec.h"
#include "engine/typemgr.h"
#include "mgsource/byteorder.h"
#include "mgsource/draw/image.h"
#include "mgsource/draw/imagegeom.h"
#include "mgsource/memory.h"
#include "mgsource/rsrc.h"
#include "mgsource/window/textrec.h"
#include "tools/linkinfowriter.h"
#include "tools/vibuilder.h"

namespace panelwriter {

std::vector<uChar> ObjectInFileOrder(std::vector<uChar> bytes, int32 cls) {
  if (SwapObjectData(bytes.data(), int32(bytes.size()), cls, kSwapAllToFile) != kNoErr) return {};
  return bytes;
}

std::vector<uChar> RsrcInFileOrder(uInt32 type, std::vector<uChar> bytes) {
  if (SwapRsrcData(type, bytes.data(), int32(bytes.size()), kSwapAllToFile) != kNoErr) return {};
  return bytes;
}

std::vector<uChar> ScrapInFileOrder(std::vector<uChar> bytes) {
  if (SwapScrapData(bytes.data(), int32(bytes.size()), kSwapAllToFile) != kNoErr) return {};
  return bytes;
}

MgErr SwapObjectAllToFile(ObjHeap heap, int32 offset, int32 direction) {
  if (direction != kToFileOrder) return OSwapByClass(heap, offset, direction);
  int32 cls = OHBlockClass(heap, offset);
  if (cls == kClsContainer && GetObjSwapProc(cls)) {
    // The container, where its converter is registered (the controls are
    // in the program): its three handle words reversed, then the data
    // display object's fields, as that converter reads them back.
    if (OHBlockSize(heap, offset) < 4 * (kPWContainerObject + 3)) return kArgErr;
    for (int32 w = kPWContainerObject; w < kPWContainerObject + 3; ++w) {
      uChar* at = *heap + offset + 4 * w;
      PutNative32(at, __builtin_bswap32(GetNative32(at)));
    }
    return SwapObjectData(*heap + offset, OHBlockSize(heap, offset), kClsDataDisplayObject, kSwapAllToFile);
  }
  if (!ObjSwapForClass(cls)) return kNoErr;
  return SwapObjectData(*heap + offset, OHBlockSize(heap, offset), cls, kSwapAllToFile);
}

}  // namespace panelwriter

namespace panelwriter {

ObjRsrc Image(int32 imageWord, const std::string& key, const rsrcw::Bytes& icon) {
  ObjRsrc r;
  r.type = kObjImageType;
  r.data = icon;
  r.imageWord = imageWord;
  r.key = key;
  return r;
}

ObjRsrc BuiltInImage(int32 imageWord, rsrcw::Bytes state) {
  ObjRsrc r;
  r.type = IRsrcTypeOfKind(kImageProc);
  r.data = std::move(state);
  r.imageWord = imageWord;
  r.builtIn = true;
  return r;
}

namespace {

// The byte offsets of the image words an object of the class loads, in
// load order (a multi-cosmetic's list as its count says); none for other
// classes.
std::vector<int32> ImageWords(ObjHeap heap, int32 object) {
  const int32 size = OHBlockSize(heap, object);
  switch (OHBlockClass(heap, object)) {
    case kClsContainer:
      return size >= 4 * (kPWContainerImage + 1) ? std::vector<int32>{4 * kPWContainerImage} : std::vector<int32>{};
    case kClsCosmetic: case kClsLabel: case kClsSelLabel: case kClsMultiLabel: case kClsBigMultiLabel:
      return size >= 4 * (kPWCosmImage + 1) ? std::vector<int32>{4 * kPWCosmImage} : std::vector<int32>{};
    case kClsMultiCosmetic: case kClsBigMultiCosmetic: {
      if (size < kPWMultiImageCountByte + 2) return {};
      const bool big = OHBlockClass(heap, object) == kClsBigMultiCosmetic;
      const int32 entry = big ? kPWBigImageEntryBytes : 4, at = big ? kPWBigImageRefByte : 0;
      const int32 count = int16(GetNative16(*heap + object + kPWMultiImageCountByte));
      std::vector<int32> words;
      for (int32 i = 0; i < count && 4 * kPWMultiImageList + (i + 1) * entry <= size; ++i)
        words.push_back(4 * kPWMultiImageList + i * entry + at);
      return words;
    }
    default: return {};
  }
}

// The flattened state of a built-in picture that keeps one (it answers
// message 10 with 1 and flattens with message 11); false for any other.
bool PictureState(int32 image, rsrcw::Bytes* state) {
  if (!image || IKindOf(image) != kImageProc) return false;
  PictMessageBlock block{};
  if (IProcImageMessage(image, 10, &block) != kNoErr || !block.result) return false;
  block.stateHandle = nullptr;
  if (IProcImageMessage(image, 11, &block) != kNoErr || !block.stateHandle) return false;
  UHandle h = block.stateHandle;
  state->assign(*h, *h + AZGetHandleSize(h));
  AZDisposeHandle(h);
  return true;
}

}  // namespace

std::vector<ObjRsrc> BuiltInImages(ObjHeap heap, int32 object) {
  std::vector<ObjRsrc> out;
  for (int32 word : ImageWords(heap, object))
    if (int32(GetNative32(*heap + object + word)) < 0) out.push_back(BuiltInImage(word));
  return out;
}

namespace {

bool IsObject(ObjHeap heap, int32 object) {
  bool found = false;
  struct Ctx {
    int32 object;
    bool* found;
  } ctx{object, &found};
  OHForEachBlockWith(
      heap,
      [](ObjHeap, int32 offset, void* c) {
        auto* x = static_cast<Ctx*>(c);
        if (offset == x->object) *x->found = true;
        return 0;
      },
      &ctx);
  return found;
}

}  // namespace

rsrcw::Bytes PanelHeapImage(ObjHeap heap, int32 firstNumber, const std::vector<PanelObject>& objects,
                            rsrcw::Writer* file, HeapLayout* layout) {
  if (!heap || !*heap) return {};
  for (const PanelObject& o : objects)
    if (!IsObject(heap, o.object)) return {};
  const int32 size = AZGetHandleSize(heap);
  ObjHeap copy = AZNewHandle(size);
  if (!copy) return {};
  std::memcpy(*copy, *heap, size_t(size));
  // Blocks that are not listed carry no resource number.
  OHForEachBlock(copy, [](ObjHeap h, int32 offset) {
    OHSetBlockMarkWord(h, offset, 0);
    return 0;
  });
  // Numbers in heap order.
  std::vector<size_t> order(objects.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return objects[a].object < objects[b].object; });
  HeapLayout lay;
  lay.numbers.assign(objects.size(), 0);
  lay.rsrcNumbers.assign(objects.size(), {});
  std::map<std::string, int32> images;
  std::vector<std::pair<uInt32, std::pair<int32, const rsrcw::Bytes*>>> rsrcs;
  std::deque<rsrcw::Bytes> states;  // the flattened states of built-in pictures
  std::set<std::pair<int32, int32>> builtIns;  // the (object, word) of those written
  int32 n = firstNumber;
  bool ok = true;
  for (size_t i : order) {
    const PanelObject& o = objects[i];
    lay.numbers[i] = n;
    OHSetBlockMarkWord(copy, o.object, n);
    ++n;
    const int32 blockSize = OHBlockSize(copy, o.object);
    for (const ObjRsrc& r : o.rsrcs) {
      int32 id = 0;
      if (r.builtIn) {
        // The index alone is stored: the low half is an image of this run.
        const int32 ref = r.imageWord >= 0 && r.imageWord <= blockSize - 4
                              ? int32(GetNative32(*copy + o.object + r.imageWord)) : 0;
        if (ref >= 0) {
          ok = false;
          continue;
        }
        PutNative32(*copy + o.object + r.imageWord, uInt32(ref) & 0xFFFF0000u);
        builtIns.insert({o.object, r.imageWord});
        rsrcw::Bytes state = r.data;
        if (state.empty() && !PictureState(ref & 0xFFFF, &state)) {
          lay.rsrcNumbers[i].push_back(0);
          continue;
        }
        states.push_back(std::move(state));
        id = n++;
        lay.rsrcNumbers[i].push_back(id);
        rsrcs.push_back({r.type, {id, &states.back()}});
        continue;
      }
      if (r.imageWord >= 0) {
        auto it = r.key.empty() ? images.end() : images.find(r.key);
        if (it != images.end()) {
          id = it->second;
          lay.rsrcNumbers[i].push_back(0);
        } else {
          id = n++;
          if (!r.key.empty()) images[r.key] = id;
          lay.rsrcNumbers[i].push_back(id);
          rsrcs.push_back({r.type, {id, &r.data}});
        }
        if (r.imageWord > blockSize - 4 || id > 0x7FFF) {
          ok = false;
          continue;
        }
        PutNative32(*copy + o.object + r.imageWord, uInt32(id) << 16);
        continue;
      }
      id = n++;
      lay.rsrcNumbers[i].push_back(id);
      rsrcs.push_back({r.type, {id, &r.data}});
    }
  }
  lay.next = n;
  // A built-in picture no listed object loads would keep the image of this
  // run; a multi-cosmetic's current image word is set from its list.
  struct Check {
    const std::set<std::pair<int32, int32>>* written;
    bool* ok;
  } check{&builtIns, &ok};
  OHForEachBlockWith(
      copy,
      [](ObjHeap h, int32 object, void* c) {
        auto* x = static_cast<Check*>(c);
        for (int32 word : ImageWords(h, object))
          if (int32(GetNative32(*h + object + word)) < 0 && !x->written->count({object, word})) *x->ok = false;
        const int32 cls = OHBlockClass(h, object);
        if ((cls == kClsMultiCosmetic || cls == kClsBigMultiCosmetic) && OHBlockSize(h, object) >= 4 * (kPWCosmImage + 1)) {
          uChar* at = *h + object + 4 * kPWCosmImage;
          if (int32(GetNative32(at)) < 0) PutNative32(at, GetNative32(at) & 0xFFFF0000u);
        }
        return 0;
      },
      &check);
  rsrcw::Bytes out;
  if (ok && OHByteSwapHeap(copy, &SwapObjectAllToFile, kToFileOrder) == kNoErr)
    out.assign(*copy, *copy + AZGetHandleSize(copy));
  AZDisposeHandle(copy);
  if (out.empty()) return {};
  if (file)
    for (const auto& r : rsrcs)
      if (!file->Add(r.first, r.second.first, *r.second.second)) return {};
  if (layout) *layout = lay;
  return out;
}

bool AddPanelHeap(rsrcw::Writer& file, ObjHeap heap, int32 rsrcId, const std::string& viName, int32 firstNumber,
                  const std::vector<PanelObject>& objects, HeapLayout* layout) {
  rsrcw::Bytes image = PanelHeapImage(heap, firstNumber, objects, &file, layout);
  if (image.empty()) return false;
  LinkInfoRecords info;
  info.classCode = kPanelHeapKind;
  info.name = viName;
  rsrcw::Bytes link = liw::Write(info);
  if (link.empty()) return false;
  return file.Add(kPanelHeapKind, rsrcId, image) && file.Add(kLinkInfoPanel, rsrcId, link);
}

ObjHeap ReadStoredHeap(const rsrcw::Bytes& file, int32 rsrcId, uInt32* ref) {
  *ref = 0;
  UHandle fh = AZNewHandle(int32(file.size()));
  if (!fh) return nullptr;
  std::memcpy(*fh, file.data(), file.size());
  if (ROpenFileOrHandle(nullptr, kRsrcReadOnly, ref, nullptr, nullptr, fh) != kNoErr) {
    AZDisposeHandle(fh);
    *ref = 0;
    return nullptr;
  }
  UHandle h = nullptr;
  if (RGet(*ref, kPanelHeapKind, rsrcId, &h) != kNoErr || RDetach(h) != kNoErr) return nullptr;
  if (OHByteSwapHeap(h, &OSwapByClass, kToMemoryOrder) != kNoErr) {
    AZDisposeHandle(h);
    return nullptr;
  }
  OHLinkHeap(h);
  return h;
}

namespace {

void Be32(rsrcw::Bytes& b, uInt32 v) {
  for (int i = 3; i >= 0; --i) b.push_back(uChar(v >> (8 * i)));
}
void Be16(rsrcw::Bytes& b, uInt32 v) {
  b.push_back(uChar(v >> 8));
  b.push_back(uChar(v));
}
void Run(rsrcw::Bytes& b, const TextRun& r) {
  Be32(b, r.start);
  Be32(b, uInt32(r.font));
  Be32(b, r.colour);
}

}  // namespace

rsrcw::Bytes TextRecordRsrc(const SavedText& t) {
  rsrcw::Bytes b;
  Be32(b, t.flags);
  Be32(b, t.mode);
  Be32(b, t.storeText ? 0 : 1);
  for (int16 v : t.view) Be16(b, uInt16(v));
  for (int16 v : {t.view[0], t.view[1], t.view[2], t.view[3]}) Be32(b, uInt32(int32(v)));
  Be32(b, 0);  // line table
  Be32(b, t.background);
  Be32(b, uInt32(t.selStart));
  Be32(b, uInt32(t.selEnd));
  Be16(b, t.carried[0]);
  Be16(b, t.carried[1]);
  Be32(b, uInt32(t.runs.size()));
  Run(b, t.insertion);
  for (const TextRun& r : t.runs) Run(b, r);
  if (t.storeText) {
    Be32(b, uInt32(t.text.size()));
    b.insert(b.end(), t.text.begin(), t.text.end());
  }
  return b;
}

rsrcw::Bytes FontTableRsrc(const std::vector<FontEntry>& entries, int32 first, bool newForm, uInt32 version) {
  const uInt32 entrySize = newForm ? 16 : 12;
  rsrcw::Bytes b;
  Be32(b, (newForm ? 0x10000u : 0u) | (version & 0xFF));
  Be16(b, uInt32(first));
  Be16(b, uInt32(entries.size()));
  uInt32 names = 8 + entrySize * uInt32(entries.size());
  rsrcw::Bytes tail;
  for (const FontEntry& e : entries) {
    Be32(b, e.name.empty() ? 0 : names + uInt32(tail.size()));
    Be16(b, uInt16(e.size));
    Be16(b, e.style);
    Be16(b, uInt16(e.weight));
    if (newForm) {
      Be16(b, 0);
      Be16(b, 0);
    }
    Be16(b, 0);  // the last metric of the new form, padding of the old
    if (!e.name.empty()) {
      tail.push_back(uChar(e.name.size()));
      tail.insert(tail.end(), e.name.begin(), e.name.end());
    }
  }
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

namespace {

// The instance sizes of the classes a graph is made of, and where the
// graph and its parts keep their fields (bytes of the objects).
constexpr int32 kGraphBytes = 100, kScaleBytes = 52, kCosmeticBytes = 36, kLabelBytes = 40;
constexpr int32 kBoundsAt = 16, kCosmeticImageAt = 4 * kPWCosmImage, kCosmeticForeAt = 28, kCosmeticBackAt = 32;
constexpr int32 kGraphTypeIdAt = 4 * 9, kGraphStateAt = 4 * 11, kGraphStateTDAt = 4 * 12, kGraphXGridAt = 4 * 16,
                kGraphLegendLabelAt = 4 * 18, kGraphLegendNameWidthAt = 4 * 20, kGraphYGridAt = 4 * 21,
                kGraphKindAt = 98;
constexpr int32 kScaleAt = 4 * 7, kScaleTDAt = 4 * 8, kScaleEditIndexAt = 46, kScaleFormatAt = 48;
// Part ids: the x and y scales, the plot area, the legend; a scale's label
// and tick.
constexpr int16 kXScalePart = 18, kYScalePart = 19, kPlotAreaPart = 28, kLegendPart = 32;
constexpr int16 kScaleLabelPart = 27, kScaleTickPart = 40;
constexpr int32 kLegendNameWidth = 50;
// A scale's flags: horizontal; numbers and ticks at the ends and the
// markers.  A scale label's: it takes the size of its text.
constexpr uInt32 kScaleHorizontal = 0x200000, kScaleTicksAndNumbers = 0xF000000, kLabelFitsText = 0x20000;
// Text modes: a box that sizes itself to its text (as a scale's labels
// are, each fitted to its number), right or centred in its view.
constexpr uInt32 kTextBox = kTRKindBox, kTextRight = kTRJustifyRight, kTextCentred = kTRJustifyCentre;

void SetRect(ObjHeap heap, int32 obj, const Rect& r) { std::memcpy(*heap + obj + kBoundsAt, &r, sizeof r); }

// The saved text of a label over r (inset by 1) in the mode, empty, in the
// file's first font, black on nothing.
rsrcw::Bytes LabelText(const Rect& r, uInt32 mode) {
  SavedText t;
  t.mode = mode;
  const int16 view[4] = {int16(r.top + 1), int16(r.left + 1), int16(r.bottom - 1), int16(r.right - 1)};
  std::copy(std::begin(view), std::end(view), std::begin(t.view));
  return TextRecordRsrc(t);
}

// The tick and the label part of a scale; false when memory is short.
bool AddScaleParts(ObjHeap heap, int32 scale, const Rect& tick, const Rect& label, uInt32 mode,
                   std::vector<PanelObject>* stored) {
  const int32 t = vib::NewObject(heap, kClsCosmetic, kCosmeticBytes, scale, kScaleTickPart);
  const int32 l = t ? vib::NewObject(heap, kClsLabel, kLabelBytes, scale, kScaleLabelPart) : 0;
  if (!l) return false;
  SetRect(heap, t, tick);
  PutNative32(*heap + t + kCosmeticImageAt, uInt32(StoredPicture(kFilledBarPicture)));
  SetRect(heap, l, label);
  PutNative32(*heap + l, kLabelFitsText);
  PutNative16(*heap + scale + kScaleEditIndexAt, 0xFFFF);  // no label is being edited
  stored->push_back({t, {BuiltInImage(kCosmeticImageAt)}});
  stored->push_back({l, {ObjRsrc(kTextRecordType, LabelText(label, mode))}});
  return true;
}

}  // namespace

GraphObject NewGraph(ObjHeap heap, int32 owner, const GraphSpec& s) {
  GraphObject g;
  g.graph = vib::NewObject(heap, kClsGraphChart, kGraphBytes, owner);
  if (!g.graph) return {};
  PutNative16(*heap + g.graph + kGraphKindAt, uInt16(s.type));
  PutNative32(*heap + g.graph + kGraphTypeIdAt, uInt32(s.typeId));
  PutNative32(*heap + g.graph + kGraphStateAt, uInt32(s.stateAt));
  PutNative32(*heap + g.graph + kGraphStateTDAt, uInt32(s.stateTD));
  SetRect(heap, g.graph, s.bounds);
  g.plotArea = vib::NewObject(heap, kClsCosmetic, kCosmeticBytes, g.graph, kPlotAreaPart);
  g.xScale = g.plotArea ? vib::NewObject(heap, kClsScale, kScaleBytes, g.graph, kXScalePart) : 0;
  g.yScale = g.xScale ? vib::NewObject(heap, kClsScale, kScaleBytes, g.graph, kYScalePart) : 0;
  if (!g.yScale) return {};
  SetRect(heap, g.plotArea, s.plotArea);
  PutNative32(*heap + g.plotArea + kCosmeticForeAt, 0);
  PutNative32(*heap + g.plotArea + kCosmeticBackAt, s.plotBack);
  // The scales span the plot area; their records say where min and max
  // lie.  Their ticks and numbers: x below the plot area, y left of it.
  const Rect& a = s.plotArea;
  SetRect(heap, g.xScale, a);
  SetRect(heap, g.yScale, a);
  PutNative32(*heap + g.xScale, kScaleHorizontal | kScaleTicksAndNumbers);
  PutNative32(*heap + g.yScale, kScaleTicksAndNumbers);
  PutNative32(*heap + g.xScale + kScaleAt, uInt32(s.xScaleAt));
  PutNative32(*heap + g.xScale + kScaleTDAt, uInt32(s.xScaleTD));
  PutNative32(*heap + g.yScale + kScaleAt, uInt32(s.yScaleAt));
  PutNative32(*heap + g.yScale + kScaleTDAt, uInt32(s.yScaleTD));
  PutNative16(*heap + g.xScale + kScaleFormatAt, uInt16(s.xFormat));
  PutNative16(*heap + g.yScale + kScaleFormatAt, uInt16(s.yFormat));
  if (!AddScaleParts(heap, g.xScale, Rect{a.bottom, 0, int16(a.bottom + 4), 1},
                     Rect{int16(a.bottom + 4), 0, int16(a.bottom + 16), 16}, kTextBox | kTextCentred, &g.stored) ||
      !AddScaleParts(heap, g.yScale, Rect{0, int16(a.left - 4), 1, a.left},
                     Rect{0, int16(a.left - 24), 12, int16(a.left - 4)}, kTextBox | kTextRight, &g.stored))
    return {};
  PutNative32(*heap + g.graph + kGraphXGridAt, s.xGrid);
  PutNative32(*heap + g.graph + kGraphYGridAt, s.yGrid);
  if (s.legend.bottom > s.legend.top && s.legend.right > s.legend.left) {
    g.legend = vib::NewObject(heap, kClsCosmetic, kCosmeticBytes, g.graph, kLegendPart);
    const int32 label = g.legend ? vib::NewObject(heap, kClsLabel, kLabelBytes, g.graph) : 0;
    if (!label) return {};
    SetRect(heap, g.legend, s.legend);
    const Rect row{s.legend.top, s.legend.left, int16(s.legend.top + 14), int16(s.legend.left + 30)};
    SetRect(heap, label, row);
    PutNative32(*heap + g.graph + kGraphLegendLabelAt, uInt32(label));
    PutNative32(*heap + g.graph + kGraphLegendNameWidthAt, kLegendNameWidth);
    g.stored.push_back({label, {ObjRsrc(kTextRecordType, LabelText(row, 0))}});
  }
  return g;
}

std::vector<std::pair<int32, int32>> ScaleRecordWords(int32 at, float64 min, float64 max, float64 increment,
                                                      int16 pixelStart, int16 pixelEnd) {
  std::vector<std::pair<int32, int32>> out;
  const auto f64 = [&](int32 field, float64 v) {
    uInt32 w[2];
    std::memcpy(w, &v, sizeof v);
    out.push_back({at + field, int32(w[0])});
    out.push_back({at + field + 4, int32(w[1])});
  };
  // min, max, first marker, increment, minor increment, multiplier.
  f64(0, min);
  f64(8, max);
  f64(16, min);
  f64(24, increment);
  f64(32, increment / 2);
  f64(40, 1.0);
  // The pixel start and end, two 16-bit fields of one word.
  out.push_back({at + 76, int32(uInt32(uInt16(pixelStart)) << 16)});  // the radius stays 0
  out.push_back({at + 80, int32(uInt16(pixelEnd))});
  return out;
}

}  // namespace panelwriter
