// A front panel drawn whole for a comparison of pixels, the same way in the
// test process and in a built program: every object of the panel with the
// value its data space holds (ODrawPanel), drawn into a pixmap of the depth
// over an area of the panel with the panel's window as the port (as the VI
// server's panel image draws it), and read back at 24 bits.
#pragma once
#include <cstdint>
#include <vector>

#include "mgsource/draw/hostbits.h"
#include "mgsource/draw/image.h"
#include "mgsource/window/wport.h"
#include "panel/transact.h"
#include "platform/qx_surface.h"

namespace qxtest {

// The pixels (0xRRGGBB, rows top down) of the panel drawn at the depth over
// area; empty when the pixmap cannot be made or read.
inline std::vector<uint32_t> PanelPixels(ObjHeap panel, WindowRef window, const Rect& area, int32 depth) {
  WPortState port{};
  WSetup(window, &port);
  int32 image = 0;
  std::vector<uint32_t> out;
  if (ICreatePixmap(-1, &area, depth, &image) == kNoErr && image) {
    ImageSaveRecord save{};
    IOpen(image, &save);
    ODrawPanel(panel);
    IClose(image, &save);
    int32 d = 24, rowBytes = 0, size = 0;
    if (IGetHostBits(image, 0, &d, nullptr, &rowBytes, &size, nullptr, nullptr) == kNoErr && d == 24) {
      std::vector<uInt8> bits(static_cast<size_t>(size));
      if (IGetHostBits(image, 0, &d, nullptr, &rowBytes, &size, bits.data(), nullptr) == kNoErr) {
        const int32 w = area.right - area.left, h = area.bottom - area.top;
        for (int32 v = 0; v < h; ++v)
          for (int32 x = 0; x < w; ++x) {
            const uInt8* p = bits.data() + int64(v) * rowBytes + 3 * x;
            out.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
          }
      }
    }
    IRelease(image);
  }
  WRestore(&port);
  return out;
}

// A surface of the pixels, width w (for a PNG); the caller destroys it.
inline PlatSurface* PixelSurface(const std::vector<uint32_t>& pixels, int32_t w) {
  const int32_t h = w > 0 ? int32_t(pixels.size() / size_t(w)) : 0;
  PlatSurface* s = PlatSurfaceCreate(w > 0 ? w : 1, h > 0 ? h : 1, kPlatRgb32);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) PlatSurfaceSetPixel(s, x, y, pixels[size_t(y) * size_t(w) + size_t(x)]);
  return s;
}

}  // namespace qxtest
