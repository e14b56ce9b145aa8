/*
 * Pins down how a seat is mapped to the vendor behind it. The seat id is tried first, then the
 * configured model, then the name, then the format; if none decides, the trimmed, lower-cased id
 * itself is the answer, or "unknown" when it is empty. The table walks through these steps in
 * order, and the later tests cover odd config shapes and ids that are not text.
 */
#include "deliberation/quorum/vendor.h"

#include <gtest/gtest.h>

namespace q = deliberation::quorum;
using platform::Map;
using platform::Value;

namespace {

// `vendor` is the expected answer for the seat id and config beside it.
struct VendorCase {
  const char* seat;
  Map config;
  const char* vendor;
};

TEST(VendorForModel, Rules) {
  // The order of the rules shows in mixed rows: "grok" with the model "claude-3" stays "xai",
  // while "seat1" with the same model becomes "anthropic". The format "deepseek" matches no format
  // rule, so that row falls through to "seat1".
  const VendorCase cases[] = {
      {"muse", {}, "meta"},
      {"meta-llama", {}, "meta"},
      {"my-muse-spark", {}, "meta"},
      {"copilot", {}, "openai"},
      {"deepseek-chat", {}, "deepseek"},
      {"claude", {}, "anthropic"},
      {"fable", {}, "anthropic"},
      {"my-claude", {}, "anthropic"},
      {"codex", {}, "openai"},
      {"gpt-4o", {}, "openai"},
      {"x-codex", {}, "openai"},
      {"grok", {}, "xai"},
      {"big-grok", {}, "xai"},
      {"gemini", {}, "google"},
      {"antigravity", {}, "google"},
      {"vertex", {}, "google"},
      {"my-gemini", {}, "google"},
      {"  GROK  ", {}, "xai"},
      // Rules in order on one text: "claude" before "gemini", "muse" first of all.
      {"claude-gemini", {}, "anthropic"},
      {"muse-claude", {}, "meta"},
      // The id decides before model and name; model before name.
      {"grok", {{"model", Value("claude-3")}}, "xai"},
      {"seat1", {{"model", Value("claude-3")}, {"name", Value("Gemini")}}, "anthropic"},
      {"seat1", {{"name", Value(" Gemini Pro ")}}, "google"},
      // Then the format.
      {"seat1", {{"format", Value(" Anthropic ")}}, "anthropic"},
      {"seat1", {{"format", Value("codex_cli")}}, "openai"},
      {"seat1", {{"format", Value("openai")}}, "openai"},
      {"seat1", {{"format", Value("gemini_cli")}}, "google"},
      {"seat1", {{"format", Value("vertex_ai")}}, "google"},
      {"seat1", {{"format", Value("gemini")}}, "google"},
      {"seat1", {{"format", Value("xai")}}, "xai"},
      {"seat1", {{"format", Value("grok")}}, "xai"},
      {"seat1", {{"format", Value("deepseek")}}, "seat1"},
      // Otherwise the seat id itself, or "unknown".
      {" Local-Llama ", {}, "local-llama"},
      {"", {}, "unknown"},
      {"   ", {}, "unknown"},
  };
  for (const VendorCase& c : cases) {
    // Names the seat on failure; several rows share "seat1", so the expected vendor is needed to
    // tell those apart.
    SCOPED_TRACE(c.seat);
    EXPECT_EQ(q::vendor_for_model(Value(c.seat), Value(c.config)), c.vendor);
  }
}

TEST(VendorForModel, ConfigShapes) {
  EXPECT_EQ(q::vendor_for_model(Value("x")), "x");
  // A config that is not a map is ignored, even though this list contains a vendor word.
  EXPECT_EQ(q::vendor_for_model(Value("x"), Value::list({Value("claude")})), "x");
  // A null id counts as empty and does not stop the lookup, so the model still decides.
  EXPECT_EQ(q::vendor_for_model(Value(), Value(Map{{"model", Value("gpt-5")}})), "openai");
  // Non-text model values are read in their text form.
  EXPECT_EQ(q::vendor_for_model(Value("x"), Value(Map{{"model", Value(5)}, {"name", Value("grok")}})), "xai");
}

TEST(VendorForModel, NonTextSeatIdFails) {
  // Any non-empty id must be text. A number is not converted here, unlike the model value above.
  EXPECT_THROW(q::vendor_for_model(Value(7)), platform::Error);
  EXPECT_THROW(q::vendor_for_model(Value::list({Value("claude")})), platform::Error);
  EXPECT_EQ(q::vendor_for_model(Value(0)), "unknown");  // tests false: counts as empty
}

}  // namespace
