// Wall-clock and calendar helpers with Python's time / datetime behaviour.
#pragma once

#include <string>

namespace platform::clock {

double now();                   // time.time(): epoch seconds with fraction
double monotonic();             // time.monotonic()
std::string utc_stamp();        // datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
std::string utc_stamp(double epoch_seconds);
std::string local_stamp();      // datetime.now().strftime("%Y%m%d_%H%M%S")
// time.sleep(seconds) on the calling thread; negative or NaN is no pause.
void sleep_for(double seconds);

}  // namespace platform::clock
