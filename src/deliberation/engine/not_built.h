// The stages this build does not have yet end the run with a clear error.
#pragma once

#include "platform/host/error.h"

namespace deliberation::engine {

[[noreturn]] inline void not_built() {
  throw platform::Error(platform::ErrorKind::RuntimeError,
                        "panel deliberation (two or more seats) is not available in this build");
}

}  // namespace deliberation::engine
