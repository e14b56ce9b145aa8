// Read grants a seat gets from the absolute path lines of its prompt. Prompt text can
// come from other seats' replies, so such a grant never reaches into the private space:
// a path that lies in a private root, or contains one, is never granted, and nothing is
// granted while the roots cannot be resolved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "deliberation/context/private_space.h"

namespace deliberation::cli_seats {

// The private roots for one call's grants: unresolved (nullopt) when they cannot be
// determined or their computation fails.
context::PrivateRootList roots_for_grants();

// True when `path` neither lies within a root nor contains one, lexically or resolved.
bool grant_allowed(const std::string& path, const context::PrivateRootList& roots);

// The parents of the prompt's path lines (each once, in code-point order) that may be
// granted; the roots are looked up only when the prompt has a path line.
std::vector<std::string> granted_path_line_folders(std::string_view prompt);

}  // namespace deliberation::cli_seats
