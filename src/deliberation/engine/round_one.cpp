// Round one: every seat at once, replies recorded in completion order.
#include "deliberation/engine/not_built.h"
#include "deliberation/engine/stages.h"

namespace deliberation::engine {

StageResult run_round_one(Run&) { not_built(); }

platform::Value review_call(Run&, const std::string&, const platform::Value&, const platform::Value&,
                            const platform::Value&, const platform::Map&) {
  not_built();
}

}  // namespace deliberation::engine
