/*
 * Checks how a vendor error, given as type name, status and message, becomes one bracketed line,
 * and how secrets are masked and base64 text is decoded. bounded_api_error answers in fixed
 * wording and reads the message to tell a spent quota from a rate limit, while mapped_api_error
 * quotes the message or the type name. The tests share no state.
 */
#include <gtest/gtest.h>

#include "deliberation/calls/api_credentials.h"
#include "deliberation/calls/api_error.h"

namespace {

using deliberation::calls::base64_decode;
using deliberation::calls::bounded_api_error;
using deliberation::calls::mapped_api_error;
using deliberation::calls::mask_secrets;
using deliberation::calls::VendorError;

// A 404 refines the general APIStatusError, but InternalServerError keeps its own meaning even
// with a 429. An unlisted type name and a status of 99, below the HTTP range, are left out of the
// text.
TEST(BoundedApiError, StatusOnlyRefinesRequestFailed) {
  EXPECT_EQ(bounded_api_error({"APIStatusError", 404, "x"}),
            "[bounded API model_unavailable (HTTP 404) [APIStatusError]; no retry attempted]");
  EXPECT_EQ(bounded_api_error({"InternalServerError", 429, "x"}),
            "[bounded API provider_error (HTTP 429) [InternalServerError]; no retry attempted]");
  EXPECT_EQ(bounded_api_error({"Unlisted", 99, "x"}), "[bounded API request_failed; no retry attempted]");
}

TEST(BoundedApiError, UnreadableMessageSkipsQuotaTest) {
  EXPECT_EQ(bounded_api_error({"RateLimitError", 429, std::nullopt}),
            "[bounded API rate_limited (HTTP 429) [RateLimitError]; no retry attempted]");
  EXPECT_EQ(bounded_api_error({"RateLimitError", 429, "QUOTA EXCEEDED now"}),
            "[bounded API quota_exhausted (HTTP 429) [RateLimitError]; no retry attempted]");
}

TEST(MappedApiError, RulesInOrder) {
  std::string long_text(250, 'a');
  // Credit wording wins over the schema wording in the same message. The quoted message is cut at
  // 200 characters: 36 before the run of "a", then 164 of the 250.
  EXPECT_EQ(mapped_api_error({"E", {}, "no credits left; cannot deserialize " + long_text}, "s", "N"),
            "[N credit-exhausted: no credits left; cannot deserialize " + std::string(164, 'a') + "]");
  EXPECT_EQ(mapped_api_error({"E", {}, "missing field `x`"}, "s", "N"), "[N schema-drift: missing field `x`]");
  EXPECT_EQ(mapped_api_error({"RateLimitError", 429, "Usage Limit reached"}, "deepseek", "DS"),
            "[DS credit-exhausted: RateLimitError]");
  EXPECT_EQ(mapped_api_error({"E", {}, "  plain  "}, "s", "N"), "[N error:   plain]");  // only the ends are stripped
}

TEST(MaskSecrets, LongestFirstAndEveryOccurrence) {
  // Replacing "sk-abc" first would leave "***-longer" and show the tail of the longer key. The
  // empty secret must be skipped, since it matches at every position.
  EXPECT_EQ(mask_secrets("key sk-abc and sk-abc-longer, sk-abc", {"sk-abc", "sk-abc-longer", ""}),
            "key *** and ***, ***");
  EXPECT_EQ(mask_secrets("nothing here", {"zzz"}), "nothing here");
}

// Characters outside the alphabet are skipped, and decoding stops once padding completes a group,
// so "YQ==YWJj" gives only "a".
TEST(Base64Decode, AsPythonB64decode) {
  // Expected values are base64.b64decode's for the same inputs.
  EXPECT_EQ(base64_decode("YWJj"), "abc");
  EXPECT_EQ(base64_decode("YWI="), "ab");
  EXPECT_EQ(base64_decode("Y Q = ="), "a");
  EXPECT_EQ(base64_decode("YQ==YWJj"), "a");
  EXPECT_EQ(base64_decode("=YQ=="), "a");
  EXPECT_EQ(base64_decode("YWJj\n"), "abc");
  EXPECT_EQ(base64_decode("%%%"), "");
  EXPECT_EQ(base64_decode("YW==Jj"), "a");
  // Each of these ends inside an unfinished group of four and gives no value, unlike "%%%", which
  // decodes to an empty string.
  for (const char* bad : {"YQ", "YQ=", "YW=I", "Y", "YWJjZA"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

}  // namespace
