/*
 * Checks colour reduction by round trip: a synthetic image goes through quantiseoctree to a
 * palette with one-byte indices, topixels expands it again, and the result is compared with the
 * source. Helpers build flat RGBA buffers, four bytes per pixel and row after row, from fixed
 * formulas, so a failure repeats on every run. The cases cover images that already fit the
 * palette, images that must lose colours, the alpha threshold, tiny palettes and rejected input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/quantise.h"

using platform::imageerror;
using platform::palettedimage;
using platform::quantiseoctree;
using platform::rgbaentry;
using platform::rgbaimage;
using platform::topixels;

namespace {

// Compares all four bytes, so colours that differ in alpha alone count separately, as do fully
// transparent ones with different rgb. The buffer length must be a multiple of 4.
std::set<rgbaentry> distinct(const rgbaimage& img) {
    std::set<rgbaentry> out;
    for (std::size_t i = 0; i < img.pixels.size(); i += 4)
        out.insert({img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]});
    return out;
}

// pick maps column and row to a colour number, which wraps modulo the list size, so the list must
// not be empty.
rgbaimage fromcolours(int width, int height, const std::vector<rgbaentry>& colours, auto pick) {
    rgbaimage img{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const rgbaentry& c = colours[pick(x, y) % colours.size()];
            img.pixels.insert(img.pixels.end(), c.begin(), c.end());
        }
    return img;
}

// 255 colours in scattered order, 20 of them fully transparent with
// different rgb, several differing in alpha alone.
std::vector<rgbaentry> colours255() {
    std::vector<rgbaentry> c;
    for (int i = 0; i < 20; ++i) c.push_back({static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(255 - i), 7, 0});
    for (int i = 0; i < 10; ++i) c.push_back({100, 100, 100, static_cast<std::uint8_t>(1 + i * 25)});
    // Adds the remaining 225 colours. Because 37 is odd, i * 37 modulo 256 does not repeat for i
    // below 256, so the red bytes alone keep these entries apart.
    for (int i = 0; c.size() < 255; ++i)
        c.push_back({static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 91 + 3), static_cast<std::uint8_t>(i * 5),
                     static_cast<std::uint8_t>(i % 2 ? 255 : 200 + i % 50)});
    return c;
}

TEST(Quantise, FewColoursPassThroughExactly) {
    const std::vector<rgbaentry> colours = colours255();
    ASSERT_EQ(std::set<rgbaentry>(colours.begin(), colours.end()).size(), 255u);
    // 51 x 30 gives 1530 pixels, six times the number of colours, and the steps of 7 and 31
    // scatter them. The next assertion confirms that none is left out.
    const rgbaimage img = fromcolours(51, 30, colours, [](int x, int y) { return (x * 7 + y * 31) % 255; });
    ASSERT_EQ(distinct(img).size(), 255u);

    const palettedimage q = quantiseoctree(img, 255);
    // Sets ignore palette order; the size check after it then rules out duplicate entries.
    EXPECT_EQ(std::set<rgbaentry>(q.palette.begin(), q.palette.end()), distinct(img));
    EXPECT_EQ(q.palette.size(), 255u);
    EXPECT_EQ(topixels(q).pixels, img.pixels);
}

TEST(Quantise, ManyColoursReduceToNearbyEntries) {
    // A smooth two-way gradient with a soft alpha edge: tens of thousands of colours.
    rgbaimage img{510, 255, {}};
    // Both ramps stay within a byte: x / 2 and (x + y) / 3 each peak at 254. Alpha climbs by 6 per
    // column to 234 at x = 39, then jumps to 255.
    for (int y = 0; y < 255; ++y)
        for (int x = 0; x < 510; ++x)
            img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(x / 2), static_cast<std::uint8_t>(y),
                                                 static_cast<std::uint8_t>((x + y) / 3),
                                                 static_cast<std::uint8_t>(x < 40 ? x * 6 : 255)});
    ASSERT_GT(distinct(img).size(), 10000u);

    const palettedimage q = quantiseoctree(img, 255);
    EXPECT_LE(q.palette.size(), 255u);
    const rgbaimage out = topixels(q);
    EXPECT_LE(distinct(out).size(), 255u);
    int worst = 0;
    // Bytes promote to int before the subtraction, so differences may be negative without
    // wrapping. Alpha is held to the same limit as the colour channels.
    for (std::size_t i = 0; i < img.pixels.size(); ++i) worst = std::max(worst, std::abs(img.pixels[i] - out.pixels[i]));
    EXPECT_LE(worst, 32);

    // A second run must give the same palette order and indices, not just an equally good picture.
    const palettedimage again = quantiseoctree(img, 255);
    EXPECT_EQ(again.palette, q.palette);
    EXPECT_EQ(again.indices, q.indices);
}

// Noise in every channel, alpha 0, 40 or 255: a reduction that averages
// alpha across the conversion's threshold (31 empty, 32 solid) makes solid
// pixels empty and empty ones solid.
rgbaimage alphanoise(int side) {
    rgbaimage img{side, side, {}};
    std::uint32_t state = 12345;
    // Unsigned overflow wraps by definition, so the sequence is the same on every platform. Bits
    // 16 to 23 are used because the low bits of such a generator repeat after short periods.
    auto next = [&] { return state = state * 1103515245u + 12345u, static_cast<std::uint8_t>(state >> 16); };
    constexpr std::uint8_t alphas[3] = {0, 40, 255};
    for (int i = 0; i < side * side; ++i) {
        const std::uint8_t r = next(), g = next(), b = next();
        img.pixels.insert(img.pixels.end(), {r, g, b, alphas[next() % 3]});
    }
    return img;
}

// Solid means strictly above the limit: alpha 40 counts at limit 39 but not at 40.
std::size_t solidcount(const rgbaimage& img, int limitalpha) {
    std::size_t n = 0;
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) n += img.pixels[i] > limitalpha;
    return n;
}

TEST(Quantise, NoPixelCrossesTheSolidThreshold) {
    const rgbaimage img = alphanoise(255);
    // With alphas 0, 40 and 255, limits 39 and 40 sit on either side of the middle value, 0 leaves
    // only empty pixels below, and 200 leaves only 255 above.
    for (int limit : {31, 0, 39, 40, 200}) {
        SCOPED_TRACE("threshold " + std::to_string(limit));
        // Two colours is the tightest case: one entry for each side of the threshold.
        for (int colours : {255, 16, 2}) {
            const rgbaimage out = topixels(quantiseoctree(img, colours, limit));
            for (std::size_t i = 3; i < img.pixels.size(); i += 4)
                ASSERT_EQ(out.pixels[i] > limit, img.pixels[i] > limit) << "pixel " << i / 4 << ", " << colours << " colours";
        }
    }
    // Leaves out both optional arguments, so it ties the default threshold to 31.
    EXPECT_EQ(solidcount(topixels(quantiseoctree(img)), 31), solidcount(img, 31));
}

TEST(Quantise, OneColourTooManyMergesLittle) {
    std::vector<rgbaentry> colours;
    for (int i = 0; i < 256; ++i) colours.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 0, 255});
    const rgbaimage img = fromcolours(256, 2, colours, [](int x, int) { return x; });
    const rgbaimage out = topixels(quantiseoctree(img, 255));
    const std::size_t kept = distinct(out).size();
    EXPECT_LE(kept, 255u);
    // Only one colour has to go, so at most 16 of the 256 may be lost; collapsing a large branch
    // at once would fail here.
    EXPECT_GE(kept, 240u);
}

TEST(Quantise, SmallPalettesTakeTheMean) {
    const rgbaimage img{2, 1, {0, 0, 0, 0, 255, 255, 255, 255}};
    const palettedimage one = quantiseoctree(img, 1);
    ASSERT_EQ(one.palette.size(), 1u);
    // The mean of 0 and 255 is 127.5, rounded up to 128. A single entry cannot keep the two sides
    // of the alpha threshold apart, so here they do mix.
    EXPECT_EQ(one.palette[0], (rgbaentry{128, 128, 128, 128}));
    EXPECT_EQ(one.indices, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(topixels(quantiseoctree(img, 2)).pixels, img.pixels);
}

TEST(Quantise, BadInputFails) {
    const rgbaimage img{1, 1, {1, 2, 3, 4}};
    EXPECT_THROW(quantiseoctree(img, 0), imageerror);
    // One-byte indices can address at most 256 entries.
    EXPECT_THROW(quantiseoctree(img, 257), imageerror);
    EXPECT_THROW(quantiseoctree(rgbaimage{2, 2, {1, 2, 3, 4}}, 255), imageerror);
    // Index 1 lies past a palette of one entry; the next case has two pixels but one index.
    EXPECT_THROW(topixels(palettedimage{1, 1, {{1, 2, 3, 4}}, {1}}), imageerror);
    EXPECT_THROW(topixels(palettedimage{2, 1, {{1, 2, 3, 4}}, {0}}), imageerror);

    // An empty image is valid input and gives an empty palette, not an error.
    const palettedimage empty = quantiseoctree(rgbaimage{}, 255);
    EXPECT_TRUE(empty.palette.empty());
    EXPECT_TRUE(topixels(empty).pixels.empty());
}

}  // namespace
