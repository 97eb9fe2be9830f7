// Octree colour reduction over R, G, B and A.
//
// The tree is kept implicit: a colour's path from the root takes one bit of
// each channel per level, high bits first, so interleaving the bits gives a
// 32-bit key whose top 4d bits name the colour's node at depth d. Above the
// root, bit 32 parts solid colours from empty ones (alpha above the solid
// threshold or not), so that no node, and no mean, mixes the two. Sorted by
// key, the colours under any node form one contiguous run and every node is
// an interval of keys, so the tree needs no nodes in memory: reducing it is
// merging neighbouring runs, and finding a pixel's leaf is a search among
// at most 256 interval starts.
#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <string>

#include "platform/quantise.h"

namespace platform {

namespace {

// Spreads the 8 bits of a channel four places apart.
constexpr std::array<std::uint32_t, 256> spreadtable = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t v = 0; v < 256; ++v)
        for (int bit = 0; bit < 8; ++bit) t[v] |= ((v >> bit) & 1u) << (bit * 4);
    return t;
}();

std::uint64_t treekey(const std::uint8_t* p, int limitalpha) {
    const std::uint64_t solid = p[3] > limitalpha;
    return solid << 32 | spreadtable[p[0]] << 3 | spreadtable[p[1]] << 2 | spreadtable[p[2]] << 1 | spreadtable[p[3]];
}

// The inverse, a key byte at a time: each byte holds two bits of every
// channel, which land in that channel's byte of a packed RGBA word.
constexpr std::array<std::uint32_t, 256> gathertable = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t v = 0; v < 256; ++v)
        for (int bit = 0; bit < 8; ++bit) {
            const int channel = 3 - bit % 4;  // bit 0 is alpha, bit 3 red
            t[v] |= ((v >> bit) & 1u) << (8 * (3 - channel) + bit / 4);
        }
    return t;
}();

std::uint32_t packedcolour(std::uint64_t solidandkey) {
    const auto key = static_cast<std::uint32_t>(solidandkey);
    return gathertable[key >> 24] << 6 | gathertable[(key >> 16) & 0xff] << 4 | gathertable[(key >> 8) & 0xff] << 2 |
           gathertable[key & 0xff];
}

// Least significant digits first, three passes of 11 bits for the 33-bit
// keys; a pass whose digit is the same for all keys is skipped.
void radixsort(std::vector<std::uint64_t>& keys) {
    constexpr int shifts[3] = {0, 11, 22};
    constexpr std::uint64_t digitmask = 0x7ff;
    std::vector<std::uint64_t> spare(keys.size());
    std::vector<std::array<std::size_t, 2048>> counts(3);
    for (std::uint64_t k : keys)
        for (int p = 0; p < 3; ++p) ++counts[p][(k >> shifts[p]) & digitmask];
    for (int p = 0; p < 3; ++p) {
        if (std::find(counts[p].begin(), counts[p].end(), keys.size()) != counts[p].end()) continue;
        std::array<std::size_t, 2048> next;
        std::exclusive_scan(counts[p].begin(), counts[p].end(), next.begin(), std::size_t{0});
        for (std::uint64_t k : keys) spare[next[(k >> shifts[p]) & digitmask]++] = k;
        keys.swap(spare);
    }
}

struct run {
    std::uint32_t first;  // index of the run's first distinct colour
    std::uint64_t pixels;
};

// The runs of distinct colours that share their node at depth d.
std::vector<run> nodesat(const std::vector<std::uint64_t>& keys, const std::vector<std::uint32_t>& counts, int depth,
                         std::size_t expected) {
    std::vector<run> nodes;
    nodes.reserve(expected);
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
        if (i == 0 || keys[i] >> (32 - 4 * depth) != keys[i - 1] >> (32 - 4 * depth))
            nodes.push_back({i, 0});
        nodes.back().pixels += counts[i];
    }
    return nodes;
}

