// Before an Antigravity command runs for a seat without path access, the tool's own
// settings file must name no MCP servers and keep access inside the tool's workspace.
#pragma once

#include <string>
#include <string_view>

namespace deliberation::calls {

// "" when `cli_path` is no Antigravity command or its settings file passes; otherwise the
// sentinel naming the defect. Reads $HOME/.gemini/antigravity-cli/settings.json afresh.
std::string agy_no_path_access_error(std::string_view cli_path);

}  // namespace deliberation::calls
