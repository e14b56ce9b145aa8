/*
 * Asks the host's media module, seat by seat, what media applies, and turns the answers into
 * configuration copies and a routing map. route_media gathers one route per seat, and
 * attach_media_to_seats then consumes those routes, moving the record and the modality list out of
 * each. Only a route that carries a record passes through config_with_media; the other seats keep
 * the configuration they came with.
 */
#include "deliberation/context/media_routing.h"

#include "deliberation/context/seat_media.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::context {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// list(items): a fresh list of whatever the host handed back (a list, a tuple, a
// generator, ...). Errors of the host's iteration reach the caller.
Value list_copy(const Value& items) {
  // Sequences and sets are copied here; other non-null values go through the host's own list().
  if (items.is_sequence() || items.is_set()) return Value::list(items.as_array());
  if (items.is_null()) return Value::list();
  platform::Host& h = platform::host();
  Value list_type = h.get_attr(h.import_module("builtins"), "list");
  Value copied = h.call(list_type, {items});
  return copied.is_list() ? copied : Value::list();
}

}  // namespace

std::vector<SeatMediaRoute> route_media(const Map& enabled, const Value& pack, const Value& media_mod) {
  platform::Host& h = platform::host();
  std::vector<SeatMediaRoute> routes;
  routes.reserve(enabled.size());
  for (const auto& [seat, config] : enabled) {
    Value modalities = Value::list();
    // A pack that included nothing skips the module calls, so modalities, delivery and block keep
    // their empty defaults.
    if (h.get_attr(pack, "included").truthy())
      modalities = h.call_method(media_mod, "seat_media_modalities", {config});
    Value delivery(DELIVERY_NONE);
    Value block("");
    if (modalities.truthy()) {
      delivery = h.call_method(media_mod, "seat_delivery", {config});
      block = h.call_method(media_mod, "seat_block", {pack, modalities, delivery});
    }
    SeatMediaRoute route{seat, Value::list(), std::nullopt};
    // Modalities alone are not enough: with an empty block the route keeps an empty list and no
    // record, so the seat counts as getting nothing.
    if (block.truthy() && modalities.truthy()) {
      route.modalities = list_copy(modalities);
      // The record takes its own copy of the modality list, separate from the one that ends up in
      // the routing map.
      route.record = Map{{"modalities", list_copy(modalities)},
                         {"delivery", delivery},
                         {"dir", h.get_attr(pack, "media_dir")},
                         {"images", list_copy(h.get_attr(pack, "image_files"))},
                         {"seat_block", block}};
    }
    routes.push_back(std::move(route));
  }
  return routes;
}

Value config_with_media(const Value& config, Map record) {
  Map copy;
  if (config.is_map()) {
    copy = config.as_map();
  } else {
    platform::Host& h = platform::host();
    Value copied = h.call(h.get_attr(h.import_module("builtins"), "dict"), {config});
    if (copied.is_map()) copy = std::move(copied.as_map());
  }
  // Set after the copy, so a media record already present in the configuration is replaced.
  copy.set(std::string(MEDIA_KEY), Value(std::move(record)));
  return Value(std::move(copy));
}

MediaAttachment attach_media_to_seats(const Map& enabled, const Value& pack, const Value& media_mod) {
  MediaAttachment out;
  std::vector<SeatMediaRoute> routes = route_media(enabled, pack, media_mod);
  out.seats.reserve(routes.size());
  out.routing.reserve(routes.size());
  for (SeatMediaRoute& route : routes) {
    const Value& config = enabled.get(route.seat);
    out.seats.set(route.seat, route.record ? config_with_media(config, std::move(*route.record)) : config);
    // The seat name is moved last, because the lookup and the seats entry above still need it.
    out.routing.set(std::move(route.seat), std::move(route.modalities));
  }
  return out;
}

}  // namespace deliberation::context
