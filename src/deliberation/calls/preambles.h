// The operating constraint put in front of a panelist's system prompt: what the seat may
// do with its tools, so that a tool call never costs it its vote.
#pragma once

#include <string_view>

namespace deliberation::calls {

// The seat gets the whole case in the prompt, so a tool call counts as a lost vote. The closing
// blank line keeps this text apart from the system prompt that follows it.
inline constexpr std::string_view NO_TOOLS_PANELIST_PREAMBLE =
    "OPERATING CONSTRAINT: You are a deliberation panelist answering from the text of this prompt ALONE. "
    "You have NO tools, NO filesystem, and NO ability to fetch diffs, files, URLs, or run commands. "
    "Any tool call you emit will NOT execute and will be read as a NON-ANSWER \u2014 costing your vote and "
    "weakening the panel's quorum. Everything needed to decide is already included below. Reason from it "
    "and END your response with an explicit 'VERDICT:' line.\n\n";

// Here an unreadable file must end in an error and not a verdict, so that a seat does not vote on
// material it never saw. The tools named match the Read, Glob and Grep that the claude command
// line allows.
inline constexpr std::string_view READ_ONLY_PANELIST_PREAMBLE =
    "OPERATING CONSTRAINT: You may use only built-in file read, search, and glob tools to inspect the "
    "absolute paths in Referenced Files. Do not run shell commands, write files, browse the web, or call MCP "
    "tools. If a referenced file cannot be read, report an error instead of a verdict. END with an explicit "
    "VERDICT: line only after reading all referenced files.\n\n";

// This variant permits shell commands, but only ones that read, which agrees with the read-only
// sandbox flag on the codex command line. The rule on unreadable files is the same.
inline constexpr std::string_view CODEX_READ_ONLY_PANELIST_PREAMBLE =
    "OPERATING CONSTRAINT: You are in a read-only sandbox. Use only read-only shell commands (cat, sed -n, "
    "head, rg, ls) to read the absolute paths in Referenced Files. Do not modify files, install anything, "
    "use the network, or call MCP tools. If a referenced file cannot be read, report an error instead of a "
    "verdict. END with an explicit VERDICT: line only after reading all referenced files.\n\n";

}  // namespace deliberation::calls
