// The seats' own JSON-lines logs under ~/.kestrow/logs. They are diagnostics: a record
// that cannot be written is dropped without a trace.
#pragma once

#include <string_view>

#include "platform/value/value.h"

namespace deliberation::cli_seats {

inline constexpr std::string_view SCRUB_LOG_NAME = "scrub-debug.jsonl";
inline constexpr std::string_view RETRY_LOG_NAME = "deliberation-retries.jsonl";

// Appends {"ts": <UTC stamp>, **fields} as one JSON line (", " / ": ", ASCII) to
// ~/.kestrow/logs/<file_name>, creating the folder as needed; the home directory is
// looked up at each call. A `ts` among the fields replaces the stamp in first place.
// Every failure is swallowed, except the host's fatal errors.
void append_stamped_record(std::string_view file_name, const platform::Map& fields);

}  // namespace deliberation::cli_seats
