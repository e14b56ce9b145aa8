// A system library opened at run time and kept open for the life of the process, for the
// large libraries (libcurl, libcrypto) that only some calls need: linked at build time,
// they would be loaded, with everything they depend on, by every import of the module.
#pragma once

#include <string>

namespace platform::files {

// dlopen(soname, RTLD_NOW | RTLD_LOCAL). Throws Error(OSError) with the loader's text.
void* open_shared_library(const char* soname);
// The address of `name` in an opened library. Throws Error(OSError) when it is missing.
void* shared_library_symbol(void* library, const char* soname, const char* name);

}  // namespace platform::files
