// The Host interface over the Python interpreter. Each call takes the GIL for its own
// duration, so the core may call it from any thread.
#pragma once

#include "platform/host/host.h"

namespace binding {

class PythonHost final : public platform::Host {
 public:
  // Needs the GIL (it notes which thread is the interpreter's main thread).
  PythonHost();
  platform::Value import_module(const std::string& name) override;
  platform::Value get_attr(const platform::Value& object, const std::string& name) override;
  bool has_attr(const platform::Value& object, const std::string& name) override;
  platform::Value call(const platform::Value& callable, const platform::Array& args,
                       const platform::Map& kwargs) override;
  platform::Value call_method(const platform::Value& object, const std::string& name,
                              const platform::Array& args, const platform::Map& kwargs) override;
  platform::Value call_updating(const platform::Value& callable, platform::Array& args,
                                platform::Map& kwargs) override;
  bool is_instance(const platform::Value& object, const platform::Value& cls) override;
  void log(platform::LogLevel level, const std::string& message_template,
           const platform::Array& args) override;
  std::optional<platform::Value> replaced(const std::string& module_attribute) override;
  platform::Value executor_review() override;
  // A threading.Thread, so that threading.enumerate() lists it.
  void start_daemon_thread(const std::string& name, std::function<void()> body) override;
  platform::Value new_dict() override;
  bool set_environment_if_unset(const std::string& name, const std::string& value) override;
  platform::Value get_attr_ref(const platform::Value& object, const std::string& name) override;
  platform::Value get_item_ref(const platform::Value& object, const platform::Value& key) override;
  platform::Value make_callable(NativeFunction fn) override;
  std::optional<platform::Value> module_attribute(const std::string& name) override;
  std::optional<platform::Value> module_attribute_ref(const std::string& name) override;
  void set_module_attribute(const std::string& name, const platform::Value& value) override;
  platform::Value frozen_set(platform::Array items) override;
  platform::Value call_method_ref(const platform::Value& object, const std::string& name,
                                  const platform::Array& args) override;
  // Python runs signal handlers on its main thread only.
  bool takes_signals() override;
  void check_signals() override;
  platform::Value call_json_safe(const platform::Value& callable, const platform::Array& args,
                                 const platform::Map& kwargs) override;

 private:
  unsigned long main_thread_ident_;
};

}  // namespace binding
