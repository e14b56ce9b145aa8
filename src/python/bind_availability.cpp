#include "bindings.h"

namespace binding {

void bind_availability(py::module_&) {}

}  // namespace binding
