#include "deliberation/calls/bounded_call.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "deliberation/calls/key_redaction.h"
#include "deliberation/calls/late_bound.h"
#include "deliberation/calls/seat_call_args.h"
#include "deliberation/cli_seats/call_cli.h"
#include "deliberation/core/sentinel.h"
#include "deliberation/registry/deadlines.h"
#include "platform/host/host.h"
#include "platform/process/cancellation.h"
#include "platform/process/signal_watch.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace process = platform::process;
namespace text = platform::text;
using platform::Map;
using platform::Value;

namespace {

// The one-slot result of one call, shared by the waiting caller and the worker; the worker
// fills it once, and a late result simply stays in it when nobody waits any more.
class ResultSlot {
 public:
  void put(Value v) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      value_ = std::move(v);
    }
    ready_.notify_all();
  }
  // Waits for the result until the deadline or the call's cancellation; the host's signal
  // exception (Ctrl-C on its main thread) is thrown from here.
  std::optional<Value> take_within(double seconds, const process::Cancellation& scope) {
    std::unique_lock<std::mutex> lock(mu_);
    // Beyond any useful deadline: wait for the end; a deadline that is no positive number
    // has passed at once.
    const process::Deadline deadline = seconds >= 1e9 ? process::Deadline::none()
                                       : seconds > 0  ? process::Deadline::after_seconds(seconds)
                                                      : process::Deadline::at(process::Deadline::Clock::now());
    if (process::watched_wait(ready_, lock, deadline, scope, [&] { return value_.has_value(); }) !=
        process::WaitEnd::Ready)
      return std::nullopt;
    return std::move(value_);
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  std::optional<Value> value_;
};

std::string seat_label(const Value& model_id, const Value& config) {
  const Map& c = config_map(config);
  const Value* name = c.find("name");
  return text::str_of(name ? *name : model_id);
}

}  // namespace

Value call_model_bounded(const Value& model_id, const Value& config, const Value& prompt, const Value& system_prompt,
                         const Map& kwargs) {
  const Value& hook = config_map(config).get("_executor_review");
  // The hook's answer goes back unread, so it stays the host's own object.
  if (!hook.is_null()) return platform::host().call_method_ref(hook, "call", {model_id, prompt, system_prompt});

  auto slot = std::make_shared<ResultSlot>();
  // The call's own scope: cancelled when the caller gives up on it, so that its child
  // processes end and no retry or later candidate starts.
  const std::shared_ptr<process::Cancellation> scope = process::Cancellation::make();
  const std::string label = seat_label(model_id, config);
  platform::host().start_daemon_thread(
      WORKER_THREAD_PREFIX + text::str_of(model_id), [slot, scope, model_id, config, prompt, system_prompt, kwargs, label] {
        process::CancellationScope within(scope);
        // Whatever the call raises, interrupts and exit requests included, becomes text.
        try {
          slot->put(late::call_model(model_id, config, prompt, system_prompt, kwargs));
        } catch (const std::exception& e) {
          slot->put(Value(core::sentinel(without_configured_keys(label + " error: " + e.what(), config))));
        } catch (...) {
          slot->put(Value(core::sentinel(label + " error: unknown error")));
        }
      });

  std::optional<Value> result;
  Value deadline;
  try {
    deadline = late::resolve_deliberate_model_timeout();
    result = slot->take_within(registry::deadline_seconds(deadline), *scope);
  } catch (...) {
    scope->cancel();
    throw;
  }
  if (result) return std::move(*result);
  const bool from_above = scope->cancelled();
  scope->cancel();
  if (from_above) return Value(core::sentinel(label + cli_seats::CALL_CANCELLED));
  return Value(core::sentinel(label + " timed out after " + text::str_of(deadline) + "s"));
}

}  // namespace deliberation::calls
