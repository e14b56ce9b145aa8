// Whether a path lies in the private space, lexically or through links. Any failure
// answers yes: a guard that cannot decide must refuse.
#include <set>

#include "deliberation/context/private_space.h"
#include "deliberation/core/fail_soft.h"
#include "platform/files/files.h"
#include "platform/files/path_rules.h"

namespace deliberation::context {

using platform::Value;
namespace files = platform::files;

namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Compares both forms of the path with both forms of each root. A link outside a root that points
// to a file inside it fails the lexical test but matches once resolved, so the answer is yes.
bool test_membership(std::string_view path, const RootTexts& roots) {
  if (has_nul(path)) return true;
  const std::string lexical = files::abspath(files::expanduser(path));
  const std::string resolved = files::realpath(lexical);
  std::set<std::string> parents;
  for (const std::string& root : roots) {
    // One root with a NUL answers yes for any path, since this loop finishes before a comparison
    // starts.
    if (has_nul(root)) return true;
    parents.insert(files::abspath(root));
    parents.insert(files::realpath(root));
  }
  for (const std::string& parent : parents)
    if (within_dir(lexical, parent) || within_dir(resolved, parent)) return true;
  // An empty root list ends here with no, unlike an unresolved one, which in_private_space answers
  // with yes.
  return false;
}

}  // namespace

bool in_private_space(std::string_view path, const PrivateRootList& roots) {
  if (!roots) return true;
  return core::or_fallback([&] { return test_membership(path, *roots); }, true);
}

bool in_private_space(const Value& path, const Value& roots) {
  if (!path.is_str()) return true;
  return in_private_space(path.as_str(), roots_from_value(roots));
}

Value roots_value(const PrivateRootList& roots) {
  // Null keeps "unresolved" distinct from an empty list, and roots_from_value turns it back into
  // nullopt.
  if (!roots) return Value();
  Value::Array items;
  items.reserve(roots->size());
  for (const std::string& r : *roots) items.emplace_back(r);
  return Value::list(std::move(items));
}

PrivateRootList roots_from_value(const Value& roots) {
  if (!roots.is_list()) return std::nullopt;
  RootTexts out;
  out.reserve(roots.as_array().size());
  for (const Value& item : roots.as_array()) {
    // Skipping a bad item would silently drop a root from the guard, so the whole list becomes
    // unresolved.
    if (!item.is_str()) return std::nullopt;
    out.push_back(item.as_str());
  }
  return out;
}

}  // namespace deliberation::context
