// A Python str argument seen as UTF-8 without copying it where that is possible: the
// view lives in the str object (which the caller keeps alive for the call); only a str
// holding lone surrogates is copied (encoded with surrogatepass).
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "convert.h"

namespace binding {

class TextView {
 public:
  explicit TextView(py::handle str) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(str.ptr(), &size);
    if (data != nullptr) {
      view_ = std::string_view(data, static_cast<size_t>(size));
      return;
    }
    PyErr_Clear();
    copy_ = str_arg(str, "text");
    view_ = copy_;
  }
  TextView(const TextView&) = delete;
  TextView& operator=(const TextView&) = delete;
  std::string_view view() const { return view_; }

 private:
  std::string copy_;
  std::string_view view_;
};

}  // namespace binding
