// Each subsystem exposes its names on the module from its own bind_*.cpp file; start-up
// calls them in this order.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "convert.h"
#include "platform/regex/regex.h"

namespace binding {

void bind_core(py::module_& m);          // settings, paths, sentinels, executor review
void bind_registry(py::module_& m);      // panel registry, hosted keys, deadlines, reports
void bind_cli_seats(py::module_& m);     // command-line seats, scrubbing, retry, path guard
void bind_availability(py::module_& m);  // unavailability, holds, cache, status report
void bind_context(py::module_& m);
void bind_file_seats(py::module_& m);
void bind_calls(py::module_& m);
void bind_api_seats(py::module_& m);
void bind_quorum(py::module_& m);
void bind_policy(py::module_& m);
void bind_enrichment(py::module_& m);
void bind_finalize(py::module_& m);
void bind_bounded_api(py::module_& m);  // hard-limited API call and its worker
void bind_engine(py::module_& m);  // deliberate, the engine body, the single-seat road

// pathlib.Path(text): the data paths are path values, as the host expects.
py::object path_value(const std::string& text);
// The same pattern text and flags (platform::regex flags), compiled by Python's re: the
// host reads .pattern and .flags, or searches with it.
py::object python_pattern(std::string_view source, int flags);

// A tuple or list of texts from any range of strings or string views.
template <class Range>
py::tuple text_tuple(const Range& items) {
  py::list out;
  for (const auto& item : items) out.append(to_py(platform::Value(std::string_view(item))));
  return py::tuple(out);
}
template <class Range>
py::list text_list(const Range& items) {
  py::list out;
  for (const auto& item : items) out.append(to_py(platform::Value(std::string_view(item))));
  return out;
}

}  // namespace binding
