// Large uninitialised byte buffers, as fast to fill as the system allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// Frees what allocatebytes gave out.
struct bufferfree {
    void* mapping = nullptr;  // null: from new[]
    std::size_t length = 0;
    void operator()(std::uint8_t* p) const noexcept;
};

using bytebuffer = std::unique_ptr<std::uint8_t[], bufferfree>;

// size bytes, not initialised. Large buffers are asked for on huge pages
// where the system offers them: filling a buffer the size of the largest
// model on small pages costs more than writing it out.
bytebuffer allocatebytes(std::size_t size);

}  // namespace platform
