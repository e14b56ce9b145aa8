// The cross rounds: dialogue (seats one after another, each seeing the whole thread) or
// debate (seats in parallel, each seeing the others' previous replies), tool requests
// between rounds, and the dropping of failed seats.
#include <chrono>
#include <map>
#include <thread>

#include "deliberation/core/sentinel.h"
#include "deliberation/engine/module_ops.h"
#include "deliberation/engine/parallel_seats.h"
#include "deliberation/engine/run_ops.h"
#include "deliberation/engine/staged_call.h"
#include "deliberation/engine/stages.h"
#include "deliberation/engine/stop_tests.h"
#include "platform/clock/clock.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::engine {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

namespace text = platform::text;

// Limits the log line alone; models_dropped keeps the full reply.
constexpr size_t kDropExcerptChars = 120;

// An opening "[" marks a reply as a failure notice: such a reply is retried once and kept out of
// later prompts. A value that is not text does not count as bracketed.
bool bracketed(const Value& reply) { return reply.is_str() && text::starts_with(reply.as_str(), "["); }

// A seat's display name; a seat without one is named by its id.
std::string seat_name(const Run& run, const std::string& id) {
  const Value* config = run.enabled_models.find(id);
  if (!config || !config->is_map()) return id;
  const Value& name = config->as_map().get("name");
  // A config without a name falls back to the id, so prompts still have something to call the
  // seat.
  return name.is_null() ? id : text_of(name);
}

// The seat call with the read-failure guard and the redaction of file-reading seats'
// replies; nullopt when the seat reported a failed read.
std::optional<Value> guarded_call(Run& run, const std::string& mid, const Value& config, const Value& prompt) {
  // role_system takes the transcript lock itself.
  Value reply = review_call(run, mid, config, prompt, Value(role_system(run, mid)), Map{{"allow_mcp", run.r.allow_mcp}});
  // Both tests must hold, so a reply from a seat that cannot read files is not checked for a
  // failed read.
  if (op("_file_capable_panelist", {config}).truthy() && op("_seat_read_failure", {reply}).truthy())
    return std::nullopt;
  return op("_redact_file_seat_response", {reply, config, run.context_file_evidence});
}

// Makes at most two attempts. A bracketed reply earns one retry after a second's pause, unless the
// run is bound to a review; a failed read is not retried. The time covers both attempts and the
// pause: 400 ms, the pause and 600 ms are reported as about 2000 ms.
SeatReply call_seat_timed(Run& run, const std::string& mid, const Value& config, const Value& prompt) {
  const double started = platform::clock::monotonic();
  std::optional<Value> reply = guarded_call(run, mid, config, prompt);
  if (reply && bracketed(*reply) && !review_bound(run)) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    reply = guarded_call(run, mid, config, prompt);
  }
  // A failed read on either attempt ends here. The seat still gets a reply, an error sentinel with
  // 0 ms, so the round has an entry for it.
  if (!reply) return SeatReply{mid, Value(core::sentinel("referenced file read failed in CLI seat")), 0};
  return SeatReply{mid, std::move(*reply), elapsed_ms(started)};
}

SeatReply call_cross_round(Run& run, const std::string& mid, const std::string& prompt) {
  const Value* found = run.enabled_models.find(mid);
  // Raised with the id in quotes, as the host formats a missing key.
  if (!found) throw platform::Error(platform::ErrorKind::KeyError, "'" + mid + "'");
  const Value& config = *found;
  // The callback must use the prompt it is handed, not the original one, because staging may pass
  // on a different text. An empty result means staging was not possible, and becomes a sentinel
  // below.
  std::optional<SeatReply> reply = call_with_staged_prompt(
      run, Value(prompt), config, [&](const Value& seat_prompt) { return call_seat_timed(run, mid, config, seat_prompt); });
  if (!reply) return SeatReply{mid, Value(core::sentinel("referenced file unavailable for read-only CLI seat")), 0};
  return std::move(*reply);
}

