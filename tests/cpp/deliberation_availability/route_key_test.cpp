/*
 * Checks how a seat id and its config become the text key of the account behind a call: an
 * explicit quota group comes first, then a command-line route, then an API route. A fake
 * ai.quota_groups module, installed before each test, answers by model prefix, counts its calls
 * and keeps the last arguments, so tests also see whether the host was asked and with what. The
 * API test changes a process-wide environment variable and unsets it at the end.
 */
#include "deliberation/availability/route_key.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>

#include "support/fake_host.h"

namespace av = deliberation::availability;
using platform::Array;
using platform::Map;
using platform::Value;
using testing_support::fake_function;
using testing_support::ScopedFakeHost;

namespace {

// The host's quota groups: Gemini models in one group, Claude and GPT models in the other.
class RouteKey : public ::testing::Test {
 protected:
  void SetUp() override { install_quota_groups(); }

  void install_quota_groups() {
    host_->add_module("ai.quota_groups",
                      Map{{"GROUP_GEMINI", Value("gemini")},
                          {"GROUP_CLAUDE_GPT", Value("claude_gpt")},
                          {"antigravity_quota_group", fake_function([this](const Array& args, const Map&) {
                             // Count and arguments are recorded before the answer is chosen, so a
                             // lookup that goes on to throw is counted too.
                             ++lookups_;
                             last_args_ = args;
                             // The second argument is the config. A missing or non-text model
                             // becomes the empty string, matches no prefix and ends in the null
                             // answer below.
                             const std::string model = args.at(1).get("model").is_str() ? args[1].get("model").as_str() : "";
                             if (model.starts_with("gemini")) return Value("gemini");
                             if (model.starts_with("claude") || model.starts_with("gpt")) return Value("claude_gpt");
                             if (model == "boom") throw platform::Error(platform::ErrorKind::RuntimeError, "lookup failed");
                             return Value();
                           })}});
  }

  // Takes the map by value so that tests can pass brace lists. It always hands over a map, so
  // cases with an absent or non-map config call account_route_key directly.
  std::string key(const char* seat, Map config) { return av::account_route_key(Value(seat), Value(std::move(config))); }

