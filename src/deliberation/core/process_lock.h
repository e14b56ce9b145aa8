// A plain, non-re-entrant lock with Python Lock semantics: any thread may release it,
// and releasing an unlocked lock is reported instead of being undefined.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace deliberation::core {

class ProcessLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return !held_; });
    held_ = true;
  }
  bool try_lock() {
    std::lock_guard<std::mutex> l(m_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  bool try_lock_for(double seconds) {
    // Beyond a century the wait is unbounded in practice, and now() + it would overflow.
    if (!(seconds < 3.2e9)) {
      lock();
      return true;
    }
    std::unique_lock<std::mutex> l(m_);
    auto d = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    if (!cv_.wait_for(l, d, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  // False when the lock was not held.
  bool release() {
    {
      std::lock_guard<std::mutex> l(m_);
      if (!held_) return false;
      held_ = false;
    }
    cv_.notify_one();
    return true;
  }
  void unlock() { release(); }
  bool locked() {
    std::lock_guard<std::mutex> l(m_);
    return held_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
};

}  // namespace deliberation::core
