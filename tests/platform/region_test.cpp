/*
 * Tests the platform region calls: building rectangle, ellipse and round-rectangle regions,
 * hit-testing, combining, offsetting and framing them, and selecting them as a device context's
 * clip. Each drawing test paints into a fresh Canvas and treats a pixel as painted when At differs
 * from Before. Those pixels are then checked against PlatPtInRegion or against an independent rule
 * such as InEllipse or the neighbour rule. Every created region and brush is released with
 * PlatDeleteObject.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "draw_support.h"
#include "platform/qx_file.h"

namespace {

// Tests whether the centre of pixel (x, y) lies within the ellipse inscribed in the box [l, r) x
// [t, b), using integers only. Coordinates are doubled so the pixel centre 2x+1 and the box centre
// l+r stay whole. For example, with box (0, 0, 4, 4) and pixel (1, 0): u = 1, v = 9 and w2 = h2 =
// 16, so 16 + 144 = 160 <= 256 and the pixel is inside.
bool InEllipse(int64_t x, int64_t y, int64_t l, int64_t t, int64_t r, int64_t b) {
  uint64_t u = uint64_t((2 * x + 1 - l - r) * (2 * x + 1 - l - r));
  uint64_t v = uint64_t((2 * y + 1 - t - b) * (2 * y + 1 - t - b));
  uint64_t w2 = uint64_t((r - l) * (r - l)), h2 = uint64_t((b - t) * (b - t));
  return u * h2 + v * w2 <= w2 * h2;
}

}  // namespace

// Every width and height from 1 to 40 is tried, so odd, even and degenerate one-pixel boxes are
// all covered.
TEST(PlatformRegion, FillingEachKindPaintsExactlyItsPixels) {
  PlatObj black = PlatCreateSolidBrush(0);
  for (int32_t w = 1; w <= 40; ++w)
    for (int32_t h = 1; h <= 40; ++h) {
      // The round rectangle's corner ellipse is 9 x 13, so on small boxes it is larger than the
      // box itself.
      PlatObj shapes[] = {PlatCreateRectRgn(2, 3, 2 + w, 3 + h), PlatCreateEllipticRgn(2, 3, 2 + w, 3 + h),
                          PlatCreateRoundRectRgn(2, 3, 2 + w, 3 + h, 9, 13)};
      for (int k = 0; k < 3; ++k) {
        // A new canvas for each shape, so a changed pixel can only come from this fill.
        Canvas c(44, 45);
        ASSERT_TRUE(PlatFillRgn(c.dc, shapes[k], black));
        // Two million pixels: one assertion per shape, naming the first
        // pixel that is wrong.
        for (int32_t y = 0; y < 45; ++y)
          for (int32_t x = 0; x < 44; ++x) {
            const bool in = PlatPtInRegion(shapes[k], x, y);
            const bool painted = c.At(x, y) != c.Before(x, y);
            const bool inside = x >= 2 && x < 2 + w && y >= 3 && y < 3 + h;
            // The rectangle must equal its box, and the ellipse must equal the box cut by
            // InEllipse. The round rectangle is only required to stay inside its box here; its
            // corners are checked in the next test.
            const bool shape = k == 0   ? in == inside
                               : k == 1 ? in == (inside && InEllipse(x, y, 2, 3, 2 + w, 3 + h))
                                        : inside || !in;
            // FAIL returns from the test, so only the first wrong pixel is reported.
            if (painted != in || !shape)
              FAIL() << "shape " << k << " " << w << "x" << h << " at " << x << "," << y << ": in " << in
                     << ", painted " << painted << ", inside the box " << inside;
          }
        PlatDeleteObject(shapes[k]);
      }
    }
  PlatDeleteObject(black);
}

TEST(PlatformRegion, RoundRectangleCornersAreQuarterEllipses) {
  // 10 x 6 with a 4 x 4 corner box: the top-left corner follows the ellipse
  // of (0, 0, 4, 4), the middle columns are full.
  PlatObj g = PlatCreateRoundRectRgn(0, 0, 10, 6, 4, 4);
  // Each 2 x 2 corner of the rectangle is compared with the matching quarter of a 4 x 4 ellipse
  // placed in that corner; all other pixels must be in.
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      bool want = true;
      if (x < 2 && y < 2) want = InEllipse(x, y, 0, 0, 4, 4);
      if (x >= 8 && y < 2) want = InEllipse(x, y, 6, 0, 10, 4);
      if (x < 2 && y >= 4) want = InEllipse(x, y, 0, 2, 4, 6);
      if (x >= 8 && y >= 4) want = InEllipse(x, y, 6, 2, 10, 6);
      EXPECT_EQ(PlatPtInRegion(g, x, y), want) << x << "," << y;
    }
  // Traced: u = v = 9, and 9 * 16 + 9 * 16 = 288 > 256, so the corner pixel is out.
  EXPECT_FALSE(PlatPtInRegion(g, 0, 0));
  PlatDeleteObject(g);
}

TEST(PlatformRegion, CombineKindsXorOverlapFrameAndBadInput) {
  PlatObj a = PlatCreateRectRgn(0, 0, 4, 4);
  PlatObj b = PlatCreateRectRgn(2, 2, 6, 6);
  // An empty region that receives every combination.
  PlatObj d = PlatCreateRectRgn(0, 0, 0, 0);
  struct Case {
    // a and b are 4 x 4 and overlap in 2 x 2. That gives AND 4, COPY 16 (a), DIFF 16 - 4 = 12, OR
    // 16 + 16 - 4 = 28 and XOR 28 - 4 = 24. Operation 7 is unknown and must give an error.
    int32_t op, kind, count;  // count of pixels
  } cases[] = {{kPlatRgnAnd, kPlatRgnSimple, 4},   {kPlatRgnCopy, kPlatRgnSimple, 16},
               {kPlatRgnDiff, kPlatRgnComplex, 12}, {kPlatRgnOr, kPlatRgnComplex, 28},
               {kPlatRgnXor, kPlatRgnComplex, 24}, {7, kPlatRgnError, 0}};
  for (const Case& k : cases) {
    EXPECT_EQ(PlatCombineRgn(d, a, b, k.op), k.kind) << k.op;
    if (k.kind == kPlatRgnError) continue;
    int n = 0;
    // The scan runs from -1 to 7, so it covers both boxes plus a margin that must stay empty.
    for (int32_t y = -1; y < 8; ++y)
      for (int32_t x = -1; x < 8; ++x) n += PlatPtInRegion(d, x, y);
    EXPECT_EQ(n, k.count) << k.op;
  }
  // Rebuilds a known XOR result after the error case, before probing single pixels.
  EXPECT_EQ(PlatCombineRgn(d, a, b, kPlatRgnXor), kPlatRgnComplex);
  // (2, 2) lies in both rectangles, so XOR drops it; (5, 5) lies only in b.
  EXPECT_FALSE(PlatPtInRegion(d, 2, 2));
  EXPECT_TRUE(PlatPtInRegion(d, 5, 5));
  // Overlap on a one-pixel touch, not on an edge that shares none.
  EXPECT_TRUE(PlatRectInRegion(a, {3, 3, 10, 10}));
  // x = 4 is a's exclusive right edge, so this rectangle shares no pixel; the next one has zero
  // width.
  EXPECT_FALSE(PlatRectInRegion(a, {4, 0, 10, 10}));
  EXPECT_FALSE(PlatRectInRegion(a, {2, 2, 2, 9}));
  EXPECT_EQ(PlatCombineRgn(d, a, a, kPlatRgnDiff), kPlatRgnEmpty);
  EXPECT_TRUE(PlatRgnIsEmpty(d));
  PlatRect box{9, 9, 9, 9};
  // An empty region reports a zeroed box, overwriting the 9s.
  EXPECT_EQ(PlatGetRgnBox(d, &box), kPlatRgnEmpty);
  EXPECT_EQ(box.right, 0);
  // b (2, 2, 6, 6) moved by (10, -2) gives left 12 and top 0.
  EXPECT_EQ(PlatOffsetRgn(b, 10, -2), kPlatRgnSimple);
  EXPECT_EQ(PlatGetRgnBox(b, &box), kPlatRgnSimple);
  EXPECT_EQ(box.left, 12);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(PlatOffsetRgn(b, INT32_MAX, 0), kPlatRgnError) << "would leave int32";
  // A reversed rectangle (left 5 > right 1) is accepted but leaves the region empty.
  EXPECT_TRUE(PlatSetRectRgn(b, 5, 5, 1, 9));
  EXPECT_TRUE(PlatRgnIsEmpty(b));
  EXPECT_EQ(PlatCreateEllipticRgn(0, 0, 70000, 5), 0u) << "wider than 65,535";
  EXPECT_EQ(PlatLastError(), kPlatErrInvalidParam);
  // A width of exactly 65,535 is accepted.
  PlatObj wide = PlatCreateEllipticRgn(-32768, -32768, 32767, 32767);
  ASSERT_NE(wide, 0u);
  EXPECT_TRUE(PlatPtInRegion(wide, 0, 0));
  EXPECT_FALSE(PlatPtInRegion(wide, -32768, -32768));
  PlatDeleteObject(wide);
  // The limit applies to the width, not to where the box lies: this box starts at INT32_MIN.
  PlatObj far = PlatCreateEllipticRgn(INT32_MIN, 0, INT32_MIN + 65535, 65535);
  EXPECT_TRUE(PlatPtInRegion(far, INT32_MIN + 32767, 32767));
  PlatDeleteObject(far);

  // Framing (2, 1) a 7 x 5 rectangle paints two columns each side and one row
  // top and bottom.
  Canvas c(9, 7);
  PlatObj r = PlatCreateRectRgn(1, 1, 8, 6);
  PlatObj black = PlatCreateSolidBrush(0);
  // Width 2 and height 1 give the mask below.
  ASSERT_TRUE(PlatFrameRgn(c.dc, r, black, 2, 1));
  EXPECT_EQ(c.Mask(), Rows({".........", ".#######.", ".##...##.", ".##...##.", ".##...##.", ".#######.",
                            "........."}));
  EXPECT_FALSE(PlatFrameRgn(c.dc, r, black, -1, 1));
  EXPECT_FALSE(PlatFrameRgn(c.dc, r, r, 1, 1)) << "a region is no brush";
  PlatDeleteObject(black);
  PlatDeleteObject(r);
  PlatDeleteObject(a);
  PlatDeleteObject(b);
  PlatDeleteObject(d);
}

TEST(PlatformRegion, FramingByAnyWidthMatchesTheNeighbourRule) {
  // An L-shaped region framed by several (w, h): each pixel is painted
  // exactly when it is in the region and some neighbour within w sideways
  // or h up or down is not.
  PlatObj l = PlatCreateRectRgn(1, 1, 20, 7);
  PlatObj leg = PlatCreateRectRgn(1, 7, 8, 19);
  // The destination is also the first source.
  PlatCombineRgn(l, l, leg, kPlatRgnOr);
  PlatObj black = PlatCreateSolidBrush(0);
  struct Size {
    int32_t w, h;
  } sizes[] = {{0, 0}, {1, 1}, {2, 1}, {3, 5}, {7, 2}, {1000000000, 1}};
  for (Size z : sizes) {
    Canvas c(22, 21);
    ASSERT_TRUE(PlatFrameRgn(c.dc, l, black, z.w, z.h));
    for (int32_t y = 0; y < 21; ++y)
      for (int32_t x = 0; x < 22; ++x) {
        bool in = PlatPtInRegion(l, x, y), keep = in;
        // Capped at 30 because the canvas is 22 wide: 30 pixels away is already outside the
        // region, so the result equals the uncapped rule.
        for (int32_t d = 1; keep && d <= std::min(z.w, 30); ++d)
          keep = PlatPtInRegion(l, x - d, y) && PlatPtInRegion(l, x + d, y);
        for (int32_t d = 1; keep && d <= std::min(z.h, 30); ++d)
          keep = PlatPtInRegion(l, x, y - d) && PlatPtInRegion(l, x, y + d);
        ASSERT_EQ(c.At(x, y) != c.Before(x, y), in && !keep) << z.w << "," << z.h << " at " << x << "," << y;
      }
  }
  PlatDeleteObject(black);
  PlatDeleteObject(leg);
  PlatDeleteObject(l);
}

namespace {

TEST(PlatformRegion, AClipRectangleClipsAsItsRegionDoes) {
  // Inside, across the edge, outside, empty, and drawn back to front.
  const PlatRect rects[] = {{2, 1, 6, 3}, {-3, -2, 4, 9}, {20, 20, 30, 30}, {3, 3, 3, 5}, {6, 3, 2, 1}};
  for (const PlatRect& r : rects) {
    Canvas byRegion(8, 4), byRect(8, 4);
    const PlatObj rgn = PlatCreateRectRgn(r.left, r.top, r.right, r.bottom);
    // Selecting the region and selecting the rectangle must report the same kind, clip box and
    // clipped drawing.
    const int32_t kind = PlatSelectClipRgn(byRegion.dc, rgn);
    EXPECT_EQ(PlatSelectClipRect(byRect.dc, r), kind) << r.left;
    PlatRect a{}, b{};
    EXPECT_EQ(PlatGetClipBox(byRect.dc, &b), PlatGetClipBox(byRegion.dc, &a));
    EXPECT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom) << r.left;
    // Filling the whole canvas shows exactly which pixels the clip lets through.
    for (Canvas* c : {&byRegion, &byRect}) PlatPatBlt(c->dc, 0, 0, 8, 4, kPlatBlackness);
    EXPECT_EQ(byRect.Mask(), byRegion.Mask()) << r.left;
    PlatDeleteObject(rgn);
  }
}

// A clip set by PlatSetClipRect answers every later question, and clips
// drawing, as the same clip selected at once does, also when a region or
// another rectangle is selected after it.
TEST(PlatformRegion, AClipRectangleSetLaterAnswersAsOneSelectedNow) {
  struct Step {
    char kind;  // 'r' a rectangle, 'n' none, 'g' a region
    PlatRect rect;
  };
  struct Case {
    std::vector<Step> steps;
    char read;  // 'b' clip box, 'g' clip region, 'o' offset then clip box, 'd' drawing
  };
  const PlatRect a{2, 1, 6, 3}, b{1, 0, 3, 4}, empty{3, 3, 3, 5};
  std::vector<Case> cases;
  const std::vector<std::vector<Step>> sequences = {
      {{'r', a}},
      {{'n', {}}},
      {{'r', a}, {'n', {}}},
      {{'r', a}, {'r', b}},
      {{'r', empty}},
      {{'r', a}, {'g', b}},
      {{'g', b}, {'r', a}},
      {{'g', b}, {'n', {}}},
  };
  // Each of the 8 sequences is read in 4 ways, giving 32 cases.
  for (const auto& seq : sequences)
    for (char read : {'b', 'g', 'o', 'd'}) cases.push_back({seq, read});
  for (const Case& c : cases) {
    Canvas later(8, 4), now(8, 4);
    for (const Step& st : c.steps) {
      if (st.kind == 'g') {
        // Deleted right after both selections, so the later reads show what each context kept.
        const PlatObj rgn = PlatCreateRectRgn(st.rect.left, st.rect.top, st.rect.right, st.rect.bottom);
        PlatSelectClipRgn(later.dc, rgn);
        PlatSelectClipRgn(now.dc, rgn);
        PlatDeleteObject(rgn);
      } else if (st.kind == 'r') {
        // 'later' goes through PlatSetClipRect, 'now' through the direct selection. A null
        // rectangle below is matched by selecting region 0.
        EXPECT_TRUE(PlatSetClipRect(later.dc, &st.rect));
        PlatSelectClipRect(now.dc, st.rect);
      } else {
        EXPECT_TRUE(PlatSetClipRect(later.dc, nullptr));
        PlatSelectClipRgn(now.dc, 0);
      }
    }
    std::vector<int32_t> got, want;
    for (Canvas* canvas : {&later, &now}) {
      std::vector<int32_t>& out = canvas == &later ? got : want;
      PlatRect box{};
      if (c.read == 'g') {
        // Starts as a 1 x 1 region, so an untouched destination would show in its box.
        const PlatObj into = PlatCreateRectRgn(0, 0, 1, 1);
        out.push_back(PlatGetClipRgn(canvas->dc, into));
        out.push_back(PlatGetRgnBox(into, &box));
        PlatDeleteObject(into);
      } else if (c.read == 'o') {
        out.push_back(PlatOffsetClipRgn(canvas->dc, 1, 1));
        out.push_back(PlatGetClipBox(canvas->dc, &box));
      } else if (c.read == 'b') {
        out.push_back(PlatGetClipBox(canvas->dc, &box));
      } else {
        PlatPatBlt(canvas->dc, 0, 0, 8, 4, kPlatBlackness);
        for (const char m : canvas->Mask()) out.push_back(m);
      }
      // The box is appended for every read; after drawing it stays zero on both sides.
      out.insert(out.end(), {box.left, box.top, box.right, box.bottom});
    }
    EXPECT_EQ(got, want) << c.steps.size() << " steps, first " << c.steps[0].kind << ", read " << c.read;
  }
}

}  // namespace
