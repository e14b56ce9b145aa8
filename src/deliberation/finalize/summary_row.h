// The DeliberationSyncRow: the summary of a saved deliberation handed to the host's sync.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::finalize {

// The ten keys in order: id (the target's stem), question, context, scope,
// models_participated, rounds, status, final_verdict, transcript_saved,
// ledger_items_created. A malformed record (a round that is not a map, a responses or
// timing value that is not a map) raises the error Python's reading of it would.
platform::Value build_sync_row(const platform::Value& transcript, const platform::Value& target,
                               const std::string& target_text);

}  // namespace deliberation::finalize
