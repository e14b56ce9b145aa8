/*
 * Serves imports, attribute lookups, calls and logging from memory for code that goes through the
 * platform host. Objects travel as Values and are turned back into FakeObjects by as_fake, on
 * which lookup, calling and instance checks rely. The mutex is not held while a test's function
 * runs, so that function may itself import or log.
 */
#include "support/fake_host.h"

#include "platform/text/text.h"

namespace testing_support {

using platform::Error;
using platform::ErrorKind;

// The name is stored as the object's type name, so the function's text reads <name>.
Value fake_function(HostFunction fn, std::string name) {
  return Value(std::static_pointer_cast<platform::HostObject>(
      std::make_shared<FakeObject>(std::move(name), std::move(fn))));
}

Value fake_object(std::string type, Map attributes) {
  auto o = std::make_shared<FakeObject>(std::move(type));
  o->attributes = std::move(attributes);
  return Value(std::static_pointer_cast<platform::HostObject>(o));
}

// Adding a name again replaces the earlier module.
void FakeHost::add_module(const std::string& name, Map attributes) {
  std::lock_guard<std::mutex> lock(mu_);
  modules_[name] = fake_object("module", std::move(attributes));
}

Value FakeHost::import_module(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = modules_.find(name);
  if (it == modules_.end()) throw Error(ErrorKind::ImportError, "No module named '" + name + "'");
  return it->second;
}

// Gives null for values that are not host objects and for host objects of another class. The
// pointer is borrowed and lasts only as long as the object in the Value.
static FakeObject* as_fake(const Value& v) {
  if (!v.is_host()) return nullptr;
  return dynamic_cast<FakeObject*>(v.as_host().get());
}

// A FakeObject's attributes are tried first, then map keys, so a plain map can serve as an object
// with attributes.
Value FakeHost::get_attr(const Value& object, const std::string& name) {
  if (FakeObject* o = as_fake(object))
    if (const Value* v = o->attributes.find(name)) return *v;
  if (object.is_map())
    if (const Value* v = object.as_map().find(name)) return *v;
  throw Error(ErrorKind::AttributeError, "object has no attribute '" + name + "'");
}

bool FakeHost::has_attr(const Value& object, const std::string& name) {
  if (FakeObject* o = as_fake(object)) return o->attributes.contains(name);
  return false;
}

Value FakeHost::call(const Value& callable, const Array& args, const Map& kwargs) {
  FakeObject* o = as_fake(callable);
  // An object made by fake_object holds an empty function, so this check turns calling it into a
  // TypeError.
  if (!o || !o->function()) throw Error(ErrorKind::TypeError, "object is not callable");
  return o->function()(args, kwargs);
}

Value FakeHost::call_method(const Value& object, const std::string& name, const Array& args,
                            const Map& kwargs) {
  // The object itself is not passed along; a function that needs its receiver must capture it.
  return call(get_attr(object, name), args, kwargs);
}

// Classes are matched by type name, not identity. Bases are not followed further, so each
// ancestor's name must be listed on the object.
bool FakeHost::is_instance(const Value& object, const Value& cls) {
  FakeObject* o = as_fake(object);
  FakeObject* c = as_fake(cls);
  if (!o || !c) return false;
  if (o->type_name() == c->type_name()) return true;
  for (const auto& b : o->bases)
    if (b == c->type_name()) return true;
  return false;
}

// With one argument x, "%s at 5%%" gives "x at 5%". A placeholder with no argument left, or of an
// unknown kind, stays in the text as written, and surplus arguments are not formatted.
void FakeHost::log(platform::LogLevel level, const std::string& tmpl, const Array& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '%' && i + 1 < tmpl.size()) {
      char c = tmpl[i + 1];
      if (c == '%') { out += '%'; ++i; continue; }
      if ((c == 's' || c == 'd' || c == 'r') && next < args.size()) {
        out += c == 'r' ? platform::text::repr_of(args[next]) : platform::text::str_of(args[next]);
        ++next;
        ++i;
        continue;
      }
    }
    out += tmpl[i];
  }
  // Locked only after formatting, so the arguments' own text code runs without the mutex held.
  std::lock_guard<std::mutex> lock(mu_);
  logs_.push_back(LogLine{level, tmpl, args, out});
}

std::optional<Value> FakeHost::replaced(const std::string& attribute) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = replaced_.find(attribute);
  if (it == replaced_.end()) return std::nullopt;
  return it->second;
}

std::vector<LogLine> FakeHost::logs() const {
  std::lock_guard<std::mutex> lock(mu_);
  // A copy made under the lock, which later log calls do not change.
  return logs_;
}

void FakeHost::clear_logs() {
  std::lock_guard<std::mutex> lock(mu_);
  logs_.clear();
}

ScopedFakeHost::ScopedFakeHost() : host_(std::make_shared<FakeHost>()) { platform::set_host(host_); }
ScopedFakeHost::~ScopedFakeHost() { platform::set_host(nullptr); }

}  // namespace testing_support
