// The guard of finalization's side steps: an ordinary failure is logged with one %-style
// template (its one argument the error's text) and the step ends; KeyboardInterrupt and
// SystemExit pass through.
#pragma once

#include <exception>
#include <utility>

#include "platform/host/error.h"
#include "platform/host/host.h"

namespace deliberation::finalize {

template <class F>
void logged_on_failure(platform::LogLevel level, const char* log_template, F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    platform::host().log(level, log_template, {platform::Value(e.what())});
  } catch (const std::exception& e) {
    platform::host().log(level, log_template, {platform::Value(e.what())});
  }
}

}  // namespace deliberation::finalize
