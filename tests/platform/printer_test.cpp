/*
 * Exercises the platform printing layer end to end: the default printer list and its size query,
 * device capabilities with landscape swaps, printer profiles parsed from the ini file named by
 * QX_PRINTERS, device-names blocks, a print dialog scripted through QX_PRINT_DIALOG, job call
 * order, banding escapes, and the job-N.ps and job-N-pK.png files that finished jobs leave in
 * QX_PRINT_DIR. The Printing fixture clears both printer variables and points QX_PRINT_DIR at a
 * fresh temporary folder for each of its tests. Dc turns a printer name into a device context by
 * way of the printer's device blocks. When Ghostscript is installed, PostScript output is rendered
 * and its pixels are checked against expected colours or against a memory canvas.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/qx_dc.h"
#include "platform/qx_draw.h"
#include "platform/qx_drawobj.h"
#include "platform/qx_file.h"
#include "platform/qx_metafile.h"
#include "platform/qx_png.h"
#include "platform/qx_printdc.h"
#include "platform/qx_printer.h"
#include "platform/qx_psjob.h"
#include "platform/qx_shapes.h"
#include "draw_support.h"
#include "temp_folder.h"

namespace {

// Reads the file in binary mode, so the bytes compared against expected text keep every "\r" and
// "\n" exactly as the job wrote them.
std::string Slurp(const std::string& path) {
  // Whole, not a character at a time: a page's PostScript is megabytes.
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// Sets an environment variable for the life of the object.
class Env {
 public:
  // The old value is saved before it is overwritten, so the destructor can tell a variable that
  // was unset from one that was set to an empty string.
  Env(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) had_ = true, old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Puts back the saved value, or removes the variable if it did not exist before.
  ~Env() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive the object; every caller here passes a
  // string literal.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

class Printing : public ::testing::Test {
 protected:
  // The default printer list and an unscripted dialog are the starting point, so a value left in
  // the environment by the shell cannot change any test's answers.
  void SetUp() override {
    unsetenv("QX_PRINTERS");
    unsetenv("QX_PRINT_DIALOG");
  }
  // Builds the device-mode and device-names blocks for the found printer, sets landscape in the
  // locked device mode before the context is made, and frees both blocks once the context exists.
  PlatObj Dc(const char* name, bool landscape = false) {
    PlatGlobal dm = 0, dn = 0;
    PlatPrinterInfo p;
    EXPECT_TRUE(PlatFindPrinter(name, &p));
    EXPECT_TRUE(PlatMakeDeviceBlocks(p, &dm, &dn));
    if (landscape) {
      auto* m = static_cast<PlatDevMode*>(PlatGlobalLock(dm));
      m->orientation = kPlatLandscape;
      PlatGlobalUnlock(dm);
    }
    PlatObj dc = PlatCreatePrinterDc(p.driver.c_str(), name, p.port.c_str(), dm);
    PlatGlobalFree(dm);
    PlatGlobalFree(dn);
    return dc;
  }
  // tmp_ is declared before dir_, so the folder exists before QX_PRINT_DIR names it, and the
  // variable is restored before the folder is destroyed.
  TempFolder tmp_{"qxprint"};
  Env dir_{"QX_PRINT_DIR", tmp_.Dir()};
};

// Follows the size-query convention: a null buffer fails with an insufficient-buffer error,
// reports the bytes needed and sets count to 0 (it starts at 7 to prove this), and a buffer one
// byte short also fails.
TEST_F(Printing, DefaultListEnumeratesAfterASizeQuery) {
  uint32_t needed = 0, count = 7;
  EXPECT_FALSE(PlatEnumPrinters(nullptr, 0, &needed, &count));
  EXPECT_EQ(PlatLastError(), kPlatErrInsufficientBuffer);
  EXPECT_EQ(count, 0u);
  std::vector<uint8_t> buf(needed);
  EXPECT_FALSE(PlatEnumPrinters(buf.data(), needed - 1, &needed, &count));
  ASSERT_TRUE(PlatEnumPrinters(buf.data(), needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  // The buffer starts with an array of entries, one per printer, in list order.
  auto* e = reinterpret_cast<const PlatPrinterEntry*>(buf.data());
  EXPECT_STREQ(e[0].name, "PostScript Printer");
  EXPECT_STREQ(e[0].driver, "qxps");
  EXPECT_STREQ(e[0].port, "FILE:");
  EXPECT_STREQ(e[1].name, "Raster Printer");
  EXPECT_STREQ(e[1].driver, "qxraster");
  PlatPrinterInfo p;
  EXPECT_FALSE(PlatFindPrinter("postscript printer", &p));  // names match with case
}

// The PostScript printer works at 300 dpi on 8.5 x 11 inch paper (2550 x 3300) with quarter-inch
// offsets of 75, so HorzRes is 2550 - 2*75 = 2400 and VertRes is 3300 - 150 = 3150. Landscape
// swaps both pairs. The raster printer at 150 dpi has 37 (37.5 truncated), so HorzRes is 1275 - 74
// = 1201.
TEST_F(Printing, CapsAndLandscapeSwap) {
  struct Row {
    const char* printer;
    bool landscape;
    int32_t cap, value;
  } rows[] = {
      {"PostScript Printer", false, kPlatCapLogPixelsX, 300},
      {"PostScript Printer", false, kPlatCapLogPixelsY, 300},
      {"PostScript Printer", false, kPlatCapPhysicalWidth, 2550},
      {"PostScript Printer", false, kPlatCapPhysicalHeight, 3300},
      {"PostScript Printer", false, kPlatCapPhysicalOffsetX, 75},
      {"PostScript Printer", false, kPlatCapPhysicalOffsetY, 75},
      {"PostScript Printer", false, kPlatCapHorzRes, 2400},
      {"PostScript Printer", false, kPlatCapVertRes, 3150},
      {"PostScript Printer", false, kPlatCapBitsPixel, 24},
      {"PostScript Printer", false, kPlatCapPlanes, 1},
      {"PostScript Printer", false, kPlatCapNumColors, -1},
      {"PostScript Printer", true, kPlatCapPhysicalWidth, 3300},
      {"PostScript Printer", true, kPlatCapPhysicalHeight, 2550},
      {"PostScript Printer", true, kPlatCapHorzRes, 3150},
      {"PostScript Printer", true, kPlatCapVertRes, 2400},
      {"Raster Printer", false, kPlatCapLogPixelsX, 150},
      {"Raster Printer", false, kPlatCapHorzRes, 1201},
      {"Raster Printer", false, kPlatCapPhysicalOffsetY, 37},
  };
  for (const Row& r : rows) {
    PlatObj dc = Dc(r.printer, r.landscape);
    ASSERT_NE(dc, 0u);
    EXPECT_EQ(PlatGetDeviceCaps(dc, r.cap), r.value) << r.printer << " " << r.landscape << " cap " << r.cap;
    PlatDeleteDc(dc);
  }
}

// Mono sets every key. "Bad dpi", "Bad margins", the section with the unknown key, and the second
// [Mono] are each rejected. Plain has no keys and keeps the defaults. With postscript=no the
// driver is qxraster; otherwise it is qxps.
TEST_F(Printing, ProfileSectionsAndBadOnesSkipped) {
  std::string errors;
  auto list = PlatParsePrinters(
      "[Mono]\ndpi=600\npaper=595 x 842\nmargins=10x20\ncolour=no\npostscript=no\ncommand=cat\n"
      "[Bad dpi]\ndpi=12\n[Bad margins]\nmargins=400\n[Unknown]\nspeed=3\n[Mono]\n[Plain]\n",
      &errors);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Mono");
  EXPECT_EQ(list[0].driver, "qxraster");
  EXPECT_EQ(list[0].dpi, 600);
  EXPECT_EQ(list[0].paperH, 842);
  EXPECT_EQ(list[0].marginY, 20);
  EXPECT_FALSE(list[0].colour);
  EXPECT_EQ(list[0].command, "cat");
  EXPECT_EQ(list[1].name, "Plain");
  EXPECT_EQ(list[1].driver, "qxps");
  // One error line for each of the four rejected sections.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 4);
  int32_t v = 0;
  // In landscape the X offset comes from the Y margin: 20 points at 600 dpi gives 20*600/72 = 166
  // pixels.
  ASSERT_TRUE(PlatPrinterCapOf(list[0], true, kPlatCapPhysicalOffsetX, &v));
  EXPECT_EQ(v, 20 * 600 / 72);
  // colour=no makes the device 1 bit per pixel.
  ASSERT_TRUE(PlatPrinterCapOf(list[0], false, kPlatCapBitsPixel, &v));
  EXPECT_EQ(v, 1);
}

// The names block's offsets are 16-bit: names that would wrap them are
// refused, the longest that fit still read back.
TEST_F(Printing, DeviceNamesBlockRefusesNamesPastSixteenBitOffsets) {
  // The block is the header, then "qxps" plus its NUL (5 bytes), the name plus its NUL, and
  // "FILE:" plus its NUL (6 bytes). With len == room the whole block is exactly 0xFFFF bytes, and
  // one more name byte is refused.
  const size_t room = 0xFFFF - sizeof(PlatDevNames) - 3 - 4 - 5;  // "qxps", "FILE:"
  for (size_t len : {room, room + 1, size_t(0x10000)}) {
    PlatPrinterInfo p;
    p.name.assign(len, 'n');
    p.driver = "qxps";
    p.port = "FILE:";
    PlatGlobal dm = 0, dn = 0;
    const bool ok = PlatMakeDeviceBlocks(p, &dm, &dn);
    EXPECT_EQ(ok, len == room) << len;
    if (!ok) {
      EXPECT_EQ(PlatLastError(), kPlatErrInvalidParam);
      continue;
    }
    PlatDevNames head;
    std::memcpy(&head, PlatGlobalLock(dn), sizeof head);
    PlatGlobalUnlock(dn);
    // The port string comes last, so its offset plus its length and terminator gives the block's
    // size.
    EXPECT_EQ(head.outputOffset + p.port.size() + 1, PlatGlobalSize(dn));
    PlatGlobalFree(dm);
    PlatGlobalFree(dn);
  }
}

TEST_F(Printing, DialogReturnDefaultVanishedAndCancel) {
  PlatPrintDlg pd{};
  // Asks for the default printer and a device context without any interaction. ext starts at 99 to
  // show that success clears it.
  pd.flags = kPlatPdReturnDefault | kPlatPdReturnDc;
  uint32_t ext = 99;
  ASSERT_EQ(PlatPrintDialog(&pd, &ext), 1);
  EXPECT_EQ(ext, 0u);
  ASSERT_NE(pd.dc, 0u);
  EXPECT_EQ(PlatGetDeviceCaps(pd.dc, kPlatCapHorzRes), 2400);
  EXPECT_EQ(PlatGlobalSize(pd.devMode), 156u);
  auto* names = static_cast<const uint8_t*>(PlatGlobalLock(pd.devNames));
  PlatDevNames head;
  // Only the 8-byte header is copied. The strings follow it in the order driver, device, output.
  std::memcpy(&head, names, 8);
  EXPECT_EQ(head.driverOffset, 8);
  EXPECT_STREQ(reinterpret_cast<const char*>(names + head.driverOffset), "qxps");
  EXPECT_STREQ(reinterpret_cast<const char*>(names + head.deviceOffset), "PostScript Printer");
  EXPECT_STREQ(reinterpret_cast<const char*>(names + head.outputOffset), "FILE:");
  // "qxps" plus its NUL is 5 bytes, so the device name starts at 13. "PostScript Printer" is 18
  // characters plus a NUL, so the port starts at 8 + 5 + 19 = 32.
  EXPECT_EQ(head.deviceOffset, 8 + 5);
  EXPECT_EQ(head.outputOffset, 8 + 5 + 19);
  PlatGlobalUnlock(pd.devNames);
  PlatDeleteDc(pd.dc);

  // The script: two pages, two copies, landscape.
  {
    // pd still holds the blocks from the default call. The script accepts both commas and spaces
    // as separators, and landscape makes HorzRes the portrait vertical resolution of 3150.
    Env script("QX_PRINT_DIALOG", "pages=2-3, copies=2 landscape");
    pd.flags = kPlatPdReturnDc;
    ASSERT_EQ(PlatPrintDialog(&pd, &ext), 1);
    EXPECT_TRUE(pd.flags & kPlatPdPageNums);
    EXPECT_EQ(pd.fromPage, 2);
    EXPECT_EQ(pd.toPage, 3);
    EXPECT_EQ(pd.copies, 2);
    EXPECT_EQ(PlatGetDeviceCaps(pd.dc, kPlatCapHorzRes), 3150);
    PlatDeleteDc(pd.dc);
  }
  {
    // A cancelled dialog returns 0, reports no extended error and leaves no device context.
    Env script("QX_PRINT_DIALOG", "cancel");
    pd.flags = kPlatPdReturnDc;
    EXPECT_EQ(PlatPrintDialog(&pd, &ext), 0);
    EXPECT_EQ(ext, 0u);
    EXPECT_EQ(pd.dc, 0u);
  }
  // The blocks name a printer that is gone: one failure with an extended
  // error; freed and asked again, the default printer answers.
  TempFolder cfg("qxprinters");
  std::string ini = cfg.Dir() + "/printers.ini";
  std::ofstream(ini) << "[Other]\ndpi=200\n";
  // The profile now lists only [Other], so the PostScript printer named in pd's blocks no longer
  // exists.
  Env printers("QX_PRINTERS", ini);
  pd.flags = kPlatPdReturnDc;
  EXPECT_EQ(PlatPrintDialog(&pd, &ext), 0);
  EXPECT_NE(ext, 0u);
  PlatGlobalFree(pd.devMode);
  PlatGlobalFree(pd.devNames);
  // With no blocks to follow, the dialog falls back to the default printer, which is now Other at
  // 200 dpi.
  pd.devMode = pd.devNames = 0;
  ASSERT_EQ(PlatPrintDialog(&pd, &ext), 1);
  EXPECT_EQ(PlatGetDeviceCaps(pd.dc, kPlatCapLogPixelsX), 200);
  PlatDeleteDc(pd.dc);
  PlatGlobalFree(pd.devMode);
  PlatGlobalFree(pd.devNames);
}

TEST_F(Printing, CallsOutOfOrderFailWithAnError) {
  PlatObj dc = Dc("PostScript Printer");
  PlatObj screen = PlatCreateScreenDc();
  struct Row {
    const char* what;
    int32_t (*call)(PlatObj);
    bool onScreen;
  } rows[] = {
      {"end-page before start-page", PlatEndPage, false},
      {"end-doc before start-doc", PlatEndDoc, false},
      {"start-page before start-doc", PlatStartPage, false},
      {"start-page on the screen", PlatStartPage, true},
      {"abort without a job", PlatAbortDoc, false},
  };
  for (const Row& r : rows) {
    // The error is cleared before each call, so the nonzero check below sees only the error that
    // this call set.
    PlatSetLastError(0);
    EXPECT_LT(r.call(r.onScreen ? screen : dc), 1) << r.what;
    EXPECT_NE(PlatLastError(), 0) << r.what;
  }
  // A second StartDoc on a context that already has an open job fails.
  ASSERT_GT(PlatStartDoc(dc, "x"), 0);
  PlatSetLastError(0);
  EXPECT_LT(PlatStartDoc(dc, "again"), 1);
  EXPECT_NE(PlatLastError(), 0);
  // Deleting the context with the job still open leaves no file behind, which the empty-folder
  // check confirms.
  PlatDeleteDc(dc);  // drops the job
  PlatDeleteDc(screen);
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.Dir()));
}

TEST_F(Printing, RasterJobWritesExactPages) {
  PlatObj dc = Dc("Raster Printer");
  // The returned job number names the job's files: job-N.ps and job-N-pK.png.
  int32_t job = PlatStartDoc(dc, "two pages");
  ASSERT_GT(job, 0);
  ASSERT_EQ(PlatStartPage(dc), 1);
  PlatObj black = PlatCreateSolidBrush(0);
  PlatObj old = PlatSelectObject(dc, black);
  ASSERT_TRUE(PlatPatBlt(dc, 20, 30, 100, 50, kPlatPatCopy));
  ASSERT_EQ(PlatEndPage(dc), 1);
  ASSERT_EQ(PlatStartPage(dc), 1);
  ASSERT_EQ(PlatEndPage(dc), 1);
  ASSERT_EQ(PlatEndDoc(dc), 1);
  PlatSelectObject(dc, old);
  PlatDeleteObject(black);
  PlatDeleteDc(dc);
  // Page 1 should have one black 100 x 50 block at (20,30) and page 2 should be blank. Each PNG is
  // the printable area at 150 dpi, 1201 x 1576, with opaque black or opaque white pixels.
  std::string base = tmp_.Dir() + "/job-" + std::to_string(job);
  for (int page = 1; page <= 2; ++page) {
    PlatSurface* s = PlatPngReadFile((base + "-p" + std::to_string(page) + ".png").c_str());
    ASSERT_NE(s, nullptr) << page;
    ASSERT_EQ(PlatSurfaceWidth(s), 1201);
    ASSERT_EQ(PlatSurfaceHeight(s), 1576);
    int64_t wrong = 0;
    for (int32_t y = 0; y < 1576; ++y)
      for (int32_t x = 0; x < 1201; ++x) {
        bool inside = page == 1 && x >= 20 && x < 120 && y >= 30 && y < 80;
        wrong += PlatSurfaceGetPixel(s, x, y) != (inside ? 0xFF000000u : 0xFFFFFFFFu);
      }
    EXPECT_EQ(wrong, 0) << page;
    PlatSurfaceDestroy(s);
  }
  std::string ps = Slurp(base + ".ps");
  // rfind at position 0 checks that the file starts with this header: the title is the document
  // name and the page count is 2.
  EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0\n%%Title: two pages\n%%Pages: 2\n", 0), 0u) << ps.substr(0, 80);
  EXPECT_NE(ps.find("%%Page: 2 2\n"), std::string::npos);
  // The raster printer's PostScript carries its pages as colour images.
  EXPECT_NE(ps.find("colorimage"), std::string::npos);
}

// A printer without colour writes its pages as 1-bit greyscale PNGs: a
// colour is white when its components add up to 384 or more.
TEST_F(Printing, MonoRasterPagesAreOneBitPngs) {
  std::string profile = tmp_.Dir() + "/printers.ini";
  // At 72 dpi the 200 x 100 point paper with no margins makes a 200 x 100 pixel page.
  std::ofstream(profile) << "[Mono]\ndpi=72\npaper=200 x 100\nmargins=0x0\ncolour=no\npostscript=no\n";
  Env printers("QX_PRINTERS", profile);
  PlatObj dc = Dc("Mono");
  ASSERT_NE(dc, 0u);
  EXPECT_EQ(PlatGetDeviceCaps(dc, kPlatCapBitsPixel), 1);
  int32_t job = PlatStartDoc(dc, "mono");
  ASSERT_EQ(PlatStartPage(dc), 1);
  const struct {
    uint32_t colour;  // 0x00BBGGRR
    uint32_t expect;  // 0x00RRGGBB read back
  } kColours[] = {{0x000000, 0}, {0x7F7F7F, 0}, {0x808080, 0xFFFFFF}, {0x0000FF, 0}, {0x00FFFF, 0xFFFFFF}};
  for (int i = 0; i < 5; ++i) {
    PlatObj b = PlatCreateSolidBrush(kColours[i].colour);
    PlatObj old = PlatSelectObject(dc, b);
    // The squares are 10 x 10 and 20 pixels apart, starting at x = 10.
    PlatPatBlt(dc, 10 + 20 * i, 10, 10, 10, kPlatPatCopy);
    PlatSelectObject(dc, old);
    PlatDeleteObject(b);
  }
  ASSERT_EQ(PlatEndPage(dc), 1);
  ASSERT_EQ(PlatEndDoc(dc), 1);
  PlatDeleteDc(dc);
  std::string png = Slurp(tmp_.Dir() + "/job-" + std::to_string(job) + "-p1.png");
  ASSERT_GT(png.size(), 26u);
  // In a PNG, bytes 24 and 25 are the IHDR bit depth and colour type: after the 8-byte signature
  // come a 4-byte length, a 4-byte type, and a 4-byte width and height.
  EXPECT_EQ(png[24], 1);  // bit depth
  EXPECT_EQ(png[25], 0);  // greyscale
  PlatSurface* s = PlatPngReadMemory(png.data(), png.size());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(PlatSurfaceWidth(s), 200);
  // Samples the centre of each square. Point (150,50) lies past the last square, which ends at x =
  // 100.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(PlatSurfaceGetPixel(s, 15 + 20 * i, 15) & 0xFFFFFF, kColours[i].expect) << i;
  EXPECT_EQ(PlatSurfaceGetPixel(s, 150, 50) & 0xFFFFFF, 0xFFFFFFu);
  PlatSurfaceDestroy(s);
}

TEST_F(Printing, EscapesAnswerAndBandsCompleteThePage) {
  struct Row {
    const char* printer;
    int32_t asked, supported;
  } rows[] = {
      {"PostScript Printer", kPlatEscPassThrough, 1}, {"Raster Printer", kPlatEscPassThrough, 0},
      {"Raster Printer", kPlatEscNextBand, 1},        {"Raster Printer", kPlatEscBandInfo, 1},
      {"Raster Printer", kPlatEscQuerySupport, 1},    {"PostScript Printer", 4242, 0},
  };
  for (const Row& r : rows) {
    PlatObj dc = Dc(r.printer);
    // kPlatEscQuerySupport reads a 4-byte escape number from the input. Pass-through is supported
    // only on the PostScript printer, and the unknown escape 4242 is not supported.
    EXPECT_EQ(PlatEscape(dc, kPlatEscQuerySupport, 4, &r.asked, nullptr), r.supported) << r.asked;
    PlatDeleteDc(dc);
  }
  PlatObj dc = Dc("Raster Printer");
  // StartPage is never called: the first band request opens page 1, as the p1 file checked at the
  // end shows.
  int32_t job = PlatStartDoc(dc, "bands");
  PlatBandInfo info{};
  EXPECT_EQ(PlatEscape(dc, kPlatEscBandInfo, 0, nullptr, &info), 1);
  EXPECT_EQ(info.graphics, 1);
  EXPECT_EQ(info.text, 1);
  PlatRect band{};
  // The first band covers the whole 1201 x 1576 printable area.
  ASSERT_EQ(PlatEscape(dc, kPlatEscNextBand, 0, nullptr, &band), 1);
  EXPECT_EQ(band.right, 1201);
  EXPECT_EQ(band.bottom, 1576);
  uint8_t piece[4] = {2, 0, 'x', 'y'};
  PlatSetLastError(0);
  EXPECT_EQ(PlatEscape(dc, kPlatEscPassThrough, 4, piece, nullptr), 0);  // raster printers refuse
  // A second band of zero width marks the end of the page, so no page is left for EndPage to
  // close, and no page 2 is written.
  ASSERT_EQ(PlatEscape(dc, kPlatEscNextBand, 0, nullptr, &band), 1);
  EXPECT_EQ(band.right - band.left, 0);
  EXPECT_LT(PlatEndPage(dc), 1);  // the empty band ended the page
  ASSERT_EQ(PlatEndDoc(dc), 1);
  PlatDeleteDc(dc);
  EXPECT_TRUE(std::filesystem::exists(tmp_.Dir() + "/job-" + std::to_string(job) + "-p1.png"));
  EXPECT_FALSE(std::filesystem::exists(tmp_.Dir() + "/job-" + std::to_string(job) + "-p2.png"));
}

}  // namespace

namespace {

// Uses the shell's command -v, so the check passes when gs can be found on the PATH.
bool HaveGs() { return std::system("command -v gs >/dev/null 2>&1") == 0; }

// Renders the job at 72 dpi (or the given resolution); the page surfaces,
// null past the last page.
std::vector<PlatSurface*> Render(const std::string& ps, const std::string& dir, int dpi = 72) {
  // png16m writes 24-bit colour at the given resolution. r%d numbers the pages from 1, and the
  // loop below stops at the first number with no file. A file that cannot be read adds a null
  // entry.
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r" + std::to_string(dpi) +
                    " -sOutputFile=" + dir + "/r%d.png " + ps;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<PlatSurface*> pages;
  for (int k = 1; std::filesystem::exists(dir + "/r" + std::to_string(k) + ".png"); ++k)
    pages.push_back(PlatPngReadFile((dir + "/r" + std::to_string(k) + ".png").c_str()));
  return pages;
}

// A pass-through buffer is a 2-byte count in host byte order followed by that many bytes. The
// escape returns the number of bytes it accepted.
int32_t Pass(PlatObj dc, const std::string& text) {
  std::vector<uint8_t> buf(2 + text.size());
  uint16_t n = uint16_t(text.size());
  std::memcpy(buf.data(), &n, 2);
  std::memcpy(buf.data() + 2, text.data(), text.size());
  return PlatEscape(dc, kPlatEscPassThrough, int32_t(buf.size()), buf.data(), nullptr);
}

TEST_F(Printing, PassThroughPiecesArriveVerbatim) {
  PlatObj dc = Dc("PostScript Printer");
  int32_t job = PlatStartDoc(dc, "pieces");
  ASSERT_EQ(PlatStartPage(dc), 1);
  // Each piece starts with '%', and b follows a with no newline between them, so both form a
  // single PostScript comment line that renders nothing.
  std::string a(32000, 'a'), b(12000, 'b');
  a.front() = b.front() = '%';
  ASSERT_EQ(Pass(dc, a), 32000);
  ASSERT_EQ(Pass(dc, b), 12000);
  // A count beyond its buffer and a buffer without its count fail.
  uint8_t shortBuf[5] = {9, 0, 'x', 'y', 'z'};
  struct Bad {
    int32_t inCount;
    const void* in;
  } bad[] = {{5, shortBuf}, {1, shortBuf}, {4, nullptr}};
  for (const Bad& r : bad) {
    PlatSetLastError(0);
    EXPECT_LT(PlatEscape(dc, kPlatEscPassThrough, r.inCount, r.in, nullptr), 1);
    EXPECT_NE(PlatLastError(), 0);
  }
  ASSERT_EQ(PlatEndPage(dc), 1);
  ASSERT_EQ(PlatEndDoc(dc), 1);
  PlatDeleteDc(dc);
  std::string ps = Slurp(tmp_.Dir() + "/job-" + std::to_string(job) + ".ps");
  // Consecutive pieces share one gsave block. 0.24 is 72/300, which scales device pixels to
  // points; y is flipped, and 18 and 774 = 792 - 18 move the origin to the top-left of the
  // printable area.
  EXPECT_NE(ps.find("gsave [0.24 0 0 -0.24 18 774] concat\n" + a + b + "\ngrestore\n"), std::string::npos);
}

TEST(PsJob, RasterPiecesMergeRunsAndClearMarks) {
  struct Row {
    const char* name;
    // Rows are strings of equal width; their count is the height.
    std::vector<const char*> rows;  // '.' untouched, 'k' black, 'w' white, 'r' red
    const char* rects;
  } rows[] = {
      {"nothing", {"...", "..."}, ""},
      {"square", {".kk.", ".kk.", "...."}, "0.0000 0.0000 0.0000 setrgbcolor\n1.25 0.25 1.5 1.5 rectfill\n"},
      {"white covers", {"ww", ".."}, "1.0000 1.0000 1.0000 setrgbcolor\n0.25 0.25 1.5 0.5 rectfill\n"},
      {"runs of colour", {"kkr", "kkr", "kk."},
       "1.0000 0.0000 0.0000 setrgbcolor\n2.25 0.25 0.5 1.5 rectfill\n0.0000 0.0000 0.0000 setrgbcolor\n0.25 0.25 1.5 2.5 rectfill\n"},
      {"extent changes", {"kk", "k."}, "0.0000 0.0000 0.0000 setrgbcolor\n0.25 0.25 1.5 0.5 rectfill\n0.25 1.25 0.5 0.5 rectfill\n"},
  };
  PlatPsGeometry g;
  g.dpi = 72;
  g.offsetX = g.offsetY = 0;
  for (const Row& r : rows) {
    int32_t w = int32_t(std::strlen(r.rows[0])), h = int32_t(r.rows.size());
    PlatSurface* s = PlatSurfaceCreate(w, h, kPlatRgb32);
    // After clearing, no pixel is marked, so only the pixels set below produce output.
    PlatPsClearPage(s);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        char c = r.rows[y][x];
        if (c != '.') PlatSurfaceSetPixel(s, x, y, c == 'k' ? 0 : c == 'w' ? 0xFFFFFF : 0xFF0000);
      }
    std::string out;
    // Returns true only when it emitted rectangles. Each run of one colour becomes a rectangle
    // inset by a quarter pixel: pixels x 1..2, y 0..1 become 1.25 0.25 1.5 1.5. White that was
    // drawn is emitted too.
    EXPECT_EQ(PlatPsRasterPiece(s, g, false, &out), *r.rects != 0) << r.name;
    std::string want = *r.rects ? "gsave [1 0 0 -1 0 792] concat\n" + std::string(r.rects) + "grestore\n" : "";
    EXPECT_EQ(out, want) << r.name;
    out.clear();
    // Emitting clears the marks, so a second call on the same surface has nothing to write.
    EXPECT_FALSE(PlatPsRasterPiece(s, g, false, &out)) << r.name;  // the marks were cleared
    PlatSurfaceDestroy(s);
  }
}

TEST_F(Printing, CommandGetsTheJobOnStdin) {
  std::string ini = tmp_.Dir() + "/printers.ini", piped = tmp_.Dir() + "/piped.ps";
  // The command line runs through the shell, and the job's PostScript arrives on its standard
  // input.
  std::ofstream(ini) << "[Piped]\ndpi=72\npaper=144x144\ncommand=cat > '" << piped << "'\n";
  Env printers("QX_PRINTERS", ini);
  PlatObj dc = Dc("Piped");
  int32_t job = PlatStartDoc(dc, "piped");
  ASSERT_EQ(PlatStartPage(dc), 1);
  ASSERT_GT(Pass(dc, "% piece\n"), 0);
  ASSERT_EQ(PlatEndPage(dc), 1);
  ASSERT_EQ(PlatEndDoc(dc), 1);
  PlatDeleteDc(dc);
  std::string ps = Slurp(tmp_.Dir() + "/job-" + std::to_string(job) + ".ps");
  EXPECT_NE(ps.find("% piece\n"), std::string::npos);
  // What the command received is byte for byte the job file.
  EXPECT_EQ(Slurp(piped), ps);
}

TEST_F(Printing, PsPageMatrixPiecesAndRasterShareOnePage) {
  PlatObj dc = Dc("PostScript Printer");
  int32_t job = PlatStartDoc(dc, "matrix");
  ASSERT_EQ(PlatStartPage(dc), 1);
  // The page matrix for 18-point offsets and a 756-point printable height,
  // then a fill of page points (72,72)-(144,108).
  const char* cr = "\r";
  // The piece sets its own matrix from defaultmatrix and calls showpage only if the current matrix
  // equals the default. Inside the job's gsave block the two matrices differ, so no extra page is
  // produced, which the single rendered page confirms. Under [1 0 0 -1 18 774], a page point (x,y)
  // lands at image pixel (x+18, y+18), so the black fill covers pixels 90..162 by 90..126.
  std::string first = std::string("%!PS-Adobe-3.0") + cr + "/mydict 250 dict def mydict begin" + cr + "save" + cr +
                      "/mat_df [0 0 0 0 0 0] defaultmatrix def" + cr + "/mat_cur [0 0 0 0 0 0] currentmatrix def" +
                      cr + "/matrixequal true def" + cr +
                      "0 1 5 {/ctr exch def mat_df ctr get mat_cur ctr get ne{/matrixequal false def exit}if}for" + cr +
                      "mat_df setmatrix [1 0 0 -1 18 774] concat" + cr +
                      "0 setgray newpath 72 72 moveto 144 72 lineto 144 108 lineto 72 108 lineto closepath fill" + cr +
                      "matrixequal{showpage}if" + cr + "restore" + cr + "end" + cr;
  ASSERT_GT(Pass(dc, first), 0);
  PlatObj red = PlatCreateSolidBrush(0x0000FF);
  PlatObj old = PlatSelectObject(dc, red);
  // 0x0000FF is red in 0x00BBGGRR order. 18 + 600*0.24 = 162 and 18 + 720*0.24 = 190.8.
  ASSERT_TRUE(PlatPatBlt(dc, 600, 600, 120, 120, kPlatPatCopy));  // page points 162..190.8
  PlatSelectObject(dc, old);
  PlatDeleteObject(red);
  ASSERT_GT(Pass(dc, "0 0 1 setrgbcolor 1000 1000 100 100 rectfill\n"), 0);  // page points 258..282
  ASSERT_EQ(PlatEndPage(dc), 1);
  ASSERT_EQ(PlatEndDoc(dc), 1);
  PlatDeleteDc(dc);
  std::string ps = Slurp(tmp_.Dir() + "/job-" + std::to_string(job) + ".ps");
  // The raster drawn after the first piece is flushed in its own gsave block before the next piece
  // begins, so drawing order is kept. A "\n" follows the piece's own "\r" endings.
  EXPECT_NE(ps.find("restore\rend\r\ngrestore\ngsave [0.24 0 0 -0.24 18 774] concat\n1.0000 0.0000 0.0000 "
                    "setrgbcolor\n600.25 600.25 119.5 119.5 rectfill\ngrestore\n"),
            std::string::npos);
  if (!HaveGs()) GTEST_SKIP() << "gs is not installed";
  TempFolder out("qxgs");
  std::vector<PlatSurface*> pages = Render(tmp_.Dir() + "/job-" + std::to_string(job) + ".ps", out.Dir());
  ASSERT_EQ(pages.size(), 1u);
  PlatSurface* s = pages[0];
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(PlatSurfaceWidth(s), 612);
  int64_t unset = 0, stray = 0;
  // The inner box stops a pixel or two short of the fill's edges, and the outer test stops a pixel
  // or so beyond them, leaving room for Ghostscript's edge pixels.
  for (int32_t y = 0; y < 150; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      uint32_t px = PlatSurfaceGetPixel(s, x, y) & 0xFFFFFF;
      if (x >= 91 && x <= 160 && y >= 91 && y <= 124) unset += px != 0;
      else if (x < 89 || x > 163 || y < 89 || y > 127) stray += px != 0xFFFFFF;
    }
  EXPECT_EQ(unset, 0);
  EXPECT_EQ(stray, 0);
  EXPECT_EQ(PlatSurfaceGetPixel(s, 176, 176) & 0xFFFFFF, 0xFF0000u);  // the raster piece in place
  EXPECT_EQ(PlatSurfaceGetPixel(s, 270, 270) & 0xFFFFFF, 0x0000FFu);  // the second piece
  EXPECT_EQ(PlatSurfaceGetPixel(s, 230, 230) & 0xFFFFFF, 0xFFFFFFu);  // untouched white covers nothing
  PlatSurfaceDestroy(s);
}

// A metafile played on a PostScript page between two pieces lands where
// PostScript drawing of the same device rectangle does: the pieces' matrix
// already places the printable area, so no border offset is added.  The
// pass-through rectangle is inset a quarter pixel as raster pieces are.
TEST_F(Printing, PsMetafileBetweenPiecesLandsWhereThePiecesDraw) {
  // Records a red 30 x 15 rectangle. The white stock brush is selected before red is deleted, so
  // the brush being deleted is not still selected.
  PlatObj rec = PlatCreateMetafileDc("\\qx.emf", nullptr);
  PlatObj red = PlatCreateSolidBrush(0x0000FF);
  PlatSelectObject(rec, red);
  PlatPatBlt(rec, 0, 0, 30, 15, kPlatPatCopy);
  PlatSelectObject(rec, PlatGetStockObject(kPlatStockWhiteBrush));
  PlatDeleteObject(red);
  PlatMetafile mf = PlatCloseMetafileDc(rec);
  ASSERT_NE(mf, 0u);
  PlatObj dc = Dc("PostScript Printer");
  int32_t job = PlatStartDoc(dc, "metafile");
  ASSERT_EQ(PlatStartPage(dc), 1);
  ASSERT_GT(Pass(dc, "0 0 1 setrgbcolor 300 300 300 150 rectfill\n"), 0);
  // Device rectangle 900..1200 by 300..450, the same 300 x 150 size as the pass-through fills
  // beside it and below it.
  ASSERT_TRUE(PlatPlayMetafile(dc, mf, PlatRect{900, 300, 1200, 450}));
  ASSERT_GT(Pass(dc, "0 1 0 setrgbcolor 900.25 600.25 299.5 149.5 rectfill\n"), 0);
  ASSERT_EQ(PlatEndPage(dc), 1);
  ASSERT_EQ(PlatEndDoc(dc), 1);
  PlatDeleteDc(dc);
  PlatDeleteMetafile(mf);
  std::string ps = Slurp(tmp_.Dir() + "/job-" + std::to_string(job) + ".ps");
  // The metafile's rectangle is written in device pixels with the same quarter-pixel inset used by
  // raster pieces.
  EXPECT_NE(ps.find("900.25 300.25 299.5 149.5 rectfill"), std::string::npos);
  if (!HaveGs()) GTEST_SKIP() << "gs is not installed";
  TempFolder out("qxgs");
  std::vector<PlatSurface*> pages = Render(tmp_.Dir() + "/job-" + std::to_string(job) + ".ps", out.Dir());
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_NE(pages[0], nullptr);
  // The columns each colour covers on a row through it.
  auto span = [&](int32_t y, uint32_t colour) {
    int32_t lo = -1, hi = -1;
    for (int32_t x = 0; x < 612; ++x)
      if ((PlatSurfaceGetPixel(pages[0], x, y) & 0xFFFFFF) == colour) {
        if (lo < 0) lo = x;
        hi = x;
      }
    return std::pair<int32_t, int32_t>(lo, hi);
  };
  // At 72 dpi, device row 108 lies inside image rows 90..126, where the red and blue fills are,
  // and row 180 lies inside the green fill's rows 162..198.
  auto metafile = span(108, 0xFF0000), below = span(180, 0x00FF00), blue = span(108, 0x0000FF);
  EXPECT_EQ(metafile, below);
  EXPECT_NEAR(metafile.first, 234, 1);  // 18 + 900 x 72 / 300, as gs covers pixels
  EXPECT_NEAR(blue.first, 90, 1);
  PlatSurfaceDestroy(pages[0]);
}

// A battery of drawings printed as PostScript and rendered by Ghostscript at
// the printer's resolution paints exactly the pixels the same drawings paint
// in a memory context of the printable area.
TEST_F(Printing, PsPagesEqualTheMemoryContextAtEveryResolution) {
  if (!HaveGs()) GTEST_SKIP() << "gs is not installed";
  std::string ini = tmp_.Dir() + "/printers.ini";
  // Both printers share the paper and margins and differ only in dpi, so one drawing is tested at
  // two device resolutions.
  std::ofstream(ini) << "[Ps150]\ndpi=150\npaper=144x108\nmargins=18x9\n[Ps300]\ndpi=300\npaper=144x108\nmargins=18x9\n";
  Env printers("QX_PRINTERS", ini);
  auto battery = [](PlatObj dc) {
    PlatObj red = PlatCreateSolidBrush(0x0000FF), blue = PlatCreatePen(kPlatPenSolid, 3, 0xFF0000);
    PlatObj oldBrush = PlatSelectObject(dc, red), oldPen = PlatSelectObject(dc, blue);
    PlatPatBlt(dc, 3, 4, 17, 9, kPlatPatCopy);
    PlatEllipse(dc, 30, 10, 71, 37);
    PlatPie(dc, 80, 5, 120, 45, 130, 5, 80, 0);
    // Replaces the 3-pixel blue pen for the line and the triangle; the old pen is put back at the
    // end.
    PlatSelectObject(dc, PlatGetStockObject(kPlatStockBlackPen));
    PlatMoveTo(dc, 5, 60, nullptr);
    PlatLineTo(dc, 140, 41);
    PlatPoint tri[3] = {{150, 10}, {190, 50}, {141, 57}};
    PlatPolygon(dc, tri, 3);
    PlatSelectObject(dc, oldBrush);
    PlatSelectObject(dc, oldPen);
    PlatDeleteObject(red);
    PlatDeleteObject(blue);
  };
  for (int dpi : {150, 300}) {
    SCOPED_TRACE(dpi);
    std::string name = "Ps" + std::to_string(dpi);
    PlatObj dc = Dc(name.c_str());
    int32_t job = PlatStartDoc(dc, "battery");
    ASSERT_EQ(PlatStartPage(dc), 1);
    battery(dc);
    ASSERT_EQ(PlatEndPage(dc), 1);
    ASSERT_EQ(PlatEndDoc(dc), 1);
    PlatDeleteDc(dc);
    // At 150 dpi: w = 108*150/72 = 225, h = 90*150/72 = 187, ox = 37 and oy = 18, each truncated.
    // At 300 dpi: 450, 375, 75 and 37.
    int32_t w = (144 - 36) * dpi / 72, h = (108 - 18) * dpi / 72, ox = 18 * dpi / 72, oy = 9 * dpi / 72;
    Canvas memory(w, h);
    battery(memory.dc);
    TempFolder out("qxgs");
    // Rendering at the printer's own dpi makes one Ghostscript pixel equal one device pixel, so
    // the page is compared with the canvas at offset (ox, oy).
    std::vector<PlatSurface*> pages = Render(tmp_.Dir() + "/job-" + std::to_string(job) + ".ps", out.Dir(), dpi);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_NE(pages[0], nullptr);
    int64_t differ = 0, drawn = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        drawn += memory.At(x, y) != 0xFFFFFF;
        differ += (PlatSurfaceGetPixel(pages[0], ox + x, oy + y) & 0xFFFFFF) != memory.At(x, y);
      }
    // Requires a real drawing, so two blank images cannot pass the comparison.
    EXPECT_GT(drawn, 1000);
    EXPECT_EQ(differ, 0) << "of " << w * h;
    PlatSurfaceDestroy(pages[0]);
  }
}

}  // namespace
