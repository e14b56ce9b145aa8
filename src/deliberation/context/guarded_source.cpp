// The guarded read of a referenced file: the file actually opened is checked again, so a
// link swapped in after the path test still cannot reach the private space.
#include "deliberation/context/private_space.h"
#include "platform/files/guarded_read.h"
#include "platform/files/path_rules.h"
#include "platform/host/error.h"

namespace deliberation::context {

namespace files = platform::files;

std::string read_context_source(const std::string& path, const PrivateRootList& roots) {
  files::GuardedFile file(files::path_expanduser(path));
  // Fails closed: an opened file whose real path cannot be read back is not read.
  std::optional<std::string> opened = file.opened_path();
  if (!opened || in_private_space_now(*opened, roots))
    throw platform::Error(platform::ErrorKind::PrivateSpaceRefused, path);
  return file.read_all();
}

std::string read_context_source(const std::string& path, const platform::Value& roots) {
  return read_context_source(path, roots_from_value(roots));
}

}  // namespace deliberation::context
