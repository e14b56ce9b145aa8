// Writes into a run's transcript that remember which top-level keys they touched.
#pragma once

#include <string>
#include <string_view>

#include "deliberation/quorum/quorum_floor.h"
#include "platform/value/value.h"

namespace deliberation::quorum {

class TranscriptEdit {
 public:
  TranscriptEdit(platform::Map& transcript, WrittenKeys* written) : t_(transcript), written_(written) {}

  const platform::Map& map() const { return t_; }
  const platform::Value& get(std::string_view key) const { return t_.get(key); }
  void set(const std::string& key, platform::Value value);
  // api_fallback["reason"], the record created empty when missing; an existing record is
  // changed in place.
  void set_fallback_reason(std::string_view reason);
  // The run's api_fallback reason, "" when there is none.
  std::string fallback_reason() const;

 private:
  void note(const std::string& key);
  platform::Map& t_;
  WrittenKeys* written_;
};

}  // namespace deliberation::quorum
