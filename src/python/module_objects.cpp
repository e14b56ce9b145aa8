/*
 * Keeps one process-wide set of Python object pointers, all null until filled.
 */
#include "module_objects.h"

namespace binding {

ModuleObjects& module_objects() {
  static ModuleObjects objects;
  return objects;
}

}  // namespace binding
