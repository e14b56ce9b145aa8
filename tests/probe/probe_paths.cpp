// Probe access to the path rules, the user database, the guarded reader and SHA-256, so
// pytest can hold them against os.path, pathlib, pwd, open() and hashlib.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <pybind11/stl.h>

#include "platform/digest/sha256.h"
#include "platform/files/fs_encoding.h"
#include "platform/files/guarded_read.h"
#include "platform/files/path_rules.h"
#include "platform/files/user_db.h"
#include "probe_registry.h"

namespace {

using namespace probe;  // text_arg, to_py_str
namespace py = pybind11;
namespace files = platform::files;

// Keeps an absent value apart from an empty one: nullopt becomes None, while an empty string stays
// an empty str.
py::object optional_text(const std::optional<std::string>& s) { return s ? py::object(to_py_str(*s)) : py::none(); }

const probe::ProbeRegistrar registrar([](py::module_& m) {
  m.def("path_expanduser", [](py::handle p) { return to_py_str(files::expanduser(text_arg(p))); });
  m.def("path_path_expanduser", [](py::handle p) { return to_py_str(files::path_expanduser(text_arg(p))); });
  m.def("path_os_normpath", [](py::handle p) { return to_py_str(files::os_normpath(text_arg(p))); });
  m.def("path_abspath", [](py::handle p) { return to_py_str(files::abspath(text_arg(p))); });
  // The only path function here with an option; it defaults to False, as strict does in
  // os.path.realpath.
  m.def("path_realpath", [](py::handle p, bool strict) { return to_py_str(files::realpath(text_arg(p), strict)); },
        py::arg("path"), py::arg("strict") = false);
  m.def("path_resolve", [](py::handle p) { return to_py_str(files::path_resolve(text_arg(p))); });
  // Gives a list of (name, home) tuples in the order the engine reports them.
  m.def("users_all", [] {
    py::list out;
    for (const auto& u : files::all_users()) out.append(py::make_tuple(to_py_str(u.name), to_py_str(u.home)));
    return out;
  });
  m.def("users_home", [](py::handle name) { return optional_text(files::user_home(text_arg(name))); });
  m.def("guarded_open_read", [](py::handle p) {
    // The guarded file lives until the lambda returns, so the path and the contents come from the
    // same open. The path may be None; the contents come back as bytes, with no decoding.
    files::GuardedFile f(text_arg(p));
    std::optional<std::string> opened = f.opened_path();
    return py::make_tuple(optional_text(opened), py::bytes(f.read_all()));
  });
  // The pair goes in opposite directions, str to bytes and bytes to str, so a test can check each
  // alone or chain them for a round trip.
  m.def("fs_encode", [](py::handle p) { return py::bytes(files::fs_encode(text_arg(p))); });
  m.def("fs_decode", [](py::bytes b) { return to_py_str(files::fs_decode(std::string(b))); });
  m.def("digest_sha256", [](py::bytes b) { return platform::digest::sha256_hex(std::string(b)); });
});

}  // namespace
