#include "deliberation/quorum/transcript_edit.h"

#include <algorithm>

#include "platform/text/text.h"

namespace deliberation::quorum {

using platform::Map;
using platform::Value;

void TranscriptEdit::note(const std::string& key) {
  if (written_ != nullptr && std::find(written_->begin(), written_->end(), key) == written_->end())
    written_->push_back(key);
}

void TranscriptEdit::set(const std::string& key, Value value) {
  t_.set(key, std::move(value));
  note(key);
}

void TranscriptEdit::set_fallback_reason(std::string_view reason) {
  Value& record = t_["api_fallback"];
  if (record.is_null()) record = Value(Map{});
  if (!record.is_map())
    platform::throw_type_error(std::string("'") + record.type_name() + "' object does not support item assignment");
  record.as_map().set("reason", Value(reason));
  note("api_fallback");
}

std::string TranscriptEdit::fallback_reason() const {
  const Value& record = t_.get("api_fallback");
  if (!record.is_map()) return {};
  const Value& reason = record.as_map().get("reason");
  return reason.is_str() ? reason.as_str() : std::string();
}

}  // namespace deliberation::quorum
