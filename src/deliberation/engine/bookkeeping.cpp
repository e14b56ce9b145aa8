// Round-one bookkeeping: models used, the thread, the solos lock, tool requests, the unanimity stop.
#include "deliberation/engine/not_built.h"
#include "deliberation/engine/stages.h"

namespace deliberation::engine {

StageResult book_round_one(Run&) { not_built(); }

}  // namespace deliberation::engine
