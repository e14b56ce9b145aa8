/*
 * Turns dlopen and dlsym failures into Error exceptions; the caller receives the raw handle or
 * address.
 */
#include "platform/files/shared_library.h"

#include <dlfcn.h>

#include "platform/host/error.h"

namespace platform::files {

void* open_shared_library(const char* soname) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears its pending message when called, so the result is kept and tested once.
    const char* why = dlerror();
    throw Error(ErrorKind::OSError, why ? why : std::string("cannot open ") + soname);
  }
  return library;
}

void* shared_library_symbol(void* library, const char* soname, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) throw Error(ErrorKind::OSError, std::string(soname) + " has no " + name);
  return symbol;
}

}  // namespace platform::files
