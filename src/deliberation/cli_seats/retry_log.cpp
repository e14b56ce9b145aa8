#include <exception>

#include "deliberation/cli_seats/jsonl_log.h"
#include "deliberation/cli_seats/retry.h"
#include "platform/clock/clock.h"

namespace deliberation::cli_seats {

using platform::Map;
using platform::Value;

void log_retry_attempt(const Value& record) {
  if (!record.is_map()) return;
  try {
    Map line{{"ts", Value(platform::clock::utc_stamp())}};
    // A record's own `ts` replaces the stamp but keeps the first place.
    for (const auto& [key, value] : record.as_map()) line.set(key, value);
    append_log_record(RETRY_LOG_NAME, Value(std::move(line)));
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
  } catch (const std::exception&) {
  }
}

}  // namespace deliberation::cli_seats
