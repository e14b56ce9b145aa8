#include "gil.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/host/error.h"
#include "platform/process/live_children.h"

namespace binding::gil {

namespace {

std::atomic<bool> g_closing{false};
std::atomic<std::thread::id> g_exit_thread{};  // the thread running the exit: never kept out
std::atomic<int> g_entering{0};  // threads between the closing check and holding the GIL
// Never destroyed: daemon threads may still pass through here while the process exits.
std::mutex& g_mutex = *new std::mutex;
std::condition_variable& g_entered = *new std::condition_variable;

void left_entry() {
  if (g_entering.fetch_sub(1) == 1) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_entered.notify_all();
  }
}

[[noreturn]] void park_forever() {
  std::mutex m;
  std::unique_lock<std::mutex> lock(m);
  std::condition_variable never;
  for (;;) never.wait(lock);
}

PyObject* on_exit(PyObject*, PyObject*) {
  g_exit_thread.store(std::this_thread::get_id());
  g_closing.store(true);
  // No child of the engine outlives the interpreter, and no abandoned call starts another.
  platform::process::end_all_children();
  // Let threads that already passed the check get in and out before finalisation starts.
  Py_BEGIN_ALLOW_THREADS
  std::unique_lock<std::mutex> lock(g_mutex);
  g_entered.wait_for(lock, std::chrono::seconds(2), [] { return g_entering.load() == 0; });
  Py_END_ALLOW_THREADS
  Py_RETURN_NONE;
}

PyMethodDef g_exit_def = {"_kestrow_deliberation_exit_guard", on_exit, METH_NOARGS, nullptr};

bool interpreter_gone() { return !Py_IsInitialized() || _Py_IsFinalizing(); }

// Threads other than the exiting one stay out of an interpreter that is going away.
bool kept_out() {
  if (interpreter_gone()) return true;
  return g_closing.load() && std::this_thread::get_id() != g_exit_thread.load();
}

}  // namespace

bool closing() { return g_closing.load() || interpreter_gone(); }

void install_exit_guard() {
  static bool installed = false;
  if (installed) return;
  PyObject* fn = PyCFunction_New(&g_exit_def, nullptr);
  PyObject* atexit = fn ? PyImport_ImportModule("atexit") : nullptr;
  PyObject* r = atexit ? PyObject_CallMethod(atexit, "register", "O", fn) : nullptr;
  Py_XDECREF(r);
  Py_XDECREF(atexit);
  Py_XDECREF(fn);
  if (!r) return;  // the Python error stays set for the caller
  installed = true;
}

Release::Release() : state_(PyEval_SaveThread()) {}

Release::~Release() {
  g_entering.fetch_add(1);
  if (kept_out()) {
    left_entry();
    park_forever();
  }
  PyEval_RestoreThread(state_);
  left_entry();
}

bool try_acquire(PyGILState_STATE* state) {
  g_entering.fetch_add(1);
  if (kept_out()) {
    left_entry();
    return false;
  }
  *state = PyGILState_Ensure();
  left_entry();
  return true;
}

Acquire::Acquire() {
  if (!try_acquire(&state_))
    throw platform::Error(platform::ErrorKind::RuntimeError, "the host interpreter is shutting down");
}

Acquire::~Acquire() { PyGILState_Release(state_); }

}  // namespace binding::gil
