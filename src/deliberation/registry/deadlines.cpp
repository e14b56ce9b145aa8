/*
 * Turns environment variables and a JSON settings file into positive whole-second deadlines, with
 * the built-in defaults as the last resort. Results stay Values so that integers beyond 64 bits
 * survive, and deadline_seconds makes a double of them for waiting and comparing. Only the model
 * deadline has a file step, between its variable and its default.
 */
#include "deliberation/registry/deadlines.h"

#include "deliberation/core/fail_soft.h"

#include <cmath>
#include <cstdio>

#include "platform/files/files.h"
#include "platform/json/json.h"
#include "platform/text/text.h"

namespace deliberation::registry {

using platform::Value;
namespace files = platform::files;
namespace text = platform::text;

namespace {

bool positive(const Value& v) {
  if (v.is_small_int()) return v.as_int() > 0;
  return v.kind() == Value::Kind::BigInt && v.big_int_digits().front() != '-';
}

// Python's int() of a JSON value: numbers cut toward zero, texts parsed as whole
// numbers, booleans 1 and 0; nullopt when Python would raise.
std::optional<Value> to_whole_number(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool: return Value(v.as_bool() ? 1 : 0);
    case Value::Kind::Int:
    case Value::Kind::BigInt: return v;
    case Value::Kind::Float: {
      double d = std::trunc(v.as_float());
      // Infinity and NaN have no whole-number form, and Python's int() raises for both.
      if (!std::isfinite(d)) return std::nullopt;
      // The cast is defined only inside the int64 range, which ends near 9.22e18, so larger values
      // go through decimal text instead.
      if (std::fabs(d) < 9.2e18) return Value(static_cast<int64_t>(d));
      // The largest double has 309 digits, so sign and terminator fit as well.
      char buf[400];
      std::snprintf(buf, sizeof buf, "%.0f", d);  // exact: d is a whole number
      return Value::big_int(buf);
    }
    case Value::Kind::Str: return text::parse_int(v.as_str());
    default: return std::nullopt;
  }
}

std::optional<Value> deadline_from_file() {
  return core::or_fallback([]() -> std::optional<Value> {
    std::string path = files::join({files::home_dir(), ".kestrow", "deliberate_timeouts.json"});
    if (!files::path_exists(path)) return std::nullopt;
    Value data = platform::json::loads(files::read_text(path));
    if (!data.is_map()) return std::nullopt;
    // A missing key reads as 0, which positive() rejects. A stored 45.9 gives 45, while 0.5 is cut
    // to 0 and counts as unset.
    auto n = to_whole_number(data.as_map().get_or("model_timeout_seconds", Value(0)));
    if (n && positive(*n)) return n;
    return std::nullopt;
  }, std::optional<Value>());
}

Value from_variable(const char* name, int fallback) {
  std::string raw = text::strip(files::getenv_or(name, ""));
  if (raw.empty()) return Value(fallback);
  auto n = text::parse_int(raw);
  // "abc", "0" and "-5" all end in the fallback.
  return n && positive(*n) ? *n : Value(fallback);
}

}  // namespace

Value resolve_deliberate_cli_timeout() {
  return from_variable("KESTROW_DELIBERATE_CLI_TIMEOUT", DEFAULT_CLI_TIMEOUT_SECONDS);
}

Value resolve_deliberate_model_timeout() {
  std::string raw = text::strip(files::getenv_or("KESTROW_DELIBERATE_MODEL_TIMEOUT", ""));
  // A variable that is not blank settles the matter: even "abc" gives the default, and the file is
  // not consulted.
  if (!raw.empty()) return from_variable("KESTROW_DELIBERATE_MODEL_TIMEOUT", DEFAULT_MODEL_TIMEOUT_SECONDS);
  if (auto n = deadline_from_file()) return *n;
  return Value(DEFAULT_MODEL_TIMEOUT_SECONDS);
}

double deadline_seconds(const Value& whole_seconds) {
  if (whole_seconds.is_number() || whole_seconds.is_bool()) {
    try {
      return whole_seconds.as_float();
    } catch (const platform::Error&) {
      return HUGE_VAL;  // beyond any double: never reached
    }
  }
  return 0;
}

Value agy_artifact_review_timeout(const Value& cli_timeout) {
  if (!cli_timeout.is_number() && !cli_timeout.is_bool())
    platform::throw_type_error(std::string("'<' not supported between instances of 'int' and '") +
                               cli_timeout.type_name() + "'");
  Value model = resolve_deliberate_model_timeout();
  // With 600 for the tool and 45 for the model the result is 45. Two values too large for a double
  // both compare as HUGE_VAL, so they tie.
  return deadline_seconds(model) < deadline_seconds(cli_timeout) ? model : cli_timeout;
}

}  // namespace deliberation::registry
