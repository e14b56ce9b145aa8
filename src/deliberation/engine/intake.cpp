// Request intake: the executor review's view of the request, the no-path-access guards,
// the panel, the policy and the scope, the role-panel and session decisions, and the two
// blocks put into the context (binding decisions first, referenced files last).
#include <algorithm>

#include "deliberation/core/late_bound.h"
#include "deliberation/core/module_state.h"
#include "deliberation/engine/host_modules.h"
#include "deliberation/engine/module_ops.h"
#include "deliberation/engine/records.h"
#include "deliberation/engine/stages.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::engine {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// Marks the evidence records built here when no files were prepared.
constexpr const char* kContextFilesSchema = "kestrow.context-files.v1";

// Exactly two texts, or nullopt: a cleaner's result is refused otherwise.
std::optional<std::pair<Value, Value>> two_texts(const Value& v) {
  if (!v.is_sequence() || v.as_array().size() != 2) return std::nullopt;
  const Array& a = v.as_array();
  if (!a[0].is_str() || !a[1].is_str()) return std::nullopt;
  return std::make_pair(a[0], a[1]);
}

// Refuses first and changes the request last: the question and context are replaced only once the
// cleaner has returned two texts. From then on every later step works on the cleaned texts, with
// MCP switched off.
StageResult no_path_access_guards(Run& run) {
  Request& r = run.r;
  if (op("has_path_line", {r.question, r.context}).truthy()) return guard_refusal("path line refused");
  // Under an executor review, context files may stay in the request.
  if (r.context_files.truthy() && run.executor_review.is_null()) return guard_refusal("context files refused");
  const char* kScrubberUnavailable = "provider request scrubber unavailable";
  Value cleaned;
  try {
    // An executor review brings its own cleaner; otherwise the provider scrub is used. Both must
    // return the question and the context in that order.
    cleaned = run.executor_review.is_null()
                  ? op("_provider_request_scrub", {r.question, r.context})
                  : platform::host().call_method(run.executor_review, "clean", {r.question, r.context});
  } catch (const platform::Error& e) {
    // A ValueError from the cleaner becomes a refusal, so uncleaned text does not go on; other
    // errors are passed up.
    if (e.kind() == platform::ErrorKind::ValueError) return guard_refusal(kScrubberUnavailable);
    throw;
  }
  std::optional<std::pair<Value, Value>> texts = two_texts(cleaned);
  if (!texts) return guard_refusal(kScrubberUnavailable);
  r.question = texts->first;
  r.context = texts->second;
  r.allow_mcp = Value(false);
  // A path given by the caller is kept. The flag below records that this one was made up here.
  if (!r.save_path.truthy()) {
    r.save_path = Value(core::pure_path({platform::files::home_dir(), ".kestrow", "assistant", "deliberations",
                                         "deliberation_" + platform::clock::local_stamp() + ".json"}));
    run.engine_named_save_path = true;
  }
  return std::nullopt;
}

// Keeps the seats whose config is enabled. Without path access, two CLI formats are left out
// altogether and each remaining seat is marked, so that code handed just the seat can tell.
Map enabled_seats(const Value& registry, bool no_path_access) {
  if (!registry.is_map()) platform::throw_no_attribute(registry, "items");
  Map enabled;
  for (const auto& [id, seat] : registry.as_map()) {
    if (!get(seat, "enabled").truthy()) continue;
    if (!no_path_access) {
      enabled.set(id, seat);
      continue;
    }
    const Value& format = get(seat, "format");
    if (format == Value("muse_cli") || format == Value("copilot_cli")) continue;
    Value marked = seat;
    marked.as_map().set("no_path_access", Value(true));
    enabled.set(id, std::move(marked));
  }
  return enabled;
}

// Relies on roles_active being settled already. Reviews, requests without path access, role panels
// and media all skip session mode and do not even import its module.
void decide_session_mode(Run& run) {
  if (!run.executor_review.is_null() || run.r.no_path_access.truthy() || run.roles_active || !run.r.media.is_null())
    return;
  try {
    run.sessions = platform::host().import_module("ai.deliberation_sessions");
    run.session_active =
        platform::host().call_method(run.sessions, "resolve_session_mode", {run.r.session_mode, run.policy}).truthy();
  } catch (const platform::Error& e) {
    // A missing or failing session module is no reason to stop: the run goes on with the one-shot
    // engine.
    if (e.is_fatal()) throw;
    platform::host().warning("session mode unavailable (%s); using one-shot engine", {Value(error_text(e))});
    run.session_active = false;
  }
}

// Sorted before cutting, so the log shows the same six words however the set happens to be
// ordered. Anything that is not a list or set gives an empty list.
Value sorted_first_six(const Value& words) {
  std::vector<std::string> texts;
  if (words.is_sequence() || words.is_set()) {
    for (const Value& w : words.as_array()) texts.push_back(text_of(w));
  }
  std::sort(texts.begin(), texts.end());  // UTF-8 byte order is code-point order
  if (texts.size() > 6) texts.resize(6);
  Array out;
  for (auto& t : texts) out.emplace_back(std::move(t));
  return Value::list(std::move(out));
}

