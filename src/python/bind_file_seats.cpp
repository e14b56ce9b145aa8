// Module names of the file-reading seats, media routing, staging for run-as-user seats.
#include <pybind11/pybind11.h>

#include "bindings.h"

namespace binding {

void bind_file_seats(py::module_& m) { (void)m; }

}  // namespace binding