// Reduces from the deepest level up: whole levels while merging them still
// leaves more than maxcolours leaves, then, on the level where the count
// first fits, as few nodes as needed, those with the fewest pixels first, so
// that the colours covering most of the picture keep their detail. Gives
// the index of each leaf's first distinct colour.
std::vector<std::uint32_t> reduce(const std::vector<std::uint64_t>& keys, const std::vector<std::uint32_t>& counts,
                                  std::size_t maxcolours) {
    // nodes[d]: how many nodes depth d has. Keys that first differ in nibble
    // p (from the top) part in every depth below p; keys that differ in
    // solidity part at every depth, the root's included.
    std::array<std::size_t, 9> nodes{};
    nodes[0] = 1;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const int top = 63 - std::countl_zero(keys[i] ^ keys[i - 1]);
        ++nodes[top >= 32 ? 0 : (31 - top) / 4 + 1];
    }
    for (int d = 1; d <= 8; ++d) nodes[d] += nodes[d - 1];

    std::vector<std::uint32_t> starts;
    if (nodes[8] <= maxcolours) {
        starts.resize(keys.size());
        std::iota(starts.begin(), starts.end(), 0u);
        return starts;
    }
    int depth = 7;
    while (nodes[depth] > maxcolours) --depth;
    const std::vector<run> children = nodesat(keys, counts, depth + 1, nodes[depth + 1]);
    const std::vector<run> parents = nodesat(keys, counts, depth, nodes[depth]);

    // childof[p]: the first child of parent p; children of one parent are adjacent.
    std::vector<std::uint32_t> childof(parents.size() + 1);
    for (std::size_t p = 0, c = 0; p < parents.size(); ++p) {
        while (children[c].first != parents[p].first) ++c;
        childof[p] = static_cast<std::uint32_t>(c);
    }
    childof[parents.size()] = static_cast<std::uint32_t>(children.size());

    std::vector<std::uint32_t> order(parents.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return parents[a].pixels < parents[b].pixels; });
    std::vector<bool> merged(parents.size(), false);
    std::size_t leaves = children.size();
    for (std::uint32_t p : order) {
        if (leaves <= maxcolours) break;
        const std::size_t n = childof[p + 1] - childof[p];
        if (n < 2) continue;
        merged[p] = true;
        leaves -= n - 1;
    }
    starts.reserve(leaves);
    for (std::size_t p = 0; p < parents.size(); ++p) {
        if (merged[p])
            starts.push_back(parents[p].first);
        else
            for (std::uint32_t c = childof[p]; c < childof[p + 1]; ++c) starts.push_back(children[c].first);
    }
    return starts;
}

// The common case of a picture that already has few colours, pixel art
// above all: its distinct colours, found through a small table that stays in
// the first-level cache, become the palette in tree order. Gives false as
// soon as there are more than maxcolours of them.
bool passthrough(const std::uint8_t* px, std::size_t count, std::size_t maxcolours, int limitalpha, palettedimage& out) {
    constexpr std::size_t slots = 1024;  // a power of two, four times 256
    std::array<std::uint32_t, slots> slotcolour;
    std::array<std::int16_t, slots> slotnumber;
    slotnumber.fill(-1);
    std::vector<std::uint32_t> colours;
    auto number = [&](std::uint32_t rgba) -> int {
        for (std::size_t i = (rgba * 0x9E3779B1u) >> 22;; i = (i + 1) & (slots - 1)) {
            if (slotnumber[i] < 0) {
                if (colours.size() == maxcolours) return -1;
                slotcolour[i] = rgba;
                slotnumber[i] = static_cast<std::int16_t>(colours.size());
                colours.push_back(rgba);
                return slotnumber[i];
            }
            if (slotcolour[i] == rgba) return slotnumber[i];
        }
    };
    std::uint32_t last;
    std::memcpy(&last, px, 4);
    int current = number(last);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t rgba;
        std::memcpy(&rgba, px + i * 4, 4);
        if (rgba != last) {
            last = rgba;
            current = number(rgba);
            if (current < 0) return false;
        }
        out.indices[i] = static_cast<std::uint8_t>(current);
    }

    std::vector<std::pair<std::uint64_t, std::uint32_t>> order;  // tree key, first-seen number
    for (std::uint32_t n = 0; n < colours.size(); ++n) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &colours[n], 4);
        order.push_back({treekey(bytes, limitalpha), n});
    }
    std::sort(order.begin(), order.end());
    std::array<std::uint8_t, 256> rank{};
    out.palette.resize(colours.size());
    for (std::size_t r = 0; r < order.size(); ++r) {
        rank[order[r].second] = static_cast<std::uint8_t>(r);
        std::memcpy(out.palette[r].data(), &colours[order[r].second], 4);
    }
    for (std::uint8_t& index : out.indices) index = rank[index];
    return true;
}

std::size_t pixelcount(const rgbaimage& img) {
    if (img.width < 0 || img.height < 0) throw imageerror("picture has a negative size");
    const std::size_t count = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height);
    if (img.pixels.size() != count * 4)
        throw imageerror("picture holds a different number of pixels than its size says");
    return count;
}

}  // namespace

