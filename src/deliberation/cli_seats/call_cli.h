// One command-line seat call: runs the tool once as a child process under the
// command-line deadline and returns its answer or a failure text. Never raises for a
// failure of the tool; only malformed arguments and a missing home directory do.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::cli_seats {

// The arguments as the host passes them (texts, a flag, a list of image paths), kept as
// plain values so a replaced `_call_cli` receives them unchanged.
struct CliCallArgs {
  platform::Value prompt = platform::Value("");
  platform::Value system_prompt = platform::Value("");
  platform::Value cli_path = platform::Value("");
  platform::Value cli_command = platform::Value("codex");
  platform::Value model = platform::Value("");
  platform::Value no_path_access = platform::Value(false);
  platform::Value images;  // null or a list of paths
};

// Refusal before any lookup (no sentinel hint of its own, so it gets the error label).
inline constexpr const char* NO_PATH_ACCESS_EXCLUDED = " seat excluded under no_path_access";
inline constexpr const char* PYTEST_GUARD_SKIP =
    " skipped under INTERNAL_PYTEST_GUARD=1 \u2014 mock _call_cli to test deliberation flows";
inline constexpr const char* NOT_FOUND_IN_PATH = " unavailable \u2014 CLI not found in PATH";
// The run was cut short because its caller gave up on the call (nobody reads it).
inline constexpr const char* CALL_CANCELLED = " error: call cancelled";

// The deadline as read now: DELIBERATE_CLI_TIMEOUT_SECONDS, or the host's replacement.
platform::Value cli_timeout_setting();

// Blocks until the child ends or the deadline kills it; call without the GIL.
std::string call_cli(const CliCallArgs& args);

}  // namespace deliberation::cli_seats
