#include "convert.h"
#include "gil.h"

#include "int_digits.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace binding {

using platform::Error;
using platform::ErrorKind;
using platform::Map;
using platform::Value;

namespace {

// Deeper structures (or self-containing ones) are refused rather than overflowing the stack.
constexpr int kMaxDepth = 2000;

class PyHostObject final : public platform::HostObject {
 public:
  explicit PyHostObject(py::handle obj) : obj_(obj.ptr()) { Py_XINCREF(obj_); }
  ~PyHostObject() override {
    // An abandoned worker may drop the last reference while the interpreter exits: the
    // reference is then left to the dying process.
    PyGILState_STATE state;
    if (!gil::try_acquire(&state)) return;
    Py_XDECREF(obj_);
    PyGILState_Release(state);
  }
  std::string type_name() const override {
    PyGILState_STATE state;
    if (!gil::try_acquire(&state)) return "object";
    std::string name = Py_TYPE(obj_)->tp_name;
    PyGILState_Release(state);
    return name;
  }
  std::string text() const override {
    gil::Acquire held;
    // A failing __str__ is the host's own error and goes on as one.
    try {
      return str_arg(py::str(py::handle(obj_)), "text");
    } catch (py::error_already_set& e) {
      throw error_from_python(e);
    }
  }
  const void* identity() const override { return obj_; }
  bool truthy() const override {
    PyGILState_STATE state;
    if (!gil::try_acquire(&state)) return true;
    int r = PyObject_IsTrue(obj_);
    if (r < 0) {
      // The truth test cannot raise here; an interrupt is signalled again so it still
      // reaches the host at its next check.
      bool interrupt = PyErr_ExceptionMatches(PyExc_KeyboardInterrupt);
      PyErr_Clear();
      if (interrupt) PyErr_SetInterrupt();
      r = 1;
    }
    PyGILState_Release(state);
    return r == 1;
  }
  PyObject* object() const { return obj_; }

 private:
  PyObject* obj_;
};

Value from_py_depth(py::handle obj, int depth);

// Objects that stay references while converting (see from_py_keeping); per thread.
thread_local const std::unordered_set<PyObject*>* kept_objects = nullptr;

// A long text and its str are linked both ways once one was made from the other: handing
// a seat's reply to the host and back (as every call of a module operation does) then costs
// no conversion and no third copy. The str lives while the text does; the map's entries
// are the host's strs of live texts, looked up and changed under the GIL only.
std::unordered_map<PyObject*, std::weak_ptr<const platform::SharedText>>& linked_texts() {
  static auto& linked = *new std::unordered_map<PyObject*, std::weak_ptr<const platform::SharedText>>;
  return linked;
}

void link(PyObject* str, const std::shared_ptr<const platform::SharedText>& text) {
  auto& linked = linked_texts();
  static size_t swept_at = 64;
  if (linked.size() >= swept_at) {
    std::erase_if(linked, [](const auto& entry) { return entry.second.expired(); });
    swept_at = std::max<size_t>(64, 2 * linked.size());
  }
  text->set_host_form(wrap(py::handle(str)));
  linked[str] = text;
}

Value text_value(PyObject* o) {
  // A str subclass goes on as a plain text: only the host's own immutable str is linked.
  if (!PyUnicode_CheckExact(o) || PyUnicode_GET_LENGTH(o) < static_cast<Py_ssize_t>(Value::SHARED_TEXT_BYTES / 4))
    return Value(str_arg(o, "text"));
  auto& linked = linked_texts();
  if (auto found = linked.find(o); found != linked.end()) {
    if (std::shared_ptr<const platform::SharedText> text = found->second.lock()) return Value(std::move(text));
  }
  Value v(str_arg(o, "text"));
  if (v.shared_text()) link(o, v.shared_text());
  return v;
}

py::object host_form(const std::shared_ptr<const platform::SharedText>& text) {
  if (platform::HostRef form = text->host_form()) return unwrap(form);
  py::str made = to_py_str(text->text());
  link(made.ptr(), text);
  return made;
}

Value sequence(py::handle obj, int depth, Value::Kind kind) {
  Value::Array items;
  if (kind == Value::Kind::Set) {
    for (py::handle item : obj) items.push_back(from_py_depth(item, depth + 1));
    return Value::set(std::move(items));
  }
  Py_ssize_t n = PySequence_Fast_GET_SIZE(obj.ptr());
  PyObject** raw = PySequence_Fast_ITEMS(obj.ptr());
  items.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) items.push_back(from_py_depth(raw[i], depth + 1));
  return kind == Value::Kind::Tuple ? Value::tuple(std::move(items)) : Value::list(std::move(items));
}

