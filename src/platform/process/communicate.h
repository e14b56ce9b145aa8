// The one poll(2) loop of a run: writes the whole input while draining both outputs, and
// watches for the child's exit, the deadline and the run's cancellation scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/process/cancellation.h"
#include "platform/process/child.h"
#include "platform/process/deadline.h"
#include "platform/process/unique_fd.h"

namespace platform::process {

struct ChildStreams {
  UniqueFd stdin_write;  // closed: the child reads /dev/null
  UniqueFd stdout_read;
  UniqueFd stderr_read;
};

struct Exchange {
  std::string stdout_bytes;
  std::string stderr_bytes;
  bool timed_out = false;  // the deadline passed while the child still ran
  bool cancelled = false;  // the scope was cancelled while the child still ran
};

// How long the outputs are read on after the child's exit, for what its ended group had
// already written; only a process that left the group can hold a pipe that long.
inline constexpr double AFTER_EXIT_READ_SECONDS = 0.5;

// Returns once the child has exited and both outputs reached EOF (or the read after the
// exit ran out), at the deadline, or at the scope's cancellation; the child is left
// unreaped to the caller. When the child exits, the rest of its process group is ended
// and what it wrote is the run's output. Standard output past max_stdout bytes is read
// and dropped. On the thread that takes the host's signals, their exception is thrown
// from here.
Exchange communicate(Child& child, ChildStreams streams, std::string_view input, const Deadline& deadline,
                     const Cancellation& scope, size_t max_stdout = SIZE_MAX);

}  // namespace platform::process
