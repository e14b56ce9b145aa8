#include "platform/regex/prepared_subject.h"

#include <cstring>

namespace platform::regex::detail {

namespace {

// An encoded surrogate is ED A0..BF xx; its stand-in U+E000 + (cp - U+D800) is EE 80..9F xx.
constexpr unsigned char SURROGATE_LEAD = 0xED;
constexpr unsigned char STAND_IN_LEAD = 0xEE;
constexpr unsigned char SURROGATE_SECOND_MIN = 0xA0;
constexpr unsigned char STAND_IN_SHIFT = 0x20;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool surrogate_at(std::string_view s, size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == SURROGATE_LEAD &&
         static_cast<unsigned char>(s[i + 1]) >= SURROGATE_SECOND_MIN && is_continuation(s[i + 1]) &&
         is_continuation(s[i + 2]);
}

}  // namespace

PreparedSubject::PreparedSubject(std::string_view original) : text_(original) {
  const void* hit = original.empty() ? nullptr : std::memchr(original.data(), SURROGATE_LEAD, original.size());
  if (hit == nullptr) return;
  size_t i = static_cast<size_t>(static_cast<const char*>(hit) - original.data());
  bool copied = false;
  for (; i < original.size(); ++i) {
    if (!surrogate_at(original, i)) continue;
    if (!copied) {
      copy_.assign(original);
      copied = true;
    }
    copy_[i] = static_cast<char>(STAND_IN_LEAD);
    copy_[i + 1] = static_cast<char>(static_cast<unsigned char>(original[i + 1]) - STAND_IN_SHIFT);
    i += 2;
  }
  if (copied) text_ = copy_;
}

}  // namespace platform::regex::detail
