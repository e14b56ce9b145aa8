// Round one: every seat of the plan at once, replies recorded in completion order; the
// seat-call wrapper of every round; the media-control check.
#include <mutex>

#include "deliberation/core/sentinel.h"
#include "deliberation/engine/module_ops.h"
#include "deliberation/engine/parallel_seats.h"
#include "deliberation/engine/run_ops.h"
#include "deliberation/engine/staged_call.h"
#include "deliberation/engine/stages.h"
#include "platform/clock/clock.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::engine {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// Checks an audio-capable seat's reply against the controls of the media pack. The reply goes back
// unchanged when there is no media, no controls, no audio in the seat's modalities, or when it is
// already an error sentinel. Otherwise the outcome is recorded in the media evidence under the
// seat id, and a reply that missed the controls is replaced by a sentinel.
Value apply_media_control(Run& run, const std::string& mid, const Value& resp) {
  platform::Host& h = platform::host();
  if (run.r.media.is_null() || core::is_error_sentinel(resp)) return resp;
  if (!h.get_attr(run.r.media, "controls").truthy()) return resp;
  const Value record = op("_seat_media", {*run.enabled_models.find(mid)});
  const Value modalities = record.is_map() ? record.as_map().get_or("modalities", Value::list()) : Value::list();
  if (!lists_id(modalities, "audio")) return resp;
  const Value check = h.call_method(run.r.media_mod, "evaluate_controls", {run.r.media, resp});
  const Value passed = get(check, "passed");
  Map result{{"passed", passed}, {"void", Value(!passed.truthy())}, {"controls", get(check, "controls")}};
  if (!passed.truthy()) {
    // The excerpt is optional: if the redaction module is absent or fails, the result is recorded
    // without it. Only text that came back from the redactor is stored, never the raw reply.
    try {
      const Value redacted = h.call_method(h.import_module("ai.pii_redact"), "redact",
                                           {Value(platform::text::prefix(text_of(resp), 400))});
      if (redacted.is_map() && redacted.as_map().get("redacted").is_str())
        result.set("voided_response_excerpt", redacted.as_map().get("redacted"));
    } catch (const platform::Error& e) {
      if (e.is_fatal()) throw;
    }
  }
  {
    // Seat workers run this at the same time. The look-up and the creation of the missing maps
    // must stay under one hold of the lock, or two workers could each put in a fresh map and one
    // seat's result would be lost.
    std::lock_guard<std::mutex> held(run.transcript_lock);
    const Value evidence = h.get_attr_ref(run.r.media, "evidence");
    if (!h.call_method(evidence, "get", {Value("controls")}).is_map())
      h.call_method(evidence, "__setitem__", {Value("controls"), Value(Map{})});
    const Value controls = h.get_item_ref(evidence, Value("controls"));
    if (!h.call_method(controls, "get", {Value("results")}).is_map())
      h.call_method(controls, "__setitem__", {Value("results"), Value(Map{})});
    h.call_method(h.get_item_ref(controls, Value("results")), "__setitem__", {Value(mid), Value(std::move(result))});
  }
  if (passed.truthy()) return resp;
  return Value(core::sentinel("media control missed \u2014 review void"));
}

// One seat's round-one call, run on a worker thread. It leaves its reply to the recorder on the
// engine thread and touches shared records only through helpers that take transcript_lock.
SeatReply call_r1(Run& run, const std::string& mid) {
  const double started = platform::clock::monotonic();
  // The seat id must be a key of enabled_models, as the look-up is dereferenced without a test.
  const Value config = *run.enabled_models.find(mid);
  // An empty optional means the seat was not called, because its prompt could not be staged.
  std::optional<Value> staged_reply =
      call_with_staged_prompt(run, Value(run.r1_prompt), config, [&](const Value& prompt) {
        return review_call(run, mid, config, prompt, Value(role_system(run, mid)), Map{{"allow_mcp", Value(false)}});
      });
  Value reply;
  if (!staged_reply) {
    reply = Value(core::sentinel("referenced file unavailable for read-only CLI seat"));
  } else {
    reply = std::move(*staged_reply);
    // The read-failure test runs only for seats that can open files themselves. Its sentinel
    // replaces the reply before the media check, which lets error sentinels through untouched.
    if (op("_file_capable_panelist", {config}).truthy() && op("_seat_read_failure", {reply}).truthy())
      reply = Value(core::sentinel("referenced file read failed in CLI seat"));
    // The media check reads the seat's own words, so it comes before the redaction, which could
    // change them.
    reply = apply_media_control(run, mid, reply);
    reply = op("_redact_file_seat_response", {reply, config, run.context_file_evidence});
  }
  return SeatReply{mid, std::move(reply), elapsed_ms(started)};
}

}  // namespace

