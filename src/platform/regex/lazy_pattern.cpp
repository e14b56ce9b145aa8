#include "platform/regex/lazy_pattern.h"

namespace platform::regex {

const Pattern& LazyPattern::get() const {
  std::call_once(once_, [this] {
    // Never freed (see compiled_); the pointer keeps it reachable for leak checkers.
    compiled_ = new PatternPtr(Pattern::compile(text_, flags_));
  });
  return **compiled_;
}

}  // namespace platform::regex
