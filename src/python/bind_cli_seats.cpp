#include "bindings.h"

namespace binding {

void bind_cli_seats(py::module_&) {}

}  // namespace binding
