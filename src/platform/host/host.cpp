#include "platform/host/host.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "platform/host/environment_lock.h"

namespace platform {

std::optional<Value> Host::try_import(const std::string& name) {
  try {
    return import_module(name);
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::ImportError) return std::nullopt;
    throw;
  }
}

void Host::start_daemon_thread(const std::string& name, std::function<void()> body) {
  std::thread worker(std::move(body));
  // Linux keeps at most 15 bytes of a thread's name.
  pthread_setname_np(worker.native_handle(), name.substr(0, 15).c_str());
  worker.detach();
}

Value Host::new_dict() { return Value(Map{}); }

bool Host::set_environment_if_unset(const std::string& name, const std::string& value) {
  std::unique_lock<std::shared_mutex> writing(environment_lock());
  const char* now = std::getenv(name.c_str());
  if (now && *now) return false;
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

namespace {

class NullHost final : public Host {
 public:
  Value import_module(const std::string& name) override {
    throw Error(ErrorKind::ImportError, "No module named '" + name + "'");
  }
  Value get_attr(const Value& object, const std::string& name) override { throw_no_attribute(object, name); }
  bool has_attr(const Value&, const std::string&) override { return false; }
  Value call(const Value& callable, const Array&, const Map&) override {
    throw Error(ErrorKind::TypeError, std::string("'") + callable.type_name() + "' object is not callable");
  }
  Value call_method(const Value& object, const std::string& name, const Array&, const Map&) override {
    return get_attr(object, name);
  }
  bool is_instance(const Value&, const Value&) override { return false; }
  void log(LogLevel, const std::string&, const Array&) override {}
  std::optional<Value> replaced(const std::string&) override { return std::nullopt; }
  Value executor_review() override { return Value(); }
};

// Never destroyed: threads still inside the engine while the process exits keep using them.
std::mutex& g_host_mutex = *new std::mutex;
std::shared_ptr<Host>& g_host = *new std::shared_ptr<Host>;  // guarded by g_host_mutex
std::atomic<Host*> g_host_raw{nullptr};  // fast path for host()

}  // namespace

Host& host() {
  Host* h = g_host_raw.load(std::memory_order_acquire);
  if (h) return *h;
  static NullHost& null_host = *new NullHost;  // never destroyed (see set_host)
  return null_host;
}

void set_host(std::shared_ptr<Host> h) {
  std::lock_guard<std::mutex> lock(g_host_mutex);
  // The previous host is kept alive for the life of the process: a thread that is still
  // using it (an abandoned seat call) must never see it destroyed.
  static auto& retired = *new std::vector<std::shared_ptr<Host>>;
  if (g_host) retired.push_back(g_host);
  g_host = std::move(h);
  g_host_raw.store(g_host.get(), std::memory_order_release);
}

std::shared_ptr<Host> current_host() {
  std::lock_guard<std::mutex> lock(g_host_mutex);
  return g_host;
}

}  // namespace platform
