// Module names of the context files, private space, guarded reads, redaction. The file
// work runs without the GIL; host calls take it back for themselves.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "gil.h"
#include "module_objects.h"
#include "deliberation/context/context_files.h"
#include "deliberation/context/private_space.h"

namespace binding {

namespace context = deliberation::context;
using platform::Value;

namespace {

// open()'s view of a path argument: a str, or what os.fspath gives for a path object.
std::string path_arg(py::handle path) {
  // A str, or an instance of a subclass, is used directly and never reaches os.fspath.
  if (PyUnicode_Check(path.ptr())) return str_arg(path, "path");
  // PyOS_FSPath returns a new reference, which reinterpret_steal takes over without counting it
  // again. On failure it returns null with the Python error set, which the next line throws.
  py::object text = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
  if (!text) throw py::error_already_set();
  // os.fspath may also give bytes, as for a path object whose __fspath__ returns b"/tmp/x". Those
  // are refused with a TypeError that names the type.
  if (!PyUnicode_Check(text.ptr()))
    throw py::type_error("expected str or os.PathLike object returning str, not " +
                         std::string(Py_TYPE(text.ptr())->tp_name));
  return str_arg(text, "path");
}

// Reads a file without the GIL and turns the core's refusal into the module's Python exception.
py::bytes read_source(py::object path, py::object roots) {
  std::string text = path_arg(path);
  Value root_list = from_py(roots);
  std::string content;
  // The release lives inside the try block, so unwinding ends it before the handler starts. The
  // handler calls the Python C API and relies on holding the GIL again.
  try {
    gil::Release release;
    content = context::read_context_source(text, root_list);
  } catch (const platform::Error& e) {
    // Other errors, and refusals that already carry an original, go on unchanged through the bare
    // throw.
    if (e.kind() != platform::ErrorKind::PrivateSpaceRefused || e.original()) throw;
    // The refusal carries the path object exactly as the caller passed it.
    PyErr_SetObject(module_objects().private_space_refused, path.ptr());
    // Picks up the error just set and carries it through C++ to pybind11. The exception class must
    // exist by then; bind_core creates it.
    throw py::error_already_set();
  }
  // The content is returned as bytes, so text that is not valid UTF-8 survives and decoding is
  // left to the caller.
  return py::bytes(content);
}

// Shared by the two block functions below. The argument is converted first, and the result holds
// C++ data that the callers convert once this returns and the GIL is back.
context::PreparedContextFiles prepare_without_gil(const py::object& context_files) {
  Value arg = from_py(context_files);
  gil::Release release;
  return context::prepare_context_files(arg);
}

}  // namespace

void bind_context(py::module_& m) {
  m.def("_valid_private_root", [](py::object root) { return context::valid_private_root(from_py(root)); },
        py::arg("root"),
        "_valid_private_root(root)\n--\n\n"
        "True for a text that begins with \"/\" and holds no NUL.");
  m.def("_within_dir",
        [](py::object child, py::object parent) {
          return context::within_dir(str_arg(child, "child"), str_arg(parent, "parent"));
        },
        py::arg("child"), py::arg("parent"),
        "_within_dir(child, parent)\n--\n\n"
        "True when child is parent or lies below it, compared by components.");
  m.def("_private_space_roots", [] {
    context::PrivateRootList roots;
    {
      // The release ends with the inner block, because to_py below builds Python objects.
      gil::Release release;
      roots = context::private_space_roots();
    }
    return to_py(context::roots_value(roots));
  },
  "_private_space_roots()\n--\n\n"
  "The private-space roots, or None when they cannot be resolved.");
  m.def("_in_private_space",
        [](py::object path, py::object roots) {
          // Both values are converted before the release; the test then works on these copies of
          // the handles alone.
          Value p = from_py(path), r = from_py(roots);
          gil::Release release;
          return context::in_private_space(p, r);
        },
        py::arg("path"), py::arg("roots"),
        "_in_private_space(path, roots)\n--\n\n"
        "True when the path lies in the private space, or cannot be tested.");
  m.def("_read_context_source", &read_source, py::arg("path"), py::arg("roots"),
        "_read_context_source(path, roots)\n--\n\n"
        "The file's whole content, refused when the opened file resolves into the private space.");
  m.def("_coerce_context_files",
        [](py::object context_files) {
          // Runs with the GIL held throughout, since there is no release here.
          return text_list(context::coerce_context_files(from_py(context_files)));
        },
        py::arg("context_files"),
        "_coerce_context_files(context_files)\n--\n\n"
        "The clean context-file paths of any value.");
  m.def("_prepare_context_files",
        [](py::object context_files) {
          // The block is moved out and the evidence read from a separate field, so it does not
          // matter which tuple element is evaluated first.
          context::PreparedContextFiles prepared = prepare_without_gil(context_files);
          return py::make_tuple(to_py(Value(std::move(prepared.block))), to_py(prepared.evidence));
        },
        py::arg("context_files"),
        "_prepare_context_files(context_files)\n--\n\n"
        "The referenced-files block and its evidence record.");
  // Does the full preparation and drops the evidence. A caller that needs both should use
  // _prepare_context_files, as calling the two would prepare the files twice.
  m.def("_build_context_files_block",
        [](py::object context_files) { return to_py(Value(prepare_without_gil(context_files).block)); },
        py::arg("context_files"),
        "_build_context_files_block(context_files)\n--\n\n"
        "The referenced-files block alone.");
}

}  // namespace binding
