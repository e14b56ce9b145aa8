#include "platform/process/communicate.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "platform/host/error.h"
#include "platform/process/sigpipe_guard.h"

namespace platform::process {

namespace {

// One pipe's worth per read: a flooding child never waits on us for long.
constexpr size_t kReadChunk = 64 * 1024;

[[noreturn]] void throw_errno(int err) { throw Error(ErrorKind::OSError, os_error_message(err), err); }

// Reads what is there, keeping at most `keep` bytes in sink; closes the stream at EOF.
void drain(UniqueFd& fd, std::string& sink, size_t keep = SIZE_MAX) {
  char buf[kReadChunk];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf);
  if (n > 0) {
    if (sink.size() < keep) sink.append(buf, std::min(static_cast<size_t>(n), keep - sink.size()));
  } else if (n == 0) {
    fd.reset();
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    throw_errno(errno);
  }
}

class InputFeeder {
 public:
  InputFeeder(UniqueFd fd, std::string_view input) : fd_(std::move(fd)), input_(input) {
    // Nothing to write: close at once, so the child sees EOF (as communicate does).
    if (input_.empty()) fd_.reset();
    if (fd_) guard_.emplace();
  }
  int fd() const { return fd_.get(); }
  bool open() const { return static_cast<bool>(fd_); }

  void write_some() {
    const ssize_t n = ::write(fd_.get(), input_.data() + offset_, input_.size() - offset_);
    if (n >= 0) {
      offset_ += static_cast<size_t>(n);
      if (offset_ >= input_.size()) finish();
    } else if (errno == EPIPE) {
      // The child stopped reading; as communicate, the rest of the input is dropped.
      guard_->note_broken_pipe();
      finish();
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      throw_errno(errno);
    }
  }

 private:
  void finish() {
    guard_.reset();
    fd_.reset();
  }

  UniqueFd fd_;
  std::string_view input_;
  size_t offset_ = 0;
  // Held while the pipe is open for writing. Declared last, so it goes first on an early
  // exit too.
  std::optional<SigpipeGuard> guard_;
};

}  // namespace

Exchange communicate(Child& child, ChildStreams streams, std::string_view input,
                     const Deadline& deadline, size_t max_stdout) {
  Exchange ex;
  InputFeeder feeder(std::move(streams.stdin_write), input);
  UniqueFd& out = streams.stdout_read;
  UniqueFd& err = streams.stderr_read;

  enum Slot { kIn, kOut, kErr, kExit };
  while (true) {
    const bool child_waits = !child.reaped();
    if (!feeder.open() && !out && !err && !child_waits) break;

    std::array<pollfd, 4> fds{};
    std::array<Slot, 4> slots{};
    nfds_t n = 0;
    auto add = [&](int fd, short events, Slot slot) {
      fds[n] = pollfd{fd, events, 0};
      slots[n] = slot;
      ++n;
    };
    if (feeder.open()) add(feeder.fd(), POLLOUT, kIn);
    if (out) add(out.get(), POLLIN, kOut);
    if (err) add(err.get(), POLLIN, kErr);
    if (child_waits && child.exit_fd() >= 0) add(child.exit_fd(), POLLIN, kExit);

    if (n == 0) {
      // Only the exit is left to wait for, and there is no pidfd to poll.
      ex.timed_out = !child.wait_until(deadline);
      break;
    }
    if (deadline.passed()) {
      ex.timed_out = true;
      break;
    }
    const auto left = deadline.remaining();
    const int ready = ::ppoll(fds.data(), n, left ? &*left : nullptr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno);
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      switch (slots[i]) {
        case kIn: feeder.write_some(); break;
        case kOut: drain(out, ex.stdout_bytes, max_stdout); break;
        case kErr: drain(err, ex.stderr_bytes); break;
        case kExit: child.try_reap(); break;
      }
    }
  }
  return ex;
}

}  // namespace platform::process
