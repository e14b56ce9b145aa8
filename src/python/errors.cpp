// Error kinds between Python and the core: a Python exception becomes a platform::Error
// that keeps the original; a platform::Error becomes the Python exception it names.
#include <string>

#include "convert.h"
#include "module_objects.h"

namespace binding {

using platform::Error;
using platform::ErrorKind;

namespace {

// Gives the class for an error that carries no Python exception of its own. The reference is
// borrowed, which suits PyErr_SetObject, as that takes its own. The switch has no default, so a
// compiler can warn about a kind added without a case.
PyObject* exception_type(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ValueError: return PyExc_ValueError;
    case ErrorKind::TypeError: return PyExc_TypeError;
    case ErrorKind::KeyError: return PyExc_KeyError;
    case ErrorKind::IndexError: return PyExc_IndexError;
    case ErrorKind::AttributeError: return PyExc_AttributeError;
    case ErrorKind::ImportError: return PyExc_ImportError;
    case ErrorKind::OSError: return PyExc_OSError;
    case ErrorKind::TimeoutError: return PyExc_TimeoutError;
    case ErrorKind::OverflowError: return PyExc_OverflowError;
    case ErrorKind::RuntimeError: return PyExc_RuntimeError;
    case ErrorKind::RecursionError: return PyExc_RecursionError;
    // Without the five arguments the specific classes need, their common base.
    case ErrorKind::UnicodeEncodeError:
    case ErrorKind::UnicodeDecodeError: return PyExc_UnicodeError;
    case ErrorKind::PrivateSpaceRefused:
      // The host's class is known only at run time; while module_objects holds none, the error
      // goes up as a plain Exception.
      return module_objects().private_space_refused ? module_objects().private_space_refused
                                                    : PyExc_Exception;
    // Reached only without an original: a KeyboardInterrupt or SystemExit also has this kind, but
    // raise_py restores the kept exception before it asks for a type.
    case ErrorKind::Fatal: return PyExc_RuntimeError;
    case ErrorKind::Other: return PyExc_Exception;
  }
  return PyExc_Exception;
}

// `raise ... from cause`: the pending exception gets the host's exception as its cause.
struct ChainCauseOnExit {
  const Error& error;
  ~ChainCauseOnExit() {
    // An error with an original is left alone, since that exception already has whatever cause the
    // host gave it.
    if (!error.cause() || error.original() || !PyErr_Occurred()) return;
    py::object cause = unwrap(error.cause());
    if (!PyExceptionInstance_Check(cause.ptr())) return;
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    // PyErr_SetObject may leave a class beside a bare text or tuple, and a cause can be set only
    // on an exception instance, so the instance is built first.
    PyErr_NormalizeException(&type, &value, &tb);
    if (value) {
      PyException_SetCause(value, cause.inc_ref().ptr());    // steals; also suppresses the context
      PyException_SetContext(value, cause.inc_ref().ptr());  // steals
    }
    PyErr_Restore(type, value, tb);
  }
};

// UnicodeDecodeError(encoding, bytes, start, end, reason) or UnicodeEncodeError(encoding,
// str, start, end, reason); false when the error lacks them.
bool raise_unicode_error(const Error& e) {
  const auto& d = e.unicode_detail();
  if (!d || !d->object) return false;
  const bool decode = e.kind() == ErrorKind::UnicodeDecodeError;
  if (!decode && e.kind() != ErrorKind::UnicodeEncodeError) return false;
  py::object object = decode ? py::object(py::bytes(*d->object)) : py::object(to_py_str(*d->object));
  PyObject* type = decode ? PyExc_UnicodeDecodeError : PyExc_UnicodeEncodeError;
  // The casts matter: the "n" codes read a Py_ssize_t through varargs, where no argument is
  // converted to fit.
  PyObject* exc = PyObject_CallFunction(type, "sOnns", d->encoding.c_str(), object.ptr(),
                                        static_cast<Py_ssize_t>(d->start), static_cast<Py_ssize_t>(d->end),
                                        d->reason.c_str());
  if (!exc) return true;  // the failure to build it is what the host sees
  PyErr_SetObject(type, exc);
  Py_DECREF(exc);
  return true;
}

}  // namespace

