// The worker end of the hard-limited API call: the process reads one request from its
// standard input, makes the one call, and writes only the reply to the standard output it
// started with.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::calls {

// `_bounded_api_worker`: the reply as UTF-8 bytes (or a worker sentinel's); never raises.
std::string bounded_api_worker(const platform::Value& model_id, const platform::Value& config,
                               const platform::Value& prompt, const platform::Value& system_prompt,
                               const platform::Value& max_tokens, const platform::Value& limits);

// `_bounded_api_stdin_worker`: the worker process's entry. Throws only when the reply
// cannot be written (the process then ends with a failure status).
void bounded_api_stdin_worker();

}  // namespace deliberation::calls
