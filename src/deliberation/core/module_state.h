// What start-up fixes for the life of the process: the data paths, the two deadlines as
// resolved at load, and the process-wide availability lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "deliberation/core/data_paths.h"
#include "deliberation/core/process_lock.h"
#include "platform/value/value.h"

namespace deliberation::core {

struct ModuleState {
  DataPaths paths;
  platform::Value cli_timeout_seconds;    // DELIBERATE_CLI_TIMEOUT_SECONDS
  platform::Value model_timeout_seconds;  // DELIBERATE_MODEL_TIMEOUT_SECONDS
};

// Forms the data paths from the home directory and KESTROW_PRIVATE_ROOT of this moment
// and records the deadlines resolved by the caller. Fails (RuntimeError) when no home
// directory can be determined. Writes nothing.
const ModuleState& start_up(platform::Value cli_timeout_seconds, platform::Value model_timeout_seconds);
// The state of the last start-up; a default state (paths formed from the current home)
// when start-up has not run, so that C++ callers and tests always get paths.
const ModuleState& module_state();

// The process-wide, non-re-entrant availability lock.
ProcessLock& availability_lock();

}  // namespace deliberation::core
