// The grammar of the tool requests seats write into their replies, `[TOOL: name k=v ...]`,
// and the parser that reads every request out of one reply.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/regex/regex.h"
#include "platform/value/value.h"

namespace deliberation::enrichment {

// _TOOL_REQUEST_RE: group 1 the tool name, group 2 the whole argument part.
inline constexpr std::string_view TOOL_REQUEST_PATTERN = R"re(\[TOOL:\s*(\w+)((?:\s+\w+=\S+)*)\s*\])re";
inline constexpr int TOOL_REQUEST_FLAGS = platform::regex::IGNORECASE;
// _TOOL_ARG_RE: group 1 a key, group 2 its value.
inline constexpr std::string_view TOOL_ARG_PATTERN = R"re((\w+)=(\S+))re";
inline constexpr int TOOL_ARG_FLAGS = platform::regex::NOFLAG;

// Compiled once, shared by every thread.
const platform::regex::Pattern& tool_request_re();
const platform::regex::Pattern& tool_arg_re();

struct ToolRequest {
  std::string tool;    // lower-cased
  platform::Map args;  // key -> value as written; a repeated key keeps its place, last value wins
  platform::Value to_value() const;  // {"tool": ..., "args": {...}}
};

// Every well-formed request of the reply, in order; an ill-formed one is not found.
std::vector<ToolRequest> parse_tool_requests(std::string_view response_text);

}  // namespace deliberation::enrichment
