// The seats made ready for the run: panel-size rules, the host's API file tools (and the
// hook that attaches them to the tiebreaker seat later), media routing, the hosted content
// screen and the single-seat road.
#include <memory>

#include "deliberation/engine/host_modules.h"
#include "deliberation/engine/module_ops.h"
#include "deliberation/engine/records.h"
#include "deliberation/engine/staged_call.h"
#include "deliberation/engine/stages.h"
#include "platform/host/host.h"

namespace deliberation::engine {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// Prefers the separate file-tools module and falls back to the engine's own operation only when
// that module is not installed. An installed module without "attach" is an error, worded like the
// host's failed import, and does not lead to the fallback.
Value choose_attach() {
  constexpr const char* kModule = "ai.deliberation_file_tools";
  std::optional<Value> tools = import_if_installed(kModule);
  if (!tools) return module_value("_attach_api_file_tools");
  if (!platform::host().has_attr(*tools, "attach"))
    throw platform::Error(platform::ErrorKind::ImportError,
                          std::string("cannot import name 'attach' from '") + kModule + "'");
  return platform::host().get_attr(*tools, "attach");
}

// The policy, file evidence and files block are read from the run at the moment of the call, so a
// later call sees what they hold by then.
Value attach_call(const Value& attach, const Value& seats, const Run& run) {
  const Value roots = op("_private_space_roots");
  return platform::host().call(attach, {seats, run.policy, run.context_file_evidence, Value(run.files_block),
                                        module_value("_read_context_source"), roots});
}

StageResult attach_file_tools(Run& run, const std::shared_ptr<Run>& shared) {
  // Outside the try, so a failure to find the operation reaches the caller as an error, while a
  // non-fatal failure of the call itself becomes a refusal.
  run.attach = choose_attach();
  try {
    const Value pair = attach_call(run.attach, Value(run.enabled_models), run);
    // The shape is checked before anything is assigned, so a bad result leaves the run's seats and
    // usage as they were.
    if (!pair.is_sequence() || pair.as_array().size() != 2 || !pair.as_array()[0].is_map())
      platform::throw_type_error("file-tool attach did not give seats and usage");
    run.enabled_models = pair.as_array()[0].as_map();
    run.api_file_usage = pair.as_array()[1];
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    return guard_refusal("API file snapshot preparation failed");
  }
  // The tiebreak attaches the same tools to its seat later; the run state is read then.
  std::weak_ptr<Run> weak = shared;
  // The hook is stored inside the run it needs. Holding a shared_ptr here would make the run own
  // itself and never be freed, so it holds a weak one.
  run.tiebreaker_policy.set("_file_tool_setup", platform::host().make_callable([weak](const Array& args, const Map&) {
    // The locked pointer keeps the run alive until the attach call returns; a hook that outlives
    // its run raises an error instead.
    std::shared_ptr<Run> live = weak.lock();
    if (!live) platform::throw_value_error("the deliberation this hook belongs to has ended");
    if (args.size() != 1) platform::throw_type_error("the file-tool hook takes one seat map");
    return attach_call(live->attach, args[0], *live);
  }));
  return std::nullopt;
}

// Lets the media operation rewrite the seats, records which seat got which media, and adds the
// shared media block to the context. Without media it only empties media_seats. It must run once
// per run, since each pass would append the block again.
void route_media(Run& run) {
  run.media_seats.clear();
  if (run.r.media.is_null()) return;
  platform::Host& h = platform::host();
  const Value routed = op("_attach_media_to_seats", {Value(run.enabled_models), run.r.media, run.r.media_mod});
  if (!routed.is_sequence() || routed.as_array().size() != 2 || !routed.as_array()[0].is_map() ||
      !routed.as_array()[1].is_map())
    platform::throw_type_error("media routing did not give seats and their media");
  run.enabled_models = routed.as_array()[0].as_map();
  run.media_seats = routed.as_array()[1].as_map();
  const Value evidence = h.get_attr_ref(run.r.media, "evidence");
  // Written to the evidence before the shared block is asked for, so the media module can already
  // find the seats there.
  h.call_method(evidence, "__setitem__", {Value("seats"), Value(run.media_seats)});
  run.media_block = h.call_method(run.r.media_mod, "shared_block", {run.r.media, Value(run.media_seats)});
  run.r.context = append_block(run.r.context, run.media_block);
}

StageResult screen_hosted(Run& run) {
  run.is_hosted = false;
  // One hosted seat is enough to make the whole run hosted and have its content screened.
  for (const auto& [_, seat] : run.enabled_models) run.is_hosted = run.is_hosted || get(seat, "hosted").truthy();
  if (!run.is_hosted) return std::nullopt;
  // The context already holds the media block here, so that text is screened along with the
  // question.
  const Value flagged = op("_moderate_content", {run.r.question, run.r.context});
  if (!flagged.truthy()) return std::nullopt;
  return Value(Map{{"error", flagged}, {"mode", Value("hosted")}, {"moderation", Value("flagged")}});
}

// A media evidence without a controls map gets one, so the status can be recorded.
void mark_controls_not_evaluated(const Value& evidence) {
  platform::Host& h = platform::host();
  const Value controls = h.call_method(evidence, "get", {Value("controls")});
  if (!controls.is_map()) h.call_method(evidence, "__setitem__", {Value("controls"), Value(Map{})});
  const Value ref = h.get_item_ref(evidence, Value("controls"));
  h.call_method(ref, "__setitem__", {Value("status"), Value("not_evaluated_single_model")});
}

// Runs the whole deliberation on one seat and returns its result, which ends the run. There must
// be at least one seat, as the first entry is taken without a test.
Value single_seat(Run& run) {
  platform::Host& h = platform::host();
  Map kwargs;
  // File evidence is passed on only when files were requested; a missing or zero count leaves the
  // keyword out.
  if (get(run.context_file_evidence, "requested_count").truthy())
    kwargs.set("context_file_evidence", run.context_file_evidence);
  if (!run.r.media.is_null()) {
    const Value evidence = h.get_attr_ref(run.r.media, "evidence");
    // This road does not evaluate the media controls, so the evidence says so instead of leaving
    // their status open.
    if (h.get_attr(run.r.media, "controls").truthy()) mark_controls_not_evaluated(evidence);
    kwargs.set("media_evidence", evidence);
  }
  const auto& [seat_id, seat] = *run.enabled_models.begin();
  // The context is what gets staged here, not a finished prompt; the question is passed as it is.
  std::optional<Value> result = call_with_staged_prompt(run, run.r.context, seat, [&](const Value& seat_context) {
    Map args{{"question", run.r.question}, {"context", seat_context},  {"model_id", Value(seat_id)},
             {"model_config", seat},       {"max_rounds", run.r.max_rounds}, {"save_path", run.r.save_path}};
    for (auto& [k, v] : kwargs) args.set(k, v);
    if (run.engine_named_save_path) args.set("_engine_named_path", Value(true));
    return op("_single_model_deliberate", {}, args);
  });
  // No result means the context could not be staged, so the seat was never asked.
  if (!result) return guard_refusal("referenced file unavailable for read-only CLI seat");
  return std::move(*result);
}

}  // namespace

// Each step works on what the one before left: file tools rewrite the seats, media routing takes
// those seats and extends the context, and the screen reads both. A refusal stops the chain at
// once. The shared pointer must own this same run, because the tiebreaker hook watches it.
StageResult prepare_seats(Run& run, const std::shared_ptr<Run>& shared) {
  const size_t count = run.enabled_models.size();
  // Two seats make a degraded quorum but may still have to agree; one seat also drops the
  // unanimity rule.
  run.degraded_quorum = count < 3;
  if (count < 2) run.r.require_unanimous = Value(false);
  if (StageResult refused = attach_file_tools(run, shared)) return refused;
  route_media(run);
  // The content screen comes before the single-seat road, so one hosted seat is screened too.
  if (StageResult refused = screen_hosted(run)) return refused;
  // Counted anew, because the steps above may have replaced the seats. A lone seat with active
  // roles goes on to the panel instead.
  if (run.enabled_models.size() == 1 && !run.roles_active) return single_seat(run);
  return std::nullopt;
}

}  // namespace deliberation::engine
