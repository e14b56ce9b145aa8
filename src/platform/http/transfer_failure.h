// A failed transfer as the error urllib would raise for it.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/http/http.h"

namespace platform::http::detail {

inline constexpr const char* CANCELLED_TEXT = "request cancelled at the call deadline";

struct TransferState {
  Response response;
  size_t max_body = 0;
  bool too_large = false;
  long first_status = 0;      // the first status line seen (a proxy tunnel's, if any)
  std::string first_reason;
  curl_off_t seen_down = -1;
  curl_off_t seen_up = -1;
  std::chrono::steady_clock::time_point last_progress;
};

TransferError transfer_failure(CURLcode code, CURL* easy, const TransferState& state, const std::string& url);

}  // namespace platform::http::detail
