// os.path.expandvars on POSIX: $NAME and ${NAME} replaced from the environment.
#include <string>

#include "platform/files/files.h"

namespace platform::files {

namespace {

bool is_ascii_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string expandvars(std::string_view path) {
  std::string out(path);
  size_t i = 0;
  while ((i = out.find('$', i)) != std::string::npos) {
    size_t end;  // one past the reference
    std::string name;
    if (i + 1 < out.size() && is_ascii_word(out[i + 1])) {
      end = i + 1;
      while (end < out.size() && is_ascii_word(out[end])) ++end;
      name = out.substr(i + 1, end - i - 1);
    } else if (i + 1 < out.size() && out[i + 1] == '{' && out.find('}', i + 2) != std::string::npos) {
      size_t close = out.find('}', i + 2);
      end = close + 1;
      name = out.substr(i + 2, close - i - 2);
    } else {
      ++i;  // a "$" not followed by a name stays as written
      continue;
    }
    std::optional<std::string> value = getenv(name);
    if (!value) {
      i = end;  // unset: the reference stays, and so does its text
      continue;
    }
    out.replace(i, end - i, *value);
    i += value->size();  // a value is never expanded again
  }
  return out;
}

}  // namespace platform::files
