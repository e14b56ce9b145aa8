// Large output buffers on transparent huge pages: a fresh 64 MiB buffer otherwise costs
// 16,384 page faults (each charged and zeroed on its own), which is most of the time of
// reading a flood from a pipe.
#pragma once

#include <cstddef>

namespace platform::process {

// Buffers from this size on are worth the advice.
inline constexpr size_t HUGE_PAGE_WORTHY_BYTES = size_t{4} << 20;

// Asks the kernel for huge pages over the whole 2 MiB extents inside [data, data + size).
// Advice only: where the system has them switched off or refuses, nothing changes.
void advise_huge_pages(char* data, size_t size) noexcept;

}  // namespace platform::process
