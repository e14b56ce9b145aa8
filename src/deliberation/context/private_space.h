// The user's private space: the directory trees whose files never reach a deliberation.
// The roots are computed afresh for each use; every guard here fails closed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.h"

namespace deliberation::context {

// Root path texts in order, exactly as their sources wrote them (not normalised).
using RootTexts = std::vector<std::string>;
// nullopt means unresolved: callers then withhold every referenced file.
using PrivateRootList = std::optional<RootTexts>;

// The personal folder first, then the configured root, then the owner-approved roots, each
// text once. nullopt (with one warning logged) when a store cannot be trusted. Errors of
// the host that are not the expected kinds reach the caller.
PrivateRootList private_space_roots();
// A text that begins with "/" and holds no NUL.
bool valid_private_root(const platform::Value& root);
bool valid_private_root_text(std::string_view root);
// True when child is parent or lies below it, component by component, nothing resolved;
// false when exactly one of the two is absolute.
bool within_dir(std::string_view child, std::string_view parent);

// True when the path, lexically or resolved, lies within some root, lexically or resolved;
// true as well whenever the test cannot be made (not a text, a NUL, roots null or not a
// list of texts, a system error). Never throws an ordinary error.
bool in_private_space(const platform::Value& path, const platform::Value& roots);
bool in_private_space(std::string_view path, const PrivateRootList& roots);

// The whole content of the file at `path` ("~" expanded), read through the guarded
// reader: the file actually opened is re-checked against the roots. Throws
// Error(PrivateSpaceRefused) whose message is `path` as given; Error(OSError) with errno
// and filename for open and read failures (a FIFO, socket or device is refused before it
// is read); Error(RuntimeError) when "~" cannot be expanded. No descriptor outlives it.
std::string read_context_source(const std::string& path, const PrivateRootList& roots);
std::string read_context_source(const std::string& path, const platform::Value& roots);

// The same three operations as the module names them now: a host's replacement of
// `_private_space_roots`, `_in_private_space` or `_read_context_source` is called when
// there is one, else the functions above.
PrivateRootList private_space_roots_now();
bool in_private_space_now(const std::string& path, const PrivateRootList& roots);
std::string read_context_source_now(const std::string& path, const PrivateRootList& roots);

// The root list as the host sees it (a list of texts, or None), and back. A value that is
// not a list of texts gives nullopt.
platform::Value roots_value(const PrivateRootList& roots);
PrivateRootList roots_from_value(const platform::Value& roots);

}  // namespace deliberation::context
