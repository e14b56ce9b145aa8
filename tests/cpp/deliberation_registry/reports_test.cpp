/*
 * Checks the two reports built on the registry: the overview of configured and missing seats, and
 * the status that names whose keys are in use. Most tests call serve to replace the registry and
 * the hosted loader by name on the fake host, then compare the whole report. The others let the
 * real registry run against the sandbox's files and tools.
 */
#include "deliberation/registry/reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry_sandbox.h"
#include "support/fake_host.h"

namespace {

using deliberation::registry::configure_models;
using deliberation::registry::get_deliberation_status;
using platform::Array;
using platform::Map;
using platform::Value;
using registry_testing::Sandbox;
using testing_support::fake_function;
using testing_support::ScopedFakeHost;
using Keys = std::vector<std::string>;

// Keeps iteration order, so the reports' key order can be checked apart from their values.
Keys keys_of(const Value& v) {
  Keys out;
  for (const auto& e : v.as_map()) out.push_back(e.first);
  return out;
}

// Shared by each status case that expects mode "none".
const char* const kNone =
    "No models available. Configure API keys in ~/.kestrow/models.json or hosted keys will be used when available.";

// Builds n hosted seats named h0, h1 and so on; n = 0 gives an empty map, meaning no hosted keys.
Map hosted_entries(int n) {
  Map m;
  for (int i = 0; i < n; ++i) m.set("h" + std::to_string(i), Map{{"enabled", true}, {"hosted", true}});
  return m;
}

class Reports : public ::testing::Test {
 protected:
  // The reports read both operations through the module, as a host test would replace them.
  void serve(Value registry, int hosted = 0) {
    // The registry is captured by value, so the replacement stays valid after serve returns.
    // Calling serve again swaps in the next case's data.
    host->replace("get_models_config", fake_function([registry](const Array&, const Map&) { return registry; }));
    host->replace("_load_hosted_models", fake_function([this, hosted](const Array&, const Map&) {
                    ++hosted_reads;
                    return Value(hosted_entries(hosted));
                  }));
  }
  ScopedFakeHost host;
  Sandbox box;
  // Counts calls to the replaced hosted loader; a test that loops over cases must reset it itself.
  int hosted_reads = 0;
};

TEST_F(Reports, OverviewKeysAndFixedTexts) {
  serve(Value(Map{}));
  Value r = configure_models();
  EXPECT_EQ(keys_of(r), (Keys{"configured_models", "model_details", "missing_models", "config_path", "note"}));
  EXPECT_EQ(r.get("configured_models"), Value::list());
  EXPECT_TRUE(r.get("model_details").as_map().empty());
  EXPECT_TRUE(r.get("missing_models").as_map().empty());
  EXPECT_EQ(r.get("config_path"), Value(box.models_file().string()));
  EXPECT_EQ(r.get("note"), Value("CLI backends use your existing subscription (no extra API cost). API backends "
                                 "require separate API keys."));
}

TEST_F(Reports, OverviewDetailsFollowEachSeat) {
  // Seats are sorted by truthiness, not by a strict true: "yes" and 2 are on, while 0, an empty
  // text and None are off.
  serve(Value(Map{
      {"cx", Map{{"enabled", true}, {"format", "codex_cli"}, {"backend", "api"}, {"model", "m1"}, {"name", "CX"}}},
      {"off", Map{{"enabled", 0}, {"env_key", "OFF_KEY"}, {"cli_command", "offtool"}}},
      {"gm", Map{{"model", "g"}, {"enabled", "yes"}, {"format", "gemini_cli"}}},
      {"bare", Map{{"enabled", 2}}},
      {"nulls", Map{{"enabled", Value()}, {"env_key", Value()}, {"cli_command", 7}}},
      {"empty_on", Map{{"enabled", ""}}},
  }));
  Value r = configure_models();
  EXPECT_EQ(r.get("configured_models"), Value::list_of_strings({"cx", "gm", "bare"}));
  const Value& d = r.get("model_details");
  EXPECT_EQ(keys_of(d), (Keys{"cx", "gm", "bare"}));
  EXPECT_EQ(keys_of(d.get("cx")), (Keys{"name", "backend", "model"}));
  // The codex_cli format makes the reported backend "cli" although the seat stores "api".
  EXPECT_EQ(d.get("cx"), Value(Map{{"name", "CX"}, {"backend", "cli"}, {"model", "m1"}}));
  // The gemini_cli format alone does not do that: with no backend stored the report says "api". A
  // missing name falls back to the seat's id.
  EXPECT_EQ(d.get("gm"), Value(Map{{"name", "gm"}, {"backend", "api"}, {"model", "g"}}));
  EXPECT_EQ(d.get("bare"), Value(Map{{"name", "bare"}, {"backend", "api"}, {"model", ""}}));
  const Value& missing = r.get("missing_models");
  EXPECT_EQ(keys_of(missing), (Keys{"off", "nulls", "empty_on"}));
  EXPECT_EQ(missing.get("off"), Value("Set OFF_KEY or install offtool CLI"));
  // A None env_key becomes the word "key", and a cli_command that is not text becomes empty, which
  // leaves two spaces before CLI.
  EXPECT_EQ(missing.get("nulls"), Value("Set key or install  CLI"));
}

TEST_F(Reports, OverviewOfTheBuiltInSeatsNamesTheirCommands) {
  // The real registry: nothing installed, no keys, no hosted keys.
  Value r = configure_models();
  EXPECT_EQ(r.get("configured_models"), Value::list());
  // Grok and openai have no cli_command in the built-in table, hence the double space in their
  // messages.
  EXPECT_EQ(r.get("missing_models"), Value(Map{{"grok", "Set XAI_API_KEY or install  CLI"},
                                               {"gemini", "Set GOOGLE_APPLICATION_CREDENTIALS or install gemini CLI"},
                                               {"openai", "Set OPENAI_API_KEY or install  CLI"},
                                               {"anthropic", "Set ANTHROPIC_API_KEY or install claude CLI"}}));
  EXPECT_EQ(keys_of(r.get("missing_models")), (Keys{"grok", "gemini", "openai", "anthropic"}));
  EXPECT_EQ(get_deliberation_status(), Value(Map{{"mode", "none"}, {"note", kNone}}));
}

// Two enabled seats not marked hosted give "byok". Failing that, two hosted entries give "hosted",
// and anything less gives "none". A single own seat does not add up with a single hosted one.
TEST_F(Reports, StatusModes) {
  Map own{{"enabled", true}};
  Map hosted_seat{{"enabled", true}, {"hosted", true}};
  struct Case {
    const char* label;
    Map registry;
    int hosted;
    Value expected;
  } cases[] = {
      {"two own seats win over hosted keys", Map{{"a", own}, {"b", own}, {"c", Map{}}}, 2,
       Value(Map{{"mode", "byok"}, {"note", "Using your own API keys."}, {"byok_models", Value::list_of_strings({"a", "b"})}})},
      {"one own seat is not enough", Map{{"a", own}}, 0, Value(Map{{"mode", "none"}, {"note", kNone}})},
      {"one own seat and hosted keys", Map{{"a", own}}, 2, Value(Map{{"mode", "hosted"}})},
      {"hosted-marked seats are not own", Map{{"a", own}, {"b", hosted_seat}}, 1,
       Value(Map{{"mode", "none"}, {"note", kNone}})},
      {"one hosted entry is not enough", Map{}, 1, Value(Map{{"mode", "none"}, {"note", kNone}})},
      {"hosted fallback registry", Map{{"gemini", hosted_seat}, {"openai", hosted_seat}}, 2,
       Value(Map{{"mode", "hosted"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    hosted_reads = 0;
    serve(Value(c.registry), c.hosted);
    Value r = get_deliberation_status();
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(keys_of(r), keys_of(c.expected));
    // The hosted loader is read exactly once in every case, even when own seats already decide the
    // mode.
    EXPECT_EQ(hosted_reads, 1);
  }
}

// Neither report catches anything: the access that meets a value of the wrong shape fails.
TEST_F(Reports, RegistryOrSeatOfAnotherShapeFails) {
  // The message tells which level failed: a registry that is not a map fails on 'items', a seat
  // that is not a map fails on 'get'. In the third case a valid seat comes first, so one good seat
  // must not hide the bad one.
  struct Case {
    const char* label;
    Value registry;
    const char* message;
  } cases[] = {
      {"registry is a list", Value::list_of_strings({"a", "b"}), "'list' object has no attribute 'items'"},
      {"registry is None", Value(), "'NoneType' object has no attribute 'items'"},
      {"a seat is a text", Value(Map{{"ok", Map{{"enabled", true}}}, {"junk", "not a map"}}),
       "'str' object has no attribute 'get'"},
      {"a seat is a list", Value(Map{{"junk", Value::list_of_strings({"x"})}}), "'list' object has no attribute 'get'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    serve(c.registry);
    for (auto report : {&configure_models, &get_deliberation_status}) {
      try {
        report();
        // Reached when the report returns normally; without it a report that swallowed the error
        // would pass.
        ADD_FAILURE() << "no error";
      } catch (const platform::Error& e) {
        EXPECT_EQ(e.kind(), platform::ErrorKind::AttributeError);
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

TEST_F(Reports, ModelsFileOfAnotherShapeReportsTheDetectedSeats) {
  // Valid JSON but a list, so the registry treats it as no file and detects seats instead of
  // failing as in the test above.
  Sandbox::write(box.models_file(), "[1, 2, 3]");
  box.tool("claude");
  box.tool("codex");
  Value overview = configure_models();
  // The order is that of the built-in seats, not the order in which the tools were created.
  EXPECT_EQ(overview.get("configured_models"), Value::list_of_strings({"openai", "anthropic"}));
  Value status = get_deliberation_status();
  EXPECT_EQ(status.get("byok_models"), Value::list_of_strings({"openai", "anthropic"}));
}

}  // namespace
