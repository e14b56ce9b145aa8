// Every child the runner has started and not yet reaped, so that the host's exit can end
// them all: nothing the engine starts outlives the interpreter. Each child leads a
// process group of its own, and an unreaped child keeps its group id ours, so killing
// that group reaches only the child and what it started.
#pragma once

#include <sys/types.h>

#include <shared_mutex>

namespace platform::process {

// Held while one child is started and registered, so that the exit sweep cannot fall
// between the two. Starts run side by side; only the sweep waits for them.
class StartGate {
 public:
  StartGate();
  // False once the host has begun to exit: start nothing.
  bool open() const;

 private:
  std::shared_lock<std::shared_mutex> held_;
};

void add_live_child(pid_t pid);
// Call before reaping it.
void remove_live_child(pid_t pid);
// At the host's exit: closes the gate for good, cancels every scope, and sends SIGKILL to
// the process group of every live child. Returns at once; the kernel does the rest.
void end_all_children();

}  // namespace platform::process
