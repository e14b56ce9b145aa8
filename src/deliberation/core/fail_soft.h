// The fail-soft guard of side features (logs, caches, optional files): any ordinary failure
// gives the fallback and says nothing; KeyboardInterrupt and SystemExit always pass through.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include "platform/host/error.h"

namespace deliberation::core {

template <class F, class R = std::invoke_result_t<F>>
R or_fallback(F&& f, R fallback) {
  try {
    return std::forward<F>(f)();
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
  } catch (const std::exception&) {
  }
  return fallback;
}

template <class F>
void quietly(F&& f) {
  or_fallback([&] { std::forward<F>(f)(); return 0; }, 0);
}

}  // namespace deliberation::core
