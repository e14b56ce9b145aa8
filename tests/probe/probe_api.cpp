// Probe access to the HTTPS client and the API branch, so pytest can drive them against
// the stand-in vendor servers without the dispatch in front.
#include <pybind11/stl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "deliberation/calls/api_branch.h"
#include "deliberation/calls/api_vertex_auth.h"
#include "gil.h"
#include "platform/http/http.h"
#include "probe_registry.h"
#include "python_host.h"

namespace {

namespace py = pybind11;
namespace http = platform::http;
namespace calls = deliberation::calls;

// Cancels `token` after `seconds` from a thread of its own; the thread is joined by the
// caller once the transfer is over.
struct DelayedCancel {
  // The sleeping thread takes its own copy of this pointer, so the token stays alive however the
  // struct and the request holding it go away.
  std::shared_ptr<http::Cancel> token = std::make_shared<http::Cancel>();
  std::thread thread;
  DelayedCancel(double seconds) {
    // A negative delay means no cancelling: no thread starts and the token stays unset. Zero is a
    // real delay, so the thread starts and cancels at once.
    if (seconds < 0) return;
    thread = std::thread([t = token, seconds] {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      t->cancel();
    });
  }
  ~DelayedCancel() {
    // Destroying a joinable std::thread ends the process, hence the join. It waits out the whole
    // sleep even when the transfer ended early: with a delay of 5 and a reply after 1 second, the
    // caller still leaves after about 5.
    if (thread.joinable()) thread.join();
  }
};

// The Python host, with module attributes "replaced" from a test's map, as a monkeypatch
// of the module would replace them.
class ProbeHost final : public platform::Host {
 public:
  // Most of the interface is handed straight to the PythonHost member, so modules and attributes
  // are the interpreter's real ones; the replacements come in only when the engine asks through
  // replaced().
  explicit ProbeHost(platform::Map replacements) : replacements_(std::move(replacements)) {}
  platform::Value import_module(const std::string& n) override { return py_.import_module(n); }
  platform::Value get_attr(const platform::Value& o, const std::string& n) override { return py_.get_attr(o, n); }
  bool has_attr(const platform::Value& o, const std::string& n) override { return py_.has_attr(o, n); }
  platform::Value call(const platform::Value& f, const platform::Array& a, const platform::Map& k) override {
    return py_.call(f, a, k);
  }
  platform::Value call_method(const platform::Value& o, const std::string& n, const platform::Array& a,
                              const platform::Map& k) override {
    return py_.call_method(o, n, a, k);
  }
  bool is_instance(const platform::Value& o, const platform::Value& c) override { return py_.is_instance(o, c); }
  void log(platform::LogLevel l, const std::string& t, const platform::Array& a) override { py_.log(l, t, a); }
  std::optional<platform::Value> replaced(const std::string& name) override {
    // Being in the map is what counts, not the value: a name mapped to None is still reported as
    // replaced, while a missing name gives nullopt.
    if (const platform::Value* v = replacements_.find(name)) return *v;
    return std::nullopt;
  }
  // Answered here with a default Value instead of being passed on to py_.
  platform::Value executor_review() override { return platform::Value(); }
  bool set_environment_if_unset(const std::string& n, const std::string& v) override {
    return py_.set_environment_if_unset(n, v);
  }

 private:
  binding::PythonHost py_;
  platform::Map replacements_;
};

// Installs a ProbeHost for the calls in flight; the last one to leave puts the previous
// host back, so parallel calls never leave a probe host behind.
class HostForCall {
 public:
  explicit HostForCall(platform::Map replacements) {
    std::lock_guard<std::mutex> lock(mutex());
    // The host to go back to is recorded only when the count goes from 0 to 1. With two
    // overlapping calls the second finds a probe host installed, and saving that one would make it
    // the host restored at the end.
    if (depth()++ == 0) previous() = platform::current_host();
    platform::set_host(std::make_shared<ProbeHost>(std::move(replacements)));
  }
  ~HostForCall() {
    std::lock_guard<std::mutex> lock(mutex());
    // With two calls in flight the first to leave takes the count from 2 to 1 and changes nothing;
    // the second reaches 0 and restores the saved host.
    if (--depth() == 0) platform::set_host(previous());
  }
  HostForCall(const HostForCall&) = delete;
  HostForCall& operator=(const HostForCall&) = delete;

