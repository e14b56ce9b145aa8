// The caller's context_files argument as clean path texts.
#include "deliberation/context/context_files.h"
#include "platform/text/text.h"

namespace deliberation::context {

using platform::Value;

namespace {

void add_clean(std::vector<std::string>& out, std::string_view piece) {
  std::string_view clean = platform::text::strip_view(piece);
  if (!clean.empty()) out.emplace_back(clean);
}

}  // namespace

std::vector<std::string> coerce_context_files(const Value& context_files) {
  std::vector<std::string> out;
  if (context_files.is_str()) {
    // Commas and line feeds separate; a carriage return is trimmed off as white space.
    std::string_view rest = context_files.as_str();
    while (true) {
      size_t cut = rest.find_first_of(",\n");
      add_clean(out, rest.substr(0, cut));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
  } else if (context_files.is_sequence()) {
    for (const Value& item : context_files.as_array())
      if (item.is_str()) add_clean(out, item.as_str());
  }
  return out;
}

}  // namespace deliberation::context