void inject_binding_decisions(Run& run) {
  Request& r = run.r;
  try {
    Value memories = Value::list();
    // Without path access the memories are not loaded, so the list stays empty and the context is
    // left alone.
    if (!r.no_path_access.truthy() && op("_binding_memory_enabled").truthy())
      memories = op("_load_binding_feedback_memories", {r.question, r.context});
    if (!memories.truthy()) return;
    const Value block = op("_build_binding_decisions_block", {memories});
    r.context = prepend_block(block, r.context);
    // Taken after the block was put in, so the logged anchors can come from the block as well as
    // from the request.
    const Value anchors = op("_extract_binding_anchors", {r.question, r.context});
    platform::host().info(
        "STR-195: injected %d binding founder-decision memories (anchors=%s) into deliberation context",
        {Value(static_cast<long long>(length_of(memories))), sorted_first_six(anchors)});
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    platform::host().warning("STR-195 binding-feedback injection failed: %s", {Value(error_text(e))});
  }
}

// Builds a record with the requested count but no files. Two paths give requested_count 2 and an
// empty "files", with the status saying why nothing was read.
Value fallback_evidence(const Value& context_files, const char* status) {
  const Value paths = op("_coerce_context_files", {context_files});
  return Value(Map{{"schema_version", Value(kContextFilesSchema)},
                   {"requested_count", Value(static_cast<long long>(length_of(paths)))},
                   {"files", Value::list()},
                   {"status", Value(status)}});
}

void inject_context_files(Run& run) {
  Request& r = run.r;
  // Cleared first, so the early return and the error path start from a known state.
  run.context_file_evidence = Value(Map{});
  run.files_block.clear();
  try {
    // In a session the files are left to its workspace, so the context stays without them. This
    // needs decide_session_mode to have run.
    if (run.session_active) {
      run.context_file_evidence = fallback_evidence(r.context_files, "deferred_to_session_workspace");
      return;
    }
    const Value prepared = op("_prepare_context_files", {r.context_files});
    if (!prepared.is_sequence() || prepared.as_array().size() != 2)
      platform::throw_value_error("context-file preparation did not give a block and its evidence");
    const Value& block = prepared.as_array()[0];
    if (!block.is_str()) platform::throw_type_error("context-file block is not text");
    run.files_block = block.as_str();
    run.context_file_evidence = prepared.as_array()[1];
    // An empty block leaves the context unchanged, but the evidence that came with it is kept.
    if (run.files_block.empty()) return;
    r.context = append_block(r.context, block);
    platform::host().info("LED-1917: injected referenced-files block (%d chars) into deliberation context",
                          {Value(static_cast<long long>(platform::text::length(run.files_block)))});
  } catch (const platform::Error& e) {
    // A failed preparation does not stop the run; the evidence records the error instead. Errors
    // raised by fallback_evidence inside this handler do leave the function.
    if (e.is_fatal()) throw;
    platform::host().warning("LED-1917 context_files injection failed: %s", {Value(error_text(e))});
    Value evidence = fallback_evidence(r.context_files, "preparation_failed");
    evidence.as_map().set("error", Value(error_text(e)));
    run.context_file_evidence = std::move(evidence);
  }
}

}  // namespace

// The order carries dependencies: the review decides path access, path access decides which seats
// are enabled, the policy is needed for the scope, and policy and scope for the role panel. A
// guard's refusal returns before models or policy are loaded.
StageResult take_in_request(Run& run) {
  Request& r = run.r;
  platform::Host& h = platform::host();
  run.executor_review = h.executor_review();
  if (!run.executor_review.is_null()) {
    // The review is shown the request as it arrived, before cleaning or any added block.
    h.call_method(run.executor_review, "prepare",
                  {r.question, r.context, r.context_files, r.save_path, r.max_rounds, r.mode, r.scope, r.allow_mcp});
    // A review always forces no path access, which sends the request through the guards below.
    r.no_path_access = Value(true);
  }
  if (r.no_path_access.truthy()) {
    if (StageResult refused = no_path_access_guards(run)) return refused;
  } else {
    // The shared folder is created just for requests with path access.
    platform::files::makedirs(core::late_path("DELIBERATION_DIR", core::module_state().paths.deliberation_dir));
  }

  run.config = run.executor_review.is_null() ? op("get_models_config") : h.get_attr(run.executor_review, "models");
  run.enabled_models = enabled_seats(run.config, r.no_path_access.truthy());
  run.policy = run.executor_review.is_null() ? op("_load_policy") : h.get_attr(run.executor_review, "policy");
  if (r.scope.truthy()) {
    // Trimmed and lowered because later checks compare exact words: " Strategic " must match
    // "strategic" in consensus_floors.
    run.scope = platform::text::lower(platform::text::strip(text_of(r.scope)));
  } else {
    run.scope = text_of(op("_classify_scope", {r.question, r.context, run.policy}));
  }

  // Without the module, roles stay off and the run continues.
  std::optional<Value> roles = import_if_installed("ai.panel_roles");
  run.panel_roles = roles ? *roles : Value();
  run.roles_active =
      roles && h.call_method(*roles, "enabled", {run.policy, r.session_options, Value(run.scope)}).truthy();

  decide_session_mode(run);
  // Memories are looked up before the files are added, so file text does not influence which
  // decisions are chosen.
  inject_binding_decisions(run);
  inject_context_files(run);
  return std::nullopt;
}

}  // namespace deliberation::engine
