#include "deliberation/core/module_state.h"

#include <atomic>
#include <memory>

#include "deliberation/core/fail_soft.h"
#include "platform/files/files.h"

namespace deliberation::core {

namespace {

// Start-up publishes a new state; earlier ones stay alive for threads that still read them,
// and none is destroyed at exit, when daemon threads may still be inside the engine.
std::mutex& g_state_mutex = *new std::mutex;
std::vector<std::unique_ptr<ModuleState>>& g_states = *new std::vector<std::unique_ptr<ModuleState>>;
std::atomic<const ModuleState*> g_current{nullptr};

const ModuleState& publish(ModuleState state) {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  g_states.push_back(std::make_unique<ModuleState>(std::move(state)));
  g_current.store(g_states.back().get(), std::memory_order_release);
  return *g_states.back();
}

}  // namespace

const ModuleState& start_up(platform::Value cli_timeout_seconds, platform::Value model_timeout_seconds) {
  ModuleState s;
  auto root = platform::files::getenv("KESTROW_PRIVATE_ROOT");
  std::string private_root = root ? *root : std::string(DEFAULT_PRIVATE_ROOT);
  // The attestation script is run later from whatever the working folder is then: a
  // relative root is resolved now, once (kept as given only if the folder is gone).
  private_root = or_fallback([&] { return platform::files::absolute(private_root); }, private_root);
  s.paths = form_data_paths(platform::files::home_dir(), private_root);
  s.cli_timeout_seconds = std::move(cli_timeout_seconds);
  s.model_timeout_seconds = std::move(model_timeout_seconds);
  return publish(std::move(s));
}

const ModuleState& module_state() {
  if (const ModuleState* s = g_current.load(std::memory_order_acquire)) return *s;
  return start_up(platform::Value(600), platform::Value(45));
}

ProcessLock& availability_lock() {
  static ProcessLock& lock = *new ProcessLock;
  return lock;
}

}  // namespace deliberation::core
