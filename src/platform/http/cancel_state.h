// What a cancellation token knows of the transfers that wait under it.
#pragma once

#include <curl/curl.h>

#include <mutex>
#include <set>

#include "platform/http/http.h"

namespace platform::http {

struct Cancel::State {
  std::mutex mutex;
  bool cancelled = false;
  std::set<CURLM*> waiting;  // woken by cancel()
};

}  // namespace platform::http
