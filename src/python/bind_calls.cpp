// Module names of the seat calls: candidate walk, dispatch, per-call deadline, gemini-family and draft seats.
#include <pybind11/pybind11.h>

#include "bindings.h"

namespace binding {

void bind_calls(py::module_& m) { (void)m; }

}  // namespace binding
