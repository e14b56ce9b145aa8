// Module names of the transcript saving, attestation, solos lock, claims attribution.
#include <pybind11/pybind11.h>

#include "bindings.h"

namespace binding {

void bind_finalize(py::module_& m) { (void)m; }

}  // namespace binding
