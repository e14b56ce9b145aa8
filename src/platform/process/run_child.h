// run() with the exit watch chosen by the caller, so that tests can exercise the path
// taken on kernels without pidfd_open.
#pragma once

#include "platform/process/process.h"

namespace platform::process {

enum class ExitWatch { Pidfd, WaitBackoff };

RunResult run_child(const RunOptions& options, ExitWatch watch);

}  // namespace platform::process
