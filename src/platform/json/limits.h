// Nesting bound shared by the reader and the writer. Python stops near the same depth
// with RecursionError; we refuse instead of risking the C++ stack.
#pragma once

namespace platform::json::detail {

constexpr int kMaxDepth = 1000;

}  // namespace platform::json::detail
