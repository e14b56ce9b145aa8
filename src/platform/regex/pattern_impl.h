// The compiled form behind Pattern, shared read-only by every thread.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/regex/prepared_subject.h"
#include "platform/regex/python_sets.h"
#include "platform/regex/regex.h"

namespace platform::regex {

struct Pattern::Impl {
  pcre2_code* code = nullptr;  // for subjects without lone surrogates
  size_t groups = 0;
  std::shared_ptr<const std::vector<std::pair<std::string, size_t>>> names;
  std::string python_pattern;
  int flags = 0;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    pcre2_code_free(code);
    for (pcre2_code* c : stand_in_codes_) pcre2_code_free(c);
  }

  // One PCRE2 match at byte offset `start` of the prepared subject; spans get one (start,
  // end) per group, npos for a group that took no part. Thread-safe.
  bool exec(const detail::PreparedSubject& prepared, size_t start, uint32_t options,
            std::vector<std::pair<size_t, size_t>>& spans) const;

 private:
  // The form for subjects whose lone surrogates stand in that block, compiled at its first use.
  const pcre2_code* stand_in_code(char32_t block) const;
  mutable std::once_flag stand_in_once_[std::size(detail::STAND_IN_BLOCKS)];
  mutable pcre2_code* stand_in_codes_[std::size(detail::STAND_IN_BLOCKS)] = {};
};

}  // namespace platform::regex
