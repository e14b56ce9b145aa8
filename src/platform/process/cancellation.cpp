/*
 * Keeps a tree of cancel flags, where each scope but the root pairs its flag with an eventfd so
 * that a poll wakes on cancellation. A new scope is built first and then adopted by its parent,
 * which holds it only weakly; cancel() sets the flag, signals the eventfd and goes down to the
 * children. CancellationScope swaps the thread's current scope and puts the previous one back at
 * its end, so nested ones must end in reverse order.
 */
#include "platform/process/cancellation.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/host/error.h"
#include "platform/process/signal_watch.h"

namespace platform::process {

namespace {

thread_local std::shared_ptr<Cancellation> t_current;

}  // namespace

Cancellation::Cancellation(bool with_event) {
  if (!with_event) return;
  event_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!event_) throw Error(ErrorKind::OSError, os_error_message(errno), errno);
}

const std::shared_ptr<Cancellation>& Cancellation::root() {
  // Never destroyed: daemon threads may still look at it while the process exits. It
  // holds no descriptor: it is cancelled only at the host's exit, which kills every live
  // child itself, and that wakes their runs.
  static const auto* root = new std::shared_ptr<Cancellation>(new Cancellation(false));
  return *root;
}

std::shared_ptr<Cancellation> Cancellation::make() { return make_under(current_cancellation()); }

std::shared_ptr<Cancellation> Cancellation::make_under(const std::shared_ptr<Cancellation>& parent) {
  std::shared_ptr<Cancellation> scope(new Cancellation(true));
  if (parent) parent->adopt(scope);
  return scope;
}

void Cancellation::adopt(const std::shared_ptr<Cancellation>& child) {
  {
    std::lock_guard<std::mutex> held(mu_);
    // cancel() sets the flag and takes the list under this same mutex, so a child is either in
    // that list or sees the flag here and is cancelled below, after the lock is released.
    if (!cancelled()) {
      // Scopes end all the time; forget the ended ones once they pile up.
      if (children_.size() >= 2 * pruned_size_ + 16) {
        children_.erase(std::remove_if(children_.begin(), children_.end(), [](const auto& w) { return w.expired(); }),
                        children_.end());
        // With 10 survivors the next sweep waits for 36 entries, so its cost is spread over many
        // adoptions.
        pruned_size_ = children_.size();
      }
      children_.push_back(child);
      return;
    }
  }
  child->cancel();
}

void Cancellation::cancel() {
  std::vector<std::weak_ptr<Cancellation>> children;
  {
    std::lock_guard<std::mutex> held(mu_);
    if (cancelled()) return;
    cancelled_.store(true, std::memory_order_release);
    children.swap(children_);
  }
  const uint64_t one = 1;
  while (event_ && ::write(event_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  for (const auto& weak : children)
    if (auto child = weak.lock()) child->cancel();
}

bool Cancellation::sleep_for(double seconds) const {
  const Deadline until = Deadline::after_seconds(seconds);
  const bool watching = host().takes_signals();
  while (!cancelled()) {
    // Zero, negative or NaN seconds must return here: Deadline takes them as no limit, and the
    // loop would then end only on cancellation.
    if (!(seconds > 0) || until.passed()) return true;
    pollfd p{event_.get(), POLLIN, 0};
    const auto nap = capped_for_signals(until.remaining(), watching);
    ::ppoll(&p, 1, nap ? &*nap : nullptr, nullptr);
    if (watching) host().check_signals();
  }
  return false;
}

const std::shared_ptr<Cancellation>& current_cancellation() {
  return t_current ? t_current : Cancellation::root();
}

CancellationScope::CancellationScope(std::shared_ptr<Cancellation> scope) : previous_(std::move(t_current)) {
  t_current = std::move(scope);
}

CancellationScope::~CancellationScope() { t_current = std::move(previous_); }

}  // namespace platform::process
