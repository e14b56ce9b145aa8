// The module operations the later stages call on the run's transcript, and the pieces the
// round-one and closing stages share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "deliberation/engine/request.h"

namespace deliberation::engine {

// `name` called with the transcript first (positionally, or under `transcript_keyword`)
// and `rest` after it; what the operation changes in the transcript comes back into
// run.transcript. On an error the transcript stays as it was before the call.
platform::Value transcript_op(Run& run, const char* name, platform::Array rest = {}, platform::Map kwargs = {},
                              const char* transcript_keyword = nullptr);
// `_apply_quorum_floor(transcript, enabled_models)`: stamps the quorum record in place.
void apply_quorum_floor(Run& run);
// `_finalize_deliberation_for_tier(transcript, save_path=..., do_supabase_sync=...)`.
platform::Value finalize_run(Run& run, bool sync);
// `_log_premium_spend_from_timing(enabled_models, timing, scope, launcher)`.
void log_premium_spend(Run& run);
// Attributes the claims of `final_responses` against round one's; stores `attribution`
// and, when a claim was counted, the note line. Errors are logged with `failure_template`.
void attribute_claims(Run& run, const platform::Value& final_responses, const char* failure_template);

bool review_bound(const Run& run);
// Under a review and in a no-path-access run: no tool offer, no tool run, no live context.
// Tool results and the live digest carry local paths and file contents past the path guards.
bool tools_barred(const Run& run);
// The seat ids as a list value.
platform::Value ids_value(const std::vector<std::string>& ids);
// `id in collection` for a list, tuple or set of ids (false for any other kind).
bool lists_id(const platform::Value& collection, const std::string& id);
// As lists_id, and for a map whether `id` is one of its keys.
bool contains_id(const platform::Value& collection, const std::string& id);
// parent[key] as a map, made an empty one when absent or of another kind.
platform::Map& child_map(platform::Map& parent, std::string_view key);
// int() of the module setting `name` as it stands now; `fallback` when absent or no int.
long long module_int(const char* name, long long fallback);
// Whole milliseconds on the monotonic clock since `started`.
long long elapsed_ms(double started);
// The responses map of a round record (an empty map when it has none).
const platform::Map& responses_of(const platform::Map& round);
const platform::Map& responses_of(const platform::Value& round);
// transcript[key] as a list, created empty when absent or of another kind.
platform::Array& transcript_list(Run& run, const char* key);

}  // namespace deliberation::engine
