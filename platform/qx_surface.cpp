/*
 * Manages in-memory pixel stores for two formats: 32-bit words and one bit a pixel. CheckedSize
 * validates a size and works out the stride and byte count, and NewStore allocates a
 * 64-byte-aligned store already filled black; create and resize both go through these two steps.
 * Resize builds a new store, copies the top-left part both sizes share row by row, and only then
 * swaps it in. The pixel, fill and clear routines address row y at bits + y * stride, and a Mono1
 * pixel is bit 0x80 >> (x & 7) of byte x / 8. A zero-sized surface has a null store.
 */
#include "platform/qx_surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/qx_file.h"
#include "platform/qx_surface_internal.h"

namespace {

// Bytes a row, or -1 when the store would pass 2^31 bytes.
int64_t RowBytes(int32_t width, PlatSurfaceFormat format) {
  // Mono1 rounds up to whole 32-bit words: width 33 gives (33 + 31) / 32 = 2 words, so 8 bytes.
  if (format == kPlatRgb32) return int64_t(width) * 4;
  return ((int64_t(width) + 31) / 32) * 4;
}

bool CheckedSize(int32_t width, int32_t height, PlatSurfaceFormat format, int32_t* stride,
                 uint32_t* bytes) {
  if (width < 0 || height < 0 || (format != kPlatRgb32 && format != kPlatMono1)) {
    PlatSetLastError(kPlatErrInvalidParam);
    return false;
  }
  int64_t row = RowBytes(width, format);
  int64_t total = row * int64_t(height);
  // Row and total are each kept under INT32_MAX, so the stride fits int32_t and the byte count
  // fits uint32_t. For example, Rgb32 at 30000 x 20000 needs 2.4e9 bytes and is refused.
  if (row > INT32_MAX || total > INT32_MAX) {
    PlatSetLastError(kPlatErrNoMemory);
    return false;
  }
  *stride = int32_t(row);
  *bytes = uint32_t(total);
  return true;
}

// Sets n words to v: a short run by hand, then copies of what is already
// set, doubling up to a piece that stays in the cache.  A loop of single
// stores costs a check each in the sanitizer build, and the largest
// surfaces (a print job's scratch window) hold a hundred million words.
void FillWords(uint32_t* w, uint32_t v, uint32_t n) {
  // For n = 100: 16 words are set by hand, then copies of 16, 32 and 36 words bring done to 32, 64
  // and 100.
  uint32_t done = n < 16 ? n : 16;
  for (uint32_t i = 0; i < done; ++i) w[i] = v;
  constexpr uint32_t kPiece = 16384;
  while (done < n) {
    const uint32_t step = std::min({done, n - done, kPiece});
    // Source [0, step) and destination [done, done + step) never overlap, because step is at most
    // done.
    std::memcpy(w + done, w, size_t(step) * 4);
    done += step;
  }
}

uint8_t* NewStore(uint32_t bytes, PlatSurfaceFormat format) {
  // A zero width or height gives a null store, and callers treat that as success.
  if (bytes == 0) return nullptr;
  // Rows start on a cache line where the stride allows: a narrow fill then
  // never stores across two lines that one line would hold.
  constexpr uint32_t kLine = 64;
  // aligned_alloc is given a multiple of the alignment (100 bytes becomes 128), and this guard
  // keeps bytes + 63 from wrapping.
  if (bytes > UINT32_MAX - kLine) return nullptr;
  auto* p = static_cast<uint8_t*>(std::aligned_alloc(kLine, (bytes + kLine - 1) / kLine * kLine));
  if (!p) return nullptr;
  if (format == kPlatRgb32) {
    // The Rgb32 byte count is width * 4 * height, so bytes / 4 covers the whole store with opaque
    // black.
    FillWords(reinterpret_cast<uint32_t*>(p), kPlatOpaque, bytes / 4);
  } else {
    std::memset(p, 0, bytes);
  }
  return p;
}

}  // namespace

PlatSurface* PlatSurfaceCreate(int32_t width, int32_t height, PlatSurfaceFormat format) {
  int32_t stride;
  uint32_t bytes;
  if (!CheckedSize(width, height, format, &stride, &bytes)) return nullptr;
  uint8_t* bits = NewStore(bytes, format);
  // Only a nonzero request that returned no store counts as out of memory.
  if (bytes && !bits) {
    PlatSetLastError(kPlatErrNoMemory);
    return nullptr;
  }
  auto* s = new PlatSurface{width, height, format, stride, bits};
  return s;
}

void PlatSurfaceDestroy(PlatSurface* s) {
  if (!s) return;
  std::free(s->bits);
  delete s;
}

