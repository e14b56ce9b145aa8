// shutil.which for POSIX: exists, passes access(X_OK) and is not a folder.
#include <unistd.h>

#include <set>

#include "platform/files/files.h"
#include "platform/files/path_text.h"

namespace platform::files {

namespace {

// The folder test is needed because X_OK on a folder means permission to search it, not to run it.
bool runnable(const std::string& path) {
  return exists(path) && ::access(path.c_str(), F_OK | X_OK) == 0 && !is_dir(path);
}

// PATH when unset: os.confstr("CS_PATH").
std::string default_search_path() {
  size_t n = ::confstr(_CS_PATH, nullptr, 0);
  if (n == 0) return "/bin:/usr/bin";
  std::string out(n, '\0');
  ::confstr(_CS_PATH, out.data(), n);
  // confstr counts the terminating NUL in n, so the last byte is dropped.
  out.resize(n - 1);
  return out;
}

}  // namespace

std::optional<std::string> which(std::string_view cmd, const std::optional<std::string>& path_env) {
  std::string command(cmd);
  if (detail::has_nul(command)) return std::nullopt;
  // A command with a folder part is tested as given and never looked up in the search path.
  if (!dirname(command).empty()) {
    if (runnable(command)) return command;
    return std::nullopt;
  }
  std::string search;
  if (path_env) {
    search = *path_env;
  } else if (auto env = getenv("PATH")) {
    search = *env;
  } else {
    search = default_search_path();
  }
  if (search.empty()) return std::nullopt;
  // The views point into search, which must stay unchanged during the loop. For "/a:/b:/a" the
  // second "/a" is skipped.
  std::set<std::string_view> seen;
  std::string_view rest = search;
  while (true) {
    size_t colon = rest.find(':');
    // Without a colon, substr takes everything left, so the last folder is tried before the loop
    // returns nullopt.
    std::string_view dir = rest.substr(0, colon);
    if (seen.insert(dir).second) {
      std::string candidate = join(dir, command);
      if (runnable(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace platform::files
