// The anchor words by which binding founder-decision memos are matched to a question:
// venture names and decision keywords from two optional JSON files, lower-cased, cached
// in the module's slot `_PORTFOLIO_ANCHORS_CACHE` under the files' modification times.
#pragma once

#include <set>
#include <string>

#include "platform/value/value.h"

namespace deliberation::enrichment {

struct AnchorSets {
  std::set<std::string> venture;
  std::set<std::string> decision;
  // The two immutable sets as the cache entry holds them: every caller that is handed the
  // sets gets these very objects.
  platform::Value venture_shared;
  platform::Value decision_shared;
};

// _load_portfolio_anchors(). Fails, storing nothing, for a file that is not UTF-8 and for
// a list key that holds true or a non-zero number; every other failure of a file costs
// that file's anchors only, with a debug line.
AnchorSets load_portfolio_anchors();

// The loader as the module binds it now (a host's replacement gives a pair of sets).
AnchorSets module_load_portfolio_anchors();

// The texts of a set-like value: a set, list or tuple, or a host collection.
std::set<std::string> texts_of(const platform::Value& collection);

}  // namespace deliberation::enrichment
