/*
 * Answers whitelist lookups and writes the prompt text about tools, both from the one sorted array
 * of names.
 */
#include "deliberation/enrichment/tool_settings.h"

#include <algorithm>

namespace deliberation::enrichment {

// The binary search below needs ascending order; a name added in the wrong place stops the build
// instead of going unfound.
static_assert(std::is_sorted(TOOL_WHITELIST.begin(), TOOL_WHITELIST.end()));

bool in_tool_whitelist(std::string_view tool_name) {
  return std::binary_search(TOOL_WHITELIST.begin(), TOOL_WHITELIST.end(), tool_name);
}

const std::string& tool_whitelist_text() {
  // Built on first use and never freed, so the returned reference stays valid until the program
  // ends.
  static const std::string& joined = *new std::string([] {
    std::string s;
    for (std::string_view name : TOOL_WHITELIST) {
      if (!s.empty()) s += ", ";
      s += name;
    }
    return s;
  }());
  return joined;
}

std::string tool_instructions(bool tools_available) {
  if (!tools_available) return "\nNo tools or filesystem access are available. Review only the supplied evidence.";
  // The names follow the array, but the "Max 2" further down is plain text: a changed limit has to
  // be changed there as well.
  return "\n\nYou can request Kestrow tools to gather evidence during this deliberation. To call a tool, include a "
         "line like: [TOOL: tool_name param1=value1 param2=value2]\nAvailable tools: " +
         tool_whitelist_text() +
         "\nMax 2 tool calls per round. Results appear in the next round's context as [TOOL RESULT: tool_name] "
         "output. Only use tools when real data would strengthen your argument.";
}

}  // namespace deliberation::enrichment
