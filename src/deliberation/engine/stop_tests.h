// The vote count after each cross round and the two stop tests.
#pragma once

#include "deliberation/engine/request.h"

namespace deliberation::engine {

// Counts the votes of the seats still taking part in round `round` and applies the
// unanimity or the degraded-quorum stop. True when the rounds end here.
bool stop_after_round(Run& run, long long round, const platform::Map& responses);

}  // namespace deliberation::engine
