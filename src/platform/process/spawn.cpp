#include "platform/process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/files.h"
#include "platform/host/error.h"
#include "platform/process/exec_candidates.h"

namespace platform::process {

namespace {

[[noreturn]] void throw_errno(int err) { throw Error(ErrorKind::OSError, os_error_message(err), err); }

// subprocess always names a file here, even an empty one.
[[noreturn]] void throw_start_error(int err, const std::string& filename) {
  throw Error(ErrorKind::OSError,
              "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + filename + "'",
              err);
}

void check_no_nul(const std::string& s) {
  if (s.find('\0') != std::string::npos) throw_value_error("embedded null byte");
}

// Keeps a pipe end clear of 0, 1 and 2: when the host runs with a standard stream closed,
// pipe2 may hand out those numbers and the dup2 actions would then clobber each other.
UniqueFd above_std_streams(int fd) {
  UniqueFd owned(fd);
  if (fd > STDERR_FILENO) return owned;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) throw_errno(errno);
  return UniqueFd(moved);
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno(errno);
  UniqueFd r(fds[0]);
  UniqueFd w(fds[1]);
  Pipe p;
  p.read = above_std_streams(r.release());
  p.write = above_std_streams(w.release());
  return p;
}

// A seat may answer with hundreds of MB: a pipe that holds 1 MiB lets each wake-up
// read that much at once. Refused sizes (past the system's pipe limits) keep the default.
constexpr int kOutputPipeBytes = 1 << 20;

void enlarge(const Pipe& p) { (void)::fcntl(p.read.get(), F_SETPIPE_SZ, kOutputPipeBytes); }

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) throw_errno(errno);
}

class FileActions {
 public:
  FileActions() {
    if (int rc = posix_spawn_file_actions_init(&fa_); rc != 0) throw_errno(rc);
  }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  void check(int rc) {
    if (rc != 0) throw_errno(rc);
  }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

class SpawnAttr {
 public:
  SpawnAttr() {
    if (int rc = posix_spawnattr_init(&attr_); rc != 0) throw_errno(rc);
  }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// sigaddset refuses glibc's internal signals, so their bits are set directly.
void add_internal_signal(sigset_t& set, int sig) {
  constexpr int kBitsPerWord = 8 * sizeof set.__val[0];
  set.__val[(sig - 1) / kBitsPerWord] |= 1UL << ((sig - 1) % kBitsPerWord);
}

// Python ignores SIGPIPE (and SIGXFSZ); an ignored signal would stay ignored across
// exec, so the child gets both back at their defaults as subprocess's restore_signals
// does. glibc's posix_spawn also leaves its own internal signals (those below SIGRTMIN)
// ignored in the child unless they are listed here; fork and exec would leave them at
// their defaults, so they are listed.
// Every child leads a session of its own, so that its whole process group can be ended.
void restore_signals(SpawnAttr& attr) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  for (int sig = __SIGRTMIN; sig < SIGRTMIN; ++sig) add_internal_signal(defaults, sig);
  if (int rc = posix_spawnattr_setsigdefault(attr.get(), &defaults); rc != 0) throw_errno(rc);
  const short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID;
  if (int rc = posix_spawnattr_setflags(attr.get(), flags); rc != 0) throw_errno(rc);
}

// posix_spawn reports a failed chdir and a failed exec alike; look at the folder to tell
// which one it was (0: the folder is fine, so the exec failed).
int cwd_error(const std::string& cwd) {
  struct stat st {};
  if (::stat(cwd.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (::access(cwd.c_str(), X_OK) != 0) return errno;
  return 0;
}

std::vector<char*> c_strings(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const auto& s : items) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

void validate(const RunOptions& options) {
  if (options.argv.empty()) throw_value_error("args must not be empty");
  for (const auto& a : options.argv) check_no_nul(a);
  if (options.cwd) check_no_nul(*options.cwd);
  if (options.env) {
    for (const auto& e : *options.env) check_no_nul(e);
  }
}

}  // namespace

SpawnedChild spawn_child(const RunOptions& options) {
  validate(options);
  const bool stdin_pipe = options.stdin_from == StandardInput::Pipe;
  Pipe in;
  if (stdin_pipe) in = make_pipe();
  Pipe out = make_pipe();
  enlarge(out);
  Pipe err;
  if (!options.discard_stderr) err = make_pipe();

  FileActions actions;
  if (stdin_pipe) {
    actions.check(posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), STDIN_FILENO));
  } else {
    actions.check(posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
  }
  actions.check(posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO));
  if (options.discard_stderr) {
    actions.check(posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0));
  } else {
    actions.check(posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO));
  }
  if (options.cwd) {
    actions.check(posix_spawn_file_actions_addchdir_np(actions.get(), options.cwd->c_str()));
  }
  // close_fds=True: descriptors the host opened without close-on-exec stay out too.
  actions.check(posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1));

  // Our ends only (each pipe end is its own open file): the child's stay blocking.
  if (in.write) set_nonblocking(in.write.get());
  set_nonblocking(out.read.get());
  if (err.read) set_nonblocking(err.read.get());

  SpawnAttr attr;
  restore_signals(attr);

  std::vector<char*> argv = c_strings(options.argv);
  // The inherited environment is copied under the environment lock: a concurrent setenv
  // may move the table that environ points to.
  const std::vector<std::string> inherited = options.env ? std::vector<std::string>() : files::environment_entries();
  std::vector<char*> envp = c_strings(options.env ? *options.env : inherited);

  // As subprocess does: try each candidate, report the first error that is not a
  // plain "not there", or else the last one.
  int first_real_error = 0;
  int last_error = 0;
  for (const auto& candidate : exec_candidates(options.argv.front(), options.env)) {
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, candidate.c_str(), actions.get(), attr.get(), argv.data(), envp.data());
    if (rc == 0) {
      SpawnedChild child;
      child.pid = pid;
      child.stdin_write = std::move(in.write);
      child.stdout_read = std::move(out.read);
      child.stderr_read = std::move(err.read);
      return child;
    }
    if (options.cwd) {
      if (const int bad_cwd = cwd_error(*options.cwd); bad_cwd != 0) throw_start_error(bad_cwd, *options.cwd);
    }
    last_error = rc;
    if (rc != ENOENT && rc != ENOTDIR && first_real_error == 0) first_real_error = rc;
  }
  throw_start_error(first_real_error != 0 ? first_real_error : last_error, options.argv.front());
}

}  // namespace platform::process