bool PlatSurfaceResize(PlatSurface* s, int32_t width, int32_t height) {
  int32_t stride;
  uint32_t bytes;
  if (!s || !CheckedSize(width, height, s->format, &stride, &bytes)) return false;
  uint8_t* bits = NewStore(bytes, s->format);
  if (bytes && !bits) {
    PlatSetLastError(kPlatErrNoMemory);
    return false;
  }
  // Strides differ between the old and new sizes, so each row is copied separately; the rest of
  // the new store stays black from NewStore.
  int32_t rows = height < s->height ? height : s->height;
  int32_t cols = width < s->width ? width : s->width;
  for (int32_t y = 0; y < rows && cols > 0; ++y) {
    const uint8_t* from = s->bits + size_t(y) * size_t(s->stride);
    uint8_t* to = bits + size_t(y) * size_t(stride);
    if (s->format == kPlatRgb32) {
      std::memcpy(to, from, size_t(cols) * 4);
    } else {
      std::memcpy(to, from, size_t(cols) / 8);
      if (cols % 8) {
        // With cols % 8 = 3, 0xFF00 >> 3 truncates to 0xE0, which keeps the three leftmost pixels
        // and leaves the rest of the byte black.
        uint8_t keep = uint8_t(0xFF00 >> (cols % 8));
        to[cols / 8] = from[cols / 8] & keep;
      }
    }
  }
  // The old store is freed only after the new one exists, so a failed resize leaves the surface
  // unchanged.
  std::free(s->bits);
  s->bits = bits;
  s->width = width;
  s->height = height;
  s->stride = stride;
  return true;
}

int32_t PlatSurfaceWidth(const PlatSurface* s) { return s ? s->width : 0; }
int32_t PlatSurfaceHeight(const PlatSurface* s) { return s ? s->height : 0; }
PlatSurfaceFormat PlatSurfaceFormatOf(const PlatSurface* s) { return s ? s->format : kPlatRgb32; }
int32_t PlatSurfaceStride(const PlatSurface* s) { return s ? s->stride : 0; }
uint8_t* PlatSurfaceBits(PlatSurface* s) { return s ? s->bits : nullptr; }
const uint8_t* PlatSurfaceBits(const PlatSurface* s) { return s ? s->bits : nullptr; }
uint32_t PlatSurfaceByteSize(const PlatSurface* s) {
  return s ? uint32_t(s->stride) * uint32_t(s->height) : 0;
}

uint32_t PlatSurfaceGetPixel(const PlatSurface* s, int32_t x, int32_t y) {
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return 0;
  const uint8_t* row = s->bits + size_t(y) * size_t(s->stride);
  if (s->format == kPlatRgb32) return reinterpret_cast<const uint32_t*>(row)[x];
  // A set bit reads as 0xFFFFFFFF (white) and a clear bit as kPlatOpaque (black).
  return (row[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFFFFu : kPlatOpaque;
}

void PlatSurfaceSetPixel(PlatSurface* s, int32_t x, int32_t y, uint32_t rgb) {
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return;
  uint8_t* row = s->bits + size_t(y) * size_t(s->stride);
  if (s->format == kPlatRgb32) {
    reinterpret_cast<uint32_t*>(row)[x] = kPlatOpaque | (rgb & 0xFFFFFF);
  } else if ((rgb & 0xFFFFFF) == 0xFFFFFF) {
    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
  } else {
    row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
  }
}

void PlatSurfaceFill(PlatSurface* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t rgb) {
  if (!s || !s->bits) return;
  // The x2 and y2 ends are exclusive and clamped to the surface, so a rectangle wholly off the
  // surface returns at the next check.
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, s->width), y2 = std::min(y2, s->height);
  if (x1 >= x2 || y1 >= y2) return;
  const bool white = (rgb & 0xFFFFFF) == 0xFFFFFF;
  for (int32_t y = y1; y < y2; ++y) {
    uint8_t* row = s->bits + size_t(y) * size_t(s->stride);
    if (s->format == kPlatRgb32) {
      std::fill(reinterpret_cast<uint32_t*>(row) + x1, reinterpret_cast<uint32_t*>(row) + x2,
                kPlatOpaque | (rgb & 0xFFFFFF));
      continue;
    }
    // Mono1: the partial bytes at either end by mask, whole bytes between.
    int32_t x = x1;
    // For x1 = 3 and x2 = 21: pixels 3 to 7 are set one at a time, one whole byte covers 8 to 15,
    // then 16 to 20 are set singly.
    for (; x < x2 && (x & 7); ++x) PlatSurfaceSetPixel(s, x, y, rgb);
    const int32_t whole = (x2 - x) / 8;
    if (whole > 0) {
      std::memset(row + x / 8, white ? 0xFF : 0, size_t(whole));
      x += whole * 8;
    }
    for (; x < x2; ++x) PlatSurfaceSetPixel(s, x, y, rgb);
  }
}

void PlatSurfaceClear(PlatSurface* s, uint32_t rgb) {
  if (!s || !s->bits) return;
  uint32_t bytes = PlatSurfaceByteSize(s);
  if (s->format == kPlatRgb32) {
    FillWords(reinterpret_cast<uint32_t*>(s->bits), kPlatOpaque | (rgb & 0xFFFFFF), bytes / 4);
  } else {
    // The memset covers each whole row, padding bits included.
    std::memset(s->bits, (rgb & 0xFFFFFF) == 0xFFFFFF ? 0xFF : 0, bytes);
  }
}
