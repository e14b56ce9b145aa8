// Which command-line seats read the caller's referenced files with their own file tools,
// and which of them is a `codex` seat. Both tests read the stored values exactly: an
// absent key never matches and no default format applies.
#pragma once

#include "platform/value/value.h"

namespace deliberation::context {

// `format` is "codex_cli" and the command text (`cli_command`, else `codex_path`) names
// "codex" (case-sensitive).
bool is_codex_seat(const platform::Value& config);
// `backend` is "cli" and `format` is one of muse_cli, copilot_cli, gemini_cli, codex_cli.
bool file_capable_panelist(const platform::Value& config);

}  // namespace deliberation::context
