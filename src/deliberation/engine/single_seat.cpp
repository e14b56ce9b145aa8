/*
 * Has one model argue for a proposal, then against it, then weigh both, and hands the transcript
 * to the finalising operation. The three calls run strictly in order, because each later prompt
 * quotes the earlier replies. A turn that returns an error sentinel does not stop the sequence,
 * and its text goes into the next prompts like any reply. An exception ends the run before the
 * transcript is finalised. The caller gets a short summary, while the full replies stay in the
 * transcript.
 */
#include "deliberation/engine/single_seat.h"

#include "deliberation/core/late_bound.h"
#include "deliberation/core/sentinel.h"
#include "deliberation/engine/module_ops.h"
#include "platform/clock/clock.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::engine {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

constexpr const char* kAdvocateLead =
    "You are arguing FOR the following proposal. Make the strongest possible case. Be specific, cite evidence, and "
    "address likely objections preemptively.";
constexpr const char* kCriticLead =
    "Now argue AGAINST the same proposal. Steel-man the opposition \u2014 find the strongest objections, risks, and "
    "failure modes. Do NOT just flip your previous arguments. Find genuinely new concerns.";
constexpr const char* kSynthesisLead =
    "You've now argued both FOR and AGAINST. Synthesize both perspectives into a final recommendation. Be honest "
    "about which side is stronger and why. End with a clear VERDICT: [your recommendation]";

// One turn: through the seat's executor-review hook when it carries one, else the plain call.
Value ask(const SingleSeatRequest& r, const std::string& prompt, const char* system_prompt) {
  const Value& hook = get(r.model_config, "_executor_review");
  // The hook gets the model id and the two prompts but not the seat's config; the plain call gets
  // all four.
  if (!hook.is_null()) {
    return platform::host().call_method(hook, "call", {r.model_id, Value(prompt), Value(system_prompt)});
  }
  return op("_call_model", {r.model_id, r.model_config, Value(prompt), Value(system_prompt)});
}

Value turn(int round, const char* role, const Value& reply) {
  return Value(Map{{"round", Value(round)}, {"role", Value(role)}, {"response", reply}});
}

// A null or empty reply becomes empty text, so the summary never shows the printed form of a null.
std::string reply_text(const Value& reply) { return reply.truthy() ? text_of(reply) : std::string(); }

// For the summary only: a reply of 1200 characters is cut to its first 500.
std::string first_500(const Value& reply) { return platform::text::prefix(reply_text(reply), 500); }

}  // namespace

Value single_model_deliberate(const SingleSeatRequest& r) {
  const Value name = get(r.model_config, "name");
  // A seat without a name, or with an empty one, is shown by its model id.
  const std::string display = name.truthy() ? text_of(name) : text_of(r.model_id);
  Map transcript{{"question", r.question},
                 {"context", r.context},
                 {"mode", Value("single_model_reflection")},
                 {"model", Value(display)},
                 {"started_at", Value(platform::clock::utc_stamp())},
                 {"rounds", Value::list()}};
  // Usage is recorded under the model id, and only for a seat that carries a file snapshot.
  if (get(r.model_config, "_api_file_snapshot").truthy()) {
    transcript.set("api_file_tool_usage",
                   Value(Map{{text_of(r.model_id), get(r.model_config, "_api_file_usage")}}));
  }
  if (r.context_file_evidence.truthy()) transcript.set("context_file_evidence", r.context_file_evidence);
  if (r.media_evidence.truthy()) transcript.set("media_evidence", r.media_evidence);

  const std::string question = text_of(r.question);
  const std::string context = text_of(r.context);
  const Value advocate = ask(r, std::string(kAdvocateLead) + "\n\nQuestion: " + question + "\n\nContext: " + context,
                             "You are a strategic advisor arguing FOR a proposal.");
  // The map above created "rounds" as a list, so it can be appended to without a check.
  transcript["rounds"].as_array().push_back(turn(1, "advocate", advocate));
  // The critic gets the question and context again with the whole argument FOR, not the shortened
  // one.
  const Value critic = ask(r,
                           std::string(kCriticLead) + "\n\nQuestion: " + question + "\n\nContext: " + context +
                               "\n\nPrevious argument FOR:\n" + text_of(advocate),
                           "You are a strategic advisor arguing AGAINST a proposal. Be rigorous.");
  transcript["rounds"].as_array().push_back(turn(2, "critic", critic));
  // The context is left out here; the synthesis works from the question and the two full
  // arguments.
  const Value synthesis = ask(r,
                              std::string(kSynthesisLead) + "\n\nQuestion: " + question + "\n\nFOR:\n" +
                                  text_of(advocate) + "\n\nAGAINST:\n" + text_of(critic),
                              "You are synthesizing a debate. Be balanced but decisive.");
  transcript["rounds"].as_array().push_back(turn(3, "synthesis", synthesis));
  // The whole reply is the verdict. The "VERDICT:" part is not cut out, and an error sentinel
  // would be stored as it is.
  transcript.set("final_verdict", synthesis);
  // Set before finalising, so the operation receives it with the rest of the transcript.
  transcript.set("completed_at", Value(platform::clock::utc_stamp()));

  // The transcript is moved into the argument list; from here on it can be read only through
  // args[0].
  Array args{Value(std::move(transcript))};
  Map kwargs{{"save_path", r.save_path}, {"do_supabase_sync", Value(false)}};
  if (r.engine_named_path) kwargs.set("engine_named_path", Value(true));
  // The return value is not used: the operation changes its argument in place, and the save path
  // is read from "saved_to" there.
  core::call_module_operation_updating("_finalize_deliberation_for_tier", args, kwargs);
  const Value saved = args[0].is_map() ? args[0].as_map().get_or("saved_to", Value("")) : Value("");

  // A run in which every turn failed is not reported as a success.
  const bool all_failed =
      core::is_error_sentinel(advocate) && core::is_error_sentinel(critic) && core::is_error_sentinel(synthesis);
  // One answered turn is enough for "completed": if the first two fail and the synthesis answers,
  // the run still counts. Both arguments are shortened here, but the synthesis is returned whole.
  return Value(Map{{"status", Value(all_failed ? "failed" : "completed")},
                   {"mode", Value("single_model_reflection")},
                   {"model", Value(display)},
                   {"rounds", Value(3)},
                   {"advocate", Value(first_500(advocate))},
                   {"critic", Value(first_500(critic))},
                   {"synthesis", Value(reply_text(synthesis))},
                   {"transcript_saved", saved.truthy() ? saved : Value("")},
                   {"message", Value("Single-model deliberation complete using " + display +
                                     ". Argued FOR, AGAINST, then synthesized.")}});
}

}  // namespace deliberation::engine
