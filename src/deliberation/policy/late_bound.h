// The policy subsystem's settings and its calls between module operations, read through
// the module at each use: a host (or a test) may replace any of them after start-up.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::policy {

// Start-up values of the module's tables.
inline constexpr const char* PREMIUM_APPROVAL_ENV = "KESTROW_PREMIUM_APPROVED";
inline constexpr const char* AUTONOMY_ENV_MARKERS[] = {"KESTROW_AUTONOMOUS", "KESTROW_LOOP", "KESTROW_TICK",
                                                       "KESTROW_DAEMON", "KESTROW_CRON"};
inline constexpr const char* TRUTHY[] = {"1", "true", "yes", "on", "y", "t"};
inline constexpr const char* PRICED_MODEL = "claude-fable-5";
inline constexpr double FALLBACK_INPUT_PRICE = 10.0;
inline constexpr double FALLBACK_OUTPUT_PRICE = 50.0;
platform::Value premium_model_pricing();  // {"claude-fable-5": (10.0, 50.0)}
platform::Value autonomy_env_markers();   // the list above
platform::Value truthy_texts();           // the set above

namespace late {

std::string policy_file();
std::string premium_spend_file();
std::string grok_usage_log();
platform::Value premium_model_pricing();
platform::Value autonomy_env_markers();
platform::Value truthy_texts();
platform::Value premium_approval_env();

bool env_truthy(const platform::Value& name);
bool is_autonomous_launcher();
bool premium_autonomous_approved();
bool is_premium_model(const platform::Value& config);
bool premium_requires_approval(const platform::Value& config);
platform::Value premium_pricing_for(const platform::Value& config);
platform::Value estimate_premium_cost_usd(const platform::Value& config, const platform::Value& in_tokens,
                                          const platform::Value& out_tokens);
bool plan_free_active(const platform::Value& config, const platform::Value& now);
void record_premium_spend(const platform::Map& kwargs);
platform::Value read_premium_month_to_date(const platform::Value& model_id, const platform::Value& now);
platform::Value backfill_spend_snapshot();
bool grok_in_panel(const platform::Value& enabled_models);
platform::Value tally(const char* name, const platform::Value& verdicts);
platform::Value split_lines(const platform::Value& final_verdicts);
void log_grok_usage(const platform::Value& record);

}  // namespace late

}  // namespace deliberation::policy
