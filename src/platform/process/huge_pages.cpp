/*
 * Rounds the buffer inward to 2 MiB boundaries, so that memory outside it is never advised.
 */
#include "platform/process/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform::process {

void advise_huge_pages(char* data, size_t size) noexcept {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  // Data at 3 MiB with size 4 MiB gives 4 to 6 MiB.
  const auto begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace platform::process
