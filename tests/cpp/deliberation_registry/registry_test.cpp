/*
 * Checks how the model registry is assembled by running the real get_models_config inside a
 * temporary HOME with a bare PATH. A usable models file wins outright. Without one, seats are
 * detected from executables and key variables, and hosted entries are consulted when detection
 * switches nothing on and the caller allows it. Each test arranges files, tools or variables
 * through Sandbox before the call, and reads the fake host's log to tell whether a source was
 * touched. Key order is compared as strictly as content.
 */
#include "deliberation/registry/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deliberation/registry/builtin_seats.h"
#include "registry_sandbox.h"
#include "support/fake_host.h"

namespace {

using deliberation::registry::default_models;
using deliberation::registry::get_models_config;
using platform::Map;
using platform::Value;
using registry_testing::Sandbox;
using testing_support::ScopedFakeHost;

// Collects keys in the map's iteration order, so comparing two results checks order as well as
// membership.
std::vector<std::string> keys_of(const Value& v) {
  std::vector<std::string> out;
  for (const auto& e : v.as_map()) out.push_back(e.first);
  return out;
}

using Keys = std::vector<std::string>;

// The order matters: results built from the built-in table are expected to list the seats exactly
// like this.
const Keys kSeatIds{"grok", "gemini", "openai", "anthropic"};
// Both keys contain the word "secret", so a single search of a log line shows whether either one
// leaked. The second entry is stored as "codex" but comes back as the "openai" seat.
const std::string kTwoHostedSeats = R"({"gemini": {"api_key": "g-secret"}, "codex": {"api_key": "c-secret"}})";

class Registry : public ::testing::Test {
 protected:
  // Members are built in this order, so the fake host is already in place when Sandbox's
  // constructor runs start_up, and it is destroyed after the sandbox.
  ScopedFakeHost host;
  Sandbox box;
};

TEST_F(Registry, NothingInstalledGivesTheFourBuiltInSeatsSwitchedOff) {
  Value r = get_models_config();
  ASSERT_EQ(keys_of(r), kSeatIds);
  // Grok differs from the other seats: it carries an api_key entry even when no key was found, and
  // never gains a backend entry. Gemini, left undetected, has just the keys of its table row.
  EXPECT_EQ(keys_of(r.get("grok")), (Keys{"name", "api_url", "model", "env_key", "enabled", "api_key"}));
  EXPECT_EQ(r.get("grok").get("api_key"), Value(""));
  EXPECT_EQ(keys_of(r.get("gemini")), keys_of(Value(default_models().get("gemini"))));
  for (const auto& id : kSeatIds) EXPECT_EQ(r.get(id).get("enabled"), Value(false)) << id;
  EXPECT_FALSE(r.get("grok").as_map().contains("backend"));
  EXPECT_TRUE(host->logs().empty());
}

TEST_F(Registry, BuiltInTableHasTheVendorEndpoints) {
  const Map& t = default_models();
  EXPECT_EQ(t.get("grok").get("api_url"), Value("https://api.x.ai/v1/chat/completions"));
  // The {project} part stays literal in the table.
  EXPECT_EQ(t.get("gemini").get("api_url"),
            Value("https://us-central1-aiplatform.googleapis.com/v1/projects/{project}/locations/us-central1/"
                  "publishers/google/models/gemini-2.5-flash:generateContent"));
  EXPECT_EQ(t.get("openai").get("api_url"), Value("https://api.openai.com/v1/chat/completions"));
  EXPECT_EQ(t.get("anthropic").get("api_url"), Value("https://api.anthropic.com/v1/messages"));
  EXPECT_EQ(keys_of(t.get("openai")), (Keys{"name", "api_url", "model", "env_key", "enabled", "prefer_cli"}));
  EXPECT_EQ(keys_of(t.get("anthropic")),
            (Keys{"name", "api_url", "model", "env_key", "enabled", "format", "prefer_cli", "cli_command"}));
}

// One detection scenario. The null pointers mean that the entry must be absent from the seat, not
// that the check is skipped.
struct DetectionCase {
  const char* label;
  std::vector<std::string> tools;                          // executables on PATH
  std::vector<std::pair<std::string, std::string>> keys;  // variables set
  const char* seat;
  Keys expected_keys;
  const char* format;   // nullptr: no format key
  const char* backend;  // nullptr: no backend key
  const char* tool;     // the tool whose path is expected, or nullptr
};

// Entries that the built-in row already has, such as format, keep their position when detection
// overwrites them; cli_path, codex_path and backend are appended. The codex row below shows the
// other case: openai has no format in the table, so its format lands after prefer_cli.
const Keys kCliSeatWithFormat{"name", "api_url", "model", "env_key", "enabled", "format", "prefer_cli", "cli_command",
                      "cli_path", "codex_path", "backend"};
const Keys kApiAnthropic{"name", "api_url", "model", "env_key", "enabled", "format", "prefer_cli", "cli_command",
                         "api_key", "backend"};

// The gemini rows fix the precedence of its three tools as gemini, then antigravity, then agy. The
// claude row fixes that an installed tool beats a key for the same seat.
const DetectionCase kDetection[] = {
    {"only agy", {"agy"}, {}, "gemini", kCliSeatWithFormat, "gemini_cli", "cli", "agy"},
    {"only antigravity", {"antigravity"}, {}, "gemini", kCliSeatWithFormat, "gemini_cli", "cli", "antigravity"},
    {"gemini beats agy", {"agy", "gemini"}, {}, "gemini", kCliSeatWithFormat, "gemini_cli", "cli", "gemini"},
    {"antigravity beats agy", {"agy", "antigravity"}, {}, "gemini", kCliSeatWithFormat, "gemini_cli", "cli", "antigravity"},
    {"claude beats its key", {"claude"}, {{"ANTHROPIC_API_KEY", "sk-ant"}}, "anthropic", kCliSeatWithFormat, "codex_cli",
     "cli", "claude"},
    {"codex gets a format of its own",
     {"codex"},
     {},
     "openai",
     {"name", "api_url", "model", "env_key", "enabled", "prefer_cli", "format", "cli_path", "codex_path", "backend"},
     "codex_cli",
     "cli",
     "codex"},
    {"openai key without codex",
     {},
     {{"OPENAI_API_KEY", "sk-openai"}},
     "openai",
     {"name", "api_url", "model", "env_key", "enabled", "prefer_cli", "api_key", "backend"},
     nullptr,
     "api",
     nullptr},
    {"anthropic key without claude", {}, {{"ANTHROPIC_API_KEY", "sk-ant"}}, "anthropic", kApiAnthropic, "anthropic",
     "api", nullptr},
    {"credentials file for gemini",
     {},
     {{"GOOGLE_APPLICATION_CREDENTIALS", "/creds.json"}},
     "gemini",
     {"name", "api_url", "model", "env_key", "enabled", "format", "prefer_cli", "cli_command", "api_key", "backend"},
     "vertex_ai",
     "api",
     nullptr},
    {"grok key", {}, {{"XAI_API_KEY", "xai-1"}}, "grok",
     {"name", "api_url", "model", "env_key", "enabled", "api_key"}, nullptr, nullptr, nullptr},
};

TEST_F(Registry, DetectionSwitchesSeatsOnWithKeysInPlace) {
  for (const DetectionCase& c : kDetection) {
    SCOPED_TRACE(c.label);
    // A fresh sandbox for each case gives it its own HOME and PATH and clears the key variables.
    // Its destructor undoes the setenv calls below, so no case sees the tools or keys of the one
    // before.
    Sandbox local;
    for (const auto& t : c.tools) local.tool(t);
    for (const auto& [k, v] : c.keys) setenv(k.c_str(), v.c_str(), 1);
    Value seat = get_models_config().get(c.seat);
    EXPECT_EQ(keys_of(seat), c.expected_keys);
    EXPECT_EQ(seat.get("enabled"), Value(true));
    // A missing entry reads as an empty Value here, so this line cannot tell absent from null; the
    // exact key list above does that.
    EXPECT_EQ(seat.get("format"), c.format ? Value(c.format) : Value());
    EXPECT_EQ(seat.get("backend"), c.backend ? Value(c.backend) : Value());
    if (c.tool) {
      std::string path = (local.bin() / c.tool).string();
      EXPECT_EQ(seat.get("cli_path"), Value(path));
      EXPECT_EQ(seat.get("codex_path"), Value(path));
      // In the claude case ANTHROPIC_API_KEY is set as well, and it still must not be copied into
      // a seat served by a tool.
      EXPECT_FALSE(seat.as_map().contains("api_key"));
    } else if (!c.keys.empty()) {
      // For gemini the stored "key" is the value of GOOGLE_APPLICATION_CREDENTIALS itself, here
      // the path /creds.json, which need not exist for the seat to be switched on.
      EXPECT_EQ(seat.get("api_key"), Value(c.keys.front().second));
    }
    // A seat served by Antigravity keeps the command it was configured with.
    if (std::string(c.seat) == "gemini" && c.tool) {
      EXPECT_EQ(seat.get("cli_command"), Value("gemini"));
    }
  }
}

// A variable that is set but empty counts like an unset one.
TEST_F(Registry, EmptyKeyVariableLeavesGrokOffWithAnEmptyKey) {
  setenv("XAI_API_KEY", "", 1);
  Value grok = get_models_config().get("grok");
  EXPECT_EQ(grok.get("enabled"), Value(false));
  EXPECT_EQ(grok.get("api_key"), Value(""));
}

TEST_F(Registry, NonExecutableFilesAreNotTools) {
  // The file has mode 0644, so its name matches but it must not switch the seat on.
  box.tool("claude", /*executable=*/false);
  EXPECT_EQ(get_models_config().get("anthropic").get("enabled"), Value(false));

  auto later = box.bin().parent_path() / "later";
  std::filesystem::create_directories(later);
  box.tool("claude", true, later);
  // The unusable claude still comes first on PATH. The search has to pass over it and go on to the
  // next folder instead of stopping at the first matching name.
  setenv("PATH", (box.bin().string() + ":" + later.string()).c_str(), 1);
  EXPECT_EQ(get_models_config().get("anthropic").get("cli_path"), Value((later / "claude").string()));
}

// The installed claude and the OpenAI key would both switch seats on under detection. Neither may
// be merged in, because a stored registry is returned whole: unknown fields, key order, a seat
// that is not a map and an integer wider than 64 bits all survive.
TEST_F(Registry, ModelsFileIsReturnedExactlyAsStored) {
  box.tool("claude");
  setenv("OPENAI_API_KEY", "sk", 1);
  Sandbox::write(box.models_file(),
                 R"({"zeta": {"model": "m", "weird": [1, {"b": 2, "a": 1}], "enabled": true, "n": 123456789012345678901234567890},)"
                 R"( "alpha": "not a map", "grok": {"enabled": false}})");
  Value r = get_models_config();
  EXPECT_EQ(keys_of(r), (Keys{"zeta", "alpha", "grok"}));
  EXPECT_EQ(keys_of(r.get("zeta")), (Keys{"model", "weird", "enabled", "n"}));
  EXPECT_EQ(r.get("zeta").get("n").big_int_digits(), "123456789012345678901234567890");
  EXPECT_EQ(keys_of(r.get("zeta").get("weird").as_array()[1]), (Keys{"b", "a"}));
  EXPECT_EQ(r.get("alpha"), Value("not a map"));
  EXPECT_EQ(keys_of(r.get("grok")), Keys{"enabled"});
}

// A valid map is final even when it enables nothing. Detection would have returned four seats
// because codex is installed, so the sizes 0 and 1 show it did not run, and the empty log shows
// the hosted fallback was not used.
TEST_F(Registry, ModelsFileWithNoSeatOnSkipsDetectionAndHostedKeys) {
  box.tool("codex");
  Sandbox::write(box.hosted_file(), kTwoHostedSeats);
  for (const char* stored : {"{}", R"({"a": {"enabled": false}})"}) {
    Sandbox::write(box.models_file(), stored);
    Value r = get_models_config();
    EXPECT_EQ(r.as_map().size(), std::string(stored) == "{}" ? 0u : 1u);
  }
  EXPECT_TRUE(host->logs().empty());
}

TEST_F(Registry, UnusableModelsFilesCountAsNoFileSilently) {
  box.tool("codex");
  // Covers empty and truncated text, JSON that is not a map, bytes that are not UTF-8, and a byte
  // order mark before an otherwise valid map. If the mark were skipped, the last one would parse
  // as {} and give an empty registry.
  const char* contents[] = {"", "{\"a\": ", "[1, 2]", "\"text\"", "null", "\xff\xfe{}", "\xef\xbb\xbf{}"};
  for (const char* content : contents) {
    SCOPED_TRACE(content);
    Sandbox::write(box.models_file(), content);
    Value r = get_models_config();
    ASSERT_EQ(keys_of(r), kSeatIds);
    // Finding codex proves that detection ran, rather than the plain table being returned.
    EXPECT_EQ(r.get("openai").get("backend"), Value("cli"));
  }
  std::filesystem::remove(box.models_file());
  // A folder under the file's name makes the read itself fail, and that too counts as no file.
  std::filesystem::create_directory(box.models_file());
  EXPECT_EQ(keys_of(get_models_config()), kSeatIds);
  EXPECT_TRUE(host->logs().empty());
}

TEST_F(Registry, HostedEntriesStandInWhenNothingIsDetected) {
  Sandbox::write(box.hosted_file(), kTwoHostedSeats);
  Value r = get_models_config();
  EXPECT_EQ(keys_of(r), (Keys{"gemini", "openai"}));
  EXPECT_EQ(r.get("openai").get("hosted"), Value(true));
  auto logs = host->logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, platform::LogLevel::Info);
  EXPECT_EQ(logs[0].formatted.find("secret"), std::string::npos);

