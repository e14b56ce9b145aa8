/*
 * Runs the tool calls that the seats asked for in their replies and gathers the outcomes per seat.
 * Each text reply passes a cheap check of its opening, is parsed into requests, and has its first
 * requests executed in order up to the limit. The parser, the limit and the executor are looked up
 * through the module at each use, so a host's replacement takes effect here.
 */
#include "deliberation/enrichment/round_tools.h"

#include <string>
#include <vector>

#include "deliberation/core/late_bound.h"
#include "deliberation/enrichment/tool_execution.h"
#include "deliberation/enrichment/tool_grammar.h"
#include "deliberation/enrichment/tool_settings.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::enrichment {

using platform::Map;
using platform::Value;
namespace text = platform::text;

namespace {

struct Request {
  Value tool;
  Value args;
};

// The parser as the module binds it now; a host's replacement gives request maps. The
// reply is passed as the value it is (a long text is shared, not copied).
std::vector<Request> requests_of(const Value& reply) {
  std::vector<Request> out;
  if (std::optional<Value> replaced = core::call_if_replaced("_parse_tool_requests", {reply})) {
    for (const Value& r : replaced->as_array()) out.push_back({r.get("tool"), r.get("args")});
    return out;
  }
  for (ToolRequest& r : parse_tool_requests(reply.as_str()))
    out.push_back({Value(std::move(r.tool)), Value(std::move(r.args))});
  return out;
}

int64_t request_limit() {
  Value v = core::late_setting("DELIBERATION_MAX_TOOLS_PER_MODEL_PER_ROUND", Value(MAX_TOOLS_PER_MODEL_PER_ROUND));
  // A bool passes as well as an integer, as it does in a Python slice; any other value is a
  // TypeError before a tool of this seat has run.
  if (!v.is_small_int() && !v.is_bool())
    platform::throw_type_error(std::string("slice indices must be integers or None or have an __index__ method"));
  return v.as_int();
}

// requests[:limit], with Python's reading of a negative limit.
size_t run_count(size_t n, int64_t limit) {
  // With 3 requests, a limit of 2 runs 2, a limit of -1 runs 3 - 1 = 2, and a limit of -5 gives
  // -2, which is raised to 0. A limit above the number of requests runs them all.
  int64_t count = limit >= 0 ? limit : static_cast<int64_t>(n) + limit;
  if (count < 0) count = 0;
  return static_cast<size_t>(count) < n ? static_cast<size_t>(count) : n;
}

// A failure sentinel, a quoted results line or any other bracketed opening is no request.
bool scanned(const std::string& reply) {
  // Only the first character is tested, so "Let me check [TOOL: scan]" is scanned, while "[note]
  // then [TOOL: scan]" is not.
  return reply.empty() || reply[0] != '[' || tool_request_re().match(reply).has_value();
}

// Takes the form of an ordinary call record, so that whatever reads the results needs no special
// case for it. With 3 requests and a limit of 2, its text says that 3 were requested and 2 are
// allowed.
Value limit_record(size_t requested, int64_t limit) {
  std::string message = "Model requested " + std::to_string(requested) + " tools but limit is " +
                        std::to_string(limit) + " per round. Extra requests were skipped.";
  return Value(Map{{"tool", Value("_limit_exceeded")},
                   {"args", Value(Map{})},
                   {"outcome", Value(Map{{"status", Value("skipped")}, {"error", Value(std::move(message))}})}});
}

}  // namespace

Map process_tool_requests_for_round(const Map& round_responses) {
  Map results;
  platform::Host& h = platform::host();
  for (const auto& [seat, reply] : round_responses) {
    if (!reply.is_str() || !scanned(reply.as_str())) continue;
    std::vector<Request> requests = requests_of(reply);
    if (requests.empty()) continue;
    // Read after the parse and once for each seat with requests, so a wrongly typed setting raises
    // nothing in a round without requests.
    int64_t limit = request_limit();
    Value::Array records;
    for (size_t i = 0, n = run_count(requests.size(), limit); i < n; ++i) {
      const Request& r = requests[i];
      h.info("Deliberation tool call: model=%s tool=%s args=%s", {Value(seat), r.tool, r.args});
      Value outcome = module_execute_deliberation_tool(r.tool, r.args);
      records.push_back(Value(Map{{"tool", r.tool}, {"args", r.args}, {"outcome", std::move(outcome)}}));
    }
    // However many requests were dropped, one record is added, after the executed ones. With a
    // limit of 0 it is the seat's only record.
    if (static_cast<int64_t>(requests.size()) > limit) records.push_back(limit_record(requests.size(), limit));
    results.set(seat, Value::list(std::move(records)));
  }
  return results;
}

}  // namespace deliberation::enrichment
