// Child processes as subprocess.run(argv, input=..., capture_output=True, timeout=...)
// does them: an argument list (never a shell), an optional working folder and
// environment, the whole standard input written while both outputs are drained (no
// deadlock against a child that floods either stream or reads nothing), and one
// deadline for the whole run. At the deadline the child alone is sent SIGKILL and
// reaped; descendants that keep the pipes open never hold the call past its deadline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::process {

struct RunOptions {
  // argv[0] is the executable: a path when it holds a slash, otherwise searched in the
  // child's PATH as subprocess does (callers normally pass a path found by which()).
  std::vector<std::string> argv;
  std::optional<std::string> cwd;              // nullopt: the host's working directory
  std::optional<std::vector<std::string>> env; // "NAME=value" entries; nullopt: inherit
  std::string input;                           // written whole, then stdin is closed
  double timeout_seconds = 0;                  // <= 0: no deadline
  bool new_session = false;                    // the child leads a session of its own
  bool discard_stderr = false;                 // the child's stderr is /dev/null
  // Output past this many bytes is read and dropped, so a flood costs no memory.
  size_t max_stdout_bytes = SIZE_MAX;
  // How a child still running at the deadline is ended. By default SIGKILL at once and a
  // reap that waits for it. With a grace, SIGTERM comes first and SIGKILL only when the
  // child has not ended within the grace. With a stop limit (seconds from the start of
  // the run), no wait of the stop reaches past it: a child that survives SIGKILL until
  // then is left to a background reaper and reported.
  double term_grace_seconds = 0;
  double stop_limit_seconds = -1;              // < 0: no limit
};

struct RunResult {
  int returncode = 0;      // negative signal number when killed by a signal
  std::string stdout_bytes;
  std::string stderr_bytes;
  bool timed_out = false;  // the deadline passed; the child was stopped
  bool survived_stop = false;  // still alive at the stop limit (not reaped by us)
};

// Starts and waits for the child. Throws Error(OSError) with Python's message when the
// executable cannot be started ("[Errno 2] No such file or directory: 'path'"), naming
// the cwd instead when that is what fails; Error(ValueError) for an empty argv or a NUL
// inside an argument. The child gets SIGPIPE and SIGXFSZ at their defaults and none of
// the host's descriptors beyond the three pipes. Thread-safe.
RunResult run(const RunOptions& options);

}  // namespace platform::process
