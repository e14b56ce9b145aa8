// The module's functions as a Python module's own: pybind11 binds each function to a
// capsule (so help() calls it a "method of builtins.PyCapsule instance" and pickling fails);
// start-up re-binds each to the module, with the same name, text signature and docstring.
#pragma once

#include <pybind11/pybind11.h>

namespace binding {

// Replaces every pybind11 function of the module by a module function that forwards each
// call to it unchanged. Runs once, before start-up records the module's attributes.
void adopt_module_functions(pybind11::module_& m);

}  // namespace binding
