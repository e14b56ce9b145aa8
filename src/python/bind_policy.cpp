// Module names of the policy, scope, launcher, premium spend, backfill budget, tiebreak.
#include <pybind11/pybind11.h>

#include "bindings.h"

namespace binding {

void bind_policy(py::module_& m) { (void)m; }

}  // namespace binding
