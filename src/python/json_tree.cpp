/*
 * Adapts live Python objects to the engine's JSON tree writer. Both entry points wrap the default
 * callable in a HostTree and pass it on with the root object, one delivering to a sink and the
 * other returning a string. kind classifies a node, and the matching accessor then reads it
 * without checking the type again, so an accessor is valid only for its own kind.
 */
#include "json_tree.h"

#include <cstdint>
#include <vector>

#include "convert.h"
#include "platform/json/tree_writer.h"

namespace binding {

namespace {

using platform::json::detail::NodeKind;

// The host's objects as the writer sees them, kinds told apart as Python's encoder does.
class HostTree {
 public:
  // Owning, so that nothing being written goes away while the sink runs without the GIL.
  using Node = py::object;
  struct Entry {
    std::string key_text;
    py::object value;
    // The view points into this entry's own string and is good only while the entry stays in
    // place.
    std::string_view key() const { return key_text; }
  };

  explicit HostTree(py::object default_fn) : default_fn_(std::move(default_fn)) {}

  static NodeKind kind(const Node& n) {
    PyObject* o = n.ptr();
    if (o == Py_None) return NodeKind::Null;
    // Must precede the integer test, because Python's bool is a subclass of int.
    if (PyBool_Check(o)) return NodeKind::Bool;
    if (PyLong_Check(o)) {
      int overflow = 0;
      // Sorts by signed 64-bit range: 2^63 - 1 is Int, while 2^63 overflows and is BigInt.
      PyLong_AsLongLongAndOverflow(o, &overflow);
      return overflow ? NodeKind::BigInt : NodeKind::Int;
    }
    if (PyFloat_Check(o)) return NodeKind::Float;
    if (PyUnicode_Check(o)) return NodeKind::Str;
    if (PyList_Check(o) || PyTuple_Check(o)) return NodeKind::Array;
    if (PyDict_Check(o)) return NodeKind::Map;
    return NodeKind::Other;
  }
  static bool boolean(const Node& n) { return n.ptr() == Py_True; }
  // Relies on kind having ruled out overflow.
  static int64_t small_int(const Node& n) { return PyLong_AsLongLong(n.ptr()); }
  static std::string big_int(const Node& n) { return big_int_digits_of(n.ptr()); }
  static double real(const Node& n) { return PyFloat_AS_DOUBLE(n.ptr()); }
  static std::string_view text(const Node& n, std::string& scratch) { return utf8_of(n.ptr(), scratch); }

  // A list is read by position as it stands, as Python's encoder iterates it.
  template <class F>
  static void for_each_item(const Node& n, F&& f) {
    PyObject* o = n.ptr();
    const bool list = PyList_Check(o);
    // The size is read again on every pass, so a list that shrinks or grows during f is never
    // indexed past its end. Each item is held by its own reference before f runs.
    for (Py_ssize_t i = 0; i < (list ? PyList_GET_SIZE(o) : PyTuple_GET_SIZE(o)); ++i)
      f(py::reinterpret_borrow<py::object>(list ? PyList_GET_ITEM(o, i) : PyTuple_GET_ITEM(o, i)),
        static_cast<size_t>(i));
  }

  // Copies the dict into out, with owned values, so later changes to the dict do not affect the
  // entries.
  static void entries(const Node& n, std::vector<Entry>& out) {
    PyObject* o = n.ptr();
    out.reserve(static_cast<size_t>(PyDict_Size(o)));
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    // Every key is checked before any value is written.
    while (PyDict_Next(o, &pos, &key, &value)) {
      if (!is_json_key_kind(key)) platform::json::detail::throw_unwritable_key(Py_TYPE(key)->tp_name);
      out.push_back(Entry{map_key_of(key), py::reinterpret_borrow<py::object>(value)});
    }
  }

  static std::string type_name(const Node& n) { return Py_TYPE(n.ptr())->tp_name; }
  static std::string unwritable_key_type(const Node&) { return {}; }

  // Returns false without calling f when there is no default. Otherwise f gets the callable's
  // result, which stays alive until f returns; an exception from the callable passes through.
  template <class F>
  bool with_default(const Node& n, F&& f) {
    if (default_fn_.is_none()) return false;
    f(default_fn_(n));
    return true;
  }

 private:
  py::object default_fn_;
};

}  // namespace

void dumps_host_to(py::handle obj, const platform::json::DumpOptions& options, py::object default_fn,
                   const std::function<void(std::string_view)>& sink) {
  HostTree tree(std::move(default_fn));
  // Takes a new reference to the root, so it stays alive for the whole write.
  platform::json::detail::dumps_tree_to(tree, py::reinterpret_borrow<py::object>(obj), options, sink);
}

std::string dumps_host(py::handle obj, const platform::json::DumpOptions& options, py::object default_fn) {
  HostTree tree(std::move(default_fn));
  return platform::json::detail::dumps_tree(tree, py::reinterpret_borrow<py::object>(obj), options);
}

}  // namespace binding
