// Exposes platform::json, platform::files and platform::clock to pytest. Values cross
// through the binding's conversion: anything that is not a plain value travels as the
// original object, so default= sees the very object Python's encoder would. Errors become
// Python's through the probe module's translator.
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include <algorithm>

#include "json_tree.h"
#include "platform/json/json.h"
#include "probe_registry.h"

namespace {

using namespace probe;  // text_arg, from_py, to_py, to_py_str

namespace py = pybind11;
namespace json = platform::json;
namespace files = platform::files;
using platform::Value;

// Shared by dumps and dumps_host, so both writers are compared under the same settings. default_fn
// is left out because the two take it in different forms.
json::DumpOptions dump_options(std::optional<int> indent, py::object separators, bool ensure_ascii, bool sort_keys,
                               bool allow_nan) {
  json::DumpOptions o;
  o.indent = indent;
  // None keeps the DumpOptions default, which is not the same as passing a pair of empty strings.
  if (!separators.is_none()) {
    auto pair = separators.cast<py::tuple>();
    o.separators = std::make_pair(text_arg(pair[0]), text_arg(pair[1]));
  }
  o.ensure_ascii = ensure_ascii;
  o.sort_keys = sort_keys;
  o.allow_nan = allow_nan;
  return o;
}

py::object dumps(py::handle obj, std::optional<int> indent, py::object separators, bool ensure_ascii,
                 bool sort_keys, bool allow_nan, py::object default_fn) {
  json::DumpOptions o = dump_options(indent, separators, ensure_ascii, sort_keys, allow_nan);
  // Set only when a callable was given, so the writer can tell that there is no fallback. The
  // wrapper turns the value back into a Python object, calls the function and converts its result
  // for the engine. It runs Python code, so the interpreter lock must stay held during the dump.
  if (!default_fn.is_none())
    o.default_fn = [default_fn](const Value& v) { return from_py(default_fn(to_py(v))); };
  Value v = from_py(obj);
  return to_py_str(json::dumps(v, o));
}

// The same writer over the host's objects themselves, handed out in pieces and joined.
py::object dumps_host(py::handle obj, std::optional<int> indent, py::object separators, bool ensure_ascii,
                      bool sort_keys, bool allow_nan, py::object default_fn) {
  std::string out;
  // Each piece is a view, so it is appended inside the callback and not kept. default_fn goes over
  // as the Python object itself, None included, since this writer works on Python objects.
  binding::dumps_host_to(obj, dump_options(indent, separators, ensure_ascii, sort_keys, allow_nan), default_fn,
                         [&out](std::string_view piece) { out += piece; });
  return to_py_str(out);
}

void register_json(py::module_& m) {
  // Both functions have the same signature, so one loop gives them the same keywords and defaults,
  // and a test can swap one name for the other without changing its arguments.
  for (auto [name, fn] : {std::pair{"json_dumps", &dumps}, std::pair{"json_dumps_host", &dumps_host}})
    m.def(name, fn, py::arg("obj"), py::arg("indent") = py::none(), py::arg("separators") = py::none(),
          py::arg("ensure_ascii") = true, py::arg("sort_keys") = false, py::arg("allow_nan") = true,
          py::arg("default") = py::none());
  m.def("json_dumps_line", [](py::handle o) { return to_py_str(json::dumps_line(from_py(o))); });
  m.def("json_dumps_indent2", [](py::handle o) { return to_py_str(json::dumps_indent2(from_py(o))); });
  // Returns the joined text with the size of the largest piece, so a test can check how finely the
  // output is cut as well as what it says. Pieces of 10, 40 and 25 bytes give 40.
  m.def("json_dumps_indent2_pieces", [](py::handle o) {
    std::string out;
    size_t largest = 0;
    json::dumps_indent2_to(from_py(o), [&](std::string_view piece) {
      out += piece;
      largest = std::max(largest, piece.size());
    });
    return py::make_tuple(to_py_str(out), largest);
  });
  m.def("json_dumps_compact_sorted",
        [](py::handle o) { return to_py_str(json::dumps_compact_sorted(from_py(o))); });
  m.def("json_loads", [](py::handle s) {
    std::string text = text_arg(s);
    return to_py(json::loads(text));
  });
  // Takes raw bytes to the engine's byte entry point, whereas json_loads converts a str first.
  m.def("json_loads_bytes", [](py::bytes b) {
    std::string bytes = b;
    return to_py(json::loads_bytes(bytes));
  });
}

void register_files(py::module_& m) {
  // Joins from the left two at a time: for a, b, c it computes join(a, b) and then joins c to the
  // result. A single part comes back untouched, and no parts give an empty string.
  m.def("path_join", [](py::args parts) {
    std::vector<std::string> owned;
    for (py::handle p : parts) owned.push_back(text_arg(p));
    std::string out = owned.empty() ? std::string() : owned[0];
    for (size_t i = 1; i < owned.size(); ++i) out = files::join(out, owned[i]);
    return to_py_str(out);
  });
  // Uses the overload that takes the parts together, so its result can be held against the
  // pairwise path_join.
  m.def("path_join3", [](py::handle a, py::handle b, py::handle c) {
    return to_py_str(files::join({text_arg(a), text_arg(b), text_arg(c)}));
  });
  using PathFn = std::string (*)(std::string_view);
  // The exact pointer type selects the overload when a function is named below. The registered
  // lambda copies f because it outlives this helper, while m is used only during registration.
  auto path_fn = [&m](const char* name, PathFn f) {
    m.def(name, [f](py::handle s) { return to_py_str(f(text_arg(s))); });
  };
  path_fn("path_dirname", files::dirname);
  path_fn("path_basename", files::basename);
  path_fn("path_normpath", files::normpath);
  path_fn("path_parent", files::parent);

  using TestFn = bool (*)(const std::string&);
  auto test_fn = [&m](const char* name, TestFn f) {
    m.def(name, [f](py::handle s) { return f(text_arg(s)); });
  };
  // path_exists_os and path_exists are backed by two different engine functions, so a test can
  // compare each with its own Python counterpart.
  test_fn("path_exists_os", files::exists);
  test_fn("path_is_file", files::is_file);
  test_fn("path_is_dir", files::is_dir);
  test_fn("path_exists", files::path_exists);

  m.def("files_which", [](py::handle cmd, py::object path) -> py::object {
    // None leaves the search path unset, which stays distinct from an empty string passed by the
    // caller.
    std::optional<std::string> search;
    if (!path.is_none()) search = text_arg(path);
    auto found = files::which(text_arg(cmd), search);
    if (!found) return py::none();
    return to_py_str(*found);
  });
  m.def("files_makedirs", [](py::handle p) { files::makedirs(text_arg(p)); });
  m.def("files_read_text", [](py::handle p) { return to_py_str(files::read_text(text_arg(p))); });
  m.def("files_read_bytes", [](py::handle p) { return py::bytes(files::read_bytes(text_arg(p))); });
  m.def("files_write_text", [](py::handle p, py::handle data) {
    files::write_text(text_arg(p), text_arg(data));
  });
  m.def("files_append_line", [](py::handle p, py::handle line) {
    files::append_line(text_arg(p), text_arg(line));
  });
  m.def("files_home_dir", [] { return to_py_str(files::home_dir()); });
}

void register_clock(py::module_& m) {
  // utc_stamp is overloaded, so lambdas pick the form. This one takes the moment from the caller,
  // so a test can compare it with a fixed expected text.
  m.def("clock_utc_stamp", [](double epoch) { return platform::clock::utc_stamp(epoch); });
  m.def("clock_utc_stamp_now", [] { return platform::clock::utc_stamp(); });
  m.def("clock_local_stamp", [] { return platform::clock::local_stamp(); });
  m.def("clock_now", [] { return platform::clock::now(); });
}

// One registrar covers the three groups, and their functions all land in the same module, so the
// name prefixes keep them apart.
const probe::ProbeRegistrar json_registrar([](py::module_& m) {
  register_json(m);
  register_files(m);
  register_clock(m);
});

}  // namespace
