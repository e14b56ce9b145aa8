// A seat call on a prompt staged for that seat: referenced files made available to a seat
// that reads them itself, then its media block; the staging folder is removed afterwards.
#pragma once

#include <optional>
#include <string>

#include "deliberation/engine/module_ops.h"
#include "deliberation/engine/request.h"

namespace deliberation::engine {

// `call(seat_prompt)`'s result, or nullopt when staging refused the seat's files (a value or
// operating-system error; every other error passes through).
template <class Call>
auto call_with_staged_prompt(const Run& run, const platform::Value& prompt, const platform::Value& config,
                             Call&& call) -> std::optional<decltype(call(prompt))> {
  platform::Value staged;
  try {
    staged = op("_seat_context_prompt_staged", {prompt, platform::Value(run.files_block), run.context_file_evidence, config});
  } catch (const platform::Error& e) {
    if (e.kind() != platform::ErrorKind::ValueError && e.kind() != platform::ErrorKind::OSError) throw;
    return std::nullopt;
  }
  if (!staged.is_sequence() || staged.as_array().size() != 2)
    platform::throw_type_error("seat prompt staging did not give a prompt and its folder");
  const platform::Value stage_dir = staged.as_array()[1];
  std::optional<decltype(call(prompt))> result;
  try {
    result.emplace(call(op("_seat_media_prompt", {staged.as_array()[0], config})));
  } catch (...) {
    op("_cleanup_panel_stage", {stage_dir});
    throw;
  }
  // Outside the try: a failing clean-up is not attempted a second time.
  op("_cleanup_panel_stage", {stage_dir});
  return result;
}

}  // namespace deliberation::engine
