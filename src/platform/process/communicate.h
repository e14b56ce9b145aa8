// The one poll(2) loop of a run: writes the whole input while draining both outputs,
// and watches for the child's exit, until everything is done or the deadline passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/process/child.h"
#include "platform/process/deadline.h"
#include "platform/process/unique_fd.h"

namespace platform::process {

struct ChildStreams {
  UniqueFd stdin_write;
  UniqueFd stdout_read;
  UniqueFd stderr_read;
};

struct Exchange {
  std::string stdout_bytes;
  std::string stderr_bytes;
  bool timed_out = false;  // the deadline passed before the run was over
};

// Returns once both outputs reached EOF, the input was written (or the child stopped
// reading) and the child was reaped; or at the deadline, leaving the child to the caller.
// As subprocess's communicate: a child that exits while a descendant keeps a pipe open
// is read on until EOF or the deadline.
// Standard output past max_stdout bytes is read and dropped.
Exchange communicate(Child& child, ChildStreams streams, std::string_view input,
                     const Deadline& deadline, size_t max_stdout = SIZE_MAX);

}  // namespace platform::process
