#include "platform/regex/lazy_pattern.h"

namespace platform::regex {

const Pattern& LazyPattern::get() const {
  std::call_once(once_, [this] {
    // The shared pointer is leaked on purpose (see compiled_).
    compiled_ = (new PatternPtr(Pattern::compile(text_, flags_)))->get();
  });
  return *compiled_;
}

}  // namespace platform::regex
