// The paths subprocess tries for argv[0]: the name itself when it holds a slash,
// otherwise the name in each folder of the child's PATH (os.get_exec_path), in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::process {

// `env`: the child's environment when one is given (nullopt: the host's).
std::vector<std::string> exec_candidates(const std::string& name,
                                         const std::optional<std::vector<std::string>>& env);

}  // namespace platform::process
