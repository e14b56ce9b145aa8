#include "platform/process/child.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/process/live_children.h"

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

int blocking_waitpid(pid_t pid) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  // ECHILD: the kernel reaped it (SIGCHLD ignored by the host); subprocess then reports
  // 0 as well.
  return got == pid ? status : 0;
}

}  // namespace

Child::Child(pid_t pid, bool use_pidfd) : pid_(pid) {
  add_live_child(pid);
  if (use_pidfd) pidfd_.reset(open_pidfd(pid));
}

Child::~Child() {
  reap();
}

void Child::record(int status) {
  reaped_ = true;
  exited_ = true;
  pidfd_.reset();
  if (WIFEXITED(status)) {
    returncode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    returncode_ = -WTERMSIG(status);
  } else {
    returncode_ = 0;
  }
}

bool Child::exited() {
  if (exited_) return true;
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0 && info.si_pid == pid_) {
    exited_ = true;
  } else if (rc < 0 && errno == ECHILD) {
    // The kernel reaped it itself (the host ignores SIGCHLD): its ids are no longer ours.
    remove_live_child(pid_);
    record(0);
  }
  return exited_;
}

void Child::end_group() {
  // Not yet reaped, so neither the pid nor the group id can have been reused; the child
  // leads its session, so the group holds it too.
  if (!reaped_) ::kill(-pid_, SIGKILL);
}

void Child::reap() {
  if (reaped_) return;
  end_group();
  remove_live_child(pid_);
  record(blocking_waitpid(pid_));
}

void Child::signal(int sig) {
  if (!reaped_) ::kill(pid_, sig);
}

bool Child::wait_backoff(const Deadline& deadline) {
  Backoff backoff;
  while (!exited()) {
    if (deadline.passed()) return false;
    const timespec nap = *shorter(deadline.remaining(), backoff.next());
    ::ppoll(nullptr, 0, &nap, nullptr);
  }
  return true;
}

bool Child::wait_exit(const Deadline& deadline) {
  if (exited()) return true;
  if (pidfd_.get() < 0) return wait_backoff(deadline);
  while (true) {
    pollfd p{pidfd_.get(), POLLIN, 0};
    const auto left = deadline.remaining();
    const int ready = ::ppoll(&p, 1, left ? &*left : nullptr, nullptr);
    if (ready < 0 && errno != EINTR) return exited();
    if (exited()) return true;
    if (ready == 0 || deadline.passed()) return false;
  }
}

void Child::abandon() {
  if (reaped_) return;
  const pid_t pid = pid_;
  reaped_ = true;
  pidfd_.reset();
  // It stays registered as live until the reaper has ended its group.
  std::thread([pid] {
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) ::kill(-pid, SIGKILL);
    remove_live_child(pid);
    blocking_waitpid(pid);
  }).detach();
}

}  // namespace platform::process
