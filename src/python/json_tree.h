// json.dumps straight over a host's own objects: no converted copy of the data, the same
// writer (and so the same output and errors) as for the engine's values.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/json/json.h"

namespace binding {

namespace py = pybind11;

// json.dumps(obj, ...) handed to `sink` in pieces (platform/json/json.h); `default_fn` is
// default= (None for none; options.default_fn is not used). Call with the GIL held. The
// sink may release the GIL: what is being written is held by reference meanwhile, and a
// dict is read as it was when its writing began.
void dumps_host_to(py::handle obj, const platform::json::DumpOptions& options, py::object default_fn,
                   const std::function<void(std::string_view)>& sink);
std::string dumps_host(py::handle obj, const platform::json::DumpOptions& options, py::object default_fn);

}  // namespace binding
