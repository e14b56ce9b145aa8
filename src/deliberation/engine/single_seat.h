// The self-debate of a panel of one: for, against, then a synthesis ending in a verdict.
#pragma once

#include "platform/value/value.h"

namespace deliberation::engine {

struct SingleSeatRequest {
  platform::Value question;
  platform::Value context;
  platform::Value model_id;
  platform::Value model_config;
  platform::Value save_path;
  platform::Value context_file_evidence;  // kept as the host's object
  platform::Value media_evidence;         // kept as the host's object
  bool engine_named_path = false;         // the engine chose save_path: a clash gets a suffix
};

// `_single_model_deliberate`: the three turns, the transcript handed to the saving step,
// and the summary.
platform::Value single_model_deliberate(const SingleSeatRequest& request);

}  // namespace deliberation::engine