palettedimage quantiseoctree(const rgbaimage& img, int maxcolours, int limitalpha) {
    if (maxcolours < 1 || maxcolours > 256)
        throw imageerror("quantiser: the colour count must be 1 to 256, not " + std::to_string(maxcolours));
    // One colour cannot keep both kinds apart.
    if (maxcolours == 1) limitalpha = 255;
    const std::size_t count = pixelcount(img);
    palettedimage out{img.width, img.height, {}, std::vector<std::uint8_t>(count)};
    if (count == 0) return out;

    const std::uint8_t* px = img.pixels.data();
    if (passthrough(px, count, static_cast<std::size_t>(maxcolours), limitalpha, out)) return out;

    std::vector<std::uint64_t> pixelkeys(count);
    for (std::size_t i = 0; i < count; ++i) pixelkeys[i] = treekey(px + i * 4, limitalpha);

    // The distinct keys in tree order, with their pixel counts.
    std::vector<std::uint64_t> keys = pixelkeys;
    radixsort(keys);
    std::vector<std::uint32_t> counts;
    std::size_t distinct = 0;
    for (std::size_t i = 0, j = 0; i < count; i = j) {
        while (j < count && keys[j] == keys[i]) ++j;
        keys[distinct++] = keys[i];
        counts.push_back(static_cast<std::uint32_t>(j - i));
    }
    keys.resize(distinct);

    // Leaf l covers the keys from its first colour up to the next leaf's.
    const std::vector<std::uint32_t> firsts = reduce(keys, counts, static_cast<std::size_t>(maxcolours));
    std::vector<std::uint64_t> leafstart(firsts.size());
    for (std::size_t l = 0; l < firsts.size(); ++l) leafstart[l] = keys[firsts[l]];

    // A leaf's entry is the mean of its pixels, rounded to nearest: a mean
    // lies inside its node's cell and on its members' side of the solid
    // threshold, so distinct leaves keep distinct colours.
    out.palette.resize(firsts.size());
    for (std::size_t l = 0; l < firsts.size(); ++l) {
        const std::size_t end = l + 1 < firsts.size() ? firsts[l + 1] : distinct;
        std::uint64_t sums[4] = {}, members = 0;
        for (std::size_t i = firsts[l]; i < end; ++i) {
            const std::uint32_t rgba = packedcolour(keys[i]);
            for (int c = 0; c < 4; ++c) sums[c] += std::uint64_t{(rgba >> (24 - 8 * c)) & 0xff} * counts[i];
            members += counts[i];
        }
        for (int c = 0; c < 4; ++c) out.palette[l][c] = static_cast<std::uint8_t>((sums[c] + members / 2) / members);
    }

    // Each pixel goes through the leaf its own colour ends in. bucket[p] is
    // the leaf holding key p << 17, so a key's leaf lies between bucket[p]
    // and bucket[p + 1]: most often they are the same.
    const auto leafcount = static_cast<std::uint32_t>(leafstart.size());
    std::vector<std::uint8_t> bucket(65537);
    for (std::uint64_t p = 0, l = 0; p < 65536; ++p) {
        while (l + 1 < leafcount && leafstart[l + 1] <= p << 17) ++l;
        bucket[p] = static_cast<std::uint8_t>(l);
    }
    bucket[65536] = static_cast<std::uint8_t>(leafcount - 1);
    auto leafof = [&](std::uint64_t key) {
        const std::uint32_t lo = bucket[key >> 17], hi = bucket[(key >> 17) + 1];
        if (lo == hi) return static_cast<std::uint8_t>(lo);
        return static_cast<std::uint8_t>(std::upper_bound(leafstart.begin() + lo, leafstart.begin() + hi + 1, key) -
                                         leafstart.begin() - 1);
    };
    std::uint64_t lastkey = pixelkeys[0];
    std::uint8_t leaf = leafof(lastkey);
    for (std::size_t i = 0; i < count; ++i) {
        if (pixelkeys[i] != lastkey) {
            lastkey = pixelkeys[i];
            leaf = leafof(lastkey);
        }
        out.indices[i] = leaf;
    }
    return out;
}

rgbaimage topixels(const palettedimage& img) {
    if (img.width < 0 || img.height < 0) throw imageerror("palette picture has a negative size");
    const std::size_t count = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height);
    if (img.indices.size() != count)
        throw imageerror("palette picture holds a different number of pixels than its size says");
    rgbaimage out{img.width, img.height, std::vector<std::uint8_t>(count * 4)};
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t index = img.indices[i];
        if (index >= img.palette.size())
            throw imageerror("palette picture: index " + std::to_string(index) + " is past its " +
                             std::to_string(img.palette.size()) + " colours");
        std::copy_n(img.palette[index].data(), 4, out.pixels.data() + i * 4);
    }
    return out;
}

}  // namespace platform
