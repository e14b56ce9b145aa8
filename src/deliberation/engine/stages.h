// The engine body's stages, in the order they run. Each reads and extends the run state
// and either lets the run go on (nullopt) or ends it with its result.
#pragma once

#include <memory>

#include "deliberation/engine/request.h"

namespace deliberation::engine {

StageResult take_in_request(Run& run);       // executor review, no-path guards, panel, policy, scope, blocks
StageResult select_seats(Run& run);          // scope, launcher, premium, allowlist, floors
StageResult prepare_seats(Run& run, const std::shared_ptr<Run>& shared);  // file tools, media, hosted screen, single seat
StageResult plan_panel(Run& run);            // session hand-off, exclusions, lazy fallback, estimate, live context
StageResult set_up_panel(Run& run);          // transcript, system prompt, tool instruction, roles, research
StageResult run_round_one(Run& run);         // every round-one seat at once, replies in completion order
StageResult backfill(Run& run);              // held-back tiers while the quorum floor is short
StageResult book_round_one(Run& run);        // models used, thread, solos lock, tool requests, unanimity stop
StageResult run_cross_rounds(Run& run);      // dialogue or debate rounds until agreement or the limit
StageResult close_run(Run& run);             // stop keys, tiebreak, attribution, cost, quorum floor, saving
StageResult run_panel(Run& run);             // the stages from round one on, in order
// The seat-call wrapper of every round: a metered seat of an operational run with exclusions
// first reserves a paid call; otherwise the deadline-bounded model call. Text in every case
// but the errors the bounded call lets through.
platform::Value review_call(Run& run, const std::string& seat_id, const platform::Value& config,
                            const platform::Value& prompt, const platform::Value& system_prompt,
                            const platform::Map& kwargs);
// Calls the seats in parallel as round one does and records each reply in round one's
// record as it arrives; `label` follows the seat id in the log line (a backfill tier).
void call_round_one_seats(Run& run, const std::vector<std::string>& ids, const std::string& label);
// The system prompt of one seat for every panel call (its role brief when roles are on);
// safe from seat workers (it takes the transcript lock for the default role it records).
std::string role_system(Run& run, const std::string& seat_id);

// What the binding needs to hand the result over as the host expects it.
struct Outcome {
  // `models` and `models_requested` are one list for the host until a backfill splits them.
  bool models_are_one_list = false;
};

// `_deliberate_impl`: the engine body.
platform::Value deliberate_impl(Request request, Outcome* outcome = nullptr);
// `deliberate`: the public entry with the media hand-off.
platform::Value deliberate(Request request, const platform::Value& media_files, const platform::Value& media_controls,
                           Outcome* outcome = nullptr);

}  // namespace deliberation::engine
