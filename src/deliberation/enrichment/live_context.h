// The live project context: a digest of at most five lines (ledger, governance folder,
// enabled seats, latest commit, uncommitted changes) that the engine appends to the
// context before round one. Every source is optional and loses only its own line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace deliberation::enrichment {

// _gather_tool_context(): the lines joined by line feeds, "" when no source answers.
// Never fails because of a source; KeyboardInterrupt and SystemExit pass through.
std::string gather_tool_context();

// The git lines of the working folder: the commit line and the working-tree line, each
// when its command answers with status 0 within its 5-second deadline.
std::vector<std::string> git_context_lines();

// The engine's use of the digest: the context with the digest under its own heading, or
// the context unchanged for an empty digest.
std::string with_live_context(const std::string& context, const std::string& digest);

}  // namespace deliberation::enrichment
