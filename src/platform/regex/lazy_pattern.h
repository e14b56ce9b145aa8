// A fixed pattern text compiled on its first use, once, by whichever thread comes first,
// and kept for the life of the process: loading the module compiles nothing, and a
// table of patterns costs only the ones a call reaches.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/regex/regex.h"

namespace platform::regex {

class LazyPattern {
 public:
  constexpr LazyPattern(std::string_view text, int flags = NOFLAG) noexcept : text_(text), flags_(flags) {}
  LazyPattern(const LazyPattern&) = delete;
  LazyPattern& operator=(const LazyPattern&) = delete;

  // Throws what Pattern::compile throws; a later call then tries again.
  const Pattern& get() const;
  const Pattern* operator->() const { return &get(); }
  std::string_view text() const { return text_; }
  int flags() const { return flags_; }

 private:
  std::string_view text_;
  int flags_;
  mutable std::once_flag once_;
  // Never freed: threads still running at interpreter exit may read it.
  mutable const PatternPtr* compiled_ = nullptr;
};

template <size_t N>
using LazyTable = std::array<LazyPattern, N>;

namespace detail {
template <size_t N, size_t... I>
constexpr LazyTable<N> lazy_table(const std::array<std::string_view, N>& texts, int flags, std::index_sequence<I...>) {
  return {LazyPattern(texts[I], flags)...};
}
}  // namespace detail

// One lazy pattern per text, in order, all with the same flags.
template <size_t N>
constexpr LazyTable<N> lazy_table(const std::array<std::string_view, N>& texts, int flags) {
  return detail::lazy_table(texts, flags, std::make_index_sequence<N>());
}

}  // namespace platform::regex
