/*
 * Builds one shared table of seat entries and hands out a const reference to it. get_models_config
 * walks the table in this order and passes each entry to detect_seat, which works on a copy. The
 * keys an entry lacks matter there: without prefer_cli only the env_key variable can switch the
 * seat on, and with prefer_cli but no cli_command, as for openai, the tool looked for is "codex".
 */
#include "deliberation/registry/builtin_seats.h"

namespace deliberation::registry {

using platform::Map;
using platform::Value;

// The first call builds the table, once even when threads race for it, and the returned reference
// stays valid from then on.
const Map& default_models() {
  static const Map& table = *new Map{  // never destroyed: read by threads at exit
      {"grok", Map{{"name", "Grok"},
                   {"api_url", XAI_CHAT_COMPLETIONS_URL},
                   {"model", "grok-4.3"},
                   {"env_key", "XAI_API_KEY"},
                   {"enabled", false}}},
      {"gemini", Map{{"name", "Gemini"},
                     {"api_url", VERTEX_GEMINI_URL_TEMPLATE},
                     {"model", "gemini-2.5-flash"},
                     {"env_key", "GOOGLE_APPLICATION_CREDENTIALS"},
                     {"enabled", false},
                     {"format", "vertex_ai"},
                     {"prefer_cli", true},
                     {"cli_command", "gemini"}}},
      {"openai", Map{{"name", "OpenAI"},
                     {"api_url", OPENAI_CHAT_COMPLETIONS_URL},
                     {"model", "gpt-4o"},
                     {"env_key", "OPENAI_API_KEY"},
                     {"enabled", false},
                     {"prefer_cli", true}}},
      {"anthropic", Map{{"name", "Claude"},
                        {"api_url", ANTHROPIC_MESSAGES_URL},
                        {"model", "claude-sonnet-4-5-20250514"},
                        {"env_key", "ANTHROPIC_API_KEY"},
                        {"enabled", false},
                        {"format", "anthropic"},
                        {"prefer_cli", true},
                        {"cli_command", "claude"}}},
  };
  return table;
}

}  // namespace deliberation::registry
