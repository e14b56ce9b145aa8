/*
 * Lets one thread stop another's transfers: cancel() sets a flag under the token's mutex and wakes
 * the registered multi handles, while a thread-local pointer holds each thread's current token.
 */
#include <mutex>

#include "platform/http/cancel_state.h"
#include "platform/http/curl_library.h"
#include "platform/http/http.h"

namespace platform::http {

namespace {
thread_local std::shared_ptr<Cancel> t_current;
}

Cancel::Cancel() : state_(std::make_unique<State>()) {}
Cancel::~Cancel() = default;

void Cancel::cancel() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->cancelled = true;
  for (CURLM* multi : state_->waiting) detail::curl().multi_wakeup(multi);
}

bool Cancel::cancelled() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->cancelled;
}

// Scopes must end in reverse order on the thread that opened them, since each puts back what it
// found.
CancelScope::CancelScope(std::shared_ptr<Cancel> token) : previous_(std::move(t_current)) {
  t_current = std::move(token);
}

CancelScope::~CancelScope() { t_current = std::move(previous_); }

std::shared_ptr<Cancel> current_cancel() { return t_current; }

}  // namespace platform::http
