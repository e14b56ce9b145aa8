#include "bindings.h"

namespace binding {

void bind_registry(py::module_&) {}

}  // namespace binding
