/*
 * Carries the core's requests into the live interpreter and brings the results back. Arguments are
 * turned into Python objects, the operation runs under the GIL, and the result returns either
 * converted by from_py or wrapped as a reference to the object itself. guarded() is the common
 * path: it takes the GIL and turns a Python exception into the core's error type. Members that
 * depend on the objects kept by module_objects() test the pointer first and do nothing, or answer
 * empty, while it is null.
 */
#include "python_host.h"

#include <unordered_set>

#include <mutex>
#include <shared_mutex>

#include "platform/host/environment_lock.h"

#include "convert.h"
#include "gil.h"
#include "module_objects.h"

namespace binding {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// Creates Python objects, so it needs the GIL, as to_kwargs does; their callers run inside
// guarded().
py::tuple to_args(const Array& args) {
  py::tuple t(args.size());
  for (size_t i = 0; i < args.size(); ++i) t[i] = to_py(args[i]);
  return t;
}

// Keys are converted by way of a Value, exactly as call_updating builds the key with which it
// later finds an entry again.
py::dict to_kwargs(const Map& kwargs) {
  py::dict d;
  for (const auto& [k, v] : kwargs) d[to_py(Value(k))] = to_py(v);
  return d;
}

// Only Python exceptions are translated; other C++ exceptions pass through as they are. The result
// is returned by value, so nothing in it may point at a local of `f`.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  // Declared outside the try, so the handler, which reads the Python exception and then destroys
  // it, still runs with the GIL held.
  gil::Acquire held;
  try {
    return f();
  } catch (py::error_already_set& e) {
    throw error_from_python(e);
  }
}

}  // namespace

// threading's ident is the same number PyThread_get_thread_ident gives on that thread, so
// takes_signals can compare the two later without the GIL.
PythonHost::PythonHost()
    : main_thread_ident_(py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>()) {}

bool PythonHost::takes_signals() { return PyThread_get_thread_ident() == main_thread_ident_; }

// Threads other than the main one leave before the GIL is taken. On the main thread the pending
// handlers run here, and what a handler raises, such as KeyboardInterrupt, reaches the core as a
// translated error.
void PythonHost::check_signals() {
  if (!takes_signals()) return;
  guarded([] {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  });
}

Value PythonHost::import_module(const std::string& name) {
  return guarded([&] { return from_py(py::module_::import(name.c_str())); });
}

Value PythonHost::get_attr(const Value& object, const std::string& name) {
  return guarded([&] { return from_py(py::getattr(to_py(object), name.c_str())); });
}

// The lookup behind hasattr swallows what it raises, so a property whose getter fails counts as
// absent and gives no error.
bool PythonHost::has_attr(const Value& object, const std::string& name) {
  return guarded([&] { return py::hasattr(to_py(object), name.c_str()); });
}

namespace {

// f(*args, **kwargs), its result made a value by `convert`. Needs the GIL.
template <class F>
Value call_object(py::handle f, const Array& args, const Map& kwargs, F&& convert) {
  // The temporary tuple and dict live to the end of this statement, so their raw pointers hold for
  // the whole call. Null stands for "no keywords" and saves building an empty dict.
  PyObject* r = PyObject_Call(f.ptr(), to_args(args).ptr(), kwargs.empty() ? nullptr : to_kwargs(kwargs).ptr());
  if (!r) throw py::error_already_set();
  return convert(py::reinterpret_steal<py::object>(r));
}

Value plain(const py::object& r) { return from_py(r); }

}  // namespace

Value PythonHost::call(const Value& callable, const Array& args, const Map& kwargs) {
  return guarded([&] { return call_object(to_py(callable), args, kwargs, plain); });
}

Value PythonHost::call_method(const Value& object, const std::string& name, const Array& args,
                              const Map& kwargs) {
  return guarded([&] { return call_object(py::getattr(to_py(object), name.c_str()), args, kwargs, plain); });
}

// Like call, but changes the callable makes inside its arguments come back too. With args [[1], 5]
// and a callable that appends 2 to the first, args ends as [[1, 2], 5]. If the call raises, the
// read-back is never reached and both containers keep their old values.
Value PythonHost::call_updating(const Value& callable, Array& args, Map& kwargs) {
  return guarded([&] {
    py::object f = to_py(callable);
    // Named rather than temporary, because the same Python containers are read again after the
    // call.
    py::tuple py_args = to_args(args);
    py::dict py_kwargs = to_kwargs(kwargs);
    // Host objects inside the arguments (a media evidence map) stay the very same objects,
    // in the arguments read back and in the result.
    std::unordered_set<PyObject*> keep;
    for (const Value& a : args) collect_host_objects(a, keep);
    for (const auto& [_, v] : kwargs) collect_host_objects(v, keep);
    PyObject* r = PyObject_Call(f.ptr(), py_args.ptr(), py_kwargs.ptr());
    if (!r) throw py::error_already_set();
    Value result = from_py_keeping(py::reinterpret_steal<py::object>(r), keep);
    auto read_back = [&keep](Value& v, py::handle obj) {
      // Only maps and sequences are read back; a value of another kind, such as a number or text,
      // stays as it was passed.
      if (v.is_map() || v.is_sequence()) v = from_py_keeping(obj, keep);
    };
    for (size_t i = 0; i < args.size(); ++i) read_back(args[i], py_args[i]);
    for (auto& [k, v] : kwargs) read_back(v, py_kwargs[to_py(Value(k))]);
    return result;
  });
}

