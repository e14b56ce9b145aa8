// Which of the prepared media each seat receives, as the host's media module decides, and
// the record of that decision in the seat's configuration copy.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/value/value.h"

namespace deliberation::context {

struct SeatMediaRoute {
  std::string seat;
  platform::Value modalities;              // list; empty when the seat gets nothing
  std::optional<platform::Map> record;     // the seat's `_media` record when it gets media
};
// One route per seat of `enabled` (a map of seat id to config), in its order. The media
// module gets each config as given. Nothing is caught: the first error leaves at once.
std::vector<SeatMediaRoute> route_media(const platform::Map& enabled, const platform::Value& pack,
                                        const platform::Value& media_mod);

struct MediaAttachment {
  platform::Map seats;    // own config, or a shallow copy holding `_media`
  platform::Map routing;  // seat id -> modality list
};
MediaAttachment attach_media_to_seats(const platform::Map& enabled, const platform::Value& pack,
                                      const platform::Value& media_mod);
// A shallow copy of the config (a map, or a host dict read through the host) with `_media` set.
platform::Value config_with_media(const platform::Value& config, platform::Map record);

}  // namespace deliberation::context
