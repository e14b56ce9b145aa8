/*
 * Makes one model API call in a separate interpreter process and turns the result into reply text
 * or a sentinel. call_api_with_limits checks the limits, the texts, the model, the credential and
 * the packet size in that order, so a request refused on any of them starts no process. The packet
 * then goes to exchange, which launches the worker, feeds it over standard input and sorts the
 * outcomes. Before the launch, errors other than a ValueError from the limits check reach the
 * caller; from exchange on, only Fatal ones do.
 */
#include "deliberation/calls/bounded_api.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "deliberation/calls/late_bound.h"
#include "deliberation/core/fail_soft.h"
#include "deliberation/core/sentinel.h"
#include "platform/files/files.h"
#include "platform/files/path_rules.h"
#include "platform/host/host.h"
#include "platform/json/json.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace files = platform::files;
using platform::Array;
using platform::Map;
using platform::Value;

namespace {

constexpr const char* kInvalidContract = "invalid bounded API contract";
constexpr const char* kInvalidDeadline = "invalid bounded API deadline";

bool is_exact_int(const Value& v) { return v.is_int(); }  // Bool and host objects are not

// dict.get on the seat's config; a config that is no map fails as Python's .get would.
const Value& config_get(const Value& config, std::string_view key) {
  if (!config.is_map()) platform::throw_no_attribute(config, "get");
  return config.as_map().get(key);
}

Value config_get_or(const Value& config, std::string_view key, Value fallback) {
  if (!config.is_map()) platform::throw_no_attribute(config, "get");
  return config.as_map().get_or(key, std::move(fallback));
}

// Every breach of the contract ends in the same ValueError text, so the caller cannot tell which
// rule failed. A config that is no map raises the attribute error of config_get_or instead, and
// only once the limits and both flags have passed.
void check_contract(const Value& config, const Value& limits, const Value& direct_api,
                    const Value& allow_mcp, const Value& max_tokens) {
  auto refuse = [] { platform::throw_value_error(kInvalidContract); };
  if (!limits.is_map()) refuse();
  const Map& m = limits.as_map();
  // Three entries plus the three names present leaves no room for an unknown fourth key.
  if (m.size() != 3 || !m.contains("timeout_seconds") || !m.contains("sdk_retries") || !m.contains("max_candidates"))
    refuse();
  const Value& max_candidates = m.get("max_candidates");
  // The kind test backs up the equality: only an int equal to 1 passes, however == treats 1.0 or
  // True.
  if (!(max_candidates == Value(1)) || !is_exact_int(max_candidates)) refuse();
  const Value& sdk_retries = m.get("sdk_retries");
  if (!(sdk_retries == Value(0)) || !is_exact_int(sdk_retries)) refuse();
  // Both flags must be real booleans; a merely truthy 1 or a falsy null is refused.
  if (!(direct_api.is_bool() && direct_api.as_bool())) refuse();
  if (!(allow_mcp.is_bool() && !allow_mcp.as_bool())) refuse();
  const Value format = config_get_or(config, "format", Value("openai"));
  if (!(format == Value("anthropic") || format == Value("openai"))) refuse();
  const Value& enabled = config_get(config, "enabled");
  // Only a literal false counts as disabled; a seat without the key passes.
  if (enabled.is_bool() && !enabled.as_bool()) refuse();
  if (!is_exact_int(max_tokens)) refuse();
  // The small-int test comes first so that as_int is read only from a number that fits. 1 and 8192
  // pass, 0 and 8193 are refused.
  if (!max_tokens.is_small_int() || max_tokens.as_int() < 1 || max_tokens.as_int() > 8192) refuse();
}

// Accepts an int or float from 1 to 120, both ends included, and returns it as a double: 30
// becomes 30.0, while 0.5 and 121 are refused.
double checked_deadline(const Value& timeout) {
  auto refuse = [] { platform::throw_value_error(kInvalidDeadline); };
  if (!timeout.is_int() && !timeout.is_float()) refuse();
  // A huge int is finite but far out of range (Python's isfinite would overflow on it).
  if (timeout.kind() == Value::Kind::BigInt) refuse();
  const double t = timeout.as_float();
  // NaN makes both range comparisons below false, so without this test it would pass as a
  // deadline.
  if (!std::isfinite(t)) refuse();
  if (t < 1 || t > 120) refuse();
  return t;
}

// Settles on one model, the first candidate that is a non-empty string: ["", null, "m"] gives "m".
// Later candidates are not kept for a second try. On failure the reason is written to refusal,
// which is left alone on success.
std::optional<Value> chosen_model(const Value& config, std::string* refusal) {
  Value candidates = config_get(config, "model_candidates");
  // A missing or empty candidate list falls back to the single `model`. If that is absent too, the
  // list holds "", which the loop skips, and the call ends as "configured model unavailable".
  if (!candidates.truthy()) candidates = Value::list({config_get_or(config, "model", Value(""))});
  if (!candidates.is_sequence()) {
    *refusal = "bounded API invalid model candidates";
    return std::nullopt;
  }
  for (const Value& c : candidates.as_array()) {
    if (c.is_str() && !c.as_str().empty()) return c;
  }
  *refusal = "bounded API configured model unavailable";
  return std::nullopt;
}

// A truthy api_key in the config wins over the environment variable named by env_key. An unset or
// empty variable counts as no credential, but an env_key that is no string throws a TypeError,
// which call_api_with_limits lets through.
std::optional<Value> credential(const Value& config) {
  const Value& api_key = config_get(config, "api_key");
  if (api_key.truthy()) return api_key;
  const Value& env_key = config_get(config, "env_key");
  if (!env_key.truthy()) return std::nullopt;
  if (!env_key.is_str()) platform::throw_type_error(std::string("str expected, not ") + env_key.type_name());
  std::optional<std::string> value = files::getenv(env_key.as_str());
  if (!value || value->empty()) return std::nullopt;
  return Value(std::move(*value));
}

// Where the worker runs and imports from, taken from the module file as the loader set it.
struct WorkerPlace {
  std::string cwd;          // the module's folder, symbolic links kept
  std::string import_root;  // the folder above the package, links resolved
};

// Without a usable module path the result is empty, and exchange later answers with "worker
// unavailable". With no links involved, /srv/app/ai/mod.py gives the folder /srv/app/ai and the
// import root /srv/app.
std::optional<WorkerPlace> worker_place() {
  std::optional<Value> file = platform::host().module_attribute("__file__");
  if (!file || !file->is_str() || file->as_str().empty()) return std::nullopt;
  return core::or_fallback(
      [&]() -> std::optional<WorkerPlace> {
        std::string path = file->as_str();
        // A relative module path is anchored to the current folder, because the worker starts in a
        // different one.
        if (path.front() != '/') path = files::join(files::getcwd(), path);
        WorkerPlace place;
        place.cwd = files::dirname(files::normpath(path));
        place.import_root = files::dirname(files::dirname(files::realpath(path, /*strict=*/true)));
        return place;
      },
      std::optional<WorkerPlace>());
}

// Lists the worker's variables: a fixed PATH and time zone when isolated, otherwise those of the
// named variables that are set here. The API key is not among them; it travels in the packet on
// standard input.
std::vector<std::string> worker_environment(bool isolated, const std::string& import_root, double timeout) {
  std::vector<std::string> env;
  if (isolated) {
    env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
  } else {
    for (const char* name : {"PATH", "SSL_CERT_FILE", "SSL_CERT_DIR", "HTTPS_PROXY", "HTTP_PROXY", "NO_PROXY",
                             "INTERNAL_PYTEST_GUARD"}) {
      if (auto v = files::getenv(name)) env.push_back(std::string(name) + "=" + *v);
    }
  }
  env.push_back("PYTHONPATH=" + import_root);
  env.push_back("PYTHONDONTWRITEBYTECODE=1");
  // Whole seconds, rounded down: 45.9 is passed as 45. As checked_deadline demands at least 1,
  // this never becomes 0.
  env.push_back("KESTROW_DELIBERATE_MODEL_TIMEOUT=" + std::to_string(static_cast<long long>(std::trunc(timeout))));
  return env;
}

// Steps from the launch on: every failure is a sentinel; Fatal errors pass through.
std::string exchange(const Value& executable, const std::optional<WorkerPlace>& place, bool isolated,
                     double timeout, std::string packet) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed on entry, on a clock that does not jump with the system time, so
  // preparing the launch is paid from the same budget.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
  try {
    if (!executable.is_str() || !place) return core::sentinel("bounded API worker unavailable");
    platform::process::RunOptions run;
    run.argv.push_back(executable.as_str());
    // Python's -s keeps the user's own site-packages folder off the import path.
    if (isolated) run.argv.push_back("-s");
    run.argv.push_back("-c");
    run.argv.push_back(BOUNDED_API_WORKER_COMMAND);
    run.cwd = place->cwd;
    run.env = worker_environment(isolated, place->import_root, timeout);
    run.input = std::move(packet);
    run.discard_stderr = true;
    // One byte above the limit is let in, so that a reply of exactly 65536 bytes can be told from
    // one that is too long.
    run.max_stdout_bytes = BOUNDED_API_MAX_REPLY_BYTES + 1;
    // With a limit of 1 second and almost nothing spent, the worker gets about 0.5 seconds; if the
    // budget is already used up, the lower bound of 0.01 applies.
    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    // Half a second of the deadline is kept for ending the worker.
    run.timeout_seconds = std::max(0.01, left - 0.5);
    run.term_grace_seconds = 0.1;
    run.stop_limit_seconds = std::max(0.0, left);
    platform::process::RunResult done = platform::process::run(run);
    // Tested before the timeout, whose text says that the worker was terminated; that would be
    // untrue for one that survived the stop.
    if (done.survived_stop) return core::sentinel("bounded API worker termination failed");
    if (done.timed_out) return core::sentinel("bounded API timeout; local worker terminated");
    if (done.returncode != 0) return core::sentinel("bounded API worker failed");
    if (done.stdout_bytes.size() > BOUNDED_API_MAX_REPLY_BYTES)
      return core::sentinel("bounded API response exceeded byte limit");
    // A sentinel that the worker itself wrote also arrives here as plain text and is returned like
    // any reply.
    if (!platform::text::is_strict_utf8(done.stdout_bytes)) return core::sentinel("bounded API worker unavailable");
    if (done.stdout_bytes.empty()) return core::sentinel("bounded API returned no usable text");
    return std::move(done.stdout_bytes);
  } catch (const platform::Error& e) {
    if (e.kind() == platform::ErrorKind::Fatal) throw;
    return core::sentinel("bounded API worker unavailable");
  } catch (const std::exception&) {
    return core::sentinel("bounded API worker unavailable");
  }
}

}  // namespace

