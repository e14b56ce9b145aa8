// An error as a log argument: the host's own exception object when there is one (so the
// log shows exactly what the host raised), else its message.
#pragma once

#include <exception>

#include "platform/host/error.h"
#include "platform/value/value.h"

namespace deliberation::quorum {

inline platform::Value error_arg(const std::exception& e) {
  if (const auto* err = dynamic_cast<const platform::Error*>(&e); err != nullptr && err->original())
    return platform::Value(err->original());
  return platform::Value(e.what());
}

}  // namespace deliberation::quorum
