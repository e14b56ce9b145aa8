// Closing a run that went past round one: the round-limit verdict and final votes, the
// tiebreak hand-off, confidence, claim attribution, the actual cost, the premium spend
// record, the quorum floor and the saving step.
#include <algorithm>

#include "deliberation/engine/cost_table.h"
#include "deliberation/engine/module_ops.h"
#include "deliberation/engine/numbers.h"
#include "deliberation/engine/run_ops.h"
#include "deliberation/engine/stages.h"
#include "platform/clock/clock.h"
#include "platform/host/host.h"

namespace deliberation::engine {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// Counted on the seats still in model_ids at closing, after drops between rounds: two left gives
// "reduced", three leaves confidence unset here.
constexpr size_t kReducedBelowSeats = 3;

const Value& last_round(Run& run) {
  const Array& rounds = transcript_list(run, "rounds");
  return rounds.empty() ? platform::null_value() : rounds.back();
}

// Votes are read from the last recorded round for the seats still in model_ids, so a seat dropped
// earlier gets no final vote.
void close_at_round_limit(Run& run) {
  run.transcript.set("final_verdict", Value("MAX ROUNDS REACHED"));
  Map final_verdicts;
  {
    // The block ends this reference into the transcript before the loop below adds new keys to it.
    const Map& responses = responses_of(last_round(run));
    for (const auto& id : run.model_ids) {
      const Value vote = op("_round_vote", {responses.get(id)});
      // Three outcomes remain: a vote other than "unknown" or "agree" counts as "disagree".
      const char* final = vote == Value("unknown") ? "unknown" : vote == Value("agree") ? "agree" : "disagree";
      final_verdicts.set(id, Value(final));
    }
  }
  for (const auto& [id, vote] : final_verdicts) run.transcript.set(id + "_final", vote);
  if (review_bound(run)) return;
  try {
    transcript_op(run, "_maybe_grok_tiebreak", {},
                  Map{{"question", run.r.question},
                      {"context", run.r.context},
                      {"scope", Value(run.scope)},
                      {"final_verdicts", Value(std::move(final_verdicts))},
                      {"enabled_models", Value(run.enabled_models)},
                      {"tiebreaker_policy", Value(run.tiebreaker_policy)}},
                  "transcript");
  } catch (const platform::Error& e) {
    // The verdict and votes are already stored by now, so a failed tiebreak costs a warning and
    // closing goes on; a fatal error still leaves.
    if (e.is_fatal()) throw;
    platform::host().warning("Grok tiebreaker failed: %s", {Value(error_text(e))});
  }
}

// With fewer than two rounds the claims are matched against the locked round-one replies,
// otherwise against the last round's replies, or an empty map when that round has none.
void attribute_final_claims(Run& run) {
  const Array& rounds = transcript_list(run, "rounds");
  if (rounds.size() < 2) {
    attribute_claims(run, run.str200_locked_round1, "STR-200 attribution failed: %s");
    return;
  }
  const Value& last = rounds.back().get("responses");
  attribute_claims(run, last.truthy() ? last : Value(Map{}), "STR-200 attribution failed: %s");
}

// A bool counts as 0 or 1. Anything else that is not a small int, a null or a text included,
// raises the host's own wording for a bad sum.
long long whole(const Value& v) {
  if (v.is_small_int() || v.is_bool()) return v.as_int();
  platform::throw_type_error(std::string("unsupported operand type(s) for +: 'int' and '") + v.type_name() + "'");
}

// Sums the per-seat timing lists that record_reply fills. For anthropic, calls of 3000 and 5000
// chars give 8000 / 4 = 2000 tokens, and 2000 * 0.003 / 1000 = 0.006 USD.
Map actual_cost(Run& run, long long elapsed_ms) {
  Map seats;
  double total_usd = 0.0;
  long long total_calls = 0;
  long long total_chars = 0;
  const Value& timing = run.transcript.get("timing");
  if (timing.is_map()) {
    for (const auto& [id, entries] : timing.as_map()) {
      const Array& calls = entries.as_array();
      long long ms = 0;
      long long chars = 0;
      for (const Value& call : calls) {
        ms += whole(call.get("ms"));
        chars += whole(call.get("chars"));
      }
      // Four characters count as one token and the remainder is cut: 4003 chars give 1000 tokens.
      const long long tokens = chars / 4;
      const Value* config = run.enabled_models.find(id);
      // A seat id without a config is priced as an "api" seat.
      const Value backend = config ? get_or(*config, "backend", Value("api")) : Value("api");
      const double rate = price_per_1k(id);
      const double cost = backend == Value("cli") ? 0.0 : static_cast<double>(tokens) * rate / 1000;
      const double rounded = round4(cost);
      const auto n = static_cast<long long>(calls.size());
      // The average divides by at least 1, so a seat with an empty call list gives 0 instead of a
      // division by zero.
      seats.set(id, Value(Map{{"calls", Value(n)},
                              {"total_ms", Value(ms)},
                              {"avg_ms", Value(ms / std::max(n, 1LL))},
                              {"total_chars", Value(chars)},
                              {"est_tokens", Value(tokens)},
                              {"actual_cost_usd", Value(rounded)}}));
      // The rounded figure is added, so the total agrees with the per-seat costs listed beside it.
      total_usd += rounded;
      total_calls += n;
      total_chars += chars;
    }
  }
  return Map{{"models", Value(std::move(seats))},
             {"total_actual_usd", Value(round4(total_usd))},
             {"total_calls", Value(total_calls)},
             {"total_chars", Value(total_chars)},
             {"total_elapsed_ms", Value(elapsed_ms)}};
}

}  // namespace

// The earlier steps all write into the run, so finalize_run has to stay last to work on the
// finished transcript.
StageResult close_run(Run& run) {
  if (!run.rounds_stopped) close_at_round_limit(run);
  run.transcript.set("completed_at", Value(platform::clock::utc_stamp()));
  if (run.model_ids.size() < kReducedBelowSeats) run.transcript.set("confidence", Value("reduced"));
  // Read before claim attribution, so the time spent on that is not part of total_elapsed_ms.
  const long long elapsed = elapsed_ms(run.start_monotonic);
  attribute_final_claims(run);
  run.transcript.set("cost_actual", Value(actual_cost(run, elapsed)));
  if (!review_bound(run)) log_premium_spend(run);
  apply_quorum_floor(run);
  return finalize_run(run, true);
}

}  // namespace deliberation::engine
