// The fixed settings of tool requests between rounds, and the tool text of the panel's
// system prompt that offers them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace deliberation::enrichment {

// DELIBERATION_TOOL_WHITELIST, in ascending code-point order (the order every message uses).
inline constexpr std::array<std::string_view, 8> TOOL_WHITELIST = {
    "kestrow_diff",          "kestrow_drift_check",  "kestrow_gov_health",    "kestrow_ledger_context",
    "kestrow_lint",          "kestrow_repo_analyze", "kestrow_repo_diagnose", "kestrow_scan",
};
inline constexpr int TOOL_TIMEOUT_SECONDS = 10;          // DELIBERATION_TOOL_TIMEOUT_SECONDS
inline constexpr int MAX_TOOLS_PER_MODEL_PER_ROUND = 2;  // DELIBERATION_MAX_TOOLS_PER_MODEL_PER_ROUND

bool in_tool_whitelist(std::string_view tool_name);
// The whitelist names joined by ", ".
const std::string& tool_whitelist_text();

// What the panel's system prompt says about tools, directly after the mode's opening
// instructions. Tools are offered only when the run may reach the project (no executor
// review bound and not a no-path-access run); otherwise the seats are told there are none.
std::string tool_instructions(bool tools_available);

}  // namespace deliberation::enrichment
