// The engine's only door to the host application. The binding implements it over
// Python; C++ tests install a fake. Every call may come from any thread: the Python
// implementation takes the interpreter lock for the duration of each call alone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value/value.h"

namespace platform {

enum class LogLevel { Debug, Info, Warning };

class Host {
 public:
  virtual ~Host() = default;

  // Imports a host module by its full dotted name ("ai.quota_groups"). Throws
  // Error(ImportError) when it cannot be found; other errors of the import pass through.
  virtual Value import_module(const std::string& name) = 0;
  // Reads an attribute; throws Error(AttributeError) when absent.
  virtual Value get_attr(const Value& object, const std::string& name) = 0;
  virtual bool has_attr(const Value& object, const std::string& name) = 0;
  // Calls a host callable with plain values; host errors come back as Error with the
  // host exception kept in Error::original().
  virtual Value call(const Value& callable, const Array& args, const Map& kwargs) = 0;
  virtual Value call_method(const Value& object, const std::string& name, const Array& args,
                            const Map& kwargs) = 0;
  // As call, for a callee that changes its arguments in place (adds keys to a record):
  // afterwards every map, list or tuple argument holds what the callee left in it.
  virtual Value call_updating(const Value& callable, Array& args, Map& kwargs) {
    return call(callable, args, kwargs);
  }
  virtual bool is_instance(const Value& object, const Value& cls) = 0;
  // Logs on the module logger "kestrow.deliberation": a %-style template and its
  // arguments, formatted by the host's logging only when the level is enabled.
  virtual void log(LogLevel level, const std::string& message_template, const Array& args) = 0;
  // A module attribute the host has replaced since start-up (a test's monkeypatch of
  // `_call_cli` or of a setting), or nullopt when it is still the original.
  virtual std::optional<Value> replaced(const std::string& module_attribute) = 0;
  // The executor review bound on the calling thread, or null.
  virtual Value executor_review() = 0;
  // Starts `body` on a new daemon thread named `name` (the host's own kind of thread, so
  // the host can list it) and returns at once; the thread is never joined. Throws when no
  // thread can be started. The default is a detached native thread.
  virtual void start_daemon_thread(const std::string& name, std::function<void()> body);
  // A new empty host dict passed by reference, for a host call that fills it in place;
  // read it back through call_method. The default is a plain (copied) map.
  virtual Value new_dict();
  // Sets the environment variable `name` to `value` when it is unset or empty, under the
  // environment lock, so that the host's own view of the environment (os.environ) sees
  // it too. True when it was set by this call.
  virtual bool set_environment_if_unset(const std::string& name, const std::string& value);
  // References to a host object's parts, without conversion: the engine changes them in
  // place through call_method ("__setitem__") and hands them on as the same objects.
  virtual Value get_attr_ref(const Value& object, const std::string& name) { return get_attr(object, name); }
  virtual Value get_item_ref(const Value& object, const Value& key) {
    return call_method(object, "__getitem__", {key});
  }
  // A host callable that runs `fn` (with the host's arguments as plain values).
  using NativeFunction = std::function<Value(const Array& args, const Map& kwargs)>;
  virtual Value make_callable(NativeFunction fn) {
    (void)fn;
    throw Error(ErrorKind::RuntimeError, "this host cannot call back into the engine");
  }
  // The engine module's own attribute as it stands now (replaced or not; also names the
  // loader sets after start-up, such as "__file__"), or nullopt when it has none.
  virtual std::optional<Value> module_attribute(const std::string& name) {
    (void)name;
    return std::nullopt;
  }
  // The same attribute as the host object itself, not converted (a dict that the core
  // updates in place), or nullopt when the module has none.
  virtual std::optional<Value> module_attribute_ref(const std::string& name) {
    (void)name;
    return std::nullopt;
  }
  // Rebinds the engine module's attribute `name` (a cache slot the module holds).
  virtual void set_module_attribute(const std::string& name, const Value& value) {
    (void)name;
    (void)value;
  }
  // A host frozenset of the items, handed on by reference so that every holder shares the
  // one immutable set. The default is a plain set value.
  virtual Value frozen_set(Array items) { return Value::set(std::move(items)); }
  // As call_method, with the result as the host object itself, not converted: a value the
  // engine hands back unread comes back as the very same object.
  virtual Value call_method_ref(const Value& object, const std::string& name, const Array& args) {
    return call_method(object, name, args);
  }
  // True on the thread that runs the host's signal handlers (Python's main thread): long
  // waits there look at pending signals now and then, so an interrupt is not held up.
  virtual bool takes_signals() { return false; }
  // Runs the handlers of signals that arrived meanwhile and throws what one of them
  // raised (KeyboardInterrupt comes as Error(Fatal) with the original kept). Does
  // nothing on other threads.
  virtual void check_signals() {}
  // Calls like call(), with the result in a form JSON can hold: texts, numbers, booleans,
  // null, lists and text-keyed maps only. Anything else (a set, bytes, any other object, a
  // container inside itself, nesting past a sane depth) comes back as its str() text, and
  // a number, boolean or null key as its JSON text.
  virtual Value call_json_safe(const Value& callable, const Array& args, const Map& kwargs) {
    return call(callable, args, kwargs);
  }

  // Conveniences over the above.
  std::optional<Value> try_import(const std::string& name);  // nullopt on ImportError
  Value call(const Value& callable, const Array& args) { return call(callable, args, Map{}); }
  Value call_method(const Value& object, const std::string& name, const Array& args) {
    return call_method(object, name, args, Map{});
  }
  void debug(const std::string& tmpl, const Array& args = {}) { log(LogLevel::Debug, tmpl, args); }
  void info(const std::string& tmpl, const Array& args = {}) { log(LogLevel::Info, tmpl, args); }
  void warning(const std::string& tmpl, const Array& args = {}) { log(LogLevel::Warning, tmpl, args); }
};

// The process-wide host. Set once by the binding at import (or by a test); when none is
// set, a null host stands in: imports fail, logs go nowhere, nothing is replaced.
Host& host();
void set_host(std::shared_ptr<Host> h);
std::shared_ptr<Host> current_host();

}  // namespace platform
