// Large buffers on Windows: plain heap memory, since large pages there need
// a privilege that users do not hold.
#include "platform/bytebuffer.h"

namespace platform {

void bufferfree::operator()(std::uint8_t* p) const noexcept { delete[] p; }

bytebuffer allocatebytes(std::size_t size) { return bytebuffer(new std::uint8_t[size]); }

}  // namespace platform
