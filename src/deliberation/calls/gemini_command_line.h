// The fixed command lines of the gemini-family tools: the Gemini command line and the
// Antigravity one (`agy`, also installed as `antigravity`), in planning mode and sandboxed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.h"

namespace deliberation::calls {

inline constexpr const char* GEMINI_DEFAULT_MODEL = "gemini-2.5-flash";

// Google credential and project variables the child never inherits.
inline constexpr std::array<std::string_view, 6> GEMINI_REMOVED_ENV = {
    "GOOGLE_APPLICATION_CREDENTIALS", "GOOGLE_CLOUD_PROJECT",      "GOOGLE_CLOUD_QUOTA_PROJECT",
    "GCLOUD_PROJECT",                 "GOOGLE_GENAI_USE_VERTEXAI", "VERTEX_AI_PROJECT",
};

// The command to run: the configured path, else the first of gemini, antigravity, agy on
// PATH; nullopt when there is none.
std::optional<std::string> gemini_family_command(const platform::Value& cli_path);

// Plain substring tests on the whole path text: "antigravity", "agy", or a "/shims/gemini"
// shim while an `agy` command is on PATH.
bool is_antigravity_command(std::string_view cli_path);

struct GeminiCommand {
  std::vector<std::string> argv;
  platform::Value timeout;  // whole seconds: the run timeout, named by the timeout text
};

struct GeminiCommandInput {
  std::string cli_path;
  std::string model;                     // already defaulted
  bool antigravity = false;
  bool allow_mcp = false;
  std::optional<std::string> media_dir;  // never under no path access
  platform::Value cli_timeout;           // DELIBERATE_CLI_TIMEOUT_SECONDS
  std::vector<std::string> folders;      // granted folders, media folder included
};

// The row of the command-line table with the directory options after it. Resolves the
// artifact-review deadline for the rows that use it.
GeminiCommand gemini_command_line(const GeminiCommandInput& in);

// The "--print-timeout" value for a run timeout T: max(1, T - 5) followed by "s".
std::string print_timeout_text(const platform::Value& run_timeout);

// The child's environment: the current one without GEMINI_REMOVED_ENV.
std::vector<std::string> gemini_child_environment();

}  // namespace deliberation::calls
