// Probe access to the child-process runner, so pytest can hold it against
// subprocess.run with the same stand-in tools.
#include <pybind11/stl.h>

#include <cstring>

#include "platform/host/error.h"
#include "gil.h"
#include "platform/process/huge_pages.h"
#include "platform/process/run_child.h"
#include "probe_registry.h"

namespace {

namespace py = pybind11;
using platform::process::ExitWatch;

// The output handed over as bytes; a large one on huge pages as the runner reads it, so the
// copy into the host does not fault its buffer in page by page.
py::bytes output_bytes(const std::string& data) {
  PyObject* o = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(data.size()));
  if (!o) throw py::error_already_set();
  if (data.size() >= platform::process::HUGE_PAGE_WORTHY_BYTES)
    platform::process::advise_huge_pages(PyBytes_AS_STRING(o), data.size());
  std::memcpy(PyBytes_AS_STRING(o), data.data(), data.size());
  return py::reinterpret_steal<py::bytes>(o);
}

py::dict process_run(std::vector<std::string> argv, py::bytes input, std::optional<std::string> cwd,
                     std::optional<std::vector<std::string>> env, double timeout, bool use_pidfd,
                     bool stdin_devnull) {
  platform::process::RunOptions o;
  o.argv = std::move(argv);
  o.input = input;
  o.cwd = std::move(cwd);
  o.env = std::move(env);
  o.timeout_seconds = timeout;
  if (stdin_devnull) o.stdin_from = platform::process::StandardInput::DevNull;
  platform::process::RunResult r;
  {
    binding::gil::Release unlocked;
    r = platform::process::run_child(o, use_pidfd ? ExitWatch::Pidfd : ExitWatch::WaitBackoff);
  }
  py::dict d;
  d["returncode"] = r.returncode;
  d["stdout"] = output_bytes(r.stdout_bytes);
  d["stderr"] = output_bytes(r.stderr_bytes);
  d["timed_out"] = r.timed_out;
  return d;
}

const probe::ProbeRegistrar registrar([](py::module_& m) {
  m.def("process_run", &process_run, py::arg("argv"), py::arg("input") = py::bytes(),
        py::arg("cwd") = py::none(), py::arg("env") = py::none(), py::arg("timeout") = 0.0,
        py::arg("use_pidfd") = true, py::arg("stdin_devnull") = false,
        "platform::process::run: returncode, stdout, stderr (bytes) and timed_out.");
});

}  // namespace
