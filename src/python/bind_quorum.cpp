// Module names of the verdicts, stances, response classes, seat identity, quorum.
#include <pybind11/pybind11.h>

#include "bindings.h"

namespace binding {

void bind_quorum(py::module_& m) { (void)m; }

}  // namespace binding
