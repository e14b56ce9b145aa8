/*
 * Finds the stripped range inside the Python str, decides by its length whether the text is
 * wanted, and only then exposes it as UTF-8.
 */
#include "stripped_text.h"

#include <pybind11/pybind11.h>

#include "platform/text/text.h"

namespace binding {

StrippedText::StrippedText(PyObject* str, size_t max_chars) {
#if PY_VERSION_HEX < 0x030C0000
  // Before Python 3.12 a str could still lack its compact form, which the KIND and DATA macros
  // below rely on.
  if (PyUnicode_READY(str) != 0) throw pybind11::error_already_set();
#endif
  const int kind = PyUnicode_KIND(str);
  const void* data = PyUnicode_DATA(str);
  Py_ssize_t start = 0;
  Py_ssize_t end = PyUnicode_GET_LENGTH(str);
  // Python's own white-space test, so the cut is exactly str.strip()'s.
  while (start < end && Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, start))) ++start;
  while (end > start && Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, end - 1))) --end;
  longer_ = static_cast<size_t>(end - start) > max_chars;
  if (longer_) return;
  if (PyUnicode_IS_ASCII(str)) {
    // An ASCII str's characters are its UTF-8 bytes.
    view_ = std::string_view(static_cast<const char*>(data) + start, static_cast<size_t>(end - start));
    return;
  }
  // Upper bound on the size: code points up to U+00FF take at most 2 bytes in UTF-8, others at
  // most 4.
  copy_.reserve(static_cast<size_t>(end - start) * (kind == PyUnicode_1BYTE_KIND ? 2 : 4));
  for (Py_ssize_t i = start; i < end; ++i) platform::text::append_utf8(copy_, PyUnicode_READ(kind, data, i));
  // Set last, since appending could have moved the buffer.
  view_ = copy_;
}

}  // namespace binding
