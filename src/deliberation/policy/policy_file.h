// The deliberation policy file: one YAML document read with the host's own safe loader,
// so the policy means exactly what the host's tools read in it.
#pragma once

#include "platform/value/value.h"

namespace deliberation::policy {

// _load_policy(): the parsed document unchanged, or a new empty map when the file is
// missing or the document is empty. Any failure to load or parse it logs one warning and
// gives the empty map; only an error while testing whether the file exists passes on.
platform::Value load_policy();

}  // namespace deliberation::policy
