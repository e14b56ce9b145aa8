// One deliberation request as the engine body receives it, and the run state its stages
// share. Values stay the host's plain values: the stages hand them to the module's
// operations by name and to the host's modules unchanged.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/value.h"

namespace deliberation::engine {

// The fourteen arguments of the engine body, in their order, and the media hand-off.
struct Request {
  platform::Value question;
  platform::Value context{""};
  platform::Value max_rounds{3};
  platform::Value mode{"dialogue"};
  platform::Value require_unanimous{true};
  platform::Value save_path;
  platform::Value allow_mcp{false};
  platform::Value scope{""};
  platform::Value context_files;
  platform::Value no_path_access{false};
  platform::Value session_mode;
  platform::Value models;
  platform::Value session_options;
  platform::Value exclude_seats;
  platform::Value media;      // the media pack, on the media road only
  platform::Value media_mod;  // the host media module, with it
};

// What the stages leave for the ones after them, under the engine's own names.
struct Run {
  Request r;  // question, context, save_path, flags: as intake leaves them

  // intake
  platform::Value executor_review;
  platform::Value config;
  platform::Map enabled_models;
  platform::Value policy;
  std::string scope;
  platform::Value panel_roles;
  bool roles_active = false;
  bool session_active = false;
  platform::Value sessions;
  platform::Value context_file_evidence{platform::Map{}};
  std::string files_block;
  bool engine_named_save_path = false;  // intake chose the save path (no-path access without one)

  // seat selection
  platform::Map tiebreaker_policy;
  std::string launcher;
  platform::Map premium_dropped;
  platform::Map models_requested_unavailable;

  // file tools, media, single seat, hosted
  bool degraded_quorum = false;
  platform::Value api_file_usage{platform::Map{}};
  platform::Value attach;  // the chosen file-tool attach operation
  platform::Map media_seats;
  platform::Value media_block;
  bool is_hosted = false;

  // session hand-off, exclusions, lazy-fallback plan, cost estimate, live context
  platform::Map skipped_excluded;
  std::vector<std::string> model_ids;
  platform::Map deferred_api_models;
  long long op_lazy_floor = 3;
  long long max_rounds = 3;
  platform::Map cost_estimate;
  double total_est_cost = 0.0;
  long long est_total_calls = 0;
  long long est_total_tokens = 0;
  double start_time = 0.0;

  // panel set-up
  std::string deliberation_id;
  platform::Map transcript;
  std::string system_prompt;
  platform::Value role_registry{platform::Map{}};
  std::string research_brief;

  // round one and its backfill
  std::string r1_prompt;
  platform::Map round1;                      // {"round": 1, "type": "independent", "responses": {}}
  std::vector<std::string> active_model_ids;  // answering seats, in the order their replies came in
  bool models_split = false;                  // a backfill tier gave `models_requested` a list of its own

  // round-one bookkeeping and the cross rounds
  platform::Value str200_locked_round1;
  std::string pending_tool_context;
  bool rounds_stopped = false;   // a cross round ended in agreement
  double start_monotonic = 0.0;  // the run's start on the monotonic clock, for elapsed times

  // Guards the transcript (and the media evidence) against the seat workers' two writes.
  std::mutex transcript_lock;
};

// A stage's outcome: nullopt to go on, or the run's result.
using StageResult = std::optional<platform::Value>;

}  // namespace deliberation::engine
