/*
 * Tracks unreaped pids and a one-way closed flag for the exit sweep. A start has to check open()
 * and register its pid while it holds the gate; the sweep then either finds that pid in the set or
 * has already closed the gate to it.
 */
#include "platform/process/live_children.h"

#include <signal.h>

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "platform/process/cancellation.h"

namespace platform::process {

namespace {

// Never destroyed: daemon threads may still start or reap children while the process exits.
std::shared_mutex& gate_mutex() {
  static auto* m = new std::shared_mutex;
  return *m;
}
std::atomic<bool> g_closed{false};

struct Registry {
  std::mutex mu;
  std::unordered_set<pid_t> pids;
};
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

}  // namespace

StartGate::StartGate() : held_(gate_mutex()) {}

bool StartGate::open() const { return !g_closed.load(); }

void add_live_child(pid_t pid) {
  Registry& r = registry();
  std::lock_guard<std::mutex> held(r.mu);
  r.pids.insert(pid);
}

void remove_live_child(pid_t pid) {
  Registry& r = registry();
  std::lock_guard<std::mutex> held(r.mu);
  r.pids.erase(pid);
}

void end_all_children() {
  {
    // Waits for starts under way; later ones see the flag, so the lock need not outlast this
    // block.
    std::unique_lock<std::shared_mutex> no_starts(gate_mutex());
    g_closed.store(true);
  }
  Cancellation::root()->cancel();
  Registry& r = registry();
  // Held across the kills: a concurrent remove_live_child waits, so no pid is reaped and reused
  // midway.
  std::lock_guard<std::mutex> held(r.mu);
  for (pid_t pid : r.pids) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);  // in case it left its group
  }
}

}  // namespace platform::process
