// A Host for C++ tests: modules are maps of attributes, callables are C++ functions,
// log lines are recorded.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace testing_support {

using platform::Array;
using platform::Map;
using platform::Value;

using HostFunction = std::function<Value(const Array& args, const Map& kwargs)>;

// A host object the fake can call, or a plain object with attributes.
class FakeObject : public platform::HostObject {
 public:
  explicit FakeObject(std::string type, HostFunction fn = nullptr)
      : type_(std::move(type)), fn_(std::move(fn)) {}
  std::string type_name() const override { return type_; }
  std::string text() const override { return "<" + type_ + ">"; }
  Map attributes;
  std::vector<std::string> bases;  // class names for is_instance
  const HostFunction& function() const { return fn_; }

 private:
  std::string type_;
  HostFunction fn_;
};

Value fake_function(HostFunction fn, std::string name = "function");
Value fake_object(std::string type, Map attributes = {});

struct LogLine {
  platform::LogLevel level;
  std::string message_template;
  Array args;
  std::string formatted;  // %s / %d / %r replaced
};

class FakeHost : public platform::Host {
 public:
  // A module is a map of attributes; absent modules raise ImportError.
  void add_module(const std::string& name, Map attributes);
  void replace(const std::string& attribute, Value v) { replaced_[attribute] = std::move(v); }
  void set_review(Value review) { review_ = std::move(review); }

  Value import_module(const std::string& name) override;
  Value get_attr(const Value& object, const std::string& name) override;
  bool has_attr(const Value& object, const std::string& name) override;
  Value call(const Value& callable, const Array& args, const Map& kwargs) override;
  Value call_method(const Value& object, const std::string& name, const Array& args,
                    const Map& kwargs) override;
  bool is_instance(const Value& object, const Value& cls) override;
  void log(platform::LogLevel level, const std::string& tmpl, const Array& args) override;
  std::optional<Value> replaced(const std::string& attribute) override;
  // The module's names are the replaced ones (an operation another subsystem owns is
  // reached this way).
  std::optional<Value> module_attribute(const std::string& name) override { return replaced(name); }
  Value executor_review() override { return review_; }

  std::vector<LogLine> logs() const;
  void clear_logs();

 private:
  mutable std::mutex mu_;
  std::map<std::string, Value> modules_;
  std::map<std::string, Value> replaced_;
  std::vector<LogLine> logs_;
  Value review_;
};

// Installs a fresh FakeHost for the life of the object and restores a null host after.
class ScopedFakeHost {
 public:
  ScopedFakeHost();
  ~ScopedFakeHost();
  FakeHost& operator*() { return *host_; }
  FakeHost* operator->() { return host_.get(); }

 private:
  std::shared_ptr<FakeHost> host_;
};

}  // namespace testing_support
