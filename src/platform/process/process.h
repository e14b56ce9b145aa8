// Child processes as subprocess.run(argv, input=..., capture_output=True, timeout=...)
// does them: an argument list (never a shell), an optional working folder and
// environment, the whole standard input written while both outputs are drained (no
// deadlock against a child that floods either stream or reads nothing), and one
// deadline for the whole run. Unlike subprocess, every child leads a session (and so a
// process group) of its own, and nothing it started outlives the run: when the child
// exits, what it wrote is the run's output and the rest of its group is killed; at the
// deadline, or when the calling thread's cancellation scope is cancelled, the child is
// stopped and its whole group killed. Descendants that keep the pipes open never hold a
// run past its deadline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::process {

enum class StandardInput { Pipe, DevNull };

struct RunOptions {
  // argv[0] is the executable: a path when it holds a slash, otherwise searched in the
  // child's PATH as subprocess does (callers normally pass a path found by which()).
  std::vector<std::string> argv;
  std::optional<std::string> cwd;              // nullopt: the host's working directory
  std::optional<std::vector<std::string>> env; // "NAME=value" entries; nullopt: inherit
  std::string input;                           // written whole, then stdin is closed
  // DevNull: the child reads /dev/null (and `input` is unused), for tools that must not
  // wait on or read a pipe of ours.
  StandardInput stdin_from = StandardInput::Pipe;
  double timeout_seconds = 0;                  // <= 0: no deadline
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
  bool timed_out = false;  // the deadline passed (or the scope was cancelled); the child was stopped
  // The calling thread's cancellation scope was cancelled: the child was stopped, or
  // never started when the cancellation came first. Implies timed_out.
  bool cancelled = false;
  bool survived_stop = false;  // still alive at the stop limit (not reaped by us)
};

// Starts and waits for the child. Throws Error(OSError) with Python's message when the
// executable cannot be started ("[Errno 2] No such file or directory: 'path'"), naming
// the cwd instead when that is what fails; Error(ValueError) for an empty argv or a NUL
// inside an argument. The child gets SIGPIPE and SIGXFSZ at their defaults and none of
// the host's descriptors beyond the three pipes. Thread-safe. On the thread that takes
// the host's signals, their exception is thrown from the wait (the child's group is
// killed first).
RunResult run(const RunOptions& options);

}  // namespace platform::process
