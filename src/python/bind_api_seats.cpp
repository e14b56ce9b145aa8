// Module names of the vendor API seats and their error mapping.
#include <pybind11/pybind11.h>

#include "bindings.h"

namespace binding {

void bind_api_seats(py::module_& m) { (void)m; }

}  // namespace binding
