// What the engine takes from enrichment besides the module's operations: the tool text
// of the system prompt, the live context under its heading, and the guarded injection of
// the binding decisions block.
#include <gtest/gtest.h>

#include "deliberation/enrichment/decisions_block.h"
#include "deliberation/enrichment/live_context.h"
#include "deliberation/enrichment/memo_reader.h"
#include "deliberation/enrichment/tool_settings.h"
#include "support/fake_host.h"

namespace {

namespace en = deliberation::enrichment;
using platform::Array;
using platform::Map;
using platform::Value;
using testing_support::fake_function;
using testing_support::ScopedFakeHost;

// Builds one memo row as the loader would hand it over: a three-item tuple whose order is slug,
// description, body. The expected blocks below are built from the same three texts in the same
// order.
Value memo(const char* slug, const char* description, const char* body) {
  return Value::tuple({Value(slug), Value(description), Value(body)});
}

TEST(ToolInstructions, OfferedOrRefused) {
  EXPECT_EQ(en::tool_instructions(true),
            "\n\nYou can request Kestrow tools to gather evidence during this deliberation. To call a tool, include "
            "a line like: [TOOL: tool_name param1=value1 param2=value2]\nAvailable tools: kestrow_diff, "
            "kestrow_drift_check, kestrow_gov_health, kestrow_ledger_context, kestrow_lint, kestrow_repo_analyze, "
            "kestrow_repo_diagnose, kestrow_scan\nMax 2 tool calls per round. Results appear in the next round's "
            "context as [TOOL RESULT: tool_name] output. Only use tools when real data would strengthen your "
            "argument.");
  // The refusal begins with one newline where the offer begins with two, so both texts are
  // compared whole, leading whitespace included.
  EXPECT_EQ(en::tool_instructions(false),
            "\nNo tools or filesystem access are available. Review only the supplied evidence.");
}

TEST(LiveContext, HeadingRule) {
  // With nothing gathered the context comes back as it was, without a heading over an empty
  // section.
  EXPECT_EQ(en::with_live_context("ctx", ""), "ctx");
  // With an empty context the heading comes first, with no blank lines ahead of it.
  EXPECT_EQ(en::with_live_context("", "**Models**: 0 enabled"),
            "## Live Tool Results (gathered automatically)\n**Models**: 0 enabled");
  // Both parts present: one blank line separates the caller's context from the heading.
  EXPECT_EQ(en::with_live_context("ctx", "L"), "ctx\n\n## Live Tool Results (gathered automatically)\nL");
}

TEST(MemoParser, FrontMatterAndSlug) {
  // The slug loses the extension and each "feedback_", not just the leading one:
  // "feedback_a_feedback_b.md" becomes "a_b". After front matter the body is trimmed on both
  // sides, and the description loses its padding too.
  en::FeedbackMemo m = en::parse_feedback_memo("feedback_a_feedback_b.md", "---\ndescription:  d \n---\n\n body  ", 800);
  EXPECT_EQ(m.slug, "a_b");
  EXPECT_EQ(m.description, "d");
  EXPECT_EQ(m.short_body, "body");
  // Without front matter only the end of the text is trimmed, so the two leading spaces of "  raw
  // " survive.
  EXPECT_EQ(en::parse_feedback_memo("feedback_x.md", "  raw ", 800).short_body, "  raw");
  // A negative limit counts back from the end, as a Python slice does: "abcdef" with -2 keeps
  // "abcd". Empty front matter is still removed.
  EXPECT_EQ(en::parse_feedback_memo("feedback_x.md", "---\n---\nabcdef", -2).short_body, "abcd");
}

// Each fake notes its call in `calls` before it does anything else, so a test can check which
// lookups the injection reached and in what order. The lambdas hold `this`, so they are valid only
// while the fixture lives.
struct Injection : ::testing::Test {
  ScopedFakeHost host;
  std::vector<std::string> calls;

