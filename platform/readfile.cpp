// Reading a whole file: the buffer is reserved from fstat where the file has
// a size, so it neither grows nor zero-fills on the way.
#include "platform/readfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

std::vector<std::uint8_t> readfilebytes(const std::string& path) {
    const auto fail = [&](int err) { throw std::system_error(err, std::generic_category(), path); };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail(errno);
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            fail(err);
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);  // read-only: nothing is lost if closing fails
    return bytes;
}

}  // namespace platform
