// The tiered backfill of the seats the lazy-fallback plan held back.
#include "deliberation/engine/not_built.h"
#include "deliberation/engine/stages.h"

namespace deliberation::engine {

StageResult backfill(Run&) { not_built(); }

}  // namespace deliberation::engine
