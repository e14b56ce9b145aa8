#include "deliberation/availability/cache_store.h"

#include <cmath>
#include <cstdlib>

#include "deliberation/core/fail_soft.h"
#include "deliberation/availability/late_bound.h"
#include "deliberation/core/module_state.h"
#include "platform/files/files.h"
#include "platform/files/locked_file.h"
#include "platform/json/json.h"
#include "platform/text/text.h"

namespace deliberation::availability {

namespace files = platform::files;
namespace json = platform::json;
using platform::Value;

namespace {

std::string read_file_locked(const std::string& path) {
  std::lock_guard<core::ProcessLock> hold(core::availability_lock());
  return files::read_text(path);
}

void make_data_dir(const std::string& path) {
  const std::string dir = files::dirname(path);
  if (!dir.empty()) files::makedirs(dir);
}

// Every process of the user shares the file: a read-modify-write holds this lock (after
// the process's own), and the file is replaced whole, so a reader needs no lock.
files::FileLock lock_between_processes(const std::string& path) { return files::FileLock::acquire(path + ".lock"); }

}  // namespace

std::string availability_cache_key(std::string_view model_id, std::string_view model) {
  std::string key;
  key.reserve(model_id.size() + 1 + model.size());
  key.append(model_id).append(":").append(model);
  return key;
}

std::string account_route_cache_key(std::string_view route_key) { return "route:" + std::string(route_key); }

std::optional<double> stored_expiry(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Float:
    case Value::Kind::Int:
    case Value::Kind::Bool:
      return v.as_float();
    case Value::Kind::BigInt: {
      // float(int) overflows past the largest double: such a member is dropped.
      const double d = std::strtod(v.big_int_digits().c_str(), nullptr);
      if (std::isinf(d)) return std::nullopt;
      return d;
    }
    case Value::Kind::Str:
      return platform::text::parse_float(v.as_str());
    default:
      return std::nullopt;
  }
}

AvailabilityCache cache_from_json(std::string_view text) {
  AvailabilityCache cache;
  const Value parsed = core::or_fallback([&] { return json::loads(text); }, Value());
  if (!parsed.is_map()) return cache;
  for (const auto& [key, value] : parsed.as_map())
    if (auto d = stored_expiry(value)) cache.set(key, Value(*d));
  return cache;
}

AvailabilityCache read_availability_cache() {
  std::optional<std::string> content;
  core::quietly([&] {
    const std::string path = late::availability_file();
    content = read_file_locked(path);
  });
  if (!content) return {};
  return cache_from_json(*content);
}

void update_availability_cache(const std::function<void(AvailabilityCache&)>& mutate) {
  core::quietly([&] {
    const std::string path = late::availability_file();
    make_data_dir(path);
    std::lock_guard<core::ProcessLock> hold(core::availability_lock());
    const files::FileLock shared_hold = lock_between_processes(path);
    // No file, an unreadable one or one that is not JSON: start from an empty map.
    AvailabilityCache cache = cache_from_json(core::or_fallback([&] { return files::read_text(path); }, std::string()));
    mutate(cache);
    // Serialised before the file is opened, so a map with no JSON form leaves it intact.
    const std::string out = json::dumps_line(Value(std::move(cache)));
    files::write_text(path, out);
  });
}

void write_availability_cache(const Value& cache) {
  core::quietly([&] {
    const std::string path = late::availability_file();
    make_data_dir(path);
    const std::string out = json::dumps_line(cache);
    std::lock_guard<core::ProcessLock> hold(core::availability_lock());
    const files::FileLock shared_hold = lock_between_processes(path);
    files::write_text(path, out);
  });
}

}  // namespace deliberation::availability
