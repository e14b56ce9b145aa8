/*
 * Turns a path value into text: strings pass unchanged, host objects go through str_of, and
 * anything else raises a type error.
 */
#include "deliberation/finalize/path_value.h"

#include "platform/text/text.h"

namespace deliberation::finalize {

std::string path_text(const platform::Value& path) {
  if (path.is_str()) return path.as_str();
  if (path.is_host()) return platform::text::str_of(path);
  platform::throw_type_error(std::string("expected str, bytes or os.PathLike object, not ") + path.type_name());
}

}  // namespace deliberation::finalize
