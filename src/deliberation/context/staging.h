// Staging for seats that run as another user: verified, redacted copies of the prepared
// context files in a fresh folder that only the seat user's group can read, listed in the
// seat's prompt instead of the files' own paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.h"

namespace deliberation::context {

inline constexpr std::string_view PANEL_STAGE_PREFIX = "kestrow-panel-stage-";
inline constexpr std::string_view PANEL_STAGE_DEFAULT_ROOT = "/tmp";
inline constexpr const char* PANEL_STAGING_ROOT_ENV = "KESTROW_PANEL_STAGING_ROOT";

// The real path of the trimmed KESTROW_PANEL_STAGING_ROOT, or of /tmp when unset or blank.
std::string panel_stage_root();
// True when the path lies strictly inside a prefixed folder directly under the staging
// root; false also when it cannot be resolved (and for a value that is not a text).
bool is_panel_stage_path(std::string_view path);
bool is_panel_stage_path(const platform::Value& path);

// The seat user (the host's user-database entry, unchanged) of a muse_cli seat that the
// host runs as another user, else null. Errors of the host's social module give null.
platform::Value seat_run_as_user(const platform::Value& config);

struct StagedFiles {
  std::string stage_dir;
  std::vector<std::string> staged;  // full paths, in evidence order
};
// Writes one verified copy per evidence entry. Throws Error(ValueError) for a refusal and
// Error(OSError) for a file-system failure; on failure no staging folder is left behind.
StagedFiles stage_context_files_for_seat(const platform::Value& evidence, const platform::Value& run_as);

// Removes a folder whose last component carries the prefix, with everything in it and
// never following a link; every error is ignored. Null or empty does nothing.
void cleanup_panel_stage(std::string_view stage_dir);
void cleanup_panel_stage(const platform::Value& stage_dir);

struct StagedPrompt {
  std::string prompt;
  std::optional<std::string> stage_dir;  // to pass to cleanup_panel_stage after the call
};
// The seat's prompt for this call: unchanged, with the referenced files' own paths
// (file-capable seats), or with staged copies (run-as-user seats). Throws ValueError or
// OSError when the seat cannot be given its files; the caller then does not call the seat.
StagedPrompt seat_context_prompt_staged(std::string_view prompt, std::string_view block,
                                        const platform::Value& evidence, const platform::Value& config);

// The same operations as the module names them now (a host's replacement when there is one).
StagedPrompt seat_context_prompt_staged_now(std::string_view prompt, std::string_view block,
                                            const platform::Value& evidence, const platform::Value& config);
bool is_panel_stage_path_now(std::string_view path);
void cleanup_panel_stage_now(const platform::Value& stage_dir);

}  // namespace deliberation::context
