// Placeholder definitions until the real ones land.
#include "deliberation/context/context_files.h"
#include "deliberation/context/private_space.h"
#include "platform/host/error.h"

namespace deliberation::context {
using platform::Value;
namespace {
// Being noreturn, it lets functions with a return type consist of this call alone.
[[noreturn]] void todo() { throw platform::Error(platform::ErrorKind::RuntimeError, "not built yet"); }
}
// A program may hold one definition of each function, so this file cannot be linked together with
// files that define the same signatures, such as membership.cpp.
PrivateRootList private_space_roots() { todo(); }
bool valid_private_root(const Value&) { todo(); }
bool valid_private_root(std::string_view) { todo(); }
bool within_dir(std::string_view, std::string_view) { todo(); }
// Membership answers yes instead of throwing, so a caller treats every path as private.
bool in_private_space(const Value&, const Value&) { return true; }
bool in_private_space(std::string_view, const PrivateRootList&) { return true; }
std::string read_context_source(const std::string&, const PrivateRootList&) { todo(); }
std::string read_context_source(const std::string&, const Value&) { todo(); }
PrivateRootList private_space_roots_now() { todo(); }
bool in_private_space_now(const std::string&, const PrivateRootList&) { return true; }
std::string read_context_source_now(const std::string&, const PrivateRootList&) { todo(); }
Value roots_value(const PrivateRootList&) { todo(); }
PrivateRootList roots_from_value(const Value&) { todo(); }
// The same numbers as the fallbacks in limits.cpp, but without a settings lookup.
ContextFileLimits context_file_limits_now() { return {20, 200000, 200000}; }
// Whatever is passed in counts as no files.
std::vector<std::string> coerce_context_files(const Value&) { return {}; }
PreparedContextFiles prepare_context_files(const Value&) { todo(); }
std::string build_context_files_block(const Value&) { todo(); }
}  // namespace deliberation::context
