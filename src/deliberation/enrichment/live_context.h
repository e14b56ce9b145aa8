// The live project context: a digest of at most five lines (ledger, governance folder,
// enabled seats, latest commit, uncommitted changes) that the engine appends to the
// context before round one. Every source is optional and loses only its own line.
#pragma once

#include <future>
#include <optional>
#include <string>
#include <vector>

namespace deliberation::enrichment {

// _gather_tool_context(): the lines joined by line feeds, "" when no source answers.
// Never fails because of a source; KeyboardInterrupt and SystemExit pass through.
std::string gather_tool_context();

// The git lines of the working folder: the commit line and the working-tree line, each
// when its command answers with status 0 within its 5-second deadline. Both commands
// start when this is made, side by side on threads of their own, so they run while the
// other sources are read; lines() waits for them. Destroying it waits too: nothing it
// starts outlives it.
class GitContext {
 public:
  GitContext();
  ~GitContext();
  GitContext(const GitContext&) = delete;
  GitContext& operator=(const GitContext&) = delete;
  // Call once. A failure of the commit command (git missing, past its deadline, output
  // that is not UTF-8) costs both lines, as when the two ran one after the other.
  std::vector<std::string> lines();

 private:
  std::future<std::optional<std::string>> commit_;
  std::future<std::optional<std::string>> status_;
};

// The engine's use of the digest: the context with the digest under its own heading, or
// the context unchanged for an empty digest.
std::string with_live_context(const std::string& context, const std::string& digest);

}  // namespace deliberation::enrichment
