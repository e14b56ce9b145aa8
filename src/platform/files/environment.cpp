// Environment variables and the home directory.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/files/files.h"
#include "platform/files/path_text.h"
#include "platform/host/environment_lock.h"
#include "platform/host/error.h"

namespace platform::files {

std::optional<std::string> getenv(const std::string& name) {
  // No such key can be in os.environ; getenv(3) would match a prefix of another entry.
  if (detail::has_nul(name) || name.empty() || name.find('=') != std::string::npos) return std::nullopt;
  std::shared_lock<std::shared_mutex> reading(environment_lock());
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string getenv_or(const std::string& name, std::string_view fallback) {
  auto v = getenv(name);
  return v ? *v : std::string(fallback);
}

std::string home_dir() {
  if (auto home = getenv("HOME")) return *home;
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  while (true) {
    int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc == 0 && found && found->pw_dir) return found->pw_dir;
    break;
  }
  throw Error(ErrorKind::RuntimeError, "Could not determine home directory.");
}

}  // namespace platform::files
