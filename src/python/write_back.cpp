/*
 * Stores a core value in a Python dict, whole or merged into the dict already there.
 */
#include "write_back.h"

#include "convert.h"

namespace binding {

namespace py = pybind11;
using platform::Value;

void write_back_key(py::dict host, const std::string& key, const Value& now, const EntryChanged& changed) {
  py::object name = to_py(Value(key));
  if (changed && now.is_map() && host.contains(name)) {
    py::object held = host[name];
    if (PyDict_Check(held.ptr())) {
      // Entries are only added or overwritten; one that `now` lacks stays in the held dict.
      for (const auto& [entry_name, entry] : now.as_map())
        if (changed(entry_name, entry)) held[to_py(Value(entry_name))] = to_py(entry);
      return;
    }
  }
  host[name] = to_py(now);
}

}  // namespace binding
