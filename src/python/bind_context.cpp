// Module names of the context files, private space, guarded reads, redaction.
#include <pybind11/pybind11.h>

#include "bindings.h"

namespace binding {

void bind_context(py::module_& m) { (void)m; }

}  // namespace binding
