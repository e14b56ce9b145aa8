// One JSON record appended as one line to a ledger file (the folder made first).
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::policy {

// Serialised with the standard separators and \u escapes; one write, on a line of its
// own. A record without a JSON form raises after the file exists (left as it was).
void append_json_line(const std::string& path, const platform::Value& record);

}  // namespace deliberation::policy
