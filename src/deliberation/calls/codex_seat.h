// The codex-format seat: the `codex` or `claude` command line through the command-line
// retry wrapper, with the seat's images.
#pragma once

#include "deliberation/calls/dispatch.h"
#include "platform/value/value.h"

namespace deliberation::calls {

platform::Value call_codex_seat(const Attempt& attempt);

}  // namespace deliberation::calls
