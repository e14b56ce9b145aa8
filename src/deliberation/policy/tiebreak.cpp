/*
 * Asks grok to settle a split vote and writes the outcome into the transcript. A row of gates
 * comes first: policy and scope must call for it, grok must not sit on the panel, both sides need
 * a vote, and the registry must hold an enabled grok seat. Then the prompt is built, file tools
 * may be attached and the model is called. The reply is recorded as a bypass or turned into a vote
 * and a final verdict. The transcript and the votes map are changed in place, so tallies and
 * prompt are made before grok's vote is added.
 */
#include "deliberation/policy/tiebreak.h"

#include <cmath>

#include "deliberation/core/fail_soft.h"
#include "deliberation/core/late_bound.h"
#include "deliberation/policy/late_bound.h"
#include "deliberation/registry/registry.h"
#include "platform/clock/clock.h"
#include "platform/host/host.h"
#include "platform/text/python_builtins.h"
#include "platform/text/text.h"

namespace deliberation::policy {

using platform::Map;
using platform::Value;
namespace text = platform::text;
using text::WideInt;

namespace {

Map not_run(const char* reason) { return Map{{"invoked", Value(false)}, {"reason", Value(reason)}}; }

// The order decides: "[error: schema-drift]" gives schema-drift, not error. The first two are
// matched in their exact case, "error" in upper or lower case.
std::string bypass_reason(const std::string& reply) {
  if (text::contains(reply, "credit-exhausted")) return "credit-exhausted";
  if (text::contains(reply, "schema-drift")) return "schema-drift";
  if (text::contains(text::lower(reply), "error")) return "error";
  return "unavailable";
}

// A modified agreement counts as plain agree; a stance outside the four known ones becomes
// "unknown", which supports neither side later.
std::string vote_of(const Value& stance) {
  if (stance == Value("agree") || stance == Value("agree_with_modifications")) return "agree";
  if (stance == Value("disagree")) return "disagree";
  if (stance == Value("abstain")) return "abstain";
  return "unknown";
}

// The grok seat's configuration from the registry read afresh; a failing read is empty.
Value registry_grok_config() {
  Value registry = core::or_fallback([] { return registry::module_get_models_config(); }, Value(Map{}));
  Value config = registry.is_map() ? registry.as_map().get("grok") : Value();
  // A missing seat becomes an empty map, so the caller ends at "grok not configured" and does not
  // throw.
  return config.truthy() ? config : Value(Map{});
}

std::string tiebreak_prompt(const Value& question, const Value& context, const std::string& split) {
  return "Break this tie. Vote AGREE or DISAGREE on the proposal. Give a short explanation, then end with a "
         "VERDICT: line.\n\nProposal: " +
         text::str_of(question) + "\n\nContext: " + (context.truthy() ? text::str_of(context) : "(none)") +
         "\n\nPrimary models split:\n" + split + "\n";
}

// seat map, usage map = setup({"grok": config}).
Value attach_file_tools(Map& transcript, const Value& setup, const Value& config) {
  Value result = platform::host().call(setup, {Value(Map{{"grok", config}})});
  if (!result.is_sequence() || result.as_array().size() != 2)
    platform::throw_type_error("the file-tool setup must return a pair (seat map, usage map)");
  const Value& seats = result.as_array()[0];
  const Value& usage = result.as_array()[1];
  if (!seats.is_map()) platform::throw_no_attribute(seats, "get");
  const Value* attached = seats.as_map().find("grok");
  if (!attached) throw platform::Error(platform::ErrorKind::KeyError, "'grok'");
  if (usage.truthy()) {
    if (!usage.is_map()) platform::throw_type_error("the file-tool usage must be a map");
    // Merged into usage the transcript already holds, so entries under other keys stay.
    Value& merged = transcript["api_file_tool_usage"];
    if (!merged.is_map()) merged = Value(Map{});
    for (const auto& [k, v] : usage.as_map()) merged.as_map().set(k, v);
  }
  return *attached;
}

}  // namespace

void maybe_grok_tiebreak(Map& transcript, const Value& question, const Value& context, const Value& scope,
                         Map& final_verdicts, const Value& enabled_models, const Value& tiebreaker_policy) {
  const Value& policy = tiebreaker_policy;
  if (!(policy.get("on_tie") == Value("require_grok"))) return;
  // Past the next line policy is known to be a map, which the as_map call for the file-tool setup
  // relies on.
  const Value* allowed = policy.is_map() ? policy.as_map().find("allowed_scopes") : nullptr;
  // Without an allowed_scopes value the tiebreak does not run and the transcript is left
  // untouched, unlike the gates below, which record a reason.
  if (!allowed || allowed->is_null() || !text::py_in(scope, *allowed)) return;

  if (late::grok_in_panel(enabled_models)) {
    transcript.set("tiebreaker", Value(not_run("grok already in quorum")));
    return;
  }
  platform::Array values;
  for (const auto& [_, vote] : final_verdicts) values.push_back(vote);
  const Value verdicts = Value::list(std::move(values));
  const WideInt agree = text::wide_int(text::int_of(late::tally("_tally_agree", verdicts)));
  const WideInt disagree = text::wide_int(text::int_of(late::tally("_tally_disagree", verdicts)));
  // Both sides need a vote, not equal numbers: 3 to 1 goes on, 4 to 0 stops here.
  if (agree == 0 || disagree == 0) {
    transcript.set("tiebreaker", Value(not_run("no split to break")));
    return;
  }
  Value config = registry_grok_config();
  if (!config.is_map()) platform::throw_no_attribute(config, "get");
  if (!config.as_map().get("enabled").truthy()) {
    transcript.set("tiebreaker", Value(not_run("grok not configured")));
    return;
  }
  const std::string prompt = tiebreak_prompt(question, context, text::str_of(late::split_lines(Value(final_verdicts))));
  // Attached after the gates, so a run that stops early does no setup.
  if (const Value* setup = policy.as_map().find("_file_tool_setup"); setup && !setup->is_null())
    config = attach_file_tools(transcript, *setup, config);

  // Started after the file-tool setup, so elapsed_ms covers the model call and not the setup.
  const double started = platform::clock::now();
  const Value reply_value =
      core::call_module_operation("_call_model", {Value("grok"), config, Value(prompt), Value(TIEBREAK_SYSTEM_PROMPT)});
  const Value elapsed_ms(static_cast<long long>(std::trunc((platform::clock::now() - started) * 1000)));
  if (!reply_value.is_str()) platform::throw_no_attribute(reply_value, "startswith");
  const std::string& reply = reply_value.as_str();
  const Value preview(text::prefix(reply, 500));
  const std::string question_preview = text::prefix(text::str_of(question), 200);

  // A reply wholly inside square brackets is taken as a notice that no answer came; a bracket at
  // just one end goes on to the vote.
  if (text::starts_with(reply, "[") && text::ends_with(reply, "]")) {
    const std::string reason = bypass_reason(reply);
    platform::host().info("Grok tiebreaker bypassed (%s): %s", {Value(reason), Value(text::prefix(reply, 200))});
    // This path adds no grok vote and leaves final_verdict as it was.
    transcript.set("tiebreaker", Value(Map{{"invoked", Value(true)},
                                           {"model", Value("grok")},
                                           {"vote", Value()},
                                           {"scope", scope},
                                           {"elapsed_ms", elapsed_ms},
                                           {"unavailable_reason", Value(reason)},
                                           {"bypassed", Value(true)},
                                           {"response_preview", preview}}));
    // No vote was won, so the log carries the verdict that already stood, or "?" when there is
    // none.
    const Value* current = transcript.find("final_verdict");
    late::log_grok_usage(Value(Map{{"ts", Value(platform::clock::utc_stamp())},
                                   {"scope", scope},
                                   {"vote", Value()},
                                   {"unavailable_reason", Value(reason)},
                                   {"bypassed", Value(true)},
                                   {"elapsed_ms", elapsed_ms},
                                   {"final_verdict", current ? *current : Value("?")},
                                   {"question_preview", Value(question_preview)}}));
    return;
  }

  const std::string vote = vote_of(core::call_module_operation("_extract_stance_relaxed", {reply_value}));
  transcript.set("grok_final", Value(vote));
  // Added after agree and disagree were counted, so the comparison below adds the one vote itself.
  final_verdicts.set("grok", Value(vote));
  transcript.set("tiebreaker", Value(Map{{"invoked", Value(true)},
                                         {"model", Value("grok")},
                                         {"vote", Value(vote)},
                                         {"scope", scope},
                                         {"elapsed_ms", elapsed_ms},
                                         {"response_preview", preview}}));
  // Grok's vote must give its side a strict majority. From 2 to 2, agree makes 3 > 2 and wins;
  // from 1 agree to 3 disagree, agree makes just 2 against 3, so it is a deadlock. Abstain and
  // unknown end in deadlock too.
  const char* verdict = vote == "agree" && agree + 1 > disagree          ? "TIEBREAKER AGREEMENT"
                        : vote == "disagree" && disagree + 1 > agree    ? "TIEBREAKER DISAGREEMENT"
                                                                        : "DEADLOCK (even after tiebreaker)";
  transcript.set("final_verdict", Value(verdict));
  late::log_grok_usage(Value(Map{{"ts", Value(platform::clock::utc_stamp())},
                                 {"scope", scope},
                                 {"vote", Value(vote)},
                                 {"elapsed_ms", elapsed_ms},
                                 {"final_verdict", Value(verdict)},
                                 {"question_preview", Value(question_preview)}}));
}

}  // namespace deliberation::policy
