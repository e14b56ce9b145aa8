// Nesting bound shared by the reader and the writer: the deepest nesting Python's json
// reads and writes when called from the top of a script (its recursion limit of 1000,
// less the frames of the call). Deeper raises RecursionError, as Python does; a thread
// whose stack runs low raises it sooner (platform/host/stack_guard.h).
#pragma once

namespace platform::json::detail {

constexpr int kMaxDepth = 993;

}  // namespace platform::json::detail
