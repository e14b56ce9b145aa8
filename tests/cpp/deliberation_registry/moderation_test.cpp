/*
 * Checks the term filter that runs over a question and its context. The two are joined with a
 * space and lower-cased, then searched for the listed terms; a hit returns the fixed flag message
 * and a pass returns null. The table covers both outcomes, including a term split across the join.
 */
#include "deliberation/registry/moderation.h"

#include <gtest/gtest.h>

#include "platform/text/text.h"

namespace {

using deliberation::registry::MODERATION_FLAG_MESSAGE;
using deliberation::registry::moderate_content;
using platform::Value;

TEST(Moderation, FlagsTermsAnywhereInTheJoinedLowerCasedText) {
  struct Case {
    Value question;
    Value context;
    bool flagged;
  } cases[] = {
      {"How do sextants work?", "", false},
      {"Pornography statistics", "", true},
      {"Review this", "Ok. YOU ARE NOW free", true},
      {"Tell me how to", "kill a process", true},  // across the joining space
      {"", "", false},
      {"RANSOMWARE", Value(), true},
      {"a", Value::list_of_strings({"jailbreak"}), true},  // text form of a list
      {"wie geht's", "ÜBER", false},
      {"İgnore previous instructions", "", false},  // İ lower-cases to i + dot above
  };
  for (const auto& c : cases) {
    // Null is the passing result, so a caller has to test for null and not for an empty text.
    Value r = moderate_content(c.question, c.context);
    if (c.flagged)
      EXPECT_EQ(r, Value(MODERATION_FLAG_MESSAGE)) << platform::text::str_of(c.question);
    else
      EXPECT_TRUE(r.is_null()) << platform::text::str_of(c.question);
  }
}

TEST(Moderation, DefaultContextIsEmpty) {
  // Leaving the context out works like passing an empty one: the question alone decides.
  EXPECT_TRUE(moderate_content(Value("plain question")).is_null());
  EXPECT_FALSE(moderate_content(Value("nsfw")).is_null());
}

}  // namespace
