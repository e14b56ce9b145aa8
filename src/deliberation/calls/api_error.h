// Errors of the vendor layer: each carries the vendor client's error kind name, an
// optional HTTP status and a message, and ends as one sentinel text.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace deliberation::calls {

struct VendorError {
  std::string kind;                    // "RateLimitError", "HTTPError", "KeyError", ...
  std::optional<long long> status;     // an HTTP status as the error carries it
  std::optional<std::string> message;  // nullopt: the text cannot be produced
};

// What the adapters throw; the branch maps it (and any other failure) in one place.
class VendorFailure : public std::runtime_error {
 public:
  explicit VendorFailure(VendorError e)
      : std::runtime_error(e.message.value_or("")), error_(std::move(e)) {}
  const VendorError& error() const noexcept { return error_; }

 private:
  VendorError error_;
};

// The hard-limited mode's sentinel: a fixed category, the known kind name and a status
// in 100..599; the message is read for quota markers only and never shown.
std::string bounded_api_error(const VendorError& error);

// The normal mode's sentinel: credit-exhausted, schema-drift or "<name> error: <msg>".
// `seat_id` decides whether only the kind name is shown (seat "deepseek").
std::string mapped_api_error(const VendorError& error, const std::string& seat_id, const std::string& name);

// Every non-empty secret in `text` replaced by "***" (longest first, so a secret that
// contains another is masked whole).
std::string mask_secrets(std::string text, std::vector<std::string> secrets);

}  // namespace deliberation::calls
