#include "platform/host/stack_guard.h"

#include <pthread.h>

#include <cstdint>

#include "platform/host/error.h"

namespace platform {

namespace {

// The lowest usable address of this thread's stack (it grows down); 0 when unknown.
uintptr_t stack_floor() noexcept {
  thread_local const uintptr_t floor = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t{0};
    void* low = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &low, &size) == 0;
    pthread_attr_destroy(&attr);
    return ok ? reinterpret_cast<uintptr_t>(low) : uintptr_t{0};
  }();
  return floor;
}

}  // namespace

bool stack_nearly_exhausted() noexcept {
  const uintptr_t floor = stack_floor();
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // A frame outside the thread's stack (a sanitizer's fake stack) proves nothing.
  return floor != 0 && here >= floor && here - floor < kStackReserve;
}

void check_nesting(int depth, int max_depth, const char* message) {
  if (depth > max_depth || stack_nearly_exhausted()) throw Error(ErrorKind::RecursionError, message);
}

}  // namespace platform
