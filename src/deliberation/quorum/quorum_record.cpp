#include "deliberation/quorum/quorum_record.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "deliberation/core/sentinel.h"
#include "deliberation/quorum/config_text.h"
#include "deliberation/quorum/late_bound.h"
#include "deliberation/quorum/response_class.h"
#include "deliberation/quorum/verdict_tags.h"

namespace deliberation::quorum {

using platform::Map;
using platform::Value;

namespace {

Value sorted_texts(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  Value::Array out;
  out.reserve(items.size());
  for (std::string& s : items) out.emplace_back(std::move(s));
  return Value::list(std::move(out));
}

// The stance of a reply's text form; a text is read in place.
std::string stance_of(const Value& reply) {
  if (reply.is_str()) return late::extract_stance_relaxed(reply.as_str());
  return late::extract_stance_relaxed(platform::text::str_of(reply));
}

}  // namespace

Map compute_quorum(const Value& responses, const Value& enabled_models, bool require_stance) {
  std::vector<std::string> respondents, no_stance, non_substantive;
  const Map& replies = config_map(responses);
  const Map& configs = config_map(enabled_models);
  for (const auto& [seat, reply] : replies) {
    const std::string grade = late::classify_response(reply);
    if (grade == RESPONSE_UNAVAILABLE) continue;
    if (grade == RESPONSE_NON_SUBSTANTIVE) {
      non_substantive.push_back(seat);
    } else if (require_stance && stance_of(reply) == VOTE_UNKNOWN) {
      no_stance.push_back(seat);
    } else {
      respondents.push_back(seat);
    }
  }
  std::set<std::string> vendors;
  for (const std::string& seat : respondents) vendors.insert(late::vendor_for_model(Value(seat), configs.get(seat)));
  const auto count = static_cast<long long>(respondents.size());
  const auto vendor_count = static_cast<long long>(vendors.size());
  return Map{
      {"met", Value(floor_met(count, vendor_count))},
      {"respondents", Value(count)},
      {"vendors", Value(vendor_count)},
      {"floor", late::quorum_floor_label()},
      {"respondent_models", sorted_texts(std::move(respondents))},
      {"respondent_vendors", sorted_texts(std::vector<std::string>(vendors.begin(), vendors.end()))},
      {"answered_without_stance", sorted_texts(std::move(no_stance))},
      {"non_substantive", sorted_texts(std::move(non_substantive))},
  };
}

bool quorum_satisfied(const Value& active_ids, const Value& configs, const Value& floor) {
  const Value::Array ids = seat_ids(active_ids);
  if (!floor.is_number() && !floor.is_bool())
    platform::throw_type_error(std::string("'<' not supported between instances of 'int' and '") + floor.type_name() + "'");
  if (static_cast<double>(ids.size()) < floor.as_float()) return false;
  const Map& all = config_map(configs);
  std::set<std::string> vendors;
  for (const Value& id : ids) vendors.insert(late::vendor_for_model(id, seat_config(all, id)));
  return static_cast<double>(vendors.size()) >= late::quorum_min_vendors();
}

bool floor_met(long long respondents, long long vendors) {
  return static_cast<double>(respondents) >= late::quorum_min_respondents() &&
         static_cast<double>(vendors) >= late::quorum_min_vendors();
}

bool quorum_is_error_response(const Value& response) { return core::is_error_sentinel(response); }

}  // namespace deliberation::quorum
