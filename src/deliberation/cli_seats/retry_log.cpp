/*
 * Hands retry records to the shared stamped-line writer; a non-map has no fields to merge.
 */
#include "deliberation/cli_seats/jsonl_log.h"
#include "deliberation/cli_seats/retry.h"

namespace deliberation::cli_seats {

void log_retry_attempt(const platform::Value& record) {
  if (record.is_map()) append_stamped_record(RETRY_LOG_NAME, record.as_map());
}

}  // namespace deliberation::cli_seats
