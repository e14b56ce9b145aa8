// Probe access to the HTTPS client and the API branch, so pytest can drive them against
// the stand-in vendor servers without the dispatch in front.
#include <pybind11/stl.h>

#include <chrono>
#include <memory>
#include <thread>

#include "deliberation/calls/api_branch.h"
#include "deliberation/calls/api_vertex_auth.h"
#include "gil.h"
#include "platform/http/http.h"
#include "probe_registry.h"

namespace {

namespace py = pybind11;
namespace http = platform::http;
namespace calls = deliberation::calls;

// Cancels `token` after `seconds` from a thread of its own; the thread is joined by the
// caller once the transfer is over.
struct DelayedCancel {
  std::shared_ptr<http::Cancel> token = std::make_shared<http::Cancel>();
  std::thread thread;
  DelayedCancel(double seconds) {
    if (seconds < 0) return;
    thread = std::thread([t = token, seconds] {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      t->cancel();
    });
  }
  ~DelayedCancel() {
    if (thread.joinable()) thread.join();
  }
};

py::dict http_post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                   py::bytes body, double timeout, double cancel_after) {
  http::Request r;
  r.url = url;
  r.headers = headers;
  r.body = body;
  r.network_timeout_seconds = timeout;
  py::dict out;
  std::optional<http::Response> response;
  std::optional<http::TransferError> error;
  {
    binding::gil::Release unlocked;
    DelayedCancel canceller(cancel_after);
    r.cancel = canceller.token;
    try {
      response = http::post(r);
    } catch (const http::TransferError& e) {
      error = e;
    }
  }
  if (error) {
    out["error_kind"] = error->kind();
    out["error"] = std::string(error->what());
    return out;
  }
  out["status"] = response->status;
  out["reason"] = response->reason;
  out["headers"] = response->headers;
  out["body"] = py::bytes(response->body);
  return out;
}

py::object api_call(py::object model_id, py::object config, py::object prompt, py::object system_prompt,
                    bool direct_api, long long max_tokens, py::object effective_model, py::object fmt,
                    py::object api_limits, bool client_forms, double cancel_after) {
  calls::ApiCall c;
  c.model_id = binding::str_arg(model_id, "model_id");
  c.config = binding::from_py(config);
  c.prompt = binding::str_arg(prompt, "prompt");
  c.system_prompt = binding::str_arg(system_prompt, "system_prompt");
  c.direct_api = direct_api;
  c.max_tokens = max_tokens;
  c.effective_model = binding::str_arg(effective_model, "effective_model");
  c.fmt = binding::str_arg(fmt, "fmt");
  if (!api_limits.is_none()) c.api_limits = binding::from_py(api_limits);
  c.client_forms = client_forms;
  platform::Value reply;
  {
    binding::gil::Release unlocked;
    DelayedCancel canceller(cancel_after);
    if (cancel_after >= 0) c.cancel = canceller.token;
    reply = calls::call_api_branch_reply(c);
  }
  return binding::to_py(reply);
}

const probe::ProbeRegistrar registrar([](py::module_& m) {
  m.def("http_post", &http_post, py::arg("url"), py::arg("headers"), py::arg("body"), py::arg("timeout") = 45.0,
        py::arg("cancel_after") = -1.0,
        "platform::http::post: status, reason, headers, body; or error_kind and error.");
  m.def("http_proxy_for", &http::proxy_for, py::arg("url"));
  m.def("api_call", &api_call, py::arg("model_id"), py::arg("config"), py::arg("prompt"),
        py::arg("system_prompt") = "", py::arg("direct_api") = false, py::arg("max_tokens") = 4096,
        py::arg("effective_model") = "", py::arg("fmt") = "openai", py::arg("api_limits") = py::none(),
        py::arg("client_forms") = true, py::arg("cancel_after") = -1.0,
        "The API branch of one attempt, as the dispatch hands it over.");
  m.def(
      "service_account_assertion",
      [](py::object key_file, const std::string& audience, long long now) {
        return calls::service_account_assertion(binding::from_py(key_file), audience, now);
      },
      py::arg("key_file"), py::arg("audience"), py::arg("now"));
});

}  // namespace
