#include "platform/process/communicate.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "platform/host/error.h"
#include "platform/process/huge_pages.h"
#include "platform/process/signal_watch.h"
#include "platform/process/sigpipe_guard.h"

namespace platform::process {

namespace {

// Read size when the pipe cannot say how much it holds, and for output that is dropped.
constexpr size_t kScratchRead = 64 * 1024;

[[noreturn]] void throw_errno(int err) { throw Error(ErrorKind::OSError, os_error_message(err), err); }

// One output stream of the child, read straight into the string that the run returns:
// each read takes what the pipe holds, so the text is never copied chunk by chunk.
class OutputSink {
 public:
  OutputSink(UniqueFd fd, std::string& sink, size_t keep = SIZE_MAX) : fd_(std::move(fd)), sink_(sink), keep_(keep) {}
  bool open() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  void close() { fd_.reset(); }

  // Reads what is there; closes the stream at EOF.
  void drain() {
    const size_t room = sink_.size() < keep_ ? keep_ - sink_.size() : 0;
    int avail = 0;
    if (room > 0 && ::ioctl(fd_.get(), FIONREAD, &avail) == 0 && avail > 0) {
      read_into_sink(std::min(static_cast<size_t>(avail), room));
    } else {
      read_scratch(room);
    }
  }

 private:
  void read_into_sink(size_t want) {
    const size_t old = sink_.size();
    if (sink_.capacity() < old + want) grow(old + want);
    sink_.resize(old + want);
    const ssize_t n = ::read(fd_.get(), sink_.data() + old, want);
    sink_.resize(old + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    after_read(n);
  }

  // Doubling keeps the total of the copies on growth below the final size. A large buffer
  // grows fourfold (capacity that is never written costs address space only, so the copies
  // on growth fall to a third of the final size) and is advised onto huge pages before the
  // text moves in, so the move does not fault it in page by page.
  void grow(size_t need) {
    if (std::max(need, 2 * sink_.capacity()) < HUGE_PAGE_WORTHY_BYTES) {
      sink_.reserve(std::max(need, 2 * sink_.capacity()));
      return;
    }
    std::string larger;
    larger.reserve(std::max({need, 4 * sink_.capacity(), HUGE_PAGE_WORTHY_BYTES}));
    advise_huge_pages(larger.data(), larger.capacity());
    larger.append(sink_);
    sink_.swap(larger);
  }

  void read_scratch(size_t room) {
    char buf[kScratchRead];
    const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
    if (n > 0) sink_.append(buf, std::min(static_cast<size_t>(n), room));
    after_read(n);
  }

  void after_read(ssize_t n) {
    if (n == 0) {
      fd_.reset();
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      throw_errno(errno);
    }
  }

  UniqueFd fd_;
  std::string& sink_;
  size_t keep_;
};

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

  void finish() {
    guard_.reset();
    fd_.reset();
  }

 private:
  UniqueFd fd_;
  std::string_view input_;
  size_t offset_ = 0;
  // Held while the pipe is open for writing. Declared last, so it goes first on an early
  // exit too.
  std::optional<SigpipeGuard> guard_;
};

}  // namespace

Exchange communicate(Child& child, ChildStreams streams, std::string_view input, const Deadline& deadline,
                     const Cancellation& scope, size_t max_stdout) {
  Exchange ex;
  InputFeeder feeder(std::move(streams.stdin_write), input);
  OutputSink out(std::move(streams.stdout_read), ex.stdout_bytes, max_stdout);
  OutputSink err(std::move(streams.stderr_read), ex.stderr_bytes);
  const bool watching = host().takes_signals();
  auto last_look = Deadline::Clock::now();
  Backoff backoff;
  Deadline until = deadline;
  bool exited = false;
  auto note_exit = [&] {
    exited = true;
    child.end_group();  // what the child started goes with it
    feeder.finish();
    until = Deadline::earlier(deadline, Deadline::after_seconds(AFTER_EXIT_READ_SECONDS));
  };

  enum Slot { kIn, kOut, kErr, kExit, kCancel };
  while (true) {
    const bool has_pidfd = child.exit_fd() >= 0;
    if (!exited && !has_pidfd && child.exited()) note_exit();
    if (exited && !out.open() && !err.open()) break;
    if (scope.cancelled()) {
      ex.cancelled = !exited;
      break;
    }
    if (until.passed()) {
      ex.timed_out = !exited;
      break;
    }

    std::array<pollfd, 5> fds{};
    std::array<Slot, 5> slots{};
    nfds_t n = 0;
    auto add = [&](int fd, short events, Slot slot) {
      fds[n] = pollfd{fd, events, 0};
      slots[n] = slot;
      ++n;
    };
    if (feeder.open()) add(feeder.fd(), POLLOUT, kIn);
    if (out.open()) add(out.fd(), POLLIN, kOut);
    if (err.open()) add(err.fd(), POLLIN, kErr);
    if (!exited && has_pidfd) add(child.exit_fd(), POLLIN, kExit);
    add(scope.fd(), POLLIN, kCancel);

    std::optional<timespec> nap = until.remaining();
    if (!exited && !has_pidfd) nap = shorter(nap, backoff.next());
    nap = capped_for_signals(nap, watching);
    const int ready = ::ppoll(fds.data(), n, nap ? &*nap : nullptr, nullptr);
    if (ready < 0 && errno != EINTR) throw_errno(errno);
    for (nfds_t i = 0; ready > 0 && i < n; ++i) {
      if (fds[i].revents == 0) continue;
      switch (slots[i]) {
        case kIn: feeder.write_some(); break;
        case kOut: out.drain(); break;
        case kErr: err.drain(); break;
        case kExit:
          if (child.exited()) note_exit();
          break;
        case kCancel: break;  // seen at the top of the loop
      }
    }
    if (watching && Deadline::Clock::now() - last_look >= SIGNAL_LOOK_INTERVAL) {
      last_look = Deadline::Clock::now();
      host().check_signals();
    }
  }
  return ex;
}

}  // namespace platform::process
