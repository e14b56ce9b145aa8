// The stages after round one that this build does not have yet.
#include "deliberation/engine/stages.h"

namespace deliberation::engine {

namespace {
[[noreturn]] void not_built() {
  throw platform::Error(platform::ErrorKind::RuntimeError,
                        "panel deliberation (two or more seats) is not available in this build");
}
}  // namespace

StageResult run_round_one(Run&) { not_built(); }
StageResult backfill(Run&) { not_built(); }
StageResult book_round_one(Run&) { not_built(); }
StageResult run_cross_rounds(Run&) { not_built(); }
StageResult close_run(Run&) { not_built(); }
platform::Value review_call(Run&, const std::string&, const platform::Value&, const platform::Value&,
                            const platform::Value&, const platform::Map&) {
  not_built();
}

}  // namespace deliberation::engine
