// Writing the finished file so that a failure never leaves half of it.
//
// The bytes go to a new file beside the target, which replaces the target by
// a rename only once it is whole and closed. No fsync: the data is as durable
// as that of a plain write; what this guards against is a failed write
// (disk full, device error) leaving a truncated file or losing the old one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "conversion/dualslabstages.h"

namespace dualslab {

namespace {

[[noreturn]] void fail(const std::string& voxpath, const std::string& why) {
    throw conversionerror("cannot write " + voxpath + ": " + why);
}

// Only makes clashes unlikely: O_EXCL is what makes them harmless.
std::string randomtag(int attempt) {
    std::uint64_t v = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      static_cast<std::uint64_t>(::getpid()) << 40 ^ static_cast<std::uint64_t>(attempt) << 56;
    try {
        std::random_device rd;
        v ^= std::uint64_t{rd()} << 32 | rd();
    } catch (const std::exception&) {
        // no entropy source: the clock alone will do
    }
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(v));
    return tag;
}

// The path the bytes end up at: through a symbolic link to its target, as a
// plain write would go.
std::string finalpath(const std::string& voxpath) {
    struct stat st {};
    if (::lstat(voxpath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return voxpath;
    char* resolved = ::realpath(voxpath.c_str(), nullptr);
    if (!resolved) return voxpath;  // a dangling link is replaced by the file
    std::string target = resolved;
    std::free(resolved);
    return target;
}

}  // namespace

void writevox(const std::string& voxpath, std::span<const std::uint8_t> buf) {
    const std::string target = finalpath(voxpath);
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) fail(voxpath, "the path names no file");

    // What stands at the path now decides whether the write may go ahead and
    // which mode the new file keeps.
    struct stat old {};
    bool replacing = false;
    if (::stat(target.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) fail(voxpath, "it is a folder");
        if (!S_ISREG(old.st_mode)) fail(voxpath, "it is not a regular file");
        // The old file must be one we could have written over in place.
        const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0) fail(voxpath, std::strerror(errno));
        ::close(probe);
        replacing = true;
    } else if (errno != ENOENT) {
        fail(voxpath, std::strerror(errno));
    }

    // A hidden name that cannot clash with the user's files; O_EXCL makes
    // sure no existing file is ever opened through it.
    const std::string stem = name.substr(0, std::min<std::size_t>(name.size(), NAME_MAX - 32));
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = folder + "/." + stem + "." + randomtag(attempt) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, replacing ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 99)) fail(voxpath, std::strerror(errno));
    }
    const auto abandon = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        fail(voxpath, std::strerror(err));
    };

    if (replacing) {
        // The old owner where we may give the file away (where we may not,
        // it stays ours), then the old mode, which a change of owner could clear.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            [[maybe_unused]] const int given = ::fchown(fd, old.st_uid, old.st_gid);
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) abandon(errno);
    }

    const std::uint8_t* p = buf.data();
    std::size_t left = buf.size();
    while (left > 0) {
        const ssize_t put = ::write(fd, p, std::min<std::size_t>(left, std::size_t{1} << 30));
        if (put < 0) {
            if (errno == EINTR) continue;
            abandon(errno);
        }
        if (put == 0) abandon(EIO);  // no progress and no reason: never loop on it
        p += put;
        left -= static_cast<std::size_t>(put);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) abandon(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) abandon(errno);
}

}  // namespace dualslab
