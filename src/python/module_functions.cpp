#include "module_functions.h"

#include <array>
#include <cstddef>
#include <utility>

namespace binding {

namespace {

// A C function of the module knows only its module (`self`), so each forwarder is its own
// function, reading its target from its own slot. The capacity is the most functions one
// module binds; start-up fails loudly past it.
constexpr std::size_t kCapacity = 256;

struct Slot {
  PyMethodDef def{};
  PyObject* target = nullptr;  // the pybind11 function, kept for the life of the process
};

std::array<Slot, kCapacity>& slots() {
  static auto* table = new std::array<Slot, kCapacity>();  // never destroyed: calls may come late at exit
  return *table;
}

template <std::size_t I>
PyObject* forward(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return PyObject_Vectorcall(slots()[I].target, args, static_cast<std::size_t>(nargs), kwnames);
}

using Forwarder = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

template <std::size_t... I>
constexpr std::array<Forwarder, sizeof...(I)> forwarders(std::index_sequence<I...>) {
  return {&forward<I>...};
}

constexpr auto kForwarders = forwarders(std::make_index_sequence<kCapacity>());

bool is_pybind11_function(PyObject* value) {
  return PyCFunction_Check(value) && PyCFunction_GET_SELF(value) && PyCapsule_CheckExact(PyCFunction_GET_SELF(value));
}

}  // namespace

void adopt_module_functions(pybind11::module_& m) {
  static std::size_t used = 0;
  PyObject* dict = PyModule_GetDict(m.ptr());  // borrowed
  PyObject* module_name = PyModule_GetNameObject(m.ptr());
  if (!module_name) throw pybind11::error_already_set();
  pybind11::object name_ref = pybind11::reinterpret_steal<pybind11::object>(module_name);
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    if (!is_pybind11_function(value)) continue;
    if (used == kCapacity) throw pybind11::import_error("ai.deliberation binds more functions than it can forward");
    Slot& slot = slots()[used];
    // pybind11's name and docstring live as long as its function, which the slot keeps.
    const PyMethodDef* own = reinterpret_cast<PyCFunctionObject*>(value)->m_ml;
    // METH_FASTCALL | METH_KEYWORDS: CPython calls ml_meth with the vectorcall arguments.
    auto meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(kForwarders[used]));
    slot.def = PyMethodDef{own->ml_name, meth, METH_FASTCALL | METH_KEYWORDS, own->ml_doc};
    PyObject* adopted = PyCFunction_NewEx(&slot.def, m.ptr(), module_name);
    if (!adopted) throw pybind11::error_already_set();
    Py_INCREF(value);
    slot.target = value;
    ++used;
    // Replacing the value of a present key keeps the dictionary's size and order, so the walk goes on.
    int failed = PyDict_SetItem(dict, key, adopted);
    Py_DECREF(adopted);
    if (failed) throw pybind11::error_already_set();
  }
}

}  // namespace binding
