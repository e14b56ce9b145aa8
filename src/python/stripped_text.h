// A host str after str.strip(), read from the str's own code points: white space is
// stripped and characters are counted where the host keeps them, and the text is
// converted to UTF-8 only when it is short enough to be read at all. A megabyte reply of
// which nothing past the first 2000 characters could matter costs no conversion and no
// scan.
#pragma once

#include <Python.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace binding {

class StrippedText {
 public:
  // `str` must be a str (PyUnicode_Check) and outlive this object.
  StrippedText(PyObject* str, size_t max_chars);
  StrippedText(const StrippedText&) = delete;
  StrippedText& operator=(const StrippedText&) = delete;

  // More than max_chars code points are left after stripping.
  bool longer() const { return longer_; }
  // The stripped text as UTF-8 (lone surrogates in their 3-byte form, as surrogatepass
  // writes them); empty when longer().
  std::string_view utf8() const { return view_; }

 private:
  std::string copy_;
  std::string_view view_;
  bool longer_ = false;
};

}  // namespace binding
