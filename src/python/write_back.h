// Carrying a key the core changed in a transcript back into the host's own dict.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>

#include "platform/value/value.h"

namespace binding {

// Which entries of a nested map go back into the dict the host already holds.
using EntryChanged = std::function<bool(const std::string& name, const platform::Value& entry)>;

// Puts `now` under `key` in the host's dict. With `changed`, a dict the host already holds
// there is updated in place instead, only in the entries `changed` picks: other holders of
// that dict see the change, and untouched entries keep their objects.
void write_back_key(pybind11::dict host, const std::string& key, const platform::Value& now,
                    const EntryChanged& changed = nullptr);

}  // namespace binding
