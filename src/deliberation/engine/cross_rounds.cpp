// The cross rounds: dialogue or debate until the seats agree or the round limit is reached.
#include "deliberation/engine/not_built.h"
#include "deliberation/engine/stages.h"

namespace deliberation::engine {

StageResult run_cross_rounds(Run&) { not_built(); }

}  // namespace deliberation::engine
