// The two gates of binding founder-decision memos: the switch (the private anchors file
// is a regular file) and the anchors that the question and its context name.
#pragma once

#include <set>
#include <string>

#include "platform/value/value.h"

namespace deliberation::enrichment {

// _binding_memory_enabled(): never fails.
bool binding_memory_enabled();

// _extract_binding_anchors(question, context): the known anchors that occur in the
// lower-cased "question context" as substrings. TypeError when either is not a text.
std::set<std::string> extract_binding_anchors(const platform::Value& question, const platform::Value& context);

// The matcher as the module binds it now (a host's replacement gives a set of texts).
std::set<std::string> module_extract_binding_anchors(const platform::Value& question, const platform::Value& context);

}  // namespace deliberation::enrichment
