// A VI's panel in a built application (a copy of the runner, which starts
// up as the program does, with the VI in its library): closing the VI
// unloads what its panel's objects loaded, and a VI-strings import renames
// a graph's plots and its cursor's label on the window.
#include <gtest/gtest.h>

#include <fstream>

#include "builtapp.h"
#include "controls/graph.h"
#include "engine/dsalloc.h"
#include "engine/vi/objload.h"
#include "mgsource/draw/fonts.h"
#include "mgsource/window/textrec.h"
#include "panel/objload.h"
#include "panel/oinit.h"
#include "platform/qx_png.h"
#include "tools/runvi.h"
#include "tools/vibuilder.h"
#include "tools/vifile.h"

namespace {

void PlaceAt(ObjHeap heap, int32 o, Rect r) { std::memcpy(*heap + o + kObjBounds, &r, sizeof r); }

// Runs the runner built with the VI, with the arguments; what it printed.
std::string RunRunnerWith(const std::string& dir, const rsrcw::Bytes& vi, const std::string& args) {
  const std::string program =
      builtapp::Build(dir, "panelapp", {{"Panel.vi", vi, archfmt::kFlagTopLevel}}, QX_BUILT_VI_RUNNER);
  const auto [status, ms] = builtapp::Run(builtapp::Command(dir, program + " " + args + " >" + dir + "/out", "", 60));
  EXPECT_EQ(status, 0) << builtapp::Err(dir);
  return builtapp::Read(dir + "/out");
}

vif::VIFile PanelOnlyVI() {
  return vif::DatalogVI("Panel.vi", kVIFlagOpenPanel,
                        tdb::Cluster({tdb::Cluster({tdb::U32(), tdb::U16()}), tdb::Cluster({})}));
}
// The file's font table: its texts in the application font.
const auto kAppFont = [](std::vector<vif::Resource>& rs) {
  rs.push_back({kFontTableType, kFontTableId, panelwriter::FontTableRsrc({{"", 0}}), std::nullopt});
};

// Labels with their texts and images, and a cosmetic with its image: the
// handles their loads made go when the VI closes.
TEST(PanelApp, ClosingAVIUnloadsWhatItsPanelObjectsLoaded) {
  ASSERT_EQ(MemInit(), kNoErr);
  std::vector<panelwriter::PanelObject> rsrcs;
  const rsrcw::Bytes file = vif::WriteWithPanel(PanelOnlyVI(), 0, kAppFont, [&](ObjHeap heap, int32 root) {
    for (int16 i = 0; i < 3; ++i) {
      const int32 label = vib::NewObject(heap, kClsLabel, ClassRecord(kClsLabel)->instanceSize, root);
      PlaceAt(heap, label, Rect{int16(10 + 30 * i), 10, int16(30 + 30 * i), 110});
      panelwriter::SavedText t;
      t.text = "label " + std::to_string(i);
      rsrcs.push_back({label, {panelwriter::Image(kObjImage, i ? "shared" : "own"),
                               {kTextRecordType, panelwriter::TextRecordRsrc(t)}}});
    }
    const int32 cosmetic = vib::NewObject(heap, kClsCosmetic, ClassRecord(kClsCosmetic)->instanceSize, root);
    PlaceAt(heap, cosmetic, Rect{100, 10, 132, 42});
    rsrcs.push_back({cosmetic, {panelwriter::Image(kObjImage, "cosmetic")}});
  }, &rsrcs);
  ASSERT_FALSE(file.empty());
  TempFolder tmp("qx_unloadapp");
  const std::string out = RunRunnerWith(tmp.Dir(), file, "-unload");
  EXPECT_NE(out.find("unload=0\n"), std::string::npos) << out << builtapp::Err(tmp.Dir());
}

// A waveform graph indicator of an array of doubles with its legend, x 0 ..
// 999 and y -1 .. 1 over its white plot area; the runner gives it two plots
// and a cursor at x 500 with its label.
rsrcw::Bytes LegendGraphVI() {
  const tdb::TD doubles = tdb::Array(tdb::DBL());
  std::vector<tdb::TD> entries = {
      tdb::Cluster({tdb::Cluster({tdb::U32(), tdb::U32(), tdb::U32()}), doubles, doubles, doubles, doubles, doubles})
          .WithFlags(kDSEntryStored)};
  for (UHandle h : {GraphStateTD(), ScaleCtlDataTD(), ScaleCtlDataTD()}) {
    entries.push_back(tdb::Raw(std::vector<uChar>(*h, *h + AZGetHandleSize(h))).WithFlags(kDSEntryStored));
    AZDisposeHandle(h);
  }
  panelwriter::GraphSpec g;
  g.bounds = Rect{10, 10, 210, 360};
  g.plotArea = Rect{20, 50, 150, 250};
  g.legend = Rect{20, 260, 60, 350};
  g.plotBack = 0xFFFFFF;
  g.typeId = 1;
  int32 recordAt = 0, recordTD = 0;
  int32* const at[] = {&recordAt, &g.stateAt, &g.xScaleAt, &g.yScaleAt};
  int32* const td[] = {&recordTD, &g.stateTD, &g.xScaleTD, &g.yScaleTD};
  UHandle layout = vib::NewVI(entries, false);
  for (size_t i = 0; i < 4; ++i) {
    *td[i] = runvi::EntryTypeOffset(entries, i);
    *at[i] = layout ? DSOffsetForType(layout, 0, *td[i]) : 0;
    if (*at[i] < kDataSpaceHeaderSize) return {};
  }
  vib::DisposeVI(layout);
  vif::VIFile v = PanelOnlyVI();
  v.entries = entries;
  v.types = {doubles};
  for (const auto& w : panelwriter::ScaleRecordWords(g.xScaleAt, 0, 999, 100, g.plotArea.left, g.plotArea.right))
    v.defaultWords.push_back(w);
  for (const auto& w : panelwriter::ScaleRecordWords(g.yScaleAt, -1, 1, 0.5, g.plotArea.bottom, g.plotArea.top))
    v.defaultWords.push_back(w);
  bool built = false;
  std::vector<panelwriter::PanelObject> rsrcs;
  const rsrcw::Bytes file = vif::WriteWithPanel(v, 0, kAppFont, [&](ObjHeap heap, int32 root) {
    PutNative32(*heap + root + kRootPanelColour, kDefaultPanelColour);
    const panelwriter::GraphObject made = panelwriter::NewGraph(heap, root, g);
    const int32 graph = made.graph;
    // Its data controller: the value's type, the graph and its record.
    const int32 dco = graph ? vib::NewObject(heap, kClsFPDataController, 40) : 0;
    if (!dco) return;
    for (const auto& [word, value] : {std::pair{kPWDCOTypeId, 1}, {kPWDCODisplay, graph}, {kPWDCORecord, recordAt},
                                      {kPWDCORecordTD, recordTD}})
      PutNative32(*heap + dco + 4 * word, uInt32(value));
    PutNative32(*heap + graph + 4 * kPWOwner, uInt32(dco));
    PutNative32(*heap + graph + kObjFlags, kObjFlagIndicator);
    PutNative32(*heap + root + kRootItemList, uInt32(vib::NewList(heap, {dco})));
    // The parts whose load reads resources: the scales' ticks and numbers,
    // the legend's label (the font its plot names take).
    rsrcs.insert(rsrcs.end(), made.stored.begin(), made.stored.end());
    built = true;
  }, &rsrcs);
  return built ? file : rsrcw::Bytes();
}

// The dark pixels of the snapshot in the rectangle (window coordinates).
int32 DarkPixels(const std::string& png, Rect r) {
  PlatSurface* s = PlatPngReadFile(png.c_str());
  int32 n = 0;
  for (int32 y = r.top; s && y < r.bottom; ++y)
    for (int32 x = r.left; x < r.right; ++x) n += (PlatSurfaceGetPixel(s, x, y) & 0xFFFFFF) < 0x404040;
  PlatSurfaceDestroy(s);
  return s ? n : -1;
}

TEST(PanelApp, AStringsImportRenamesAGraphsPlotsAndCursorLabelOnTheWindow) {
  ASSERT_EQ(MemInit(), kNoErr);
  const rsrcw::Bytes file = LegendGraphVI();
  ASSERT_FALSE(file.empty());
  TempFolder tmp("qx_stringsapp");
  const std::string strings = tmp.Dir() + "/strings.txt";
  std::ofstream(strings) << "<VI QXversion=0 revision=1 name=\"Panel.vi\" syntaxVersion=2>\r\n"
                            "<TITLE><NO_TITLE name=\"Panel.vi\"></TITLE>\r\n<HELP_PATH></HELP_PATH><HELP_TAG></HELP_TAG>"
                            "<RTM_PATH type=\"default\"></RTM_PATH>\r\n<DESC></DESC>\r\n<CONTENT>\r\n"
                            "<CONTROL ID=94 name=\"\"><DESC></DESC><PARTS><LABEL><STEXT></STEXT></LABEL></PARTS><PRIV>"
                            "<PLOTS><STRING>Oven temperature</STRING><STRING>Door open</STRING></PLOTS>"
                            "<CURSORS><STRING>Peak of the oven</STRING></CURSORS></PRIV></CONTROL>\r\n</CONTENT>\r\n"
                            "</VI>\r\n";
  const std::string out = RunRunnerWith(tmp.Dir(), file, "-strings " + strings + " " + tmp.Dir());
  EXPECT_NE(out.find("import=0\n"), std::string::npos) << out << builtapp::Read(tmp.Dir() + "/import.log")
                                                      << builtapp::Err(tmp.Dir());
  // The longer names reach further right in the legend's name column (from
  // 262 to 310, the samples after it); the cursor's label, centred above it
  // at 150, reaches further left (its text rows 58 to 69).
  const std::string before = tmp.Dir() + "/before.png", after = tmp.Dir() + "/after.png";
  const Rect legendEnd{24, 290, 58, 311}, labelSides{58, 100, 70, 128};
  EXPECT_GT(DarkPixels(after, legendEnd), DarkPixels(before, legendEnd) + 20);
  EXPECT_GT(DarkPixels(after, labelSides), DarkPixels(before, labelSides) + 20);
}

}  // namespace
