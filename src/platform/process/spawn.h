// Starts a child with posix_spawn (no shell) on fresh pipes, as subprocess.Popen
// does with stdin/stdout/stderr=PIPE, close_fds=True, restore_signals=True and
// start_new_session=True (standard input may be /dev/null instead).
#pragma once

#include <sys/types.h>

#include "platform/process/process.h"
#include "platform/process/unique_fd.h"

namespace platform::process {

struct SpawnedChild {
  pid_t pid = -1;
  UniqueFd stdin_write;   // our ends, non-blocking and close-on-exec (no stdin pipe for /dev/null)
  UniqueFd stdout_read;
  UniqueFd stderr_read;
};

// Throws Error(ValueError) for an empty argument list or an embedded NUL, and
// Error(OSError) with subprocess's message when the child cannot be started: the cwd is
// named when changing into it fails, argv[0] otherwise.
SpawnedChild spawn_child(const RunOptions& options);

}  // namespace platform::process
