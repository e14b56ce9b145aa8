/*
 * Takes one tool request through a fixed series of gates and reports the result as a status map.
 * The name must be on the whitelist and the arguments must pass the private-space guard before the
 * server module is even imported. Then the function is looked up and run on a worker with a
 * deadline, and the worker's three possible endings become ok, error or timeout. The deadline is a
 * module setting and can be changed by the host.
 */
#include "deliberation/enrichment/tool_execution.h"

#include <algorithm>
#include <cmath>

#include "deliberation/core/late_bound.h"
#include "deliberation/enrichment/private_guard.h"
#include "deliberation/enrichment/tool_settings.h"
#include "deliberation/enrichment/tool_worker.h"
#include "platform/host/host.h"
#include "platform/json/json_safe.h"
#include "platform/text/text.h"

namespace deliberation::enrichment {

using platform::Error;
using platform::ErrorKind;
using platform::Map;
using platform::Value;
namespace text = platform::text;

namespace {

constexpr size_t kErrorTextChars = 300;

Value outcome(const char* status, std::string error) {
  return Value(Map{{"status", Value(status)}, {"error", Value(std::move(error))}});
}

std::string quoted(const std::string& tool) { return "Tool '" + tool + "'"; }

// Read at each use: a host may shorten it.
Value tool_timeout() { return core::late_setting("DELIBERATION_TOOL_TIMEOUT_SECONDS", Value(TOOL_TIMEOUT_SECONDS)); }

// A wait the host's pool accepts: NaN waits not at all, and no wait outlasts a decade.
double timeout_seconds(const Value& v) {
  // The cap is 315,360,000 seconds. NaN is handled first because std::min would hand it back:
  // every comparison with NaN is false.
  constexpr double kLongest = 10.0 * 365 * 24 * 3600;
  if (v.is_number() || v.is_bool()) {
    double s = v.as_float();
    return std::isnan(s) ? 0.0 : std::min(s, kLongest);
  }
  platform::throw_type_error(std::string("DELIBERATION_TOOL_TIMEOUT_SECONDS must be a number, not ") + v.type_name());
}

// The tool server's value under the name, or null when it has none.
Value find_tool(const Value& server, const std::string& tool_name) {
  try {
    return platform::host().get_attr(server, tool_name);
  } catch (const Error& e) {
    // Only a missing name becomes null; other lookup errors go on to the caller.
    if (e.kind() == ErrorKind::AttributeError) return Value();
    throw;
  }
}

}  // namespace

Value execute_deliberation_tool(const Value& tool_name, const Value& args) {
  // The text form is made before the type check, so that the denial can quote a name that is not
  // text.
  const std::string name = text::str_of(tool_name);
  if (!tool_name.is_str() || !in_tool_whitelist(name))
    return outcome("denied", quoted(name) + " is not in the deliberation whitelist. Allowed: " + tool_whitelist_text());
  static const Map no_args;
  // Arguments that are no map are guarded as if there were none; the TypeError follows only after
  // the lookup. A name off the whitelist or an unknown function is therefore reported first.
  const Map& named = args.is_map() ? args.as_map() : no_args;
  if (std::optional<std::string> denial = private_space_denial(name, named)) return outcome("denied", *denial);

  platform::Host& h = platform::host();
  std::optional<Value> server = h.try_import("ai.server");
  if (!server) return outcome("error", "Could not import ai.server");
  Value fn = find_tool(*server, name);
  if (fn.is_null()) return outcome("error", "Tool function '" + name + "' not found in ai.server");
  if (!args.is_map())
    platform::throw_type_error(std::string("argument after ** must be a mapping, not ") + args.type_name());

  WorkerOutcome run = call_on_worker(fn, named, timeout_seconds(tool_timeout()));
  switch (run.kind) {
    case WorkerOutcome::Kind::Returned:
      // The worker's value is converted by json_safe before it enters the record.
      return Value(Map{{"status", Value("ok")}, {"result", platform::json::json_safe(std::move(run.value))}});
    case WorkerOutcome::Kind::Raised:
      // A fatal error must not be turned into a tool result, so it is thrown again on the calling
      // thread.
      if (run.error->is_fatal()) throw *run.error;
      // Only the error's own text is cut to 300 characters; the words before it come on top.
      return outcome("error", quoted(name) + " raised: " + text::prefix(run.error->what(), kErrorTextChars));
    case WorkerOutcome::Kind::TimedOut:
      break;
  }
  // The message shows the setting as the host holds it, not the capped number of seconds.
  return outcome("timeout", quoted(name) + " timed out after " + text::str_of(tool_timeout()) + "s");
}

Value module_execute_deliberation_tool(const Value& tool_name, const Value& args) {
  // A replacement's value is returned as it is, without a check of its form.
  if (std::optional<Value> replaced = core::call_if_replaced("_execute_deliberation_tool", {tool_name, args}))
    return std::move(*replaced);
  return execute_deliberation_tool(tool_name, args);
}

}  // namespace deliberation::enrichment
