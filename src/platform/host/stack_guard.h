// Recursion over nested data (JSON, str(), value conversion) must end in Python's
// RecursionError, never in a stack overflow: a host thread may have as little as 256 KiB.
#pragma once

#include <cstddef>

namespace platform {

// Stack kept free below the deepest guarded level: one more level, the unwinding of a
// thrown error and the host's own frames above us fit in it.
inline constexpr size_t kStackReserve = 64 * 1024;

// True when less than kStackReserve of this thread's stack is left.
bool stack_nearly_exhausted() noexcept;

// Throws Error(RecursionError, message) when `depth` is past `max_depth` or the thread's
// stack is nearly used up. Call once per level of a recursion.
void check_nesting(int depth, int max_depth, const char* message);

}  // namespace platform
