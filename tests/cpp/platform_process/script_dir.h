// Stand-in tools for the runner's tests: small scripts in a temporary folder that is
// removed again when the test ends.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/process/process.h"
#include "support/temp_dir.h"

namespace process_test {

class ScriptDir {
 public:
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }

  // Writes an executable script; `body` follows a "#!/bin/sh" line unless it has its own.
  std::string script(const std::string& name, const std::string& body, mode_t mode = 0755) const {
    dir_.write(name, (body.rfind("#!", 0) == 0 ? "" : "#!/bin/sh\n") + body);
    const std::string p = file(name);
    ::chmod(p.c_str(), mode);
    return p;
  }

 private:
  testing_support::TempDir dir_{"kd-process"};
};

inline platform::process::RunOptions sh(const std::string& command, std::string input = {},
                                        double timeout = 0) {
  platform::process::RunOptions o;
  o.argv = {"/bin/sh", "-c", command};
  o.input = std::move(input);
  o.timeout_seconds = timeout;
  return o;
}

// The descriptors this process holds now.
inline std::set<int> open_fds() {
  std::set<int> fds;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return fds;
  const int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd != own) fds.insert(fd);
  }
  ::closedir(d);
  return fds;
}

// True when this process has no child at all, reaped or not: nothing was left behind.
inline bool no_children_left() {
  errno = 0;
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// The pid a script wrote to `pid_file`, or 0.
inline pid_t recorded_pid(const std::string& pid_file) {
  std::ifstream in(pid_file);
  pid_t pid = 0;
  return in >> pid ? pid : 0;
}

// True once `pid` is gone or a zombie (of whoever adopted it), within five seconds; a
// process that is still alive then is killed, so that no test leaves one behind.
inline bool ended_soon(pid_t pid) {
  if (pid <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    if (!(stat >> pid_field >> name >> state) || state == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  return false;
}

}  // namespace process_test
