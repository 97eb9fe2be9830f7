/*
 * Checks nearest-neighbour scaling of RGBA images, first against a small result worked out by
 * hand, then against the integer formula for many size pairs. The source for the second check
 * encodes its coordinates in the pixel bytes, so a sample from the wrong column or row shows up as
 * a mismatch. Bad sizes and inconsistent buffers must throw.
 */
#include <gtest/gtest.h>

#include "platform/scale.h"

using platform::imageerror;
using platform::rgbaimage;
using platform::scalenearest;

namespace {

// Every pixel different: channel 0 and 1 give its column and row.
rgbaimage numbered(int width, int height) {
    // The third channel holds the high part of the column, since one byte repeats after 256:
    // column 300 is stored as 44 and 1. Rows have no such extension, so heights must stay within
    // 256.
    rgbaimage img{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                                 static_cast<std::uint8_t>(x >> 8), 255});
    return img;
}

TEST(ScaleNearest, HandExample) {
    // 2 x 2 to 3 x 3: columns and rows 0, 0, 1.
    const rgbaimage src{2, 2, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}};
    const rgbaimage out = scalenearest(src, 3, 3);
    std::vector<std::uint8_t> expected;
    for (int v : {1, 1, 2, 1, 1, 2, 3, 3, 4}) expected.insert(expected.end(), 4, static_cast<std::uint8_t>(v));
    EXPECT_EQ(out.width, 3);
    EXPECT_EQ(out.height, 3);
    EXPECT_EQ(out.pixels, expected);
}

TEST(ScaleNearest, SourcePixelIsFloorOfTheRatio) {
    struct sizes {
        int sw, sh, dw, dh;
    };
    // Covers enlarging, shrinking, a single pixel, a single row and an unchanged size.
    for (const sizes s : {sizes{510, 255, 800, 400}, sizes{97, 40, 799, 329}, sizes{40, 97, 164, 399},
                          sizes{1, 1, 400, 400}, sizes{510, 1, 800, 1}, sizes{7, 5, 3, 2}, sizes{9, 9, 9, 9}}) {
        SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
        const rgbaimage src = numbered(s.sw, s.sh);
        const rgbaimage out = scalenearest(src, s.dw, s.dh);
        // Must hold before the loop, which forms iterators into the output from the requested
        // size.
        ASSERT_EQ(out.pixels.size(), std::size_t(s.dw) * s.dh * 4);
        for (int y = 0; y < s.dh; ++y)
            for (int x = 0; x < s.dw; ++x) {
                // Multiplies before dividing, so the floor falls on the exact ratio: for 510 to
                // 800, column 799 gives 407490 / 800 = 509, the last source column. The row is
                // floored before it is multiplied by the source width; otherwise the offset could
                // land mid-row.
                const std::size_t from = (std::size_t(y) * s.sh / s.dh * s.sw + std::size_t(x) * s.sw / s.dw) * 4;
                const std::size_t to = (std::size_t(y) * s.dw + x) * 4;
                ASSERT_TRUE(std::equal(out.pixels.begin() + to, out.pixels.begin() + to + 4, src.pixels.begin() + from))
                    << "at " << x << ", " << y;
            }
    }
}

TEST(ScaleNearest, BadSizesFail) {
    const rgbaimage src = numbered(2, 2);
    EXPECT_THROW(scalenearest(src, 0, 5), imageerror);
    EXPECT_THROW(scalenearest(src, 5, -1), imageerror);
    // This would need 40 billion bytes, so it must be refused rather than attempted.
    EXPECT_THROW(scalenearest(src, 100000, 100000), imageerror);
    // An empty source has no pixel to sample, so it is an error here.
    EXPECT_THROW(scalenearest(rgbaimage{}, 5, 5), imageerror);
    EXPECT_THROW(scalenearest(rgbaimage{2, 2, {1, 2, 3, 4}}, 5, 5), imageerror);
}

}  // namespace
