#include "platform/process/child.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace platform::process {

namespace {

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  // The kernel sets close-on-exec on every pidfd.
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

Child::Child(pid_t pid, bool use_pidfd) : pid_(pid) {
  if (use_pidfd) pidfd_.reset(open_pidfd(pid));
}

Child::~Child() {
  if (!reaped_) kill_and_reap();
}

void Child::record(int status) {
  reaped_ = true;
  pidfd_.reset();
  if (WIFEXITED(status)) {
    returncode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    returncode_ = -WTERMSIG(status);
  } else {
    returncode_ = 0;
  }
}

bool Child::try_reap() {
  if (reaped_) return true;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid_) {
    record(status);
  } else if (got < 0) {
    // ECHILD: someone else reaped it (SIGCHLD ignored by the host); subprocess then
    // reports 0 as well.
    record(0);
  }
  return reaped_;
}

void Child::wait_blocking() {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  record(got == pid_ ? status : 0);
}

bool Child::wait_until(const Deadline& deadline) {
  if (try_reap()) return true;
  if (!deadline.is_set()) {
    wait_blocking();
    return true;
  }
  using std::chrono::microseconds;
  microseconds delay(500);
  const microseconds max_delay(50000);
  while (!try_reap()) {
    const auto left = *deadline.remaining();
    if (left.tv_sec == 0 && left.tv_nsec == 0) return false;
    const auto left_us = microseconds(left.tv_sec * 1000000L + left.tv_nsec / 1000 + 1);
    const auto nap = std::min(delay, left_us);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(nap.count() / 1000000);
    ts.tv_nsec = static_cast<long>((nap.count() % 1000000) * 1000);
    ::ppoll(nullptr, 0, &ts, nullptr);
    delay = std::min(delay * 2, max_delay);
  }
  return true;
}

void Child::signal(int sig) {
  // Not yet reaped, so the pid is still ours.
  if (!reaped_) ::kill(pid_, sig);
}

bool Child::wait_exit(const Deadline& deadline) {
  if (try_reap()) return true;
  if (pidfd_.get() < 0) return wait_until(deadline);
  while (true) {
    pollfd p{pidfd_.get(), POLLIN, 0};
    const auto left = deadline.remaining();
    const int ready = ::ppoll(&p, 1, left ? &*left : nullptr, nullptr);
    if (ready < 0 && errno != EINTR) return try_reap();
    if (try_reap()) return true;
    if (ready == 0 || deadline.passed()) return false;
  }
}

void Child::abandon() {
  if (reaped_) return;
  const pid_t pid = pid_;
  reaped_ = true;
  pidfd_.reset();
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void Child::kill_and_reap() {
  if (reaped_) return;
  // The child is not yet reaped, so its pid cannot have been reused.
  ::kill(pid_, SIGKILL);
  wait_blocking();
}

}  // namespace platform::process
