// Octree colour reduction over R, G, B and A.
//
// The tree is kept implicit: a colour's path from the root takes one bit of
// each channel per level, high bits first, so interleaving the bits gives a
// 32-bit key whose top 4d bits name the colour's node at depth d. Sorted by
// that key, the distinct colours under any node form one contiguous run, and
// reducing the tree is merging neighbouring runs. Memory stays proportional
// to the number of distinct colours, not to tree nodes.
#include <algorithm>
#include <numeric>
#include <string>

#include "platform/quantise.h"

namespace platform {

namespace {

std::uint32_t packrgba(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Spreads the 8 bits of a channel four places apart.
constexpr std::array<std::uint32_t, 256> spreadtable = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t v = 0; v < 256; ++v)
        for (int bit = 0; bit < 8; ++bit) t[v] |= ((v >> bit) & 1u) << (bit * 4);
    return t;
}();

std::uint32_t treekey(std::uint32_t rgba) {
    return spreadtable[rgba >> 24] << 3 | spreadtable[(rgba >> 16) & 0xff] << 2 |
           spreadtable[(rgba >> 8) & 0xff] << 1 | spreadtable[rgba & 0xff];
}

struct colourcount {
    std::uint32_t rgba;
    std::uint32_t count;
    std::uint32_t key;
};

// Open addressing from packed RGBA to a slot number; a slot is empty while
// its entry is all ones, which no (colour, number) pair can be since numbers
// stay below 2^32 - 1.
class colourtable {
public:
    explicit colourtable(std::size_t expected) {
        std::size_t cap = 1024;
        while (cap < expected * 2) cap *= 2;
        resize(cap);
    }

    // The number stored for rgba, inserting `fresh` when it is new.
    std::uint32_t find(std::uint32_t rgba, std::uint32_t fresh, bool& inserted) {
        std::size_t i = slot(rgba);
        for (;; i = (i + 1) & mask_) {
            const std::uint64_t e = entries_[i];
            if (e == empty) break;
            if (static_cast<std::uint32_t>(e) == rgba) {
                inserted = false;
                return static_cast<std::uint32_t>(e >> 32);
            }
        }
        inserted = true;
        entries_[i] = std::uint64_t{fresh} << 32 | rgba;
        if (++used_ * 2 > entries_.size()) grow();
        return fresh;
    }

    // Rewrites every stored number through map.
    template <class F>
    void renumber(F map) {
        for (std::uint64_t& e : entries_)
            if (e != empty) e = std::uint64_t{map(static_cast<std::uint32_t>(e >> 32))} << 32 | (e & 0xffffffffu);
    }

private:
    static constexpr std::uint64_t empty = ~std::uint64_t{0};

    std::size_t slot(std::uint32_t rgba) const { return (rgba * 0x9E3779B1u) >> shift_ & mask_; }

    void resize(std::size_t cap) {
        entries_.assign(cap, empty);
        mask_ = cap - 1;
        shift_ = 32 - std::countr_zero(cap);
    }

    void grow() {
        std::vector<std::uint64_t> old = std::move(entries_);
        resize(old.size() * 2);
        for (std::uint64_t e : old) {
            if (e == empty) continue;
            std::size_t i = slot(static_cast<std::uint32_t>(e));
            while (entries_[i] != empty) i = (i + 1) & mask_;
            entries_[i] = e;
        }
    }

    std::vector<std::uint64_t> entries_;
    std::size_t used_ = 0;
    std::size_t mask_ = 0;
    int shift_ = 0;
};

// A run of key-sorted distinct colours that forms one leaf.
struct leafrun {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint64_t pixels;
};

// Merges the deepest nodes first until at most maxcolours leaves remain. On
// the level where the count first fits, the nodes with the fewest pixels go
// first, so the colours that cover most of the picture keep their detail.
std::vector<leafrun> reduce(const std::vector<colourcount>& colours, std::size_t maxcolours) {
    std::vector<leafrun> leaves(colours.size());
    for (std::uint32_t i = 0; i < colours.size(); ++i) leaves[i] = {i, i + 1, colours[i].count};

    for (int depth = 7; leaves.size() > maxcolours; --depth) {
        // The parents at this depth: runs of leaves sharing the top 4*depth bits.
        const int shift = 32 - 4 * depth;
        auto prefix = [&](const leafrun& l) {
            return shift >= 32 ? 0u : colours[l.begin].key >> shift;
        };
        std::vector<leafrun> parents;
        std::vector<std::uint32_t> firstchild;  // index into leaves where each parent starts
        for (std::uint32_t i = 0; i < leaves.size(); ++i) {
            if (parents.empty() || prefix(leaves[i]) != prefix(leaves[firstchild.back()])) {
                parents.push_back({leaves[i].begin, leaves[i].end, 0});
                firstchild.push_back(i);
            }
            parents.back().end = leaves[i].end;
            parents.back().pixels += leaves[i].pixels;
        }
        if (parents.size() > maxcolours) {
            leaves = std::move(parents);
            continue;
        }
        // Merging every parent would leave too few colours: merge only as
        // many as needed, the smallest first, ties in key order.
        firstchild.push_back(static_cast<std::uint32_t>(leaves.size()));
        std::vector<std::uint32_t> order(parents.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return parents[a].pixels < parents[b].pixels; });
        std::vector<bool> merge(parents.size(), false);
        std::size_t count = leaves.size();
        for (std::uint32_t p : order) {
            if (count <= maxcolours) break;
            const std::size_t children = firstchild[p + 1] - firstchild[p];
            if (children < 2) continue;
            merge[p] = true;
            count -= children - 1;
        }
        std::vector<leafrun> next;
        next.reserve(count);
        for (std::uint32_t p = 0; p < parents.size(); ++p) {
            if (merge[p])
                next.push_back(parents[p]);
            else
                next.insert(next.end(), leaves.begin() + firstchild[p], leaves.begin() + firstchild[p + 1]);
        }
        leaves = std::move(next);
    }
    return leaves;
}