  // May be called again within a test; the later replacement is the one the next injection sees.
  void switch_on(bool on) {
    host->replace("_binding_memory_enabled", fake_function([this, on](const Array&, const Map&) {
      calls.push_back("switch");
      return Value(on);
    }));
  }
  // Reads the second positional argument as text, so the injection has to pass at least two
  // arguments to the loader, the second of them a string.
  void memos(Value list) {
    host->replace("_load_binding_feedback_memories", fake_function([this, list](const Array& a, const Map&) {
      calls.push_back("select:" + a.at(1).as_str());
      return list;
    }));
  }
  // A null `set` selects the failing variant: the fake throws instead of returning anchors. The
  // call is recorded either way.
  void anchors(Value set) {
    host->replace("_extract_binding_anchors", fake_function([this, set](const Array& a, const Map&) {
      calls.push_back("anchors");
      if (set.is_null()) platform::throw_value_error("no anchors today");
      (void)a;
      return set;
    }));
  }
};

// The third argument, true here, ends the injection before any host lookup. The switch is on, so
// an empty `calls` shows that the argument decides and not the switch.
TEST_F(Injection, NoPathAccessNeverAsksTheSwitch) {
  switch_on(true);
  EXPECT_EQ(en::inject_binding_decisions("q", "ctx", true), "ctx");
  EXPECT_TRUE(calls.empty());
}

TEST_F(Injection, SwitchOffOrNoMemosLeaveTheContext) {
  switch_on(false);
  // A memo is available on purpose: the unchanged context can then come only from the switch being
  // off.
  memos(Value::list({memo("s", "d", "b")}));
  EXPECT_EQ(en::inject_binding_decisions("q", "ctx", false), "ctx");
  // Just the switch was asked. With it off, the memo loader must not run at all.
  EXPECT_EQ(calls, std::vector<std::string>{"switch"});
  switch_on(true);
  memos(Value::list());
  EXPECT_EQ(en::inject_binding_decisions("q", "ctx", false), "ctx");
}

TEST_F(Injection, BlockAheadOfTheContextAndTheInfoLine) {
  switch_on(true);
  Value list = Value::list({memo("pricing", "closed", "body")});
  memos(list);
  // Eight anchors in reverse order. The info line sorts them and shows the first six, a to f, so g
  // and h are cut.
  anchors(Value::set({Value("h"), Value("g"), Value("f"), Value("e"), Value("d"), Value("c"), Value("b"), Value("a")}));
  // Takes the block from the production builder, so this test pins where the block goes and not
  // its wording.
  std::string block = en::build_binding_decisions_block({{"pricing", "closed", "body"}});
  EXPECT_EQ(en::inject_binding_decisions("q", "caller text", false), block + "\n\ncaller text");
  // With no caller text the block stands alone, without a trailing blank line.
  EXPECT_EQ(en::inject_binding_decisions("q", "", false), block);
  auto logs = host->logs();
  // One info line for each of the two injections above.
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].level, platform::LogLevel::Info);
  EXPECT_EQ(logs[0].formatted,
            "STR-195: injected 1 binding founder-decision memories (anchors=['a', 'b', 'c', 'd', 'e', 'f']) into "
            "deliberation context");
}

TEST_F(Injection, FailuresAreWarnings) {
  switch_on(true);
  host->replace("_load_binding_feedback_memories",
                fake_function([](const Array&, const Map&) -> Value { platform::throw_type_error("bad context"); }));
  // The loader fails before any block exists, so the caller's context comes back unchanged and the
  // error does not escape.
  EXPECT_EQ(en::inject_binding_decisions("q", "ctx", false), "ctx");
  memos(Value::list({memo("s", "", "")}));
  anchors(Value());  // the info line fails after the context was enlarged
  // Anchors are needed only for the log line, so their failure must not cost the caller the block
  // that was already added.
  std::string enlarged = en::inject_binding_decisions("q", "ctx", false);
  EXPECT_EQ(enlarged, en::build_binding_decisions_block({{"s", "", ""}}) + "\n\nctx");
  auto logs = host->logs();
  // One warning for each failed injection. The second has no info line beside it, because that
  // line is what failed.
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].level, platform::LogLevel::Warning);
  EXPECT_EQ(logs[0].formatted, "STR-195 binding-feedback injection failed: bad context");
  EXPECT_EQ(logs[1].formatted, "STR-195 binding-feedback injection failed: no anchors today");
}

}  // namespace