bool PythonHost::is_instance(const Value& object, const Value& cls) {
  return guarded([&] {
    // The answer is 1, 0 or -1. -1 leaves a Python exception set, so it has to be thrown and not
    // taken for "no".
    int r = PyObject_IsInstance(to_py(object).ptr(), to_py(cls).ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
  });
}

// Does not use guarded(): when the GIL cannot be had, the message is dropped instead of waited
// for. The logger is tested first, so a null logger returns with nothing to release.
void PythonHost::log(platform::LogLevel level, const std::string& message_template, const Array& args) {
  PyGILState_STATE state;
  if (!module_objects().logger || !gil::try_acquire(&state)) return;
  // Built before the try, so the GIL is still held while the handler below converts the exception,
  // and is given back on every way out.
  struct ReleaseOnExit {
    PyGILState_STATE s;
    ~ReleaseOnExit() { PyGILState_Release(s); }
  } release{state};
  try {
    // Python's numbers for DEBUG, INFO and WARNING; a level other than Debug or Info is logged as
    // a warning.
    int py_level = level == platform::LogLevel::Debug ? 10 : level == platform::LogLevel::Info ? 20 : 30;
    py::handle logger(module_objects().logger);
    py::list call_args;
    call_args.append(py_level);
    call_args.append(to_py(Value(message_template)));
    for (const Value& a : args) call_args.append(to_py(a));
    // The template goes out unformatted with its arguments after it, as in log(20, "seat %s",
    // "a"), so logging fills it in only when the record is really emitted.
    logger.attr("log")(*py::tuple(call_args));
  } catch (py::error_already_set& e) {
    platform::Error err = error_from_python(e);
    if (err.is_fatal()) throw err;
    // A broken log handler must not break a seat call.
  }
}

// Answers with the module attribute's present value when it is no longer the object bound at
// start-up, for instance after a test patched it.
std::optional<Value> PythonHost::replaced(const std::string& module_attribute) {
  const ModuleObjects& mo = module_objects();
  if (!mo.module || !mo.originals || gil::closing()) return std::nullopt;
  gil::Acquire held;
  PyObject* dict = PyModule_GetDict(mo.module);  // borrowed
  PyObject* now = PyDict_GetItemString(dict, module_attribute.c_str());  // borrowed
  PyObject* original = PyDict_GetItemString(mo.originals, module_attribute.c_str());
  // Compared by identity, not equality. A deleted attribute counts as not replaced, while one that
  // `originals` does not list counts as replaced, since its original is null.
  if (!now || now == original) return std::nullopt;
  try {
    return from_py(now);
  } catch (py::error_already_set& e) {
    throw error_from_python(e);
  }
}

// The variable is read in the calling thread's current context, so a value set in another context
// is not seen here. Without the variable the answer is a null value.
Value PythonHost::executor_review() {
  return guarded([&] {
    py::handle var(module_objects().executor_review_var);
    if (!var) return Value();
    return from_py(var.attr("get")());
  });
}

// Returns once the thread has started, not when the body ends. The thread object holds the target
// and the target holds the job, so the body outlives this call.
void PythonHost::start_daemon_thread(const std::string& name, std::function<void()> body) {
  guarded([&] {
    auto job = std::make_shared<std::function<void()>>(std::move(body));
    // The body runs without the GIL; leaving it re-takes the GIL, or parks the thread for
    // good when the interpreter is exiting.
    py::cpp_function target([job] {
      gil::Release release;
      (*job)();
    });
    py::object thread = py::module_::import("threading")
                            .attr("Thread")(py::arg("target") = target, py::arg("name") = to_py_str(name),
                                            py::arg("daemon") = true);
    thread.attr("start")();
  });
}

// Wrapped, not converted, so the core holds the Python dict itself.
Value PythonHost::new_dict() {
  return guarded([] { return Value(wrap(py::dict())); });
}

// Returns true only when it wrote the variable. The test and the write happen under one exclusive
// lock, so another user of that lock cannot slip in between.
bool PythonHost::set_environment_if_unset(const std::string& name, const std::string& value) {
  // The interpreter lock first, then the environment lock: a reader holding the latter
  // never waits for the former.
  return guarded([&] {
    // Assigning to os.environ also calls putenv, which changes the process environment that native
    // code reads; hence the exclusive lock.
    std::unique_lock<std::shared_mutex> writing(platform::environment_lock());
    py::object environ = py::module_::import("os").attr("environ");
    py::object key = to_py(Value(name));
    py::object now = environ.attr("get")(key, "");
    // An empty string counts as unset: "" is overwritten and gives true, while "0" is a non-empty
    // string, is kept and gives false.
    if (PyObject_IsTrue(now.ptr())) return false;
    environ[key] = to_py(Value(value));
    return true;
  });
}

// get_attr converts what it finds; this wraps it, so the core keeps hold of the object itself.
Value PythonHost::get_attr_ref(const Value& object, const std::string& name) {
  return guarded([&] { return Value(wrap(py::getattr(to_py(object), name.c_str()))); });
}

// Does what object[key] does in Python, so a missing key or an index out of range arrives as a
// translated error, not as an empty value.
Value PythonHost::get_item_ref(const Value& object, const Value& key) {
  return guarded([&] {
    PyObject* r = PyObject_GetItem(to_py(object).ptr(), to_py(key).ptr());
    if (!r) throw py::error_already_set();
    return Value(wrap(py::reinterpret_steal<py::object>(r)));
  });
}

// The opposite direction: a native function that Python code can call. The closure shares
// ownership of it, so it lives as long as Python keeps the callable.
Value PythonHost::make_callable(NativeFunction fn) {
  return guarded([&] {
    auto shared = std::make_shared<NativeFunction>(std::move(fn));
    py::cpp_function f([shared](py::args args, py::kwargs kwargs) {
      Array a;
      for (py::handle h : args) a.push_back(from_py(h));
      Map k;
      for (auto item : kwargs) k.set(py::str(item.first).cast<std::string>(), from_py(item.second));
      Value result;
      {
        // The arguments are already converted, so the native code can run without the GIL. Several
        // Python threads may therefore be inside the same function at once. The inner scope ends
        // before to_py, which needs the GIL again.
        gil::Release release;
        result = (*shared)(a, k);
      }
      return to_py(result);
    });
    return Value(wrap(f));
  });
}

namespace {

// The module's attribute `name` made into a value by `as_value`, or nullopt when absent.
template <class F>
std::optional<Value> module_item(const std::string& name, F&& as_value) {
  const ModuleObjects& mo = module_objects();
  if (!mo.module || gil::closing()) return std::nullopt;
  return guarded([&]() -> std::optional<Value> {
    // Looks in the module's dict directly, so a module-level __getattr__ is not consulted.
    PyObject* found = PyDict_GetItemString(PyModule_GetDict(mo.module), name.c_str());  // borrowed
    if (!found) return std::nullopt;
    return as_value(found);
  });
}

}  // namespace

std::optional<Value> PythonHost::module_attribute(const std::string& name) {
  return module_item(name, [](PyObject* o) { return from_py(o); });
}

std::optional<Value> PythonHost::module_attribute_ref(const std::string& name) {
  return module_item(name, [](PyObject* o) { return Value(wrap(o)); });
}

// Does nothing before the module is known. A new object set here is one that replaced() reports
// from then on, as it differs from the one bound at start-up.
void PythonHost::set_module_attribute(const std::string& name, const Value& value) {
  const ModuleObjects& mo = module_objects();
  if (!mo.module) return;
  guarded([&] {
    py::object v = to_py(value);
    if (PyObject_SetAttrString(mo.module, name.c_str(), v.ptr()) != 0) throw py::error_already_set();
  });
}

// The items pass through a Python list and are hashed by Python: [1, 1, 2] gives a set of two, and
// an unhashable item raises.
Value PythonHost::frozen_set(Array items) {
  return guarded([&] {
    PyObject* r = PyFrozenSet_New(to_py(Value::list(std::move(items))).ptr());
    if (!r) throw py::error_already_set();
    return Value(wrap(py::reinterpret_steal<py::object>(r)));
  });
}

Value PythonHost::call_method_ref(const Value& object, const std::string& name, const Array& args) {
  return guarded([&] {
    return call_object(py::getattr(to_py(object), name.c_str()), args, Map{},
                       [](const py::object& r) { return Value(wrap(r)); });
  });
}

// Differs from call only in the conversion of the result, which json_safe_from_py does in place of
// from_py.
Value PythonHost::call_json_safe(const Value& callable, const Array& args, const Map& kwargs) {
  return guarded([&] {
    return call_object(to_py(callable), args, kwargs, [](const py::object& r) { return json_safe_from_py(r); });
  });
}

}  // namespace binding
