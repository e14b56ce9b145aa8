// Environment variables and the home directory.
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "platform/files/files.h"
#include "platform/files/path_text.h"
#include "platform/files/user_db.h"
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
  if (auto home = current_user_db_home()) return *home;
  throw Error(ErrorKind::RuntimeError, "Could not determine home directory.");
}

}  // namespace platform::files
