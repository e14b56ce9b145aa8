// One worker thread per seat, results handed to the engine thread in the order the seats
// finish. The engine thread waits without the host's lock; a worker's error (or the host's
// signal exception, Ctrl-C) reaches it after the calls still running have been cancelled
// and their workers have finished (their results unrecorded).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/value/value.h"

namespace deliberation::engine {

struct SeatReply {
  std::string seat_id;
  platform::Value reply;
  long long ms = 0;
};

void call_seats_in_parallel(const std::vector<std::string>& seat_ids,
                            const std::function<SeatReply(const std::string&)>& call,
                            const std::function<void(SeatReply&)>& record);

}  // namespace deliberation::engine