  ScopedFakeHost host_;
  // The fake lookup writes this and last_args_ through its captured this pointer.
  std::atomic<int> lookups_{0};
  Array last_args_;
};

TEST_F(RouteKey, ExplicitGroupComesFirst) {
  // The group is trimmed and lower-cased, so spelling variants share one route.
  EXPECT_EQ(key("s", {{"quota_group", Value("  Claude_GPT ")}}), "group:claude_gpt");
  EXPECT_EQ(key("s", {{"quota_group", Value("Team")}, {"backend", Value("cli")}, {"cli_path", Value("/bin/claude")}}),
            "group:team");
  EXPECT_EQ(key("s", {{"quota_group", Value("x")}, {"api_url", Value("https://a")}}), "group:x");
  // A group of blanks counts as absent, and the command-line rule decides.
  EXPECT_EQ(key("s", {{"quota_group", Value("   ")}, {"backend", Value("cli")}, {"cli_command", Value("codex")}}),
            "cli:codex-cli");
}

// The command-line route is chosen by backend "cli", whatever its case and padding, or by
// auth_mode "chat_login", which wins even over backend "api". An api_url or api_key beside it
// changes nothing.
TEST_F(RouteKey, CommandLineForms) {
  struct Case {
    const char* seat;
    Map config;
    const char* route;
  };
  // Known programs are found by name inside the last path part, with claude tested before codex,
  // so "Claude-Codex" is claude-cli. A blank cli_path is passed over for the next setting, here
  // codex_path. Without a command the seat id stands in, then "unknown". "/opt/tools/" has no last
  // part, so the whole path is kept.
  const Case cases[] = {
      {"s", {{"backend", Value(" CLI ")}, {"cli_path", Value("/usr/bin/claude")}, {"api_url", Value("https://x")},
             {"api_key", Value("k")}}, "cli:claude-cli"},
      {"s", {{"auth_mode", Value("chat_login")}, {"command", Value("codex")}}, "cli:codex-cli"},
      {"s", {{"backend", Value("api")}, {"auth_mode", Value("chat_login")}, {"command", Value("cursor-agent")}},
       "cli:cursor-cli"},
      {"s", {{"backend", Value("cli")}, {"cli_path", Value("   ")}, {"codex_path", Value("/opt/codex")}}, "cli:codex-cli"},
      {"claude", {{"backend", Value("cli")}}, "cli:claude-cli"},
      {"s", {{"backend", Value("cli")}, {"cli_path", Value("/usr/local/bin/agy-wrapper")}}, "cli:agy-wrapper"},
      {"s", {{"backend", Value("cli")}, {"cli_path", Value("/opt/tools/")}}, "cli:/opt/tools/"},
      {"s", {{"backend", Value("cli")}, {"cli_path", Value("/x/Claude-Codex")}}, "cli:claude-cli"},
      {"s", {{"backend", Value("cli")}, {"cli_command", Value("Muse")}}, "cli:muse"},
      {" My Seat ", {{"backend", Value("cli")}}, "cli:my seat"},
      {"", {{"backend", Value("cli")}}, "cli:unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    EXPECT_EQ(key(c.seat, c.config), c.route);
  }
  // None of these routes may ask the host. That includes agy-wrapper, which merely contains "agy"
  // and so is not taken for the Gemini family.
  EXPECT_EQ(lookups_, 0);
}

TEST_F(RouteKey, GeminiFamilyAsksTheHostsQuotaGroups) {
  // The programs agy, antigravity and gemini all become google-cli, and the group of the
  // configured model is appended. One program can thus give two routes, and a model without a
  // group adds no suffix.
  EXPECT_EQ(key("g", {{"backend", Value("cli")}, {"cli_path", Value("/usr/local/bin/agy")}, {"model", Value("gemini-3-pro")}}),
            "cli:google-cli:gemini");
  EXPECT_EQ(last_args_.at(0), Value("g"));
  EXPECT_EQ(key("g", {{"backend", Value("cli")}, {"cli_command", Value("antigravity")}, {"model", Value("claude-opus")}}),
            "cli:google-cli:claude_gpt");
  EXPECT_EQ(key("g", {{"backend", Value("cli")}, {"cli_command", Value("gemini")}, {"model", Value("mystery")}}),
            "cli:google-cli");
  // "gemini" is tested before "claude".
  EXPECT_EQ(key("g", {{"backend", Value("cli")}, {"cli_command", Value("claude-gemini")}, {"model", Value("x")}}),
            "cli:google-cli");
  // One lookup for each of the four keys above, so "claude-gemini" was asked about as well.
  EXPECT_EQ(lookups_, 4);
  // A failing lookup reaches the caller; it is not turned into the plain "cli:google-cli" of an
  // unknown model.
  EXPECT_THROW(key("g", {{"backend", Value("cli")}, {"cli_command", Value("gemini")}, {"model", Value("boom")}}),
               platform::Error);
}

TEST_F(RouteKey, WithoutQuotaGroupsOnlyGeminiFamilyFails) {
  // While it lives, this second host takes the place of the fixture's, where SetUp has already
  // installed the quota groups.
  ScopedFakeHost bare;  // a host without ai.quota_groups
  EXPECT_THROW(key("g", {{"backend", Value("cli")}, {"cli_command", Value("gemini")}}), platform::Error);
  EXPECT_THROW(av::google_cli_quota_group(Value("g")), platform::Error);
  EXPECT_EQ(key("c", {{"backend", Value("cli")}, {"cli_command", Value("claude")}}), "cli:claude-cli");
  EXPECT_EQ(key("deepseek-chat", {}), "api:deepseek:nokey:noenv");
  // A module that lacks the lookup function fails just like a missing module, and is not read as
  // "no group".
  bare->add_module("ai.quota_groups", Map{{"GROUP_GEMINI", Value("gemini")}});
  EXPECT_THROW(key("g", {{"backend", Value("cli")}, {"cli_command", Value("gemini")}}), platform::Error);
}

// An API route starts with the api_url if there is one, otherwise with the vendor found from the
// seat id, or the id itself if no vendor matches. With a URL the seat id drops out, so seats "s"
// and "t" below share a route.
TEST_F(RouteKey, ApiForms) {
  // An inherited value would replace the "nokey" form expected below.
  unsetenv("KD_ROUTE_TEST_KEY");
  EXPECT_EQ(av::account_route_key(Value("gpt-4o")), "api:openai:nokey:noenv");
  // A config that is not a map, here a list and then a text, counts as empty.
  EXPECT_EQ(av::account_route_key(Value("grok"), Value::list()), "api:xai:nokey:noenv");
  EXPECT_EQ(av::account_route_key(Value("x"), Value("text")), "api:x:nokey:noenv");
  EXPECT_EQ(key("deepseek-chat", {}), "api:deepseek:nokey:noenv");
  // While the variable is unset, its trimmed, lower-cased name ends the route, which keeps seats
  // that wait for different variables apart.
  EXPECT_EQ(key("s", {{"env_key", Value(" KD_ROUTE_TEST_KEY ")}}), "api:s:nokey:kd_route_test_key");

  setenv("KD_ROUTE_TEST_KEY", "sk-secret", 1);
  const std::string digest = av::key_digest_prefix("sk-secret");
  // Once the variable has a value, the digest replaces both "nokey" and the variable's name.
  EXPECT_EQ(key("s", {{"env_key", Value("KD_ROUTE_TEST_KEY")}}), "api:s:" + digest);
  // A set api_key wins over the variable; blanks are part of the key.
  EXPECT_EQ(key("s", {{"env_key", Value("KD_ROUTE_TEST_KEY")}, {"api_key", Value("other")}}),
            "api:s:" + av::key_digest_prefix("other"));
  EXPECT_NE(key("s", {{"api_key", Value(" other ")}}), key("s", {{"api_key", Value("other")}}));
  unsetenv("KD_ROUTE_TEST_KEY");

  // The endpoint is trimmed and lower-cased; one key at two URLs is two routes.
  EXPECT_EQ(key("s", {{"api_url", Value(" HTTPS://API.Example/v1 ")}, {"api_key", Value("k")}}),
            key("t", {{"api_url", Value("https://api.example/v1")}, {"api_key", Value("k")}}));
  EXPECT_NE(key("s", {{"api_url", Value("https://a/v1")}, {"api_key", Value("k")}}),
            key("s", {{"api_url", Value("https://b/v1")}, {"api_key", Value("k")}}));
  // A non-text seat id fails the vendor rule: the id's text stands in.
  EXPECT_EQ(av::account_route_key(Value(42), Value(Map{})), "api:42:nokey:noenv");
}

// The prefix is 12 hex digits, the first 48 bits of the hash.
TEST_F(RouteKey, DigestIsAKnownSha256PrefixAndNeverTheKey) {
  // sha256("abc") = ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
  EXPECT_EQ(av::key_digest_prefix("abc"), "ba7816bf8f01");
  const std::string secret = "sk-live-0123456789abcdef";
  const std::string route = key("s", {{"api_key", Value(secret)}, {"api_url", Value("https://x")}});
  EXPECT_EQ(route, "api:https://x:" + av::key_digest_prefix(secret));
  // The two searches look for separate pieces of the key, so a route holding only a shortened key
  // would fail too.
  EXPECT_EQ(route.find("sk-live"), std::string::npos);
  EXPECT_EQ(route.find("0123456789"), std::string::npos);
}

// The host's answer comes back unchanged, null included, so leaving out the suffix is up to
// account_route_key.
TEST_F(RouteKey, GoogleCliQuotaGroupPassesConfigAsGiven) {
  EXPECT_EQ(av::google_cli_quota_group(Value("g"), Value(Map{{"model", Value("gemini-pro")}})), Value("gemini"));
  EXPECT_TRUE(last_args_.at(1).get("model") == Value("gemini-pro"));
  EXPECT_TRUE(av::google_cli_quota_group(Value("g")).is_null());
  EXPECT_TRUE(last_args_.at(1).is_null());  // absent stays absent
}

}  // namespace
