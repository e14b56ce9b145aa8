#include "deliberation/cli_seats/retry.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "deliberation/cli_seats/attempt_classification.h"
#include "platform/process/cancellation.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::cli_seats {

namespace text = platform::text;
using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// One attempt through the module's `_call_cli`, which a host test may have replaced; it
// gets the arguments in the shape the module's own wrapper uses.
Value attempt(const CliCallArgs& a) {
  if (std::optional<Value> replaced = platform::host().replaced("_call_cli")) {
    Map kwargs{{"cli_path", a.cli_path}, {"cli_command", a.cli_command}, {"model", a.model}};
    if (a.no_path_access.truthy()) kwargs.set("no_path_access", Value(true));
    if (a.images.truthy()) kwargs.set("images", a.images);
    return platform::host().call(*replaced, Array{a.prompt, a.system_prompt}, kwargs);
  }
  return Value(call_cli(a));
}

// The reply as text for classification and the log; an absent reply counts as "".
std::string_view reply_text(const Value& reply) {
  if (reply.is_str()) return reply.as_str();
  if (!reply.truthy()) return {};
  platform::throw_type_error(std::string("expected string or bytes-like object, got '") + reply.type_name() + "'");
}

Value attempt_record(const CliCallArgs& a, long long number, long long max_attempts,
                     const AttemptClassification& verdict, std::string_view reply) {
  return Value(Map{
      {"cli_command", a.cli_command},
      {"attempt", Value(number)},
      {"max_attempts", Value(max_attempts)},
      {"state", Value(verdict.state)},
      {"reason", Value(verdict.reason)},
      {"response_len", Value(static_cast<long long>(text::length(reply)))},
      {"response_preview", Value(text::prefix(reply, RETRY_PREVIEW_CHARS))},
  });
}

}  // namespace

double retry_pause_seconds(double backoff_base, long long attempt_number) {
  return std::min(std::pow(backoff_base, static_cast<double>(attempt_number)), RETRY_PAUSE_CAP_SECONDS);
}

Value call_cli_with_retry(const CliCallArgs& args, long long max_attempts, double backoff_base) {
  if (platform::files::getenv("KESTROW_DELIBERATE_RETRY_DISABLED") == std::optional<std::string>("1"))
    return attempt(args);

  // A call its caller gave up on starts no further attempt; the reply of an attempt cut
  // short that way is the cancellation's, not the seat's, so it is not logged.
  const platform::process::Cancellation& scope = *platform::process::current_cancellation();
  Value last("");
  for (long long n = 1; n <= max_attempts && !scope.cancelled(); ++n) {
    last = attempt(args);
    if (scope.cancelled()) break;
    std::string_view reply = reply_text(last);
    AttemptClassification verdict = classify_call_result(reply);
    log_retry_attempt(attempt_record(args, n, max_attempts, verdict, reply));
    if (verdict.state != "transient") return last;
    if (n < max_attempts && !scope.sleep_for(retry_pause_seconds(backoff_base, n))) break;
  }
  return last;
}

}  // namespace deliberation::cli_seats
