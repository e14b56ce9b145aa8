// The containment rule shared by the root validity test and the membership test.
#include <vector>

#include "deliberation/context/private_space.h"
#include "platform/files/files.h"

namespace deliberation::context {

bool within_dir(std::string_view child, std::string_view parent) {
  const bool child_abs = !child.empty() && child[0] == '/';
  const bool parent_abs = !parent.empty() && parent[0] == '/';
  if (child_abs != parent_abs) return false;
  auto a = platform::files::path_components(child);
  auto b = platform::files::path_components(parent);
  size_t shared = 0;
  while (shared < a.size() && shared < b.size() && a[shared] == b[shared]) ++shared;
  // The shared run rebuilt as a path must be the parent's own text: a parent that is
  // not in normal form contains nothing.
  std::string rebuilt = child_abs ? "/" : "";
  for (size_t k = 0; k < shared; ++k) {
    if (k) rebuilt += '/';
    rebuilt += a[k];
  }
  return rebuilt == parent;
}

bool valid_private_root_text(std::string_view root) {
  return !root.empty() && root[0] == '/' && root.find('\0') == std::string_view::npos;
}

bool valid_private_root(const platform::Value& root) { return root.is_str() && valid_private_root_text(root.as_str()); }

}  // namespace deliberation::context
