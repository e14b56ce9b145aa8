#include "deliberation/calls/api_branch.h"

#include "deliberation/core/sentinel.h"

namespace deliberation::calls {

std::string call_api_branch(const ApiCall& call) {
  return core::sentinel(call.model_id + " API seats are not available");
}

}  // namespace deliberation::calls
