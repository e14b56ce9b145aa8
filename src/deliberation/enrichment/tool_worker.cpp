#include "deliberation/enrichment/tool_worker.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/host/host.h"

namespace deliberation::enrichment {

using platform::Error;
using platform::ErrorKind;
using platform::Value;

namespace {

// Shared by the waiter and the worker; the last of the two to let go frees it.
struct CallState {
  std::mutex mu;
  std::condition_variable done_cv;
  bool started = false;
  bool cancelled = false;
  bool done = false;
  WorkerOutcome outcome;
};

void run_call(const std::shared_ptr<CallState>& state, const Value& fn, const platform::Map& kwargs) {
  {
    std::lock_guard<std::mutex> lock(state->mu);
    if (state->cancelled) return;
    state->started = true;
  }
  WorkerOutcome out;
  try {
    out.value = platform::host().call_json_safe(fn, {}, kwargs);
    out.kind = WorkerOutcome::Kind::Returned;
  } catch (const Error& e) {
    out.kind = WorkerOutcome::Kind::Raised;
    out.error = e;
  } catch (const std::exception& e) {
    out.kind = WorkerOutcome::Kind::Raised;
    out.error = Error(ErrorKind::RuntimeError, e.what());
  }
  std::lock_guard<std::mutex> lock(state->mu);
  state->outcome = std::move(out);
  state->done = true;
  state->done_cv.notify_all();
}

// Waits of any length stay representable; a century is "no limit" in practice.
std::chrono::duration<double> wait_span(double seconds) {
  constexpr double kLongest = 100.0 * 365 * 24 * 3600;
  if (!(seconds > 0)) return std::chrono::duration<double>(0);
  return std::chrono::duration<double>(seconds < kLongest ? seconds : kLongest);
}

}  // namespace

WorkerOutcome call_on_worker(const Value& fn, const platform::Map& kwargs, double timeout_seconds) {
  auto state = std::make_shared<CallState>();
  try {
    std::thread worker([state, fn, kwargs] {
      pthread_setname_np(pthread_self(), "delib-tool_0");
      run_call(state, fn, kwargs);
    });
    worker.detach();
  } catch (const std::system_error&) {
    throw Error(ErrorKind::RuntimeError, "can't start new thread");
  }
  std::unique_lock<std::mutex> lock(state->mu);
  if (state->done_cv.wait_for(lock, wait_span(timeout_seconds), [&] { return state->done; }))
    return std::move(state->outcome);
  state->cancelled = true;  // matters only when the worker has not begun the call
  return WorkerOutcome{};
}

}  // namespace deliberation::enrichment