// Writes one reply to three places: the round's responses, the running thread and the seat's
// timing list. The reply is moved into the thread, so the caller must not read r.reply afterwards.
void record_reply(Run& run, Map& responses, long long round, SeatReply& r) {
  // Measured before the move below empties the reply; a reply that is not text counts as 0
  // characters.
  const auto chars = static_cast<long long>(r.reply.is_str() ? text::length(r.reply.as_str()) : 0);
  responses.set(r.seat_id, r.reply);
  transcript_list(run, "thread")
      .emplace_back(Map{{"model", Value(r.seat_id)}, {"round", Value(round)}, {"text", std::move(r.reply)}});
  // The first call of a seat creates its list. actual_cost later adds up "ms" and "chars" from
  // these entries, so both must stay whole numbers.
  Value& seat_timing = child_map(run.transcript, "timing")[r.seat_id];
  if (!seat_timing.is_list()) seat_timing = Value::list();
  seat_timing.as_array().emplace_back(Map{{"round", Value(round)}, {"ms", Value(r.ms)}, {"chars", Value(chars)}});
}

std::string context_text(const Run& run) { return run.r.context.truthy() ? text_of(run.r.context) : std::string(); }

// The pending text comes from run_tool_requests after the previous round, so each seat of the
// following round sees the same results.
std::string with_tool_results(std::string prompt, const Run& run) {
  if (!run.pending_tool_context.empty()) prompt += "\n\n" + run.pending_tool_context;
  return prompt;
}

// Rebuilds the whole conversation from the transcript's thread for each turn, so a prompt grows
// with every usable reply recorded before it.
std::string dialogue_prompt(const Run& run, const std::string& mid) {
  std::string p = "Topic: " + text_of(run.r.question) + "\n\n";
  const std::string context = context_text(run);
  if (!context.empty()) p += "=== CONTEXT (unchanged from round 1) ===\n" + context + "\n\n";
  p += "Conversation so far:\n";
  // A shared empty list stands in when there is no thread yet. It is created once and not freed,
  // so the reference stays valid even during shutdown.
  static const Array& no_turns = *new Array;
  const Value& thread = run.transcript.get("thread");
  for (const Value& entry : thread.is_list() ? thread.as_array() : no_turns) {
    const std::string turn = text_of(entry.get("text"));
    // Failure notices stay in the transcript but are not shown to the other seats as if they were
    // arguments.
    if (text::starts_with(turn, "[")) continue;
    p += "\n[" + seat_name(run, text_of(entry.get("model"))) + "]: " + turn + "\n";
  }
  p += "\nYour turn (" + seat_name(run, mid) +
       "). Respond in 2-4 sentences to the conversation above. If you agree with the emerging consensus, say "
       "VERDICT: AGREE. If not, push back specifically.";
  return with_tool_results(std::move(p), run);
}

// Each prompt is built after the previous seat's reply has been recorded, so with seats A, B and
// C, B reads A's new turn and C reads both. Building the prompts ahead of the loop would lose
// this.
void run_dialogue_round(Run& run, long long round, Map& responses) {
  for (const auto& mid : run.model_ids) {
    SeatReply r = call_cross_round(run, mid, dialogue_prompt(run, mid));
    record_reply(run, responses, round, r);
  }
}

// Quotes the previous round alone, and just the seats still in model_ids, so a dropped seat's last
// words do not reach the others. A seat's own reply is left out too.
std::string debate_prompt(const Run& run, long long round, const std::string& mid, const Map& previous) {
  std::string others;
  for (const auto& o : run.model_ids) {
    if (o == mid) continue;
    const Value* reply = previous.find(o);
    if (!reply) continue;
    const std::string said = text_of(*reply);
    if (text::starts_with(said, "[")) continue;
    // The quoted replies belong to the round before, so prompts for round 2 are headed "Round 1".
    others += "\n=== " + text::upper(seat_name(run, o)) + "'S EXACT RESPONSE (Round " + std::to_string(round - 1) +
              ") ===\n" + said + "\n";
  }
  const std::string context = context_text(run);
  std::string p = "DELIBERATION ROUND " + std::to_string(round) + "\n\nOriginal question: " + text_of(run.r.question) + "\n";
  if (!context.empty()) p += "=== ORIGINAL CONTEXT (unchanged from round 1) ===\n" + context + "\n\n";
  p += others;
  p += "\nRespond to the other models' SPECIFIC arguments. Quote them directly if you disagree. End with VERDICT: "
       "AGREE / DISAGREE / AGREE WITH MODIFICATIONS.";
  return with_tool_results(std::move(p), run);
}

