// Automatic attestation: the external script attests a written transcript under `node`,
// and its JSON summary on standard output is the result. Fails soft.
#pragma once

#include <optional>

#include "platform/value/value.h"

namespace deliberation::finalize {

inline constexpr double ATTEST_TIMEOUT_SECONDS = 30;
inline constexpr const char* ATTEST_SWITCH_ENV = "KESTROW_AUTO_ATTEST";
inline constexpr const char* ATTEST_SCRIPT_RETURNED = "auto-attest script returned %s: %s";
inline constexpr const char* ATTEST_HELPER_EXCEPTION = "auto-attest helper exception: %s";
inline constexpr size_t ATTEST_STDERR_LOG_CHARS = 300;

// Runs `node <_ATTEST_SCRIPT> <transcript_path> <_ATTEST_OUT_DIR>` and returns the parsed
// summary, or nullopt: attestation switched off ("0"), no script, no transcript, a failed
// or silent script, any error of the run (logged). A failing existence test of the script
// or the transcript (other than a missing entry) is raised to the caller.
std::optional<platform::Value> auto_attest_transcript(const platform::Value& transcript_path,
                                                      double timeout_seconds = ATTEST_TIMEOUT_SECONDS);

}  // namespace deliberation::finalize
