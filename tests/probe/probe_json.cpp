// Exposes platform::json, platform::files and platform::clock to pytest. Values cross with a small
// converter of their own (the binding's is not linked into the probe): plain Python
// values become plain values, anything else an opaque host object holding the original,
// so default= sees the very object Python's encoder would.
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/json/json.h"
#include "probe_registry.h"

namespace {

namespace py = pybind11;
namespace json = platform::json;
namespace files = platform::files;
using platform::Error;
using platform::ErrorKind;
using platform::Map;
using platform::Value;

std::string utf8_of(py::handle obj) {
  if (!PyUnicode_Check(obj.ptr())) throw py::type_error("expected str");
  PyObject* b = PyUnicode_AsEncodedString(obj.ptr(), "utf-8", "surrogatepass");
  if (!b) throw py::error_already_set();
  std::string out(PyBytes_AS_STRING(b), static_cast<size_t>(PyBytes_GET_SIZE(b)));
  Py_DECREF(b);
  return out;
}

py::str str_of_utf8(std::string_view s) {
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogatepass");
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

// The probe holds the GIL throughout, so the object needs no GIL handling.
class PyObjectRef : public platform::HostObject {
 public:
  explicit PyObjectRef(py::handle o) : obj_(py::reinterpret_borrow<py::object>(o)) {}
  std::string type_name() const override { return Py_TYPE(obj_.ptr())->tp_name; }
  std::string text() const override { return utf8_of(py::str(obj_)); }
  const py::object& object() const { return obj_; }

 private:
  py::object obj_;
};

Value value_of(py::handle o) {
  PyObject* p = o.ptr();
  if (o.is_none()) return Value();
  if (PyBool_Check(p)) return Value(p == Py_True);
  if (PyLong_CheckExact(p)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(p, &overflow);
    if (overflow == 0) return Value(v);
    return Value::big_int(py::str(o).cast<std::string>());
  }
  if (PyFloat_CheckExact(p)) return Value(PyFloat_AS_DOUBLE(p));
  if (PyUnicode_CheckExact(p)) return Value(utf8_of(o));
  if (PyDict_CheckExact(p)) {
    Map m;
    for (auto [k, v] : py::reinterpret_borrow<py::dict>(o)) {
      if (!PyUnicode_Check(k.ptr())) return Value(platform::HostRef(std::make_shared<PyObjectRef>(o)));
      m.set(utf8_of(k), value_of(v));
    }
    return Value(std::move(m));
  }
  const bool list = PyList_CheckExact(p), tuple = PyTuple_CheckExact(p), set = PySet_CheckExact(p);
  if (!list && !tuple && !set) return Value(platform::HostRef(std::make_shared<PyObjectRef>(o)));
  Value::Array items;
  for (py::handle item : o) items.push_back(value_of(item));
  if (list) return Value::list(std::move(items));
  if (tuple) return Value::tuple(std::move(items));
  return Value::set(std::move(items));
}

py::object py_of(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return py::none();
    case Value::Kind::Bool: return py::bool_(v.as_bool());
    case Value::Kind::Int: return py::int_(v.as_int());
    case Value::Kind::BigInt:
      return py::reinterpret_steal<py::object>(PyLong_FromString(v.big_int_digits().c_str(), nullptr, 10));
    case Value::Kind::Float: return py::float_(v.as_float());
    case Value::Kind::Str: return str_of_utf8(v.as_str());
    case Value::Kind::List:
    case Value::Kind::Tuple:
    case Value::Kind::Set: {
      py::list items;
      for (const Value& item : v.as_array()) items.append(py_of(item));
      if (v.is_list()) return items;
      if (v.is_tuple()) return py::tuple(items);
      return py::set(items);
    }
    case Value::Kind::Map: {
      py::dict d;
      for (const auto& [k, item] : v.as_map()) d[str_of_utf8(k)] = py_of(item);
      return d;
    }
    case Value::Kind::Host: return static_cast<const PyObjectRef&>(*v.as_host()).object();
  }
  return py::none();
}

// The Python exception a platform error stands for; a Python error raised inside
// default= travels through the C++ code as error_already_set and comes out unchanged.
[[noreturn]] void raise_as_python(const Error& e) {
  PyObject* type = PyExc_Exception;
  switch (e.kind()) {
    case ErrorKind::ValueError: type = PyExc_ValueError; break;
    case ErrorKind::TypeError: type = PyExc_TypeError; break;
    case ErrorKind::RuntimeError: type = PyExc_RuntimeError; break;
    case ErrorKind::UnicodeDecodeError:
    case ErrorKind::UnicodeEncodeError: type = PyExc_UnicodeError; break;
    case ErrorKind::OSError: {
      // str() is the message as the engine made it; errno is kept for the tests.
      py::object err = py::reinterpret_borrow<py::object>(PyExc_OSError)(str_of_utf8(e.what()));
      err.attr("errno") = e.err_no();
      PyErr_SetObject(PyExc_OSError, err.ptr());
      throw py::error_already_set();
    }
    default: break;
  }
  PyErr_SetObject(type, str_of_utf8(e.what()).ptr());
  throw py::error_already_set();
}

template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const Error& e) {
    raise_as_python(e);
  }
}

