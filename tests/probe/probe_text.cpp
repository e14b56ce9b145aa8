// Exposes platform::text to pytest. Texts cross as Python str with lone surrogates
// kept (surrogatepass both ways), so surrogate handling can be compared too.
// pybind11's internals trip GCC's -Wnull-dereference false positives at -O2.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <pybind11/stl.h>

#include "probe_registry.h"

#include "platform/text/text.h"

namespace {

namespace py = pybind11;
namespace text = platform::text;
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

py::list str_list(const std::vector<std::string_view>& parts) {
  py::list out;
  for (auto p : parts) out.append(str_of_utf8(p));
  return out;
}

// Plain Python values only: enough for str()/repr() comparisons.
Value value_of(py::handle o) {
  if (o.is_none()) return Value();
  if (PyBool_Check(o.ptr())) return Value(o.ptr() == Py_True);
  if (PyLong_Check(o.ptr())) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o.ptr(), &overflow);
    if (overflow == 0) return Value(v);
    return Value::big_int(py::str(o).cast<std::string>());
  }
  if (PyFloat_Check(o.ptr())) return Value(PyFloat_AS_DOUBLE(o.ptr()));
  if (PyUnicode_Check(o.ptr())) return Value(utf8_of(o));
  if (PyDict_Check(o.ptr())) {
    platform::Map m;
    for (auto [k, v] : py::reinterpret_borrow<py::dict>(o)) m.set(utf8_of(k), value_of(v));
    return Value(std::move(m));
  }
  Value::Array items;
  for (py::handle item : o) items.push_back(value_of(item));
  if (PyList_Check(o.ptr())) return Value::list(std::move(items));
  if (PyTuple_Check(o.ptr())) return Value::tuple(std::move(items));
  if (PyAnySet_Check(o.ptr())) return Value::set(std::move(items));
  throw py::type_error("unsupported value");
}

py::object py_of(const Value& v) {
  if (v.is_small_int()) return py::int_(v.as_int());
  return py::reinterpret_steal<py::object>(PyLong_FromString(v.big_int_digits().c_str(), nullptr, 10));
}

// Applies a per-character property to every code point of s.
template <typename F>
py::list each_char(py::handle s, F f) {
  py::list out;
  for (char32_t cp : text::decode(utf8_of(s))) out.append(f(cp));
  return out;
}

using StrFn = std::string (*)(std::string_view);

void register_text(py::module_& m) {
  auto str_fn = [&m](const char* name, StrFn f) {
    m.def(name, [f](py::handle s) { return str_of_utf8(f(utf8_of(s))); });
  };
  str_fn("text_strip", text::strip);
  str_fn("text_lstrip", text::lstrip);
  str_fn("text_rstrip", text::rstrip);
  str_fn("text_lower", text::lower);
  str_fn("text_upper", text::upper);
  str_fn("text_casefold", text::casefold);
  str_fn("text_nfkd", text::nfkd);
  str_fn("text_nfkc", text::nfkc);
  str_fn("text_nfc", text::nfc);
  str_fn("text_repr_str", text::repr_str);
  str_fn("text_universal_newlines", text::universal_newlines);

  m.def("text_codepoints", [](py::handle s) {
    const std::u32string cps = text::decode(utf8_of(s));
    return std::vector<uint32_t>(cps.begin(), cps.end());
  });
  m.def("text_codepoints_of_bytes", [](py::bytes b) {
    const std::u32string cps = text::decode(std::string(b));
    return std::vector<uint32_t>(cps.begin(), cps.end());
  });
  m.def("text_encode", [](const std::vector<uint32_t>& cps) {
    return py::bytes(text::encode(std::u32string(cps.begin(), cps.end())));
  });
  m.def("text_length", [](py::handle s) { return text::length(utf8_of(s)); });
  m.def("text_length_of_bytes", [](py::bytes b) { return text::length(std::string(b)); });
  m.def("text_prefix", [](py::handle s, size_t n) { return str_of_utf8(text::prefix(utf8_of(s), n)); });
  m.def("text_suffix", [](py::handle s, size_t n) { return str_of_utf8(text::suffix(utf8_of(s), n)); });
  m.def("text_slice", [](py::handle s, int64_t a, int64_t b) { return str_of_utf8(text::slice(utf8_of(s), a, b)); });
  m.def("text_byte_offset", [](py::handle s, size_t i) { return text::byte_offset(utf8_of(s), i); });
  m.def("text_strip_view", [](py::handle s) { return str_of_utf8(text::strip_view(utf8_of(s))); });
  m.def("text_strip_chars", [](py::handle s, py::handle chars) {
    return str_of_utf8(text::strip_chars(utf8_of(s), utf8_of(chars)));
  });
  m.def("text_splitlines", [](py::handle s) {
    const std::string u = utf8_of(s);
    return str_list(text::splitlines(u));
  });
  m.def("text_split_lf", [](py::handle s) {
    const std::string u = utf8_of(s);
    return str_list(text::split_lf(u));
  });
  m.def("text_split_whitespace", [](py::handle s) {
    const std::string u = utf8_of(s);
    return str_list(text::split_whitespace(u));
  });
  m.def("text_replace", [](py::handle s, py::handle old, py::handle with) {
    return str_of_utf8(text::replace(utf8_of(s), utf8_of(old), utf8_of(with)));
  });
  m.def("text_is_space", [](py::handle s) { return each_char(s, text::is_space); });
  m.def("text_category", [](py::handle s) { return each_char(s, text::category); });
  m.def("text_is_alnum", [](py::handle s) { return each_char(s, text::is_alnum); });
  m.def("text_is_decimal", [](py::handle s) { return each_char(s, text::is_decimal); });
  m.def("text_has_surrogate", [](py::handle s) { return text::has_surrogate(utf8_of(s)); });

  m.def("text_decode_strict", [](py::bytes b) -> py::tuple {
    std::string error;
    const auto out = text::decode_utf8_strict(std::string(b), &error);
    if (out) return py::make_tuple(str_of_utf8(*out), py::none());
    return py::make_tuple(py::none(), error);
  });
  m.def("text_decode_replace", [](py::bytes b) { return str_of_utf8(text::decode_utf8_replace(std::string(b))); });

  m.def("text_parse_int", [](py::handle s) -> py::object {
    const auto v = text::parse_int(utf8_of(s));
    return v ? py_of(*v) : py::none();
  });
  m.def("text_parse_int_kind", [](py::handle s) -> py::object {
    const auto v = text::parse_int(utf8_of(s));
    if (!v) return py::none();
    return py::str(v->is_small_int() ? "int" : "big");
  });
  m.def("text_parse_float", [](py::handle s) -> py::object {
    const auto v = text::parse_float(utf8_of(s));
    return v ? py::object(py::float_(*v)) : py::none();
  });
  m.def("text_repr_float", [](double d) { return text::repr_float(d); });
  m.def("text_repr_floats", [](const std::vector<double>& ds) {
    std::vector<std::string> out;
    out.reserve(ds.size());
    for (double d : ds) out.push_back(text::repr_float(d));
    return out;
  });
  m.def("text_str_of", [](py::handle o) { return str_of_utf8(text::str_of(value_of(o))); });
  m.def("text_repr_of", [](py::handle o) { return str_of_utf8(text::repr_of(value_of(o))); });
}

const probe::ProbeRegistrar registrar(register_text);

}  // namespace
