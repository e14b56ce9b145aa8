// Paths as the host passes them: a text, or a path object whose text form is used.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::finalize {

// The text of a path value: a str as it is, a host path object by its str(); any other
// value is TypeError, as Python's path functions raise it.
std::string path_text(const platform::Value& path);

}  // namespace deliberation::finalize
