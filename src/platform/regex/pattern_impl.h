// The compiled form behind Pattern, shared read-only by every thread.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/regex/regex.h"

namespace platform::regex {

struct Pattern::Impl {
  pcre2_code* code = nullptr;
  size_t groups = 0;
  std::shared_ptr<const std::vector<std::pair<std::string, size_t>>> names;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() { pcre2_code_free(code); }

  // One PCRE2 match at byte offset `start`; spans get one (start, end) per group, npos
  // for a group that took no part. Thread-safe.
  bool exec(std::string_view prepared, size_t start, uint32_t options,
            std::vector<std::pair<size_t, size_t>>& spans) const;
};

}  // namespace platform::regex
