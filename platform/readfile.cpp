// Reading a whole file: the buffer is reserved from fstat, so it neither
// grows nor zero-fills on the way.
#include "platform/readfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

namespace {

struct filecategory final : std::error_category {
    const char* name() const noexcept override { return "file"; }
    std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

std::error_code notregularfile() {
    static const filecategory category;
    return {1, category};
}

std::vector<std::uint8_t> readfilebytes(const std::string& path) {
    const auto fail = [&](std::error_code code) { throw std::system_error(code, path); };
    const auto failerrno = [&](int err) { fail({err, std::generic_category()}); };
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open; a
    // regular file ignores it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) failerrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        failerrno(err);
    }
    // A folder falls through to fail on reading, with EISDIR.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail(notregularfile());
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            failerrno(err);
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);  // read-only: nothing is lost if closing fails
    return bytes;
}

}  // namespace platform