// All prompts are finished before the first call starts, so no seat sees a reply from its own
// round. It also means previous is no longer read once record_reply starts changing the
// transcript.
void run_debate_round(Run& run, long long round, Map& responses, const Map& previous) {
  std::map<std::string, std::string> prompts;
  for (const auto& mid : run.model_ids) prompts[mid] = debate_prompt(run, round, mid, previous);
  std::map<std::string, SeatReply> done;
  call_seats_in_parallel(
      run.model_ids, [&run, &prompts](const std::string& mid) { return call_cross_round(run, mid, prompts.at(mid)); },
      [&done](SeatReply& r) { done[r.seat_id] = std::move(r); });
  // Recorded in seat order, whatever order the calls finished in.
  for (const auto& mid : run.model_ids) record_reply(run, responses, round, done.at(mid));
}

// Needs the current round to be the last entry of "rounds" already, because the results are
// attached to that entry as well as listed under "tool_calls".
void run_tool_requests(Run& run, long long round, const Map& responses) {
  Value results = tools_barred(run) ? Value(Map{}) : op("_process_tool_requests_for_round", {Value(responses)});
  if (results.truthy()) {
    Array& rounds = transcript_list(run, "rounds");
    rounds.back().as_map().set("tool_results", results);
    transcript_list(run, "tool_calls").emplace_back(Map{{"round", Value(round)}, {"results", results}});
  }
  // Runs even when there were no results, so the text from an earlier round is replaced and not
  // sent again.
  run.pending_tool_context = text_of(op("_format_tool_results_for_context", {results}));
}

// Rebuilds model_ids without the seats whose reply is an error sentinel, keeping the order of the
// rest. Later prompts, votes and the confidence mark all use the shorter list: three seats with
// one sentinel leave two, which close_run marks as reduced.
void drop_failed_seats(Run& run, long long round, const Map& responses) {
  std::vector<std::string> kept;
  for (const auto& mid : run.model_ids) {
    const Value& reply = responses.get(mid);
    if (!core::is_error_sentinel(reply)) {
      kept.push_back(mid);
      continue;
    }
    // The sentinel is kept as the recorded cause of the drop.
    child_map(run.transcript, "models_dropped").set(mid, reply);
    platform::host().warning(
        "Deliberation round %d: %s dropped (error sentinel), excluding from consensus denominator: %s",
        {Value(round), Value(mid), Value(text::prefix(text_of(reply), kDropExcerptChars))});
  }
  run.model_ids = std::move(kept);
}

}  // namespace

// Round one is booked before this, so counting starts at 2, and a max_rounds of 1 runs nothing
// here. Each pass records the round, then handles tools, then drops seats, then tests for a stop,
// so the stop test sees the panel without its failed seats.
StageResult run_cross_rounds(Run& run) {
  const bool dialogue = run.r.mode == Value("dialogue");
  for (long long round = 2; round <= run.max_rounds; ++round) {
    platform::host().info("Deliberation Round %d (%s)", {Value(round), run.r.mode});
    Map responses;
    if (dialogue) {
      run_dialogue_round(run, round, responses);
    } else {
      const Array& rounds = transcript_list(run, "rounds");
      run_debate_round(run, round, responses, rounds.empty() ? responses_of(Value()) : responses_of(rounds.back()));
    }
    transcript_list(run, "rounds")
        .emplace_back(Map{{"round", Value(round)}, {"type", Value("deliberation")}, {"responses", Value(std::move(responses))}});
    // The responses map was moved into the round's entry above, so from here on it must be read
    // from the transcript.
    run_tool_requests(run, round, responses_of(transcript_list(run, "rounds").back()));
    // Looked up again because the tool step may have added "tool_results" to this round's map.
    const Map& recorded = responses_of(transcript_list(run, "rounds").back());
    drop_failed_seats(run, round, recorded);
    if (stop_after_round(run, round, recorded)) {
      // Tells close_run to leave out the round-limit verdict and final votes. When the loop runs
      // out instead, the flag is not set here.
      run.rounds_stopped = true;
      break;
    }
  }
  return std::nullopt;
}

}  // namespace deliberation::engine
