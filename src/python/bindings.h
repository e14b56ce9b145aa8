// Each subsystem exposes its names on the module from its own bind_*.cpp file; start-up
// calls them in this order.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "convert.h"

namespace binding {

void bind_core(py::module_& m);          // settings, paths, sentinels, executor review
void bind_registry(py::module_& m);      // panel registry, hosted keys, deadlines, reports
void bind_cli_seats(py::module_& m);     // command-line seats, scrubbing, retry, path guard
void bind_availability(py::module_& m);  // unavailability, holds, cache, status report

// pathlib.Path(text): the data paths are path values, as the host expects.
py::object path_value(const std::string& text);
// A Python tuple/list/frozenset of texts.
py::tuple text_tuple(const std::vector<std::string>& items);

}  // namespace binding
