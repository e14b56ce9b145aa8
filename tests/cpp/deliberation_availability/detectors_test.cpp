#include "deliberation/availability/detectors.h"

#include <gtest/gtest.h>

#include <string>

namespace av = deliberation::availability;
using platform::Value;

namespace {

struct Case {
  const char* text;
  bool local_timeout;
  bool no_usable;
  bool unavailable;
  bool quota_wall;
};

// Each row: the reply and what the four tests say of it.
const Case kCases[] = {
    // The gemini timeout grammar: local, never held, although it says "quota".
    {"[gemini CLI timed out after 600s]", true, false, false, false},
    {"[gemini CLI timed out after 600s; quota unknown]", true, false, false, false},
    {"  \n[gemini CLI timed out after 5s]\t ", true, false, false, false},
    {"[gemini-family CLI exit 124: reported timeout; partial stdout excluded]", true, false, false, false},
    {"[gemini-family CLI exit -9: reported timeout; quota unknown; partial stdout excluded]", true, false, false, false},
    // Anything around or inside the grammar breaks it; the marker tests take over.
    {"x [gemini CLI timed out after 600s; quota unknown]", false, false, false, false},
    {"[gemini CLI timed out after 600s; quota unknown] x", false, false, false, false},
    {"[error: gemini CLI timed out after 600s; quota unknown]", false, false, true, true},
    {"[Gemini CLI timed out after 600s; quota unknown]", false, false, true, true},
    {"[gemini CLI timed out after s; quota unknown]", false, false, true, true},
    {"[gemini CLI timed out after 600; quota unknown]", false, false, true, true},
    {"[gemini-family CLI exit : reported timeout; partial stdout excluded]", false, false, false, false},
    {"[gemini CLI timed out after 600s; quota unknown; rate limit]", false, false, true, true},
    // Draft-writing seats' no-usable-response: never unavailable; a quota wall only by its detail.
    {"[muse_cli returned no usable response]", false, true, false, false},
    {"[error: copilot_cli returned no usable response]", false, true, false, false},
    {"[copilot_cli returned no usable response (unavailable: region)]", false, true, false, false},
    {"[muse_cli returned no usable response (quota exhausted)]", false, true, false, true},
    {"  [muse_cli returned no usable response (x)]  ", false, true, false, false},
    {"[MUSE_CLI returned no usable response (unavailable)]", false, false, true, false},
    {"[muse_cli returned no usable response: unavailable]", false, false, true, false},
    {"[muse_cli returned no usable response (unavailable) tail", false, false, false, false},
    // Brackets are required; there is no length limit.
    {"quota exceeded", false, false, false, false},
    {"[quota exceeded", false, false, false, false},
    {"quota exceeded]", false, false, false, false},
    {" [quota exceeded] ", false, false, true, true},
    // Markers match inside words and numbers.
    {"[permissions missing]", false, false, true, false},
    {"[regional endpoint]", false, false, true, false},
    {"[request 14290 failed]", false, false, true, true},
    {"[request 1403 failed]", false, false, true, false},
    {"[Claude returned no text block]", false, false, false, false},
    // Input-shape overflows are unavailable but never a quota wall.
    {"[context length exceeded; quota fine]", false, false, true, false},
    {"[max_tokens exceeded, quota]", false, false, true, false},
    {"[Maximum TOKEN count EXCEEDED]", false, false, true, false},
    // Per-model failures: unavailable, never a quota wall.
    {"[model_not_found: quota]", false, false, true, false},
    {"[no such model; rate limit]", false, false, true, false},
    {"[model does not exist (429)]", false, false, true, false},
    {"[model was not found]", false, false, false, false},
    // Credit walls: quota-wall markers only.
    {"[credit balance is too low]", false, false, false, true},
    {"[Payment Required]", false, false, false, true},
    {"[HTTP 401]", false, false, false, false},
    {"[HTTP 403]", false, false, true, false},
    {"[You've hit your weekly limit]", false, false, true, true},
    // Letter case of markers is ignored; Unicode white space is stripped.
    {"\u3000[RATE LIMIT]\u2028", false, false, true, true},
};

TEST(Detectors, TableOfReplies) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const Value v(c.text);
    EXPECT_EQ(av::is_local_cli_timeout(v), c.local_timeout);
    EXPECT_EQ(av::is_cli_no_usable_response(v), c.no_usable);
    EXPECT_EQ(av::is_unavailable_error(v), c.unavailable);
    EXPECT_EQ(av::is_quota_wall_error(v), c.quota_wall);
  }
}

TEST(Detectors, NoLengthLimit) {
  const std::string long_reply = "[" + std::string(100000, 'x') + " quota " + std::string(100000, 'y') + "]";
  EXPECT_TRUE(av::is_unavailable_error(Value(long_reply)));
  EXPECT_TRUE(av::is_quota_wall_error(Value(long_reply)));
}

TEST(Detectors, NonTextAndEmptyValues) {
  for (const Value& v : {Value(), Value(""), Value(false), Value(0), Value::list()}) {
    EXPECT_FALSE(av::is_local_cli_timeout(v));
    EXPECT_FALSE(av::is_cli_no_usable_response(v));
    EXPECT_FALSE(av::is_unavailable_error(v));
    EXPECT_FALSE(av::is_quota_wall_error(v));
  }
  // Only text can be a local timeout; the other tests read the text form.
  EXPECT_FALSE(av::is_local_cli_timeout(Value(429)));
  EXPECT_FALSE(av::is_unavailable_error(Value(429)));  // "429" has no brackets
  EXPECT_TRUE(av::is_unavailable_error(Value::list({Value("rate limit")})));  // "['rate limit']"
}

TEST(Detectors, TablesKeepTheirSizes) {
  EXPECT_EQ(av::UNAVAILABLE_MARKERS.size(), 21u);
  EXPECT_EQ(av::QUOTA_WALL_MARKERS.size(), 23u);
  EXPECT_EQ(av::QUOTA_WALL_EXCLUSIONS.size(), 3u);
}

}  // namespace
