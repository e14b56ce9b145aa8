// A system library opened at run time and kept open for the life of the process, for the
// large libraries (libcurl, libcrypto) that only some calls need: linked at build time,
// they would be loaded, with everything they depend on, by every import of the module.
#pragma once

#include <mutex>
#include <string>

namespace platform::files {

// dlopen(soname, RTLD_NOW | RTLD_LOCAL). Throws Error(OSError) with the loader's text.
void* open_shared_library(const char* soname);
// The address of `name` in an opened library. Throws Error(OSError) when it is missing.
void* shared_library_symbol(void* library, const char* soname, const char* name);

// The table of functions that Open() resolves, made by the first call that asks (once,
// whichever thread comes first; a call that throws leaves the next one to try again).
template <class Table, Table (*Open)()>
const Table& opened_once() {
  static std::once_flag once;
  static Table table;
  std::call_once(once, [] { table = Open(); });
  return table;
}

}  // namespace platform::files