Value from_py_depth(py::handle obj, int depth) {
  if (depth > kMaxDepth)
    throw Error(ErrorKind::RuntimeError, "maximum nesting depth exceeded while converting a value");
  PyObject* o = obj.ptr();
  if (o == nullptr || o == Py_None) return Value();
  if (kept_objects && kept_objects->count(o)) return Value(wrap(obj));
  if (PyBool_Check(o)) return Value(o == Py_True);
  if (PyLong_Check(o)) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow == 0) {
      if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
      return Value(v);
    }
    PyErr_Clear();
    // Base 16 has no digit limit and never calls an int subclass's __str__.
    py::object hex = py::reinterpret_steal<py::object>(PyNumber_ToBase(o, 16));
    if (!hex) throw py::error_already_set();
    return Value::big_int(decimal_of_hex(str_arg(hex, "int")));
  }
  if (PyFloat_Check(o)) return Value(PyFloat_AS_DOUBLE(o));
  if (PyUnicode_Check(o)) return text_value(o);
  if (PyList_Check(o)) return sequence(obj, depth, Value::Kind::List);
  // A tuple subclass (a user-database entry, a named tuple) keeps its type and attributes.
  if (PyTuple_Check(o)) return PyTuple_CheckExact(o) ? sequence(obj, depth, Value::Kind::Tuple) : Value(wrap(obj));
  // A frozenset stays the host's own object: a plain set would come back mutable.
  if (PySet_Check(o)) return sequence(obj, depth, Value::Kind::Set);
  if (PyDict_Check(o)) {
    PyObject *key, *val;
    Py_ssize_t pos = 0;
    while (PyDict_Next(o, &pos, &key, &val))
      if (!PyUnicode_Check(key)) return Value(wrap(obj));  // not a record with text keys
    // A dict's keys are distinct texts already: no search per key, so big dicts stay linear.
    std::vector<Map::Entry> entries;
    entries.reserve(static_cast<size_t>(PyDict_Size(o)));
    pos = 0;
    while (PyDict_Next(o, &pos, &key, &val)) entries.emplace_back(str_arg(key, "key"), from_py_depth(val, depth + 1));
    return Value(Map::from_unique_entries(std::move(entries)));
  }
  return Value(wrap(obj));
}

}  // namespace

Value from_py_exact_numbers(py::handle obj) {
  PyObject* o = obj.ptr();
  if (o != nullptr && !PyBool_Check(o) && ((PyLong_Check(o) && !PyLong_CheckExact(o)) ||
                                           (PyFloat_Check(o) && !PyFloat_CheckExact(o))))
    return Value(wrap(obj));
  if (o != nullptr && PyDict_Check(o)) {
    Value v = from_py(obj);
    if (!v.is_map()) return v;
    PyObject *key, *val;
    Py_ssize_t pos = 0;
    while (PyDict_Next(o, &pos, &key, &val)) *v.as_map().find(str_arg(key, "key")) = from_py_exact_numbers(val);
    return v;
  }
  return from_py(obj);
}

std::string str_arg(py::handle obj, const char* what) {
  if (!PyUnicode_Check(obj.ptr()))
    throw Error(ErrorKind::TypeError, std::string(what) + " must be str, not " + Py_TYPE(obj.ptr())->tp_name);
  Py_ssize_t size = 0;
  // The fast path works for every str without lone surrogates.
  const char* data = PyUnicode_AsUTF8AndSize(obj.ptr(), &size);
  if (data) return std::string(data, static_cast<size_t>(size));
  PyErr_Clear();
  PyObject* bytes = PyUnicode_AsEncodedString(obj.ptr(), "utf-8", "surrogatepass");
  if (!bytes) throw py::error_already_set();
  std::string out(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
  Py_DECREF(bytes);
  return out;
}

Value from_py(py::handle obj) { return from_py_depth(obj, 0); }

Value from_py_keeping(py::handle obj, const std::unordered_set<PyObject*>& keep) {
  struct Scope {
    const std::unordered_set<PyObject*>* saved;
    explicit Scope(const std::unordered_set<PyObject*>* k) : saved(kept_objects) { kept_objects = k; }
    ~Scope() { kept_objects = saved; }
  } scope(keep.empty() ? nullptr : &keep);
  return from_py_depth(obj, 0);
}

void collect_host_objects(const Value& v, std::unordered_set<PyObject*>& out) {
  switch (v.kind()) {
    case Value::Kind::Host:
      out.insert(unwrap(v.as_host()).ptr());
      break;
    case Value::Kind::List:
    case Value::Kind::Tuple:
    case Value::Kind::Set:
      for (const Value& item : v.as_array()) collect_host_objects(item, out);
      break;
    case Value::Kind::Map:
      for (const auto& [_, item] : v.as_map()) collect_host_objects(item, out);
      break;
    default:
      break;
  }
}

py::str to_py_str(std::string_view text) {
  PyObject* o = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass");
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

py::object to_py(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return py::none();
    case Value::Kind::Bool: return py::bool_(v.as_bool());
    case Value::Kind::Int: return py::int_(v.as_int());
    case Value::Kind::BigInt: {
      PyObject* o = PyLong_FromString(hex_of_decimal(v.big_int_digits()).c_str(), nullptr, 16);
      if (!o) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(o);
    }
    case Value::Kind::Float: return py::float_(v.as_float());
    case Value::Kind::Str: return v.shared_text() ? host_form(v.shared_text()) : to_py_str(v.as_str());
    case Value::Kind::List: {
      const auto& a = v.as_array();
      py::list out(a.size());
      for (size_t i = 0; i < a.size(); ++i) out[i] = to_py(a[i]);
      return out;
    }
    case Value::Kind::Tuple: {
      const auto& a = v.as_array();
      py::tuple out(a.size());
      for (size_t i = 0; i < a.size(); ++i) out[i] = to_py(a[i]);
      return out;
    }
    case Value::Kind::Set: {
      py::set out;
      for (const Value& item : v.as_array()) out.add(to_py(item));
      return out;
    }
    case Value::Kind::Map: {
      py::dict out;
      for (const auto& [k, item] : v.as_map()) out[to_py(Value(k))] = to_py(item);
      return out;
    }
    case Value::Kind::Host: return unwrap(v.as_host());
  }
  return py::none();
}

platform::HostRef wrap(py::handle obj) { return std::make_shared<PyHostObject>(obj); }

py::object unwrap(const platform::HostRef& ref) {
  if (auto* p = dynamic_cast<PyHostObject*>(ref.get()))
    return py::reinterpret_borrow<py::object>(p->object());
  // A host object made elsewhere (never by this binding in practice): opaque None.
  return py::none();
}

}  // namespace binding