// The contract check has to run first: it proves that limits is a map holding timeout_seconds,
// which the next step reads without a test. The result is a new map, so the worker gets the
// deadline as a float whatever number kind came in.
Value validate_api_limits(const Value& config, const Value& limits, const Value& direct_api, const Value& allow_mcp,
                          const Value& max_tokens) {
  check_contract(config, limits, direct_api, allow_mcp, max_tokens);
  const double t = checked_deadline(limits.as_map().get("timeout_seconds"));
  return Value(Map{{"timeout_seconds", Value(t)}, {"max_candidates", Value(1)}, {"sdk_retries", Value(0)}});
}

std::string call_api_with_limits(const BoundedApiRequest& r) {
  Value limits;
  try {
    limits = late::validate_api_limits(r.config, r.api_limits, r.direct_api, r.allow_mcp, r.max_tokens);
  } catch (const platform::Error& e) {
    // Only a refusal of the limits becomes a sentinel; a TypeError or attribute error from a
    // malformed config goes on to the caller.
    if (e.kind() != platform::ErrorKind::ValueError) throw;
    return core::sentinel("bounded API invalid execution limits");
  }
  if (!r.prompt.is_str() || !r.system_prompt.is_str()) return core::sentinel("bounded API invalid text input");

  std::string refusal;
  std::optional<Value> model = chosen_model(r.config, &refusal);
  if (!model) return core::sentinel(refusal.c_str());
  std::optional<Value> api_key = credential(r.config);
  if (!api_key) return core::sentinel("bounded API credential unavailable");

  // The worker sees just these config entries, plus api_url when it is set; the rest of the seat's
  // configuration stays in this process.
  Map scoped{{"model", *model}, {"format", config_get_or(r.config, "format", Value("openai"))}, {"api_key", *api_key}};
  const Value& api_url = config_get(r.config, "api_url");
  if (api_url.truthy()) scoped.set("api_url", api_url);
  const Value packet(Map{{"model_id", r.model_id},
                         {"config", Value(std::move(scoped))},
                         {"prompt", r.prompt},
                         {"system_prompt", r.system_prompt},
                         {"max_tokens", r.max_tokens},
                         {"limits", limits}});
  std::string encoded = platform::json::dumps_line(packet);
  // The limit applies to the whole encoded packet, JSON escapes and config included, so a prompt
  // shorter than the limit can still be refused.
  if (encoded.size() > BOUNDED_API_MAX_PACKET_BYTES) return core::sentinel("bounded API input exceeded byte limit");

  const Value executable = platform::host().get_attr(platform::host().import_module("sys"), "executable");
  const double timeout = limits.get("timeout_seconds").as_float();
  return exchange(executable, worker_place(), r.executor_isolated, timeout, std::move(encoded));
}

}  // namespace deliberation::calls
