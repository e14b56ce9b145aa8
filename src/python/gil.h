// Entering and leaving the interpreter safely while it may be shutting down.
//
// At exit, CPython ends any thread that takes the GIL after finalisation has begun with
// pthread_exit; unwinding that through C++ frames aborts the process. So once the
// interpreter's exit begins (an atexit hook marks it), a thread that would re-enter it
// parks instead (the process is ending anyway), and a C++ thread's host call fails
// cleanly. The hook waits, bounded, for threads already on their way in. It also ends
// every child process the engine still runs.
#pragma once

#include <Python.h>

namespace binding::gil {

// Registers the atexit hook; call once from module start-up, with the GIL held.
void install_exit_guard();
// True once the interpreter has begun to exit (or is gone).
bool closing();

// Releases the GIL for a blocking core call; re-takes it on destruction, or parks the
// thread for good when the interpreter is exiting.
class Release {
 public:
  Release();
  ~Release();
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;

 private:
  PyThreadState* state_;
};

// Holds the GIL for a host call from any thread. Throws platform::Error(RuntimeError)
// when the interpreter is exiting.
class Acquire {
 public:
  Acquire();
  ~Acquire();
  Acquire(const Acquire&) = delete;
  Acquire& operator=(const Acquire&) = delete;

 private:
  PyGILState_STATE state_;
};

// Like Acquire, but reports instead of throwing: for destructors that drop references.
bool try_acquire(PyGILState_STATE* state);

// Runs a blocking core call without the GIL and hands back its result.
template <class F>
auto without(F&& f) -> decltype(f()) {
  Release release;
  return f();
}

}  // namespace binding::gil
