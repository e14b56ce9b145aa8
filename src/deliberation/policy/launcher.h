// Who launched a run, and whether it runs unattended: read from the environment at each
// call. The launcher name is only recorded and shown; autonomy comes from its markers.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::policy {

std::string detect_launcher();                   // _detect_launcher()
bool env_truthy(const platform::Value& name);    // _env_truthy(name)
bool is_autonomous_launcher();                   // _is_autonomous_launcher()
bool premium_autonomous_approved();              // _premium_autonomous_approved()

}  // namespace deliberation::policy