py::object dumps(py::handle obj, std::optional<int> indent, py::object separators, bool ensure_ascii,
                 bool sort_keys, bool allow_nan, py::object default_fn) {
  json::DumpOptions o;
  o.indent = indent;
  if (!separators.is_none()) {
    auto pair = separators.cast<py::tuple>();
    o.separators = std::make_pair(utf8_of(pair[0]), utf8_of(pair[1]));
  }
  o.ensure_ascii = ensure_ascii;
  o.sort_keys = sort_keys;
  o.allow_nan = allow_nan;
  if (!default_fn.is_none())
    o.default_fn = [default_fn](const Value& v) { return value_of(default_fn(py_of(v))); };
  Value v = value_of(obj);
  return str_of_utf8(guarded([&] { return json::dumps(v, o); }));
}

void register_json(py::module_& m) {
  m.def("json_dumps", &dumps, py::arg("obj"), py::arg("indent") = py::none(), py::arg("separators") = py::none(),
        py::arg("ensure_ascii") = true, py::arg("sort_keys") = false, py::arg("allow_nan") = true,
        py::arg("default") = py::none());
  m.def("json_dumps_line", [](py::handle o) { return str_of_utf8(guarded([&] { return json::dumps_line(value_of(o)); })); });
  m.def("json_dumps_indent2", [](py::handle o) { return str_of_utf8(guarded([&] { return json::dumps_indent2(value_of(o)); })); });
  m.def("json_dumps_compact_sorted",
        [](py::handle o) { return str_of_utf8(guarded([&] { return json::dumps_compact_sorted(value_of(o)); })); });
  m.def("json_loads", [](py::handle s) {
    std::string text = utf8_of(s);
    return py_of(guarded([&] { return json::loads(text); }));
  });
  m.def("json_loads_bytes", [](py::bytes b) {
    std::string bytes = b;
    return py_of(guarded([&] { return json::loads_bytes(bytes); }));
  });
}

void register_files(py::module_& m) {
  m.def("path_join", [](py::args parts) {
    std::vector<std::string> owned;
    for (py::handle p : parts) owned.push_back(utf8_of(p));
    std::string out = owned.empty() ? std::string() : owned[0];
    for (size_t i = 1; i < owned.size(); ++i) out = files::join(out, owned[i]);
    return str_of_utf8(out);
  });
  m.def("path_join3", [](py::handle a, py::handle b, py::handle c) {
    return str_of_utf8(files::join({utf8_of(a), utf8_of(b), utf8_of(c)}));
  });
  using PathFn = std::string (*)(std::string_view);
  auto path_fn = [&m](const char* name, PathFn f) {
    m.def(name, [f](py::handle s) { return str_of_utf8(f(utf8_of(s))); });
  };
  path_fn("path_dirname", files::dirname);
  path_fn("path_basename", files::basename);
  path_fn("path_normpath", files::normpath);
  path_fn("path_parent", files::parent);

  using TestFn = bool (*)(const std::string&);
  auto test_fn = [&m](const char* name, TestFn f) {
    m.def(name, [f](py::handle s) { return guarded([&] { return f(utf8_of(s)); }); });
  };
  test_fn("path_exists_os", files::exists);
  test_fn("path_is_file", files::is_file);
  test_fn("path_is_dir", files::is_dir);
  test_fn("path_exists", files::path_exists);

  m.def("files_which", [](py::handle cmd, py::object path) -> py::object {
    std::optional<std::string> search;
    if (!path.is_none()) search = utf8_of(path);
    auto found = files::which(utf8_of(cmd), search);
    if (!found) return py::none();
    return str_of_utf8(*found);
  });
  m.def("files_makedirs", [](py::handle p) { guarded([&] { files::makedirs(utf8_of(p)); }); });
  m.def("files_read_text", [](py::handle p) { return str_of_utf8(guarded([&] { return files::read_text(utf8_of(p)); })); });
  m.def("files_read_bytes", [](py::handle p) { return py::bytes(guarded([&] { return files::read_bytes(utf8_of(p)); })); });
  m.def("files_write_text", [](py::handle p, py::handle data) {
    guarded([&] { files::write_text(utf8_of(p), utf8_of(data)); });
  });
  m.def("files_append_line", [](py::handle p, py::handle line) {
    guarded([&] { files::append_line(utf8_of(p), utf8_of(line)); });
  });
  m.def("files_home_dir", [] { return str_of_utf8(guarded([] { return files::home_dir(); })); });
}

void register_clock(py::module_& m) {
  m.def("clock_utc_stamp", [](double epoch) { return guarded([&] { return platform::clock::utc_stamp(epoch); }); });
  m.def("clock_utc_stamp_now", [] { return platform::clock::utc_stamp(); });
  m.def("clock_local_stamp", [] { return platform::clock::local_stamp(); });
  m.def("clock_now", [] { return platform::clock::now(); });
}

const probe::ProbeRegistrar json_registrar([](py::module_& m) {
  register_json(m);
  register_files(m);
  register_clock(m);
});

}  // namespace
