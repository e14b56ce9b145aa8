// "~" expansion as os.path.expanduser and Path.expanduser do it.
#include <optional>

#include "platform/files/files.h"
#include "platform/files/fs_encoding.h"
#include "platform/files/path_rules.h"
#include "platform/files/user_db.h"
#include "platform/host/error.h"

namespace platform::files {

// Splits the path at cut into "~" or "~name" and the rest. When no home is found, the text comes
// back unchanged.
std::string expanduser(std::string_view path) {
  if (path.empty() || path[0] != '~') return std::string(path);
  size_t cut = path.find('/', 1);
  if (cut == std::string_view::npos) cut = path.size();
  std::optional<std::string> home;
  if (cut == 1) {
    home = getenv("HOME");
    if (home)
      home = fs_decode(*home);
    else
      home = current_user_db_home();
  } else {
    home = user_home(path.substr(1, cut - 1));
  }
  if (!home) return std::string(path);
  // Trailing slashes go so that a home of "/" turns "~/x" into "/x", not "//x"; a lone "~" then
  // leaves nothing, which the return makes "/".
  std::string out = *home;
  while (!out.empty() && out.back() == '/') out.pop_back();
  out.append(path.substr(cut));
  return out.empty() ? "/" : out;
}

std::string path_expanduser(std::string_view path) {
  std::string normal = normpath(path);
  if (normal.empty() || normal[0] != '~') return normal;
  size_t cut = normal.find('/');
  std::string_view first = std::string_view(normal).substr(0, cut);
  std::string home = expanduser(first);
  // expanduser signals failure by returning its input, so a "~" still in front means no home was
  // found.
  if (!home.empty() && home[0] == '~')
    throw Error(ErrorKind::RuntimeError, "Could not determine home directory.");
  if (cut == std::string::npos) return normpath(home);
  return normpath(join(home, std::string_view(normal).substr(cut + 1)));
}

}  // namespace platform::files
