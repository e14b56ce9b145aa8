// The module's operations as the engine reaches them: by name, so that the host's
// replacement is used, and with the host's logger.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::engine {

platform::Value op(const char* name, const platform::Array& args = {}, const platform::Map& kwargs = {});
// The module's attribute itself (an operation handed on as a callable); AttributeError when absent.
platform::Value module_value(const char* name);
// str(exception) of an error, for log arguments and records.
std::string error_text(const platform::Error& e);

// Python's str(value) and len(value) for the plain values the engine handles.
std::string text_of(const platform::Value& v);
size_t length_of(const platform::Value& v);
// dict.get on a seat configuration or record; AttributeError for a value that is no map.
const platform::Value& get(const platform::Value& record, std::string_view key);
platform::Value get_or(const platform::Value& record, std::string_view key, platform::Value fallback);
// context + blank line + block, or the block alone when the context is empty (false).
platform::Value append_block(const platform::Value& context, const platform::Value& block);
// block + blank line + context, or the block alone when the context is empty (false).
platform::Value prepend_block(const platform::Value& block, const platform::Value& context);

}  // namespace deliberation::engine
