// Cancellation scopes: a caller that stops waiting for work it started (a deadline, an
// interrupt) cancels the scope that work runs in. Runs under a cancelled scope end their
// child's whole process group at once, a new run starts no child, and waits return early.
// Scopes form a tree: cancelling one cancels every scope made under it. The calling
// thread's current scope is thread-local; the process-wide root is cancelled only when
// the host exits.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/process/unique_fd.h"

namespace platform::process {

class Cancellation {
 public:
  // A new scope under the calling thread's current one.
  static std::shared_ptr<Cancellation> make();
  static std::shared_ptr<Cancellation> make_under(const std::shared_ptr<Cancellation>& parent);
  // The scope of threads that never entered one.
  static const std::shared_ptr<Cancellation>& root();

  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // Idempotent; reaches every scope made under this one.
  void cancel();
  bool cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
  // Readable once cancelled, for poll(2); -1 for the root.
  int fd() const noexcept { return event_.get(); }
  // Sleeps up to `seconds`, looking at the host's pending signals meanwhile (their
  // exception is thrown from here). False when the scope was cancelled first.
  bool sleep_for(double seconds) const;

 private:
  explicit Cancellation(bool with_event);
  void adopt(const std::shared_ptr<Cancellation>& child);

  std::atomic<bool> cancelled_{false};
  UniqueFd event_;
  std::mutex mu_;
  std::vector<std::weak_ptr<Cancellation>> children_;
  size_t pruned_size_ = 0;
};

// The calling thread's current scope (the root when none was entered).
const std::shared_ptr<Cancellation>& current_cancellation();

// Makes `scope` the calling thread's current one for its lifetime.
class CancellationScope {
 public:
  explicit CancellationScope(std::shared_ptr<Cancellation> scope);
  ~CancellationScope();
  CancellationScope(const CancellationScope&) = delete;
  CancellationScope& operator=(const CancellationScope&) = delete;

 private:
  std::shared_ptr<Cancellation> previous_;
};

}  // namespace platform::process
