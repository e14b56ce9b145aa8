// Switching a built-in seat on from what this machine offers: its command-line tool on
// the search path, else its API-key variable.
#pragma once

#include "platform/value/value.h"

namespace deliberation::registry {

// A new seat map: a copy of `entry` (its keys keep their places) with the keys that
// detection sets. Reads PATH and the entry's key variable as they are now.
platform::Value detect_seat(const platform::Map& entry);

}  // namespace deliberation::registry
