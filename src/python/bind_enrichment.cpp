// Module names of the tool requests, live project context, binding decisions, anchors.
#include <pybind11/pybind11.h>

#include "bindings.h"

namespace binding {

void bind_enrichment(py::module_& m) { (void)m; }

}  // namespace binding