rgbaentry meancolour(const std::vector<colourcount>& colours, const leafrun& leaf) {
    std::uint64_t sum[4] = {};
    for (std::uint32_t i = leaf.begin; i < leaf.end; ++i)
        for (int c = 0; c < 4; ++c) sum[c] += std::uint64_t{(colours[i].rgba >> (24 - 8 * c)) & 0xff} * colours[i].count;
    // Rounded to nearest: the mean of a node's colours lies inside the node's
    // cell, so distinct leaves keep distinct colours.
    rgbaentry e;
    for (int c = 0; c < 4; ++c) e[c] = static_cast<std::uint8_t>((sum[c] + leaf.pixels / 2) / leaf.pixels);
    return e;
}

std::size_t pixelcount(const rgbaimage& img) {
    if (img.width < 0 || img.height < 0) throw imageerror("picture has a negative size");
    const std::size_t count = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height);
    if (img.pixels.size() != count * 4) throw imageerror("picture holds a different number of pixels than its size says");
    return count;
}

}  // namespace

palettedimage quantiseoctree(const rgbaimage& img, int maxcolours) {
    if (maxcolours < 1 || maxcolours > 256)
        throw imageerror("quantiser: the colour count must be 1 to 256, not " + std::to_string(maxcolours));
    const std::size_t count = pixelcount(img);
    palettedimage out{img.width, img.height, {}, std::vector<std::uint8_t>(count)};
    if (count == 0) return out;

    // Distinct colours with their pixel counts; runs of one colour, common
    // in pixel art, skip the table.
    std::vector<colourcount> colours;
    colourtable table(1024);
    const std::uint8_t* px = img.pixels.data();
    std::uint32_t last = packrgba(px);
    bool inserted = false;
    std::uint32_t lastnumber = table.find(last, 0, inserted);
    colours.push_back({last, 0, treekey(last)});
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t rgba = packrgba(px + i * 4);
        if (rgba != last) {
            last = rgba;
            lastnumber = table.find(rgba, static_cast<std::uint32_t>(colours.size()), inserted);
            if (inserted) colours.push_back({rgba, 0, treekey(rgba)});
        }
        ++colours[lastnumber].count;
    }

    // Key order is tree order; the table then maps to sorted positions.
    std::vector<std::uint32_t> sorted(colours.size());
    std::iota(sorted.begin(), sorted.end(), 0u);
    std::sort(sorted.begin(), sorted.end(),
              [&](std::uint32_t a, std::uint32_t b) { return colours[a].key < colours[b].key; });
    std::vector<colourcount> bykey(colours.size());
    std::vector<std::uint32_t> position(colours.size());
    for (std::uint32_t i = 0; i < sorted.size(); ++i) {
        bykey[i] = colours[sorted[i]];
        position[sorted[i]] = i;
    }

    const std::vector<leafrun> leaves = reduce(bykey, static_cast<std::size_t>(maxcolours));
    std::vector<std::uint8_t> leafof(bykey.size());
    out.palette.reserve(leaves.size());
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        out.palette.push_back(meancolour(bykey, leaves[l]));
        for (std::uint32_t i = leaves[l].begin; i < leaves[l].end; ++i) leafof[i] = static_cast<std::uint8_t>(l);
    }
    table.renumber([&](std::uint32_t number) { return leafof[position[number]]; });

    // Each pixel goes through the leaf its own colour ends in.
    last = packrgba(px);
    std::uint8_t lastleaf = static_cast<std::uint8_t>(table.find(last, 0, inserted));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t rgba = packrgba(px + i * 4);
        if (rgba != last) {
            last = rgba;
            lastleaf = static_cast<std::uint8_t>(table.find(rgba, 0, inserted));
        }
        out.indices[i] = lastleaf;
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
