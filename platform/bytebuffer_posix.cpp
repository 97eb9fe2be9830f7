// Large buffers on huge pages where the system offers them.
#include <sys/mman.h>

#include <cstdint>

#include "platform/bytebuffer.h"

namespace platform {

namespace {

constexpr std::size_t hugepage = std::size_t{2} << 20;

}  // namespace

void bufferfree::operator()(std::uint8_t* p) const noexcept {
    if (mapping) ::munmap(mapping, length);
    else delete[] p;
}

bytebuffer allocatebytes(std::size_t size) {
    if (size >= 4 * hugepage) {
        // Mapped with a huge page of slack so that the buffer can start on a
        // huge page boundary.
        const std::size_t length = size + hugepage;
        void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping != MAP_FAILED) {
            const auto start = (reinterpret_cast<std::uintptr_t>(mapping) + hugepage - 1) & ~(hugepage - 1);
            auto* p = reinterpret_cast<std::uint8_t*>(start);
            ::madvise(p, size, MADV_HUGEPAGE);  // only a hint: small pages work as well, if slower
            return bytebuffer(p, bufferfree{mapping, length});
        }
    }
    return bytebuffer(new std::uint8_t[size]);
}

}  // namespace platform
