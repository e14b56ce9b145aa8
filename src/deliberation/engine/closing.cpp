// Closing a run: stop keys, tiebreak, claims attribution, actual cost, quorum floor, saving.
#include "deliberation/engine/not_built.h"
#include "deliberation/engine/stages.h"

namespace deliberation::engine {

StageResult close_run(Run&) { not_built(); }

}  // namespace deliberation::engine
