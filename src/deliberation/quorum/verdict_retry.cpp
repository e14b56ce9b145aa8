#include "deliberation/quorum/verdict_retry.h"

#include <utility>
#include <vector>

#include "deliberation/quorum/error_arg.h"
#include "deliberation/quorum/late_bound.h"
#include "deliberation/quorum/verdict_tags.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::quorum {

namespace text = platform::text;
using platform::Map;
using platform::Value;

namespace {

// A paid retry under exclusions in an operational run must be reserved first.
bool needs_reservation(const TranscriptEdit& t, const Value& config) {
  const Value& scope = t.get("scope");
  return !t.get("excluded_seats").is_null() && scope.is_str() && scope.as_str() == "operational" &&
         !late::is_free_cli_backend(config);
}

// A seat that an executor review answers is asked through its hook, never around it.
Value ask_seat(const std::string& seat, const Value& config, const std::string& prompt) {
  const Value& hook = config.get("_executor_review");
  const std::string system_prompt(VERDICT_RETRY_SYSTEM_PROMPT);
  if (!hook.is_null())
    return platform::host().call_method(hook, "call", {Value(seat), Value(prompt), Value(system_prompt)});
  return late::call_model(Value(seat), config, prompt, system_prompt, VERDICT_RETRY_MAX_TOKENS);
}

// A recovered dissent voids a verdict that still claims unanimity; once voided, a
// further dissent leaves it alone.
void void_unanimity(TranscriptEdit& t, const std::string& seat) {
  const Value& verdict = t.get("final_verdict");
  const std::string old = verdict.truthy() ? text::str_of(verdict) : std::string();
  if (!text::contains(text::upper(old), "UNANIMOUS") && !t.get("unanimous").truthy()) return;
  t.set("pre_retry_verdict", Value(old));
  t.set("final_verdict", Value(std::string(DISSENT_VERDICT_PREFIX) + seat + ")"));
  t.set("unanimous", Value(false));
}

}  // namespace

std::string verdict_retry_prompt(std::string_view reply) {
  std::string prompt(VERDICT_RETRY_PROMPT);
  prompt += "\n\n--- YOUR FINAL RESPONSE ---\n";
  prompt.append(text::prefix_view(reply, VERDICT_RETRY_REPLY_CHARS));
  return prompt;
}

void retry_missing_verdicts(TranscriptEdit& t, Map& final_responses, const Map& configs) {
  platform::Host& h = platform::host();
  Map notes;
  // Set after the loop: the replies are not copied to be walked while they change.
  std::vector<std::pair<std::string, Value>> recovered_replies;
  for (const auto& [seat, reply] : final_responses) {
    try {
      if (late::quorum_is_error_response(reply)) continue;
      // A text reply is read where it stands: it may be a long one, kept whole already.
      std::string converted;
      const std::string& reply_text = reply.is_str() ? reply.as_str() : (converted = text::str_of(reply));
      if (late::extract_stance_relaxed(reply_text) != VOTE_UNKNOWN) continue;
      const Value& config = configs.get(seat);
      if (!config.is_map()) continue;
      const std::string prompt = verdict_retry_prompt(reply_text);
      if (needs_reservation(t, config) && !late::reserve_backfill_calls(Value::list({Value(seat)}))) {
        t.set_fallback_reason("backfill_cap");
        continue;
      }
      const Value answer = ask_seat(seat, config, prompt);
      const std::string retry_text = answer.truthy() ? text::str_of(answer) : std::string();
      const std::string stance = late::extract_stance_relaxed(retry_text);
      const bool recovered = stance != VOTE_UNKNOWN;
      // Noted before the error test: a sentinel that happens to read a stance still counts
      // as recovered here, though its text is not counted.
      notes.set(seat, Value(recovered ? "recovered:" + stance : std::string("still_no_verdict")));
      if (!recovered || late::quorum_is_error_response(Value(retry_text))) continue;
      recovered_replies.emplace_back(seat, Value(reply_text + "\n\n" + retry_text));
      if (stance == VOTE_DISAGREE) void_unanimity(t, seat);
    } catch (const platform::Error& e) {
      if (e.is_fatal()) throw;
      h.debug("verdict retry failed for %s: %s", {Value(seat), error_arg(e)});
    } catch (const std::exception& e) {
      h.debug("verdict retry failed for %s: %s", {Value(seat), error_arg(e)});
    }
  }
  for (auto& [seat, reply] : recovered_replies) final_responses.set(seat, std::move(reply));
  if (!notes.empty()) t.set("verdict_retries", Value(std::move(notes)));
}

}  // namespace deliberation::quorum
