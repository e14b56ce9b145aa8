// The public entry and the engine body's sequence of stages.
#include <memory>

#include "deliberation/core/late_bound.h"
#include "deliberation/engine/host_modules.h"
#include "deliberation/engine/module_ops.h"
#include "deliberation/engine/records.h"
#include "deliberation/engine/stages.h"
#include "platform/host/host.h"

namespace deliberation::engine {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// The two media keys are added just for a request with media, so a replacement body that does not
// take them can still serve plain requests.
Map request_kwargs(const Request& r, bool with_media) {
  Map k{{"question", r.question},
        {"context", r.context},
        {"max_rounds", r.max_rounds},
        {"mode", r.mode},
        {"require_unanimous", r.require_unanimous},
        {"save_path", r.save_path},
        {"allow_mcp", r.allow_mcp},
        {"scope", r.scope},
        {"context_files", r.context_files},
        {"no_path_access", r.no_path_access},
        {"session_mode", r.session_mode},
        {"models", r.models},
        {"session_options", r.session_options},
        {"exclude_seats", r.exclude_seats}};
  if (with_media) {
    k.set("_media", r.media);
    k.set("_media_mod", r.media_mod);
  }
  return k;
}

// The engine body, through its module name when the host replaced it.
Value run_engine_body(const Request& r, bool with_media, Outcome* outcome) {
  // A replacement gets the request as keyword arguments and no outcome, so the caller's Outcome
  // keeps the values it came with.
  if (std::optional<Value> replacement = platform::host().replaced("_deliberate_impl"))
    return platform::host().call(*replacement, {}, request_kwargs(r, with_media));
  return deliberate_impl(r, outcome);
}

}  // namespace

// A stage that returns a value ends the run with that value, and an empty result hands over to the
// next stage. The order matters, since each stage works on what earlier ones left in the run.
StageResult run_panel(Run& run) {
  if (StageResult done = run_round_one(run)) return done;
  if (StageResult done = backfill(run)) return done;
  if (StageResult done = book_round_one(run)) return done;
  if (StageResult done = run_cross_rounds(run)) return done;
  return close_run(run);
}

Value deliberate_impl(Request request, Outcome* outcome) {
  // Held by a shared pointer because prepare_seats is given a share of it along with the
  // reference.
  auto run = std::make_shared<Run>();
  run->r = std::move(request);
  // The destructor fills in the outcome on every way out, be it a refusal, a result or an
  // exception. It is declared after run, so it is destroyed first and can still read the
  // transcript.
  struct Report {
    const Run& run;
    Outcome* outcome;
    ~Report() {
      if (outcome) outcome->models_are_one_list = !run.transcript.empty() && !run.models_split;
    }
  } report{*run, outcome};
  if (StageResult done = take_in_request(*run)) return *done;
  if (StageResult done = select_seats(*run)) return *done;
  if (StageResult done = prepare_seats(*run, run)) return *done;
  if (StageResult done = plan_panel(*run)) return *done;
  if (StageResult done = set_up_panel(*run)) return *done;
  if (StageResult done = run_panel(*run)) return *done;
  // Reached when all stages, close_run included, returned nothing.
  throw platform::Error(platform::ErrorKind::RuntimeError, "the deliberation ended without a result");
}

// Without media the request goes straight to the engine body. With media, the files are first
// prepared into a pack that lives for exactly one engine run and is cleaned up whether that run
// returns or throws.
Value deliberate(Request r, const Value& media_files, const Value& media_controls, Outcome* outcome) {
  if (!media_files.truthy()) return run_engine_body(r, false, outcome);
  platform::Host& h = platform::host();
  // Media cannot be combined with a request barred from paths or with an executor review, so this
  // is refused before the media module is even imported.
  if (r.no_path_access.truthy() || !h.executor_review().is_null()) return guard_refusal("media files refused");
  constexpr const char* kMediaModule = "ai.deliberation_media";
  std::optional<Value> media_mod = import_if_installed(kMediaModule);
  if (!media_mod) return guard_refusal("media_files is not supported by this install");

  const Value roots = op("_private_space_roots");
  const Value stage_root = op("_panel_stage_root");
  Value pack;
  try {
    pack = h.call_method(*media_mod, "prepare_media", {media_files},
                         Map{{"private_roots", roots}, {"stage_root", stage_root},
                             {"controls", Value(media_controls.truthy())}});
  } catch (const platform::Error& e) {
    // Just the module's own MediaRefused becomes a reply to the caller; other errors pass through.
    // No pack has been returned at this point, so there is nothing to clean up.
    if (e.original() && h.is_instance(Value(e.original()), h.get_attr(*media_mod, "MediaRefused"))) {
      return Value(Map{{"error", Value("media files refused: " + error_text(e))},
                       {"media_refused", Value(true)},
                       {"quorum", Value(Map{{"met", Value(false)}})}});
    }
    throw;
  }
  r.media = pack;
  r.media_mod = *media_mod;
  Value result;
  try {
    result = run_engine_body(r, true, outcome);
  } catch (...) {
    // Cleanup comes before the rethrow, so a failed run does not leave its pack behind.
    h.call_method(pack, "cleanup", {});
    throw;
  }
  h.call_method(pack, "cleanup", {});
  return result;
}

}  // namespace deliberation::engine
