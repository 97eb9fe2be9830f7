// Arbitrary bytes through the whole conversion. The input is a 7-byte prefix
// that picks the settings, then the picture file:
//   byte 0      bit 0: removehide; bit 1: an older model stands at the
//               model's path first
//   bytes 1-6   w1, d1, d2, each a 16-bit little-endian signed number v that
//               stands for itself when |v| <= 600 and for one of the extremes
//               below otherwise
// A conversion either writes a sound .vox file or throws conversionerror and
// leaves the folder as it was; anything else aborts.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "conversion/dualslab.h"
#include "platform/files.h"

namespace {

constexpr std::size_t prefixbytes = 7;
constexpr std::int64_t i64min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t i64max = std::numeric_limits<std::int64_t>::max();
constexpr std::array<std::int64_t, 24> extremes = {
    i64min, i64min + 1, -(std::int64_t{1} << 32) - 1, -(std::int64_t{1} << 32), -(std::int64_t{1} << 31) - 1,
    -(std::int64_t{1} << 31), -65536, -1000, 1000, 4096, 65535, 65536, 1'000'000'000, (std::int64_t{1} << 31) - 1,
    std::int64_t{1} << 31, (std::int64_t{1} << 32) - 1, std::int64_t{1} << 32, (std::int64_t{1} << 32) + 1,
    i64max / 4, i64max / 2, i64max / 2 + 1, i64max - 1, i64max, i64max - 255};

std::int64_t setting(const std::uint8_t* p) {
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
    if (v >= -600 && v <= 600) return v;
    return extremes[static_cast<std::uint16_t>(v) % extremes.size()];
}

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "fuzz_convert: %s\n", what.c_str());
    std::abort();
}

void expect(bool ok, const char* what) {
    if (!ok) fault(what);
}

// A private folder for the picture and the model: in TMPDIR when set, else in
// memory where possible. Its path is kept in plain storage so that the exit
// handler may still use it.
char folderpath[4096];

void removefolder() {
    const std::string f = folderpath;
    unlink((f + "/picture").c_str());
    unlink((f + "/model.vox").c_str());
    rmdir(f.c_str());
}

const std::string& workfolder() {
    static const std::string folder = [] {
        std::string base = "/tmp";
        if (const char* t = std::getenv("TMPDIR"); t && *t) base = t;
        else if (access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        std::string templ = base + "/fuzz_convert.XXXXXX";
        if (templ.size() >= sizeof folderpath || !mkdtemp(templ.data()))
            fault("cannot make a work folder in " + base + ": " + std::strerror(errno));
        std::memcpy(folderpath, templ.c_str(), templ.size() + 1);
        std::atexit(removefolder);
        return templ;
    }();
    return folder;
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (!d) fault("cannot list " + folder);
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

void writewhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fault("cannot create " + path);
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = write(fd, data + done, size - done);
        if (put <= 0) fault("cannot write " + path);
        done += static_cast<std::size_t>(put);
    }
    close(fd);
}

// The model as written; a model that cannot be read back is a fault too.
std::vector<std::uint8_t> readwhole(const std::string& path) {
    try {
        return platform::readfilebytes(path);
    } catch (const std::system_error& e) {
        fault(std::string("cannot read ") + e.what());
    }
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

bool idat(const std::vector<std::uint8_t>& b, std::size_t at, const char* id) {
    return std::memcmp(b.data() + at, id, 4) == 0;
}

// The frame of the file: "VOX " 150, then MAIN holding exactly SIZE, XYZI and
// RGBA; sizes 1..256 that the voxels fill from 0 to size - 1 on each axis,
// and every voxel of a colour whose RGBA entry is solid.
void checkvox(const std::vector<std::uint8_t>& b) {
    expect(b.size() >= 20 && idat(b, 0, "VOX ") && u32(b, 4) == 150 && idat(b, 8, "MAIN"), "bad file header");
    expect(u32(b, 12) == 0 && u32(b, 16) == b.size() - 20, "MAIN's children size is not the rest of the file");
    expect(b.size() >= 60 && idat(b, 20, "SIZE") && u32(b, 24) == 12 && u32(b, 28) == 0, "bad SIZE chunk");
    const std::uint32_t size[3] = {u32(b, 32), u32(b, 36), u32(b, 40)};
    for (const std::uint32_t s : size) expect(s >= 1 && s <= 256, "a SIZE dimension is outside 1..256");
    expect(idat(b, 44, "XYZI") && u32(b, 52) == 0, "bad XYZI chunk");
    const std::uint64_t n = u32(b, 56);
    expect(n >= 1 && u32(b, 48) == 4 * n + 4, "XYZI's size does not match its count");
    const std::size_t rgba = 60 + 4 * n;
    expect(b.size() == rgba + 12 + 1024 && idat(b, rgba, "RGBA") && u32(b, rgba + 4) == 1024 &&
               u32(b, rgba + 8) == 0,
           "bad RGBA chunk or file length");
    std::uint32_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* r = b.data() + 60 + 4 * i;
        for (int a = 0; a < 3; ++a) {
            expect(r[a] < size[a], "a voxel lies outside SIZE");
            lo[a] = std::min<std::uint32_t>(lo[a], r[a]);
            hi[a] = std::max<std::uint32_t>(hi[a], r[a]);
        }
        expect(r[3] >= 1 && b[rgba + 12 + (r[3] - 1) * 4 + 3] > 31, "a voxel's colour is empty or not solid");
    }
    for (int a = 0; a < 3; ++a) expect(lo[a] == 0 && hi[a] + 1 == size[a], "SIZE is not the voxels' bounding box");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < prefixbytes) return 0;
    const bool removehide = data[0] & 1, oldmodel = data[0] & 2;
    const std::int64_t w1 = setting(data + 1), d1 = setting(data + 3), d2 = setting(data + 5);

    const std::string& folder = workfolder();
    const std::string picpath = folder + "/picture", voxpath = folder + "/model.vox";
    writewhole(picpath, data + prefixbytes, size - prefixbytes);
    static const std::string older = "an older model\n";
    if (oldmodel) writewhole(voxpath, reinterpret_cast<const std::uint8_t*>(older.data()), older.size());
    try {
        expect(dualslab::mainfunc(picpath, voxpath, w1, d1, d2, removehide) == voxpath, "mainfunc returned another path");
    } catch (const dualslab::conversionerror& e) {
        // Nothing written: the folder holds what it held, no temporary file.
        std::vector<std::string> left = entries(folder);
        std::sort(left.begin(), left.end());
        const std::vector<std::string> before = oldmodel ? std::vector<std::string>{"model.vox", "picture"}
                                                         : std::vector<std::string>{"picture"};
        if (left != before) fault(std::string("a failed conversion changed the folder (") + e.what() + ")");
        if (oldmodel && readwhole(voxpath) != std::vector<std::uint8_t>(older.begin(), older.end()))
            fault(std::string("a failed conversion changed the older model (") + e.what() + ")");
        unlink(voxpath.c_str());
        return 0;
    }
    checkvox(readwhole(voxpath));
    unlink(voxpath.c_str());
    const std::vector<std::string> left = entries(folder);
    expect(left.size() == 1 && left[0] == "picture", "a conversion left a temporary file behind");
    return 0;
}
