// Python objects that start-up makes and the binding keeps for the life of the process.
#pragma once

#include <Python.h>

namespace binding {

struct ModuleObjects {
  PyObject* module = nullptr;                 // ai.deliberation (borrowed: lives forever)
  PyObject* logger = nullptr;                 // logging.getLogger("kestrow.deliberation")
  PyObject* executor_review_var = nullptr;    // contextvars.ContextVar("executor_review")
  PyObject* private_space_refused = nullptr;  // the module's error class
  PyObject* originals = nullptr;              // dict: attribute name -> object bound at start-up
};

ModuleObjects& module_objects();

}  // namespace binding
