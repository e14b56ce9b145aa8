/*
 * Reads home folders from the system's user database. Lookups by name and by real uid share one
 * helper that retries with a larger buffer, while the full listing walks the process-wide getpwent
 * position under a lock. Names and paths are converted by fs_encode on the way in and fs_decode on
 * the way out.
 */
#include "platform/files/user_db.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/files/fs_encoding.h"
#include "platform/host/error.h"

namespace platform::files {

namespace {

std::mutex& pwent_lock() {
  static std::mutex& m = *new std::mutex;  // never destroyed: threads may walk at exit
  return m;
}

// Runs a *_r lookup with a buffer that grows on ERANGE.
template <class Lookup>
std::optional<std::string> home_by(Lookup lookup) {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  while (true) {
    int rc = lookup(&pw, buf.data(), buf.size(), &found);
    // From the 16384 fallback, eight doublings reach 4194304 bytes; ERANGE at that size is no
    // longer retried and yields nullopt.
    if (rc == ERANGE && buf.size() < (1u << 22)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    // A missing entry is rc 0 with found null. pw_dir points into buf, so it is decoded before buf
    // goes away.
    if (rc == 0 && found) return fs_decode(found->pw_dir ? found->pw_dir : "");
    return std::nullopt;
  }
}

}  // namespace

std::vector<UserEntry> all_users() {
  std::lock_guard<std::mutex> hold(pwent_lock());
  std::vector<UserEntry> out;
  ::setpwent();
  while (true) {
    errno = 0;
    struct passwd* p = ::getpwent();
    if (!p) break;
    out.push_back({fs_decode(p->pw_name ? p->pw_name : ""), fs_decode(p->pw_dir ? p->pw_dir : "")});
  }
  ::endpwent();
  return out;
}

std::optional<std::string> user_home(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) throw_value_error("embedded null character");
  std::string n = fs_encode(name);
  return home_by([&](struct passwd* pw, char* buf, size_t size, struct passwd** found) {
    return ::getpwnam_r(n.c_str(), pw, buf, size, found);
  });
}

std::optional<std::string> current_user_db_home() {
  uid_t uid = ::getuid();
  return home_by([&](struct passwd* pw, char* buf, size_t size, struct passwd** found) {
    return ::getpwuid_r(uid, pw, buf, size, found);
  });
}

}  // namespace platform::files
