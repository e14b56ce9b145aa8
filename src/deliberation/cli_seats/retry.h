// The retry wrapper around one command-line seat call: transient failures are tried
// again after a growing pause, and every attempt is written to the retry log.
#pragma once

#include "deliberation/cli_seats/call_cli.h"
#include "platform/value/value.h"

namespace deliberation::cli_seats {

inline constexpr double RETRY_PAUSE_CAP_SECONDS = 30.0;
inline constexpr size_t RETRY_PREVIEW_CHARS = 200;

// Appends {"ts": <UTC stamp>, **record} to ~/.kestrow/logs/deliberation-retries.jsonl.
// Never fails towards the caller (a record that is not a map is dropped); the host's
// fatal errors still pass.
void log_retry_attempt(const platform::Value& record);

// The pause after transient attempt `attempt` (counted from 1).
double retry_pause_seconds(double backoff_base, long long attempt);

// Returns the reply of one attempt, unchanged (normally text; a replaced `_call_cli` may
// give something else). Blocks for the children and the pauses: call without the GIL.
platform::Value call_cli_with_retry(const CliCallArgs& args, long long max_attempts = 3,
                                    double backoff_base = 2.0);

}  // namespace deliberation::cli_seats