// Tries the most faithful form first: the host's own exception, a full Unicode error, an OSError
// with its number, and last the bare class with the message. Each road leaves the Python error
// indicator set and returns normally.
void raise_py(const Error& e) {
  // Declared first so that it is destroyed last, on every return below, when the indicator is
  // already set.
  ChainCauseOnExit chain_cause{e};
  if (e.original()) {
    py::object orig = unwrap(e.original());
    if (PyExceptionInstance_Check(orig.ptr())) {
      PyObject* tb = PyException_GetTraceback(orig.ptr());
      // PyErr_Restore steals all three references. The traceback is already a new one (or null),
      // so only the type and the value need an extra count.
      Py_INCREF(Py_TYPE(orig.ptr()));
      Py_INCREF(orig.ptr());
      PyErr_Restore(reinterpret_cast<PyObject*>(Py_TYPE(orig.ptr())), orig.ptr(), tb);
      return;
    }
  }
  if (raise_unicode_error(e)) return;
  PyObject* type = exception_type(e.kind());
  const std::string msg = e.what();
  if (e.kind() == ErrorKind::OSError && e.err_no() != 0 && e.os_detail()) {
    // A tuple becomes the constructor's arguments: (2, strerror, filename) raises
    // FileNotFoundError with its filename attribute filled in.
    py::object args = py::make_tuple(e.err_no(), to_py(platform::Value(e.os_detail()->strerror)),
                                     to_py(platform::Value(e.os_detail()->filename)));
    PyErr_SetObject(PyExc_OSError, args.ptr());
    return;
  }
  if (e.kind() == ErrorKind::OSError && e.err_no() != 0) {
    // OSError(errno, text) picks the right subclass (FileNotFoundError, ...).
    std::string rest = msg;
    // Python writes this prefix itself when it prints the error. With number 2, "[Errno 2] No such
    // file" is cut to "No such file"; left in, the prefix would show twice.
    std::string prefix = "[Errno " + std::to_string(e.err_no()) + "] ";
    if (rest.rfind(prefix, 0) == 0) rest = rest.substr(prefix.size());
    py::object args = py::make_tuple(e.err_no(), to_py(platform::Value(rest)));
    PyErr_SetObject(PyExc_OSError, args.ptr());
    return;
  }
  py::object text = to_py(platform::Value(msg));
  PyErr_SetObject(type, text.ptr());
}

Error error_from_python(py::error_already_set& e) {
  struct KindOf {
    PyObject* type;
    ErrorKind kind;
  };
  // Most specific first: subclasses before their bases.
  const KindOf table[] = {
      {PyExc_KeyboardInterrupt, ErrorKind::Fatal},
      {PyExc_SystemExit, ErrorKind::Fatal},
      {PyExc_UnicodeEncodeError, ErrorKind::UnicodeEncodeError},
      {PyExc_UnicodeDecodeError, ErrorKind::UnicodeDecodeError},
      {PyExc_ValueError, ErrorKind::ValueError},
      {PyExc_TypeError, ErrorKind::TypeError},
      {PyExc_KeyError, ErrorKind::KeyError},
      {PyExc_IndexError, ErrorKind::IndexError},
      {PyExc_AttributeError, ErrorKind::AttributeError},
      {PyExc_ImportError, ErrorKind::ImportError},
      {PyExc_TimeoutError, ErrorKind::TimeoutError},
      {PyExc_OSError, ErrorKind::OSError},
      {PyExc_RecursionError, ErrorKind::RecursionError},
      {PyExc_RuntimeError, ErrorKind::RuntimeError},
      {PyExc_OverflowError, ErrorKind::OverflowError},
  };
  ErrorKind kind = ErrorKind::Other;
  PyObject* value = e.value().ptr();
  // The fetched traceback travels beside the exception; keep it on the exception so that
  // re-raising the original shows where the host raised it.
  if (e.trace() && PyExceptionInstance_Check(value) && PyTraceBack_Check(e.trace().ptr()))
    PyException_SetTraceback(value, e.trace().ptr());
  PyObject* psr = module_objects().private_space_refused;
  // Tested before the table, so the host's class wins even if it derives from one listed there.
  // Comparing with 1 keeps a failed check (-1) from counting as a match.
  if (psr && PyObject_IsInstance(value, psr) == 1) {
    kind = ErrorKind::PrivateSpaceRefused;
  } else {
    bool found = false;
    for (const auto& k : table) {
      if (PyObject_IsInstance(value, k.type) == 1) {
        kind = k.kind;
        found = true;
        break;
      }
    }
    // What lies outside Exception, such as GeneratorExit, is treated like an interrupt and not as
    // an ordinary failure.
    if (!found && PyObject_IsInstance(value, PyExc_Exception) != 1) kind = ErrorKind::Fatal;
  }
  int err_no = 0;
  if (kind == ErrorKind::OSError || kind == ErrorKind::TimeoutError) {
    // An OSError made from a text alone has None here; the number then stays 0, which raise_py
    // reads as no number.
    py::object eno = py::getattr(e.value(), "errno", py::none());
    if (PyLong_Check(eno.ptr())) err_no = eno.cast<int>();
  }
  std::string message;
  // A failing __str__ costs only the message, which stays empty; the kind and the original still
  // reach the caller.
  PyObject* s = PyObject_Str(value);
  if (s) {
    try {
      message = str_arg(s, "message");
    } catch (...) {
    }
    Py_DECREF(s);
  } else {
    PyErr_Clear();
  }
  PyErr_Clear();
  // Wrapping the exception is what lets raise_py hand the very same object back to the host; kind,
  // message and number serve the C++ code in between.
  return Error(kind, message, err_no, wrap(e.value()));
}

}  // namespace binding
