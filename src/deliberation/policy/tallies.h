// What the tiebreak reads off the final votes: whether grok already sits on the panel,
// how many votes are agree and disagree, and the split as the tiebreaker is shown it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/value/value.h"

namespace deliberation::policy {

bool grok_in_panel(const platform::Value& enabled_models);  // _grok_in_panel
// _tally_agree / _tally_disagree: entries exactly equal to `vote`.
size_t count_votes(const platform::Value& verdicts, std::string_view vote);
std::string split_lines(const platform::Value& final_verdicts);  // _split_lines

}  // namespace deliberation::policy
