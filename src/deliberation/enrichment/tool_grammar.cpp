/*
 * Reads tool requests out of a reply in two passes: one pattern finds each bracketed request, and
 * a second splits its argument part into pairs.
 */
#include "deliberation/enrichment/tool_grammar.h"

#include "platform/text/text.h"

namespace deliberation::enrichment {

namespace re = platform::regex;
namespace text = platform::text;
using platform::Map;
using platform::Value;

const re::Pattern& tool_request_re() {
  // The pattern is allocated once and never freed, so it stays usable while the program shuts
  // down.
  static const re::PatternPtr& p = *new re::PatternPtr(re::Pattern::compile(TOOL_REQUEST_PATTERN, TOOL_REQUEST_FLAGS));
  return *p;
}

const re::Pattern& tool_arg_re() {
  static const re::PatternPtr& p = *new re::PatternPtr(re::Pattern::compile(TOOL_ARG_PATTERN, TOOL_ARG_FLAGS));
  return *p;
}

Value ToolRequest::to_value() const { return Value(Map{{"tool", Value(tool)}, {"args", Value(args)}}); }

std::vector<ToolRequest> parse_tool_requests(std::string_view response_text) {
  std::vector<ToolRequest> out;
  if (response_text.find('[') == std::string_view::npos) return out;
  // "[TOOL: Scan path=src depth=2]" gives the tool "scan" with path "src" and depth "2", both as
  // text. A value cannot hold a space: with "q=a b" the whole request fails to match.
  for (const re::Match& m : tool_request_re().finditer(response_text)) {
    ToolRequest r;
    r.tool = text::lower(m.group(1));
    std::string_view raw_args = text::strip_view(m.group(2));
    if (!raw_args.empty())
      for (const re::Match& a : tool_arg_re().finditer(raw_args)) r.args.set(std::string(a.group(1)), Value(a.group(2)));
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace deliberation::enrichment
