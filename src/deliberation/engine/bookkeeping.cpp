// Round-one bookkeeping: the no-answer road, models used and the thread, the solos lock,
// round one's tool requests and the one-round unanimity stop.
#include <algorithm>
#include <string>

#include "deliberation/core/late_bound.h"
#include "deliberation/core/module_state.h"
#include "deliberation/engine/module_ops.h"
#include "deliberation/engine/run_ops.h"
#include "deliberation/engine/stages.h"
#include "deliberation/finalize/transcript_file.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/json/json.h"

namespace deliberation::engine {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// A run in which no seat answered: the engine writes its transcript itself, without the
// saving step's attestation or sync.
Value end_without_answers(Run& run) {
  run.transcript.set("final_verdict", Value("NO SUCCESSFUL MODELS"));
  run.transcript.set("completed_at", Value(platform::clock::utc_stamp()));
  apply_quorum_floor(run);
  if (review_bound(run)) {
    // With a review bound, its finalize method takes over the transcript and the save path, and
    // nothing is written here.
    return platform::host().call_method(run.executor_review, "finalize", {Value(std::move(run.transcript)), run.r.save_path});
  }
  // The text is formed before "saved_to" is set, so the file does not hold its own path; only the
  // returned transcript does.
  const std::string data = platform::json::dumps_indent2(Value(run.transcript));
  std::string path;
  if (run.r.save_path.truthy()) {
    path = text_of(run.r.save_path);
    platform::files::makedirs(platform::files::parent(path));
    // A path the engine named may already be taken, so the name actually used comes back from the
    // call and replaces path. A path given by the caller is used as it stands.
    if (run.engine_named_save_path) {
      path = finalize::create_under_free_name(path, data);
    } else {
      platform::files::write_text(path, data);
    }
  } else {
    // A name the engine chose never replaces another run's transcript.
    const std::string folder = core::late_path("DELIBERATION_DIR", core::module_state().paths.deliberation_dir);
    platform::files::makedirs(folder);
    path = finalize::create_under_free_name(
        platform::files::join(folder, "deliberation_" + platform::clock::local_stamp() + ".json"), data);
  }
  run.transcript.set("saved_to", Value(path));
  return Value(std::move(run.transcript));
}

// Narrows model_ids to the seats that answered, keeping the order of model_ids and not that of
// active_model_ids: a, b, c with c and a active gives a, c. The thread, the stance count and
// "models_used" all follow this list.
void record_round_one(Run& run) {
  std::vector<std::string> answered;
  const auto& active = run.active_model_ids;
  for (const auto& id : run.model_ids) {
    if (std::find(active.begin(), active.end(), id) != active.end()) answered.push_back(id);
  }
  run.model_ids = std::move(answered);
  run.transcript.set("models_used", ids_value(run.model_ids));
  const Map& responses = responses_of(run.round1);
  Array& thread = transcript_list(run, "thread");
  for (const auto& id : run.model_ids) {
    thread.emplace_back(Map{{"model", Value(id)}, {"round", Value(1)}, {"text", responses.get(id)}});
  }
  transcript_list(run, "rounds").emplace_back(run.round1);
}

void lock_solos(Run& run, const Value& responses) {
  const Value path = op("_str200_lock_solos", {},
                        Map{{"deliberation_id", Value(run.deliberation_id)},
                            {"started_at", run.transcript.get("started_at")},
                            {"question", run.r.question},
                            {"round1_responses", responses},
                            {"save_path", run.r.save_path}});
  // A result that tests false leaves the key out of the transcript altogether.
  if (path.truthy()) run.transcript.set("solos_locked_path", path);
}

// Runs the tool requests of round one's replies; the results join round one's record
// (in the transcript too) and the next round's context.
Value run_round_one_tools(Run& run, const Value& responses) {
  // When tools are barred an empty map stands in for the results, so the steps below need no
  // separate case.
  Value results = tools_barred(run) ? Value(Map{}) : op("_process_tool_requests_for_round", {responses});
  if (results.truthy()) {
    run.round1.set("tool_results", results);
    Array& rounds = transcript_list(run, "rounds");
    // record_round_one has already appended this round to the transcript, so the results are set
    // on that last entry as well as on run.round1.
    if (!rounds.empty() && rounds.back().is_map()) rounds.back().as_map().set("tool_results", results);
    transcript_list(run, "tool_calls").emplace_back(Map{{"round", Value(1)}, {"results", results}});
  }
  // Runs for empty results too, so the context is always set anew for this round.
  run.pending_tool_context = text_of(op("_format_tool_results_for_context", {results}));
  return results;
}

// Agreement with modifications counts as agreement, and one other stance is enough to fail: two of
// three gives false. With no seats 0 equals 0 and the answer would be true, so book_round_one
// first checks that model_ids is not empty.
bool unanimous_round_one(Run& run) {
  const Map& responses = responses_of(run.round1);
  size_t agree = 0;
  for (const auto& id : run.model_ids) {
    const Value stance = op("_extract_stance_relaxed", {responses.get(id)});
    if (stance == Value("agree") || stance == Value("agree_with_modifications")) ++agree;
  }
  return agree == run.model_ids.size();
}

Value stop_unanimous_at_round_one(Run& run) {
  run.transcript.set("unanimous", Value(true));
  run.transcript.set("final_verdict", Value("UNANIMOUS AGREEMENT"));
  run.transcript.set("agreed_at_round", Value(1));
  run.transcript.set("agreed_independently", Value(true));
  run.transcript.set("completed_at", Value(platform::clock::utc_stamp()));
  // Relies on str200_locked_round1, which book_round_one sets before it can reach this stop.
  attribute_claims(run, run.str200_locked_round1, "STR-200 attribution (round-1-unanimous) failed: %s");
  if (!review_bound(run)) log_premium_spend(run);
  apply_quorum_floor(run);
  // Comes last because it ends the run: the verdict, attribution and quorum result must be in the
  // transcript by then.
  return finalize_run(run, false);
}

}  // namespace

// The order matters. record_round_one goes first, since it narrows model_ids for the unanimity
// test and appends the round entry that the tool step extends. The solos are locked before any
// tool runs. nullopt is returned when neither ending applies.
StageResult book_round_one(Run& run) {
  if (run.active_model_ids.empty()) return end_without_answers(run);
  record_round_one(run);
  const Value responses(responses_of(run.round1));
  if (!review_bound(run)) lock_solos(run, responses);
  // Set even when a bound review skips the locking.
  run.str200_locked_round1 = responses;
  const Value tool_results = run_round_one_tools(run, responses);
  // The early stop is considered only for a one-round run that requires unanimity. Tool results
  // rule it out, because the replies were given before those results existed.
  const bool examined = run.max_rounds == 1 && run.r.require_unanimous.truthy() && !run.model_ids.empty() &&
                        !tool_results.truthy();
  if (examined && unanimous_round_one(run)) return stop_unanimous_at_round_one(run);
  return std::nullopt;
}

}  // namespace deliberation::engine
