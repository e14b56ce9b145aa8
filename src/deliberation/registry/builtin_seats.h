// The four built-in seats the panel is detected from when there is no models file, and
// the vendor endpoints they (and the hosted entries) call.
#pragma once

#include <string_view>

#include "platform/value/value.h"

namespace deliberation::registry {

inline constexpr std::string_view XAI_CHAT_COMPLETIONS_URL = "https://api.x.ai/v1/chat/completions";
inline constexpr std::string_view VERTEX_GEMINI_URL_TEMPLATE =
    "https://us-central1-aiplatform.googleapis.com/v1/projects/{project}/locations/us-central1"
    "/publishers/google/models/gemini-2.5-flash:generateContent";
inline constexpr std::string_view OPENAI_CHAT_COMPLETIONS_URL = "https://api.openai.com/v1/chat/completions";
inline constexpr std::string_view ANTHROPIC_MESSAGES_URL = "https://api.anthropic.com/v1/messages";
// The Gemini API's generate-content endpoint is this prefix, the model, then ":generateContent".
inline constexpr std::string_view GEMINI_API_MODELS_URL = "https://generativelanguage.googleapis.com/v1beta/models/";

// DEFAULT_MODELS: grok, gemini, openai, anthropic, all disabled. Never changed; the
// registry copies an entry before it switches it on.
const platform::Map& default_models();

}  // namespace deliberation::registry