  // One hosted entry is not enough to stand in; the four built-in seats come back instead.
  Sandbox::write(box.hosted_file(), R"({"gemini": {"api_key": "g"}})");
  EXPECT_EQ(keys_of(get_models_config()), kSeatIds);
}

TEST_F(Registry, HostedKeysAreNotReadWhenNotAllowedOrNotNeeded) {
  // A broken hosted file would log a warning if it were read.
  Sandbox::write(box.hosted_file(), "not json");
  Value r = get_models_config(false);
  EXPECT_EQ(keys_of(r), kSeatIds);
  // With codex present a seat is on, so the hosted file stays unread even though this call allows
  // it.
  box.tool("codex");
  r = get_models_config();
  EXPECT_EQ(r.get("openai").get("enabled"), Value(true));
  EXPECT_TRUE(host->logs().empty());
}

TEST_F(Registry, ResultsAreFreshCopies) {
  box.tool("gemini");
  Value first = get_models_config();
  // Changes the returned value at two depths. If it shared storage with the built-in table, the
  // second call would show the edits.
  first.as_map()["gemini"].as_map().set("enabled", false);
  first.as_map()["grok"].as_map().set("name", "changed");
  Value second = get_models_config();
  EXPECT_EQ(second.get("gemini").get("enabled"), Value(true));
  EXPECT_EQ(second.get("grok").get("name"), Value("Grok"));
  EXPECT_EQ(default_models().get("gemini").get("enabled"), Value(false));
  // Detection adds cli_path to its result, so this shows that it works on a copy of the table row.
  EXPECT_FALSE(default_models().get("gemini").as_map().contains("cli_path"));
}

TEST_F(Registry, ReplacedNamesAreHonoured) {
  auto other = box.home() / "elsewhere.json";
  Sandbox::write(other, R"({"mine": {"enabled": true}})");
  // The path is looked up by name through the host at call time, so a replacement takes effect
  // after start-up has already formed the default path.
  host->replace("MODELS_CONFIG", Value(other.string()));
  EXPECT_EQ(keys_of(get_models_config()), Keys{"mine"});
  EXPECT_EQ(deliberation::registry::models_config_path(), other.string());

  // An absent file and no tools or keys leave the hosted loader as the last source. It is called
  // once, and passing false must keep the count at 1.
  host->replace("MODELS_CONFIG", Value((box.home() / "absent.json").string()));
  int calls = 0;
  host->replace("_load_hosted_models", testing_support::fake_function([&](const platform::Array&, const Map&) {
                  ++calls;
                  return Value(Map{{"x", Map{{"hosted", true}}}, {"y", Map{{"hosted", true}}}});
                }));
  EXPECT_EQ(keys_of(get_models_config()), (Keys{"x", "y"}));
  EXPECT_EQ(calls, 1);
  get_models_config(false);
  EXPECT_EQ(calls, 1);
}

}  // namespace
