// The one process-wide lock over the engine's reads and writes of the environment:
// setenv may move the table that a concurrent getenv walks.
#pragma once

#include <shared_mutex>

namespace platform {

// Readers take it shared, writers exclusive. Never wait for the interpreter lock while
// holding it.
std::shared_mutex& environment_lock();

}  // namespace platform
