/*
 * Checks how a file of hosted provider keys becomes model entries for the registry. Each test
 * writes the file into a sandbox, loads it, and looks at the resulting map and at what the fake
 * host logged. Providers with a usable key or the Vertex setting give entries, others are skipped,
 * and a broken file gives an empty map and one warning. Neither the result nor the log may depend
 * on a real key file, so the sandbox has to be in place before the load.
 */
#include "deliberation/registry/hosted_models.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry_sandbox.h"
#include "support/fake_host.h"

namespace {

using deliberation::registry::load_hosted_models;
using platform::LogLevel;
using platform::Map;
using platform::Value;
using registry_testing::Sandbox;
using testing_support::ScopedFakeHost;
using Keys = std::vector<std::string>;

// Keeps the order of the map, so comparing the result also checks the order of the entries and of
// their fields.
Keys keys_of(const Map& m) {
  Keys out;
  for (const auto& e : m) out.push_back(e.first);
  return out;
}

class HostedModels : public ::testing::Test {
 protected:
  // Replaces the whole file before each load, so one test can go through several contents in turn.
  Map load(const std::string& content) {
    Sandbox::write(box.hosted_file(), content);
    return load_hosted_models();
  }
  ScopedFakeHost host;
  Sandbox box;
};

TEST_F(HostedModels, KeyedProvidersGiveEntriesInFileOrder) {
  Map m = load(R"({"codex": {"api_key": "c-key"}, "gemini": {"api_key": "g-key", "model": "gemini-x"}})");
  // The provider "codex" is stored under the key "openai", while "gemini" keeps its own name.
  ASSERT_EQ(keys_of(m), (Keys{"openai", "gemini"}));
  const Value& openai = m.get("openai");
  EXPECT_EQ(keys_of(openai.as_map()), (Keys{"name", "api_url", "model", "api_key", "enabled", "backend", "hosted"}));
  EXPECT_EQ(openai.get("name"), Value("Codex (hosted)"));
  EXPECT_EQ(openai.get("api_url"), Value("https://api.openai.com/v1/chat/completions"));
  EXPECT_EQ(openai.get("model"), Value("codex-mini-latest"));
  EXPECT_EQ(openai.get("api_key"), Value("c-key"));
  const Value& gemini = m.get("gemini");
  EXPECT_EQ(keys_of(gemini.as_map()),
            (Keys{"name", "api_url", "model", "api_key", "enabled", "backend", "format", "hosted"}));
  // The configured model becomes part of the Gemini address, so "gemini-x" must appear both here
  // and in the model field.
  EXPECT_EQ(gemini.get("api_url"),
            Value("https://generativelanguage.googleapis.com/v1beta/models/gemini-x:generateContent"));
  EXPECT_EQ(gemini.get("model"), Value("gemini-x"));
  EXPECT_EQ(gemini.get("format"), Value("google"));
  EXPECT_EQ(gemini.get("hosted"), Value(true));
  EXPECT_TRUE(host->logs().empty());
}

TEST_F(HostedModels, GeminiModelAndVertexVariants) {
  // An empty model counts as not given: the default appears in the field and in the address.
  Map m = load(R"({"gemini": {"api_key": "k", "model": ""}})");
  EXPECT_EQ(m.get("gemini").get("model"), Value("gemini-2.5-flash"));
  EXPECT_EQ(m.get("gemini").get("api_url"),
            Value("https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:generateContent"));

  m = load(R"({"gemini": {"vertex_ai": true, "model": "gemini-pro"}})");
  const Value& vertex = m.get("gemini");
  // The Vertex entry has no "api_key" field at all, rather than an empty one.
  EXPECT_EQ(keys_of(vertex.as_map()), (Keys{"name", "api_url", "model", "enabled", "backend", "format", "hosted"}));
  EXPECT_EQ(vertex.get("format"), Value("vertex_ai"));
  EXPECT_EQ(vertex.get("model"), Value("gemini-pro"));
  EXPECT_EQ(vertex.get("api_url"),
            Value("https://us-central1-aiplatform.googleapis.com/v1/projects/{project}/locations/us-central1/"
                  "publishers/google/models/gemini-2.5-flash:generateContent"));

  // No usable key, for each reason: Vertex set to false, an empty key, a missing key, a null key
  // and no providers. These are ordinary states, so none of them is logged.
  for (const char* none : {R"({"gemini": {"vertex_ai": false}})", R"({"gemini": {"api_key": ""}})",
                           R"({"codex": {"model": "m"}})", R"({"codex": {"api_key": null}})", "{}"})
    EXPECT_TRUE(load(none).empty()) << none;
  EXPECT_TRUE(host->logs().empty());
}

TEST_F(HostedModels, ProvidersOutsideTheAllowlistAreSkippedWithAnInfoLine) {
  // The refused provider comes first in the file, so the entry for "codex" also shows that the
  // loop goes on after a skip.
  Map m = load(R"({"xai": {"api_key": "x"}, "codex": {"api_key": "c"}})");
  EXPECT_EQ(keys_of(m), Keys{"openai"});
  auto logs = host->logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, LogLevel::Info);
  EXPECT_EQ(logs[0].formatted, "Skipping non-allowlisted hosted provider: xai");
}

TEST_F(HostedModels, BrokenFilesGiveNothingAndOneWarningWithoutTheKey) {
  // A null `warning` means that only the message template is checked, because the parser's own
  // wording is not fixed here. In the first case the valid "gemini" entry comes before the bad one
  // and is dropped too: a failed load gives nothing, not a part.
  struct Case {
    const char* content;
    const char* warning;
  } cases[] = {
      {R"({"gemini": {"api_key": "sk-very-secret"}, "codex": "sk-very-secret"})",
       "Failed to load hosted models: 'str' object has no attribute 'get'"},
      {R"([{"api_key": "sk-very-secret"}])", "Failed to load hosted models: 'list' object has no attribute 'items'"},
      {R"({"gemini": {"api_key": "sk-very-secret"},)", nullptr},
      {"\xff{}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // Each case expects exactly one line, so those of the previous case must go first.
    host->clear_logs();
    EXPECT_TRUE(load(c.content).empty());
    auto logs = host->logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, LogLevel::Warning);
    EXPECT_EQ(logs[0].message_template, "Failed to load hosted models: %s");
    if (c.warning) {
      EXPECT_EQ(logs[0].formatted, c.warning);
    }
    // The key stands in several of these contents; an error text that quoted its input would carry
    // it into the log.
    EXPECT_EQ(logs[0].formatted.find("sk-very-secret"), std::string::npos);
  }
}

// Nothing is written here, so the load meets no file at all. Unlike a broken file, that is a
// normal setup and gives no warning.
TEST_F(HostedModels, MissingFileIsQuietlyEmpty) {
  EXPECT_TRUE(load_hosted_models().empty());
  EXPECT_TRUE(host->logs().empty());
}

}  // namespace