// Calls one seat, unless the backfill cap stops it. The reservation is asked for last, so it is
// made only for a seat that is not a free CLI backend, in an operational run with an exclusion
// list. When it is denied, the reason is noted in the transcript and a sentinel stands in for the
// reply.
Value review_call(Run& run, const std::string& seat_id, const Value& config, const Value& prompt,
                  const Value& system_prompt, const Map& kwargs) {
  if (!run.r.exclude_seats.is_null() && run.scope == "operational" && !op("_is_free_cli_backend", {config}).truthy() &&
      !op("_reserve_backfill_calls", {Value::list({Value(seat_id)})}).truthy()) {
    {
      // The inner block frees the lock as soon as the note is written; the model call below is
      // made without it, so seats do not wait for each other.
      std::lock_guard<std::mutex> held(run.transcript_lock);
      child_map(run.transcript, "api_fallback").set("reason", Value("backfill_cap"));
    }
    return Value(core::sentinel(seat_id + " unavailable: backfill_cap"));
  }
  return op("_call_model_bounded", {Value(seat_id), config, prompt, system_prompt}, kwargs);
}

namespace {

// Runs on the engine thread as each seat finishes, while other workers may still be writing to the
// transcript, hence the lock. A reply that is not a string counts as 0 characters.
void record_round_one_reply(Run& run, SeatReply& r, const std::string& label) {
  const auto chars = static_cast<long long>(r.reply.is_str() ? platform::text::length(r.reply.as_str()) : 0);
  {
    std::lock_guard<std::mutex> held(run.transcript_lock);
    child_map(run.round1, "responses").set(r.seat_id, r.reply);
    Value& timing = child_map(run.transcript, "timing")[r.seat_id];
    // Timing is a list per seat, so entries add up instead of replacing each other. A reply of
    // 1200 characters after 850 ms adds {round 1, ms 850, chars 1200}.
    if (!timing.is_list()) timing = Value::list();
    timing.as_array().push_back(Value(Map{{"round", Value(1)}, {"ms", Value(r.ms)}, {"chars", Value(chars)}}));
    // A failed seat keeps its sentinel under responses and is listed in models_dropped as well;
    // only the others become active.
    if (core::is_error_sentinel(r.reply)) {
      child_map(run.transcript, "models_dropped").set(r.seat_id, r.reply);
    } else {
      run.active_model_ids.push_back(r.seat_id);
    }
  }
  platform::host().info("  " + r.seat_id + label + ": " + std::to_string(chars) + " chars, " + std::to_string(r.ms) +
                        "ms");
}

}  // namespace

// Adds to round1 and active_model_ids without clearing them, so a further batch of seats can join
// the same round. The label appears only in the log line.
void call_round_one_seats(Run& run, const std::vector<std::string>& ids, const std::string& label) {
  call_seats_in_parallel(
      ids, [&run](const std::string& mid) { return call_r1(run, mid); },
      [&run, &label](SeatReply& r) { record_round_one_reply(run, r, label); });
}

StageResult run_round_one(Run& run) {
  // Context "C" and question "Q" give "C", a blank line, "QUESTION:" and "Q" on the next line;
  // without context the prompt is just "Q". The research brief follows in both cases.
  std::string full = run.r.context.truthy()
                         ? text_of(run.r.context) + "\n\nQUESTION:\n" + text_of(run.r.question)
                         : text_of(run.r.question);
  full += run.research_brief;
  platform::host().info("Deliberation Round 1 (" + text_of(run.r.mode) + " mode): Independent responses (parallel)");
  // The round record, the prompt and the cleared active list must be in place before the seats
  // start, since workers read the prompt and the recorder fills the other two.
  run.round1 = Map{{"round", Value(1)}, {"type", Value("independent")}, {"responses", Value(Map{})}};
  run.r1_prompt = run.r.mode == Value("dialogue")
                      ? full + "\n\nGive your initial take in 2-4 sentences. Don't write an essay."
                      : full;
  run.active_model_ids.clear();
  call_round_one_seats(run, run.model_ids, "");
  // The run goes on even when no seat answered; active_model_ids is then empty.
  return std::nullopt;
}

}  // namespace deliberation::engine
