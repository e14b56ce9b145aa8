/*
 * Narrows the folders named by a prompt's path lines to those a seat may read. Each candidate is
 * tested against one shared lookup of the private roots.
 */
#include "deliberation/cli_seats/path_grants.h"

#include <algorithm>

#include "deliberation/cli_seats/command_line.h"
#include "deliberation/core/fail_soft.h"

namespace deliberation::cli_seats {

context::PrivateRootList roots_for_grants() {
  // The fallback is nullopt rather than an empty list: grant_allowed refuses everything without
  // roots, whereas an empty list would claim that nothing is private.
  return core::or_fallback([] { return context::private_space_roots_now(); }, context::PrivateRootList());
}

bool grant_allowed(const std::string& path, const context::PrivateRootList& roots) {
  if (!roots || context::in_private_space(path, roots)) return false;
  // The membership test fails closed, so a containment it cannot decide is refused too.
  const context::PrivateRootList folder{context::RootTexts{path}};
  // The roles are swapped here, with the candidate standing in as the root. For a private root
  // /home/a/p, the folder /home/a is not inside it, yet is refused because it contains it.
  return std::none_of(roots->begin(), roots->end(),
                      [&](const std::string& root) { return context::in_private_space(root, folder); });
}

std::vector<std::string> granted_path_line_folders(std::string_view prompt) {
  std::vector<std::string> folders = path_line_folders(prompt);
  if (folders.empty()) return folders;
  const context::PrivateRootList roots = roots_for_grants();
  std::erase_if(folders, [&](const std::string& f) { return !grant_allowed(f, roots); });
  return folders;
}

}  // namespace deliberation::cli_seats
