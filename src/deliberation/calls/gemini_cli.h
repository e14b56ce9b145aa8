// The gemini-family branch of one attempt: the tool runs once as a child process with the
// whole prompt on its standard input, and its answer or a failure text comes back.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "deliberation/calls/dispatch.h"

namespace deliberation::calls {

inline constexpr const char* GEMINI_EMPTY_RESPONSE = "[gemini CLI returned empty response]";
inline constexpr size_t GEMINI_STDERR_CHARS = 300;

// Looked for in the case-folded standard error of a failed run.
inline constexpr std::array<std::string_view, 3> GEMINI_QUOTA_MARKERS = {
    "individual quota reached", "quota exhausted", "insufficient_quota"};

// Standard-error lines holding one of these (lower-cased) are not error reports.
inline constexpr std::array<std::string_view, 12> GEMINI_NOISE_PATTERNS = {
    "keychain", "filekeychain", "notification", "cached credentials", "listchanged", "experimental:",
    "prompts:", "resources:",   "tools:",       "server '",           "listening for changes", "did not declare",
};

// Never raises for a failure of the tool or of the run.
std::string call_gemini_family(const Attempt& attempt);

// The reply of a finished run.
std::string read_gemini_result(int returncode, std::string_view stdout_text, std::string_view stderr_text);

// The folders granted from the prompt's path lines that exist as folders now (a missing
// one would stop the tool from starting), with the media folder.
std::vector<std::string> gemini_folders(std::string_view prompt, const std::optional<std::string>& media_dir);

}  // namespace deliberation::calls
