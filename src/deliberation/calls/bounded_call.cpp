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
#include "deliberation/core/sentinel.h"
#include "deliberation/registry/deadlines.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::calls {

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
  std::optional<Value> take_within(double seconds) {
    std::unique_lock<std::mutex> lock(mu_);
    auto has_value = [&] { return value_.has_value(); };
    if (seconds >= 1e9) {
      ready_.wait(lock, has_value);  // beyond any useful deadline: wait for the end
    } else if (!ready_.wait_for(lock, std::chrono::duration<double>(seconds > 0 ? seconds : 0.0), has_value)) {
      return std::nullopt;  // a deadline that is no positive number has passed at once
    }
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
  const std::string label = seat_label(model_id, config);
  platform::host().start_daemon_thread(
      WORKER_THREAD_PREFIX + text::str_of(model_id), [slot, model_id, config, prompt, system_prompt, kwargs, label] {
        // Whatever the call raises, interrupts and exit requests included, becomes text.
        try {
          slot->put(late::call_model(model_id, config, prompt, system_prompt, kwargs));
        } catch (const std::exception& e) {
          slot->put(Value(core::sentinel(without_configured_keys(label + " error: " + e.what(), config))));
        } catch (...) {
          slot->put(Value(core::sentinel(label + " error: unknown error")));
        }
      });

  const Value deadline = late::resolve_deliberate_model_timeout();
  if (std::optional<Value> result = slot->take_within(registry::deadline_seconds(deadline))) return std::move(*result);
  return Value(core::sentinel(label + " timed out after " + text::str_of(deadline) + "s"));
}

}  // namespace deliberation::calls
