// The file system on POSIX systems.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <random>

#include "platform/files.h"

namespace platform {

namespace {

[[noreturn]] void fail(std::error_code code, const std::string& path) { throw std::system_error(code, path); }
[[noreturn]] void failerrno(int err, const std::string& path) { fail({err, std::generic_category()}, path); }

// Closes the descriptor it holds when it goes.
struct openfile {
    int fd = -1;
    explicit openfile(int f) : fd(f) {}
    openfile(const openfile&) = delete;
    openfile& operator=(const openfile&) = delete;
    ~openfile() {
        if (fd >= 0) ::close(fd);
    }
    // The close's own result, which a written file must not ignore.
    int close() {
        const int r = ::close(fd);
        fd = -1;
        return r == 0 ? 0 : errno;
    }
};

// Writes all of bytes at offset at; 0 or the errno that stopped it.
int writeall(int fd, std::span<const std::uint8_t> bytes, off_t at) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::pwrite(fd, p, std::min<std::size_t>(left, std::size_t{1} << 30), at);
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (put == 0) return EIO;  // no progress and no reason: never loop on it
        p += put;
        at += put;
        left -= static_cast<std::size_t>(put);
    }
    return 0;
}

// The folder and the name of a path; the folder is "." for a bare name.
std::pair<std::string, std::string> splitpath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The path a plain open would reach through the symbolic links that end
// path, each checked as the kernel's protection checks it: in a sticky folder
// that anyone may write to, a link is followed only when it is ours or the
// folder owner's, so a link planted there cannot turn our write onto a file
// of ours elsewhere. Links in the folders along the way are the kernel's.
std::string followlinks(const std::string& path) {
    std::string at = path;
    for (int hop = 0;; ++hop) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        if (hop == 40) fail(fileerror::linkloop, path);
        const std::string folder = splitpath(at).first;
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) &&
            st.st_uid != ::geteuid() && st.st_uid != dir.st_uid)
            fail(fileerror::untrustedlink, path);
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n < 0) failerrno(errno, path);
        target.resize(static_cast<std::size_t>(n));
        at = target.starts_with('/') ? target : folder + "/" + target;
    }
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

// The normal route: a new hidden file beside the target, renamed over it once
// whole. Returns false, having changed nothing, where this route cannot put
// the file in the old one's place as itself; a failed write throws, also
// having changed nothing.
bool replacebyrename(const std::string& target, const struct stat* old, std::span<const std::uint8_t> bytes,
                     const std::string& path) {
    const auto [folder, name] = splitpath(target);
    // A hidden name that cannot clash with the user's files; O_EXCL makes
    // sure no existing file is ever opened through it.
    const std::string stem = name.substr(0, std::min<std::size_t>(name.size(), NAME_MAX - 32));
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = folder + "/." + stem + "." + randomtag(attempt) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, old ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 99)) {
            if (old) return false;
            failerrno(errno, path);
        }
    }
    openfile file(fd);
    const auto drop = [&] {
        if (file.fd >= 0) file.close();
        ::unlink(temp.c_str());
    };
    if (old) {
        // The old owner, then the old mode, which a change of owner could clear.
        if ((old->st_uid != ::geteuid() || old->st_gid != ::getegid()) && ::fchown(fd, old->st_uid, old->st_gid) != 0) {
            drop();
            return false;
        }
        if (::fchmod(fd, old->st_mode & 07777) != 0) {
            const int err = errno;
            drop();
            failerrno(err, path);
        }
    }
    int err = writeall(fd, bytes, 0);
    if (err == 0) err = file.close();
    if (err != 0) {
        drop();
        failerrno(err, path);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        err = errno;
        drop();
        if (old) return false;
        failerrno(err, path);
    }
    return true;
}

// The route of a plain write, into the old file itself, so that its links,
// owner, mode and the rest stay. The old bytes are kept, where we may read
// them, to be put back when the write fails; the new bytes go over the old
// ones before the length changes, so a full disk shows itself beyond the old
// end, where putting the old bytes back needs no new space.
void replaceinplace(const std::string& target, std::span<const std::uint8_t> bytes, const std::string& path) {
    int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const bool readable = fd >= 0;
    if (fd < 0) fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) failerrno(errno, path);
    openfile file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) failerrno(errno, path);
    if (!S_ISREG(st.st_mode)) fail(fileerror::notregular, path);

    std::optional<std::vector<std::uint8_t>> oldbytes;
    if (readable) {
        std::vector<std::uint8_t> kept(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < kept.size()) {
            const ssize_t n = ::pread(fd, kept.data() + got, kept.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got == kept.size()) oldbytes = std::move(kept);
    }

    int err = writeall(fd, bytes, 0);
    if (err == 0 && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) err = errno;
    if (err == 0) {
        err = file.close();
        if (err == 0) return;
        // The data may not have reached the file: open it again to put the old bytes back.
        file.fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    if (oldbytes && file.fd >= 0 && writeall(file.fd, *oldbytes, 0) == 0) {
        [[maybe_unused]] const int cut = ::ftruncate(file.fd, static_cast<off_t>(oldbytes->size()));
    }
    failerrno(err, path);
}

}  // namespace

std::vector<std::uint8_t> readfilebytes(const std::string& path) {
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open; a
    // regular file ignores it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) failerrno(errno, path);
    openfile file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) failerrno(errno, path);
    // A folder falls through to fail on reading, with EISDIR.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) fail(fileerror::notregular, path);
    // Reserved from fstat, so the buffer neither grows nor zero-fills on the way.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            failerrno(errno, path);
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;  // read-only: nothing is lost if closing fails
}

void replacefile(const std::string& path, std::span<const std::uint8_t> bytes) {
    const std::string target = followlinks(path);
    if (splitpath(target).second.empty()) fail(fileerror::nofilename, path);

    // What stands at the path decides whether the write may go ahead, and
    // which owner and mode the new file keeps.
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) {
        if (errno != ENOENT) failerrno(errno, path);
        replacebyrename(target, nullptr, bytes, path);
        return;
    }
    if (S_ISDIR(old.st_mode)) fail(fileerror::isfolder, path);
    if (!S_ISREG(old.st_mode)) fail(fileerror::notregular, path);
    // The old file must be one we could have written over in place.
    const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) failerrno(errno, path);
    ::close(probe);
    // A second name of the file must show the new model too.
    if (old.st_nlink > 1 || !replacebyrename(target, &old, bytes, path)) replaceinplace(target, bytes, path);
}

void keepwritesreportable() { std::signal(SIGXFSZ, SIG_IGN); }

bool pathexists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace platform
