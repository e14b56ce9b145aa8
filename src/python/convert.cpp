#include "convert.h"
#include "gil.h"

#include "int_digits.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/host/stack_guard.h"
#include "platform/value/map_keys.h"

namespace binding {

using platform::Error;
using platform::ErrorKind;
using platform::Map;
using platform::Value;

namespace {

// Deeper structures (or self-containing ones) are refused rather than overflowing the
// stack; a thread with a small stack refuses sooner.
constexpr int kMaxDepth = 2000;

// The first key of a dict that JSON cannot write as a key (a tuple, bytes), or null.
PyObject* first_unwritable_key(PyObject* dict) {
  PyObject *key, *val;
  Py_ssize_t pos = 0;
  while (PyDict_Next(dict, &pos, &key, &val))
    if (!is_json_key_kind(key)) return key;
  return nullptr;
}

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
  std::string unwritable_key_type() const override {
    gil::Acquire held;
    if (!PyDict_Check(obj_)) return {};
    PyObject* key = first_unwritable_key(obj_);
    return key ? Py_TYPE(key)->tp_name : std::string();
  }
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

Value int_of(PyObject* o);

}  // namespace

// Never as kept host references: a key is a value.
std::string map_key_of(PyObject* key) {
  if (PyUnicode_Check(key)) return str_arg(key, "key");
  if (key == Py_None) return platform::map_key(Value());
  if (PyBool_Check(key)) return platform::map_key(Value(key == Py_True));
  if (PyFloat_Check(key)) return platform::map_key(Value(PyFloat_AS_DOUBLE(key)));
  return platform::map_key(int_of(key));
}

namespace {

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

// Out of line for the deep-nesting frames, as the others below.
[[gnu::noinline]] Value text_value(PyObject* o) {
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

// Deep nesting stacks up the frames of from_py_depth and sequence, so the conversions
// with temporaries of their own (big ints, texts, dicts) stay out of line.
[[gnu::noinline]] Value big_int_of(PyObject* o) { return Value::big_int(big_int_digits_of(o)); }

[[gnu::noinline]] Value int_of(PyObject* o) {
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (overflow == 0) {
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return Value(v);
  }
  PyErr_Clear();
  return big_int_of(o);
}

[[gnu::noinline]] Value map_of(py::handle obj, int depth) {
  PyObject* o = obj.ptr();
  // Keys JSON cannot write keep the dict the host's own object.
  if (first_unwritable_key(o)) return Value(wrap(obj));
  // A dict's keys are distinct already: no search per key, so big dicts stay linear.
  std::vector<Map::Entry> entries;
  entries.reserve(static_cast<size_t>(PyDict_Size(o)));
  PyObject *key, *val;
  Py_ssize_t pos = 0;
  while (PyDict_Next(o, &pos, &key, &val)) entries.emplace_back(map_key_of(key), from_py_depth(val, depth + 1));
  return Value(Map::from_unique_entries(std::move(entries)));
}

Value from_py_depth(py::handle obj, int depth) {
  platform::check_nesting(depth, kMaxDepth, "maximum nesting depth exceeded while converting a value");
  PyObject* o = obj.ptr();
  if (o == nullptr || o == Py_None) return Value();
  if (kept_objects && kept_objects->count(o)) return Value(wrap(obj));
  if (PyBool_Check(o)) return Value(o == Py_True);
  if (PyLong_Check(o)) return int_of(o);
  if (PyFloat_Check(o)) return Value(PyFloat_AS_DOUBLE(o));
  if (PyUnicode_Check(o)) return text_value(o);
  if (PyList_Check(o)) return sequence(obj, depth, Value::Kind::List);
  // A tuple subclass (a user-database entry, a named tuple) keeps its type and attributes.
  if (PyTuple_Check(o)) return PyTuple_CheckExact(o) ? sequence(obj, depth, Value::Kind::Tuple) : Value(wrap(obj));
  // A frozenset stays the host's own object: a plain set would come back mutable.
  if (PySet_Check(o)) return sequence(obj, depth, Value::Kind::Set);
  if (PyDict_Check(o)) return map_of(obj, depth);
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
    auto entry = v.as_map().begin();
    while (PyDict_Next(o, &pos, &key, &val)) (entry++)->second = from_py_exact_numbers(val);
    return v;
  }
  return from_py(obj);
}

std::string_view utf8_of(PyObject* text, std::string& scratch) {
  Py_ssize_t size = 0;
  // The fast path works for every str without lone surrogates.
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data) return {data, static_cast<size_t>(size)};
  PyErr_Clear();
  PyObject* bytes = PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass");
  if (!bytes) throw py::error_already_set();
  scratch.assign(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
  Py_DECREF(bytes);
  return scratch;
}

std::string str_arg(py::handle obj, const char* what) {
  if (!PyUnicode_Check(obj.ptr()))
    throw Error(ErrorKind::TypeError, std::string(what) + " must be str, not " + Py_TYPE(obj.ptr())->tp_name);
  std::string scratch;
  return std::string(utf8_of(obj.ptr(), scratch));
}

std::string big_int_digits_of(PyObject* big) {
  // Base 16 has no digit limit and never calls an int subclass's __str__.
  py::object hex = py::reinterpret_steal<py::object>(PyNumber_ToBase(big, 16));
  if (!hex) throw py::error_already_set();
  return decimal_of_hex(str_arg(hex, "int"));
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

namespace {

py::object to_py_nested(const Value& v);

[[gnu::noinline]] py::object big_int_to_py(const std::string& digits) {
  PyObject* o = PyLong_FromString(hex_of_decimal(digits).c_str(), nullptr, 16);
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(o);
}

[[gnu::noinline]] py::object sequence_to_py(const Value& v) {
  const Value::Array& items = v.as_array();
  if (v.is_set()) {
    py::set out;
    for (const Value& item : items) out.add(to_py_nested(item));
    return out;
  }
  const auto n = static_cast<Py_ssize_t>(items.size());
  const bool tuple = v.is_tuple();
  py::object out = py::reinterpret_steal<py::object>(tuple ? PyTuple_New(n) : PyList_New(n));
  if (!out) throw py::error_already_set();
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = to_py_nested(items[static_cast<size_t>(i)]).release().ptr();
    if (tuple) PyTuple_SET_ITEM(out.ptr(), i, item);
    else PyList_SET_ITEM(out.ptr(), i, item);
  }
  return out;
}

[[gnu::noinline]] py::object dict_to_py(const Map& map) {
  py::dict out;
  for (const auto& [k, item] : map) {
    py::object key = platform::is_non_text_key(k) ? to_py_nested(platform::key_value(k)) : to_py_str(k);
    py::object value = to_py_nested(item);
    if (PyDict_SetItem(out.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
  }
  return out;
}

// Values made in the engine are no deeper than those it took in; only the stack is checked.
py::object to_py_nested(const Value& v) {
  if ((v.is_sequence() || v.is_set() || v.is_map()) && platform::stack_nearly_exhausted())
    throw Error(ErrorKind::RecursionError, "maximum nesting depth exceeded while converting a value");
  switch (v.kind()) {
    case Value::Kind::Null: return py::none();
    case Value::Kind::Bool: return py::bool_(v.as_bool());
    case Value::Kind::Int: return py::int_(v.as_int());
    case Value::Kind::BigInt: return big_int_to_py(v.big_int_digits());
    case Value::Kind::Float: return py::float_(v.as_float());
    case Value::Kind::Str: return v.shared_text() ? host_form(v.shared_text()) : to_py_str(v.as_str());
    case Value::Kind::List:
    case Value::Kind::Tuple:
    case Value::Kind::Set: return sequence_to_py(v);
    case Value::Kind::Map: return dict_to_py(v.as_map());
    case Value::Kind::Host: return unwrap(v.as_host());
  }
  return py::none();
}

}  // namespace

py::object to_py(const Value& v) { return to_py_nested(v); }

platform::HostRef wrap(py::handle obj) { return std::make_shared<PyHostObject>(obj); }

py::object unwrap(const platform::HostRef& ref) {
  if (auto* p = dynamic_cast<PyHostObject*>(ref.get()))
    return py::reinterpret_borrow<py::object>(p->object());
  // A host object made elsewhere (never by this binding in practice): opaque None.
  return py::none();
}

}  // namespace binding