 private:
  static std::mutex& mutex() {
    // Allocated and never freed, so the mutex is not destroyed while static objects are torn down
    // at process exit.
    static std::mutex& m = *new std::mutex;
    return m;
  }
  static int& depth() {
    // A plain int shared by all calls; read and change it only with mutex() held, as the
    // constructor and destructor do. The same goes for previous().
    static int d = 0;
    return d;
  }
  static std::shared_ptr<platform::Host>& previous() {
    // Never destroyed, so process exit does not release the saved host through this pointer. It
    // also keeps its reference after the host has been restored, until a later call overwrites it.
    static auto& p = *new std::shared_ptr<platform::Host>;
    return p;
  }
};

// Returns one of two shapes: error_kind and error after a TransferError, or status, reason,
// headers and body. Callers tell them apart by the keys present. Other exceptions are not caught
// here and reach the binding's translators.
py::dict http_post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                   py::bytes body, double timeout, double cancel_after) {
  http::Request r;
  r.url = url;
  r.headers = headers;
  r.body = body;
  r.network_timeout_seconds = timeout;
  py::dict out;
  // Declared outside the unlocked block so that the outcome survives it; the Python dict can be
  // filled only once the interpreter lock is held again.
  std::optional<http::Response> response;
  std::optional<http::TransferError> error;
  {
    // Other Python threads, such as a server run by the test, can proceed during the transfer.
    // Nothing in this block may touch a Python object. The canceller is declared after the
    // release, so its join also happens before the lock is taken back.
    binding::gil::Release unlocked;
    DelayedCancel canceller(cancel_after);
    // Set even when no cancel was asked for; the token is then simply never triggered.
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

// Builds the ApiCall from Python values while the interpreter lock is held, runs the branch
// without it, and converts the reply after the lock is back. Errors are not turned into a dict as
// in http_post; they propagate as exceptions.
py::object api_call(py::object model_id, py::object config, py::object prompt, py::object system_prompt,
                    bool direct_api, long long max_tokens, py::object effective_model, py::object fmt,
                    py::object api_limits, bool client_forms, double cancel_after, py::dict replaced) {
  calls::ApiCall c;
  c.model_id = binding::str_arg(model_id, "model_id");
  c.config = binding::from_py(config);
  c.prompt = binding::str_arg(prompt, "prompt");
  c.system_prompt = binding::str_arg(system_prompt, "system_prompt");
  c.direct_api = direct_api;
  c.max_tokens = max_tokens;
  c.effective_model = binding::str_arg(effective_model, "effective_model");
  c.fmt = binding::str_arg(fmt, "fmt");
  // None leaves the field as ApiCall initialises it, instead of storing a converted None.
  if (!api_limits.is_none()) c.api_limits = binding::from_py(api_limits);
  c.client_forms = client_forms;
  platform::Value reply;
  {
    // The branch reaches the host (os.environ, the file-tool module) for this call only.
    HostForCall host(binding::from_py(replaced).as_map());
    binding::gil::Release unlocked;
    // Through the thread's scope, as a per-call deadline hands its token down.
    DelayedCancel canceller(cancel_after);
    // The test matches the one in DelayedCancel: from zero up the scope carries the token, below
    // zero it carries none.
    http::CancelScope scope(cancel_after >= 0 ? canceller.token : nullptr);
    reply = calls::call_api_branch_reply(c);
  }
  return binding::to_py(reply);
}

// Constructing this static object only stores the callback; the functions are defined when the
// module's init runs the stored registrations with the module object.
const probe::ProbeRegistrar registrar([](py::module_& m) {
  m.def("http_post", &http_post, py::arg("url"), py::arg("headers"), py::arg("body"), py::arg("timeout") = 45.0,
        py::arg("cancel_after") = -1.0,
        "platform::http::post: status, reason, headers, body; or error_kind and error.");
  m.def("http_proxy_for", &http::proxy_for, py::arg("url"));
  m.def("api_call", &api_call, py::arg("model_id"), py::arg("config"), py::arg("prompt"),
        py::arg("system_prompt") = "", py::arg("direct_api") = false, py::arg("max_tokens") = 4096,
        py::arg("effective_model") = "", py::arg("fmt") = "openai", py::arg("api_limits") = py::none(),
        py::arg("client_forms") = true, py::arg("cancel_after") = -1.0, py::arg("replaced") = py::dict(),
        "The API branch of one attempt, as the dispatch hands it over.");
  m.def(
      "service_account_assertion",
      [](py::object key_file, const std::string& audience, long long now) {
        // The time comes in as an argument, so a test can choose the instant.
        return calls::service_account_assertion(binding::from_py(key_file), audience, now);
      },
      py::arg("key_file"), py::arg("audience"), py::arg("now"));
});

}  // namespace
