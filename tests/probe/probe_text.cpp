// Exposes platform::text to pytest. Texts keep their lone surrogates both ways, so
// surrogate handling can be compared too.
// pybind11's internals trip GCC's -Wnull-dereference false positives at -O2.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <pybind11/stl.h>

#include "probe_registry.h"

#include "platform/text/text.h"
#include "platform/text/unicode_props.h"

namespace {

using namespace probe;  // text_arg, from_py, to_py, to_py_str

namespace py = pybind11;
namespace text = platform::text;

// The views don't own their text, so the caller's string must stay alive until this returns.
py::list str_list(const std::vector<std::string_view>& parts) {
  py::list out;
  for (auto p : parts) out.append(to_py_str(p));
  return out;
}

// Applies a per-character property to every code point of s.
template <typename F>
py::list each_char(py::handle s, F f) {
  // The list has one entry per code point, in text order, so entry i describes s[i]; empty text
  // gives an empty list. F is deduced from the argument, so a bare function name works only while
  // that function has no overloads.
  py::list out;
  for (char32_t cp : text::decode(text_arg(s))) out.append(f(cp));
  return out;
}

using StrFn = std::string (*)(std::string_view);

// Text parameters come in as py::handle and go through text_arg, and text results leave through
// to_py_str. Bindings that take py::bytes skip text_arg, so malformed UTF-8 can reach the function
// under test.
void register_text(py::module_& m) {
  // The inner lambda copies the pointer f because the binding outlives this call; m is captured by
  // reference, which is enough while registering.
  auto str_fn = [&m](const char* name, StrFn f) {
    m.def(name, [f](py::handle s) { return to_py_str(f(text_arg(s))); });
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
  str_fn("text_nfd", text::nfd);
  str_fn("text_repr_str", text::repr_str);
  str_fn("text_universal_newlines", text::universal_newlines);

  // Returned as integers because pybind11 would turn a char32_t string into a Python str, a
  // conversion that fails on lone surrogates.
  m.def("text_codepoints", [](py::handle s) {
    const std::u32string cps = text::decode(text_arg(s));
    return std::vector<uint32_t>(cps.begin(), cps.end());
  });
  m.def("text_codepoints_of_bytes", [](py::bytes b) {
    const std::u32string cps = text::decode(std::string(b));
    return std::vector<uint32_t>(cps.begin(), cps.end());
  });
  // The result is bytes, not str, so output that isn't valid UTF-8 can still be inspected.
  m.def("text_encode", [](const std::vector<uint32_t>& cps) {
    return py::bytes(text::encode(std::u32string(cps.begin(), cps.end())));
  });
  m.def("text_length", [](py::handle s) { return text::length(text_arg(s)); });
  m.def("text_length_of_bytes", [](py::bytes b) { return text::length(std::string(b)); });
  m.def("text_prefix", [](py::handle s, size_t n) { return to_py_str(text::prefix(text_arg(s), n)); });
  m.def("text_suffix", [](py::handle s, size_t n) { return to_py_str(text::suffix(text_arg(s), n)); });
  // Signed bounds let negative indices through to slice, whereas the size_t counts of text_prefix
  // and text_suffix reject them during argument conversion.
  m.def("text_slice", [](py::handle s, int64_t a, int64_t b) { return to_py_str(text::slice(text_arg(s), a, b)); });
  m.def("text_byte_offset", [](py::handle s, size_t i) { return text::byte_offset(text_arg(s), i); });
  // The text_arg temporary lives until the end of the return statement, so a result pointing into
  // it is still valid when to_py_str reads it.
  m.def("text_strip_view", [](py::handle s) { return to_py_str(text::strip_view(text_arg(s))); });
  m.def("text_strip_chars", [](py::handle s, py::handle chars) {
    return to_py_str(text::strip_chars(text_arg(s), text_arg(chars)));
  });
  m.def("text_splitlines", [](py::handle s) {
    // u owns the bytes the returned views point into, so it has to outlive the str_list call.
    const std::string u = text_arg(s);
    return str_list(text::splitlines(u));
  });
  m.def("text_split_lf", [](py::handle s) {
    const std::string u = text_arg(s);
    return str_list(text::split_lf(u));
  });
  m.def("text_split_whitespace", [](py::handle s) {
    const std::string u = text_arg(s);
    return str_list(text::split_whitespace(u));
  });
  m.def("text_replace", [](py::handle s, py::handle old, py::handle with) {
    return to_py_str(text::replace(text_arg(s), text_arg(old), text_arg(with)));
  });
  m.def("text_is_space", [](py::handle s) { return each_char(s, text::is_space); });
  m.def("text_category", [](py::handle s) { return each_char(s, text::category); });
  m.def("text_is_alnum", [](py::handle s) { return each_char(s, text::is_alnum); });
  m.def("text_is_decimal", [](py::handle s) { return each_char(s, text::is_decimal); });
  m.def("text_is_alpha", [](py::handle s) { return each_char(s, text::is_alpha); });
  m.def("text_is_printable", [](py::handle s) { return each_char(s, text::detail::is_printable); });
  m.def("text_decimal_value", [](py::handle s) { return each_char(s, text::detail::decimal_value); });
  // Per character: 1 when it starts an identifier, 2 when it continues one.
  m.def("text_identifier_traits", [](py::handle s) {
    return each_char(s, [](char32_t cp) {
      // The leading 'a' already starts an identifier, so the second test depends on cp alone. A
      // letter gives 3, a digit 2 and a space 0.
      const char32_t pair[] = {U'a', cp};
      return (text::is_identifier(std::u32string_view(&cp, 1)) ? 1 : 0) |
             (text::is_identifier(std::u32string_view(pair, 2)) ? 2 : 0);
    });
  });
  // Per character: 1 when Unicode Cased, 2 when Case_Ignorable (the final-sigma rule).
  m.def("text_case_traits", [](py::handle s) {
    return each_char(s, [](char32_t cp) {
      // The two bits are independent: 'a' gives 1, '.' gives 2, and U+02B0, which has both
      // properties, gives 3.
      return (text::detail::is_cased(cp) ? 1 : 0) | (text::detail::is_case_ignorable(cp) ? 2 : 0);
    });
  });
  m.def("text_has_surrogate", [](py::handle s) { return text::has_surrogate(text_arg(s)); });

  // Returns (text, None) on success and (None, error) on failure. Success is decided by out, not
  // by the text being non-empty, so empty input that decodes gives ("", None).
  m.def("text_decode_strict", [](py::bytes b) -> py::tuple {
    std::string error;
    const auto out = text::decode_utf8_strict(std::string(b), &error);
    if (out) return py::make_tuple(to_py_str(*out), py::none());
    return py::make_tuple(py::none(), error);
  });
  m.def("text_decode_replace", [](py::bytes b) { return to_py_str(text::decode_utf8_replace(std::string(b))); });

  // None means the text didn't parse; a parsed zero comes back as 0, so callers must compare with
  // None rather than test truthiness.
  m.def("text_parse_int", [](py::handle s) -> py::object {
    const auto v = text::parse_int(text_arg(s));
    return v ? to_py(*v) : py::none();
  });
  // Tells which representation the parser chose, which the Python int from text_parse_int can't
  // show.
  m.def("text_parse_int_kind", [](py::handle s) -> py::object {
    const auto v = text::parse_int(text_arg(s));
    if (!v) return py::none();
    return py::str(v->is_small_int() ? "int" : "big");
  });
  m.def("text_parse_float", [](py::handle s) -> py::object {
    const auto v = text::parse_float(text_arg(s));
    // The cast to py::object gives both branches of the conditional a common type.
    return v ? py::object(py::float_(*v)) : py::none();
  });
  m.def("text_repr_float", [](double d) { return text::repr_float(d); });
  // Formats a whole list in one call from Python; results keep the input order.
  m.def("text_repr_floats", [](const std::vector<double>& ds) {
    std::vector<std::string> out;
    out.reserve(ds.size());
    for (double d : ds) out.push_back(text::repr_float(d));
    return out;
  });
  m.def("text_str_of", [](py::handle o) { return to_py_str(text::str_of(from_py(o))); });
  m.def("text_int_of", [](py::handle o) { return to_py(text::int_of(from_py(o))); }, "int(x) of a plain value.");
  // Returns None when the check passes, so an exception is the sole sign of failure.
  m.def("text_check_strict_utf8", [](py::bytes b) { text::check_strict_utf8(std::string(b)); },
        "Raises UnicodeDecodeError as bytes.decode() does.");
  m.def("text_repr_of", [](py::handle o) { return to_py_str(text::repr_of(from_py(o))); });
}

const probe::ProbeRegistrar registrar(register_text);

}  // namespace
