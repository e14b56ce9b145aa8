// The private-space roots: the personal folder, the configured root and the roots the
// owner approved. A store that cannot be trusted makes the whole list unresolved.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "deliberation/context/private_space.h"
#include "deliberation/core/fail_soft.h"
#include "platform/files/files.h"
#include "platform/files/fs_encoding.h"
#include "platform/files/path_rules.h"
#include "platform/files/user_db.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::context {

using platform::Error;
using platform::ErrorKind;
using platform::Value;
namespace files = platform::files;

namespace {

constexpr const char* CONFIG_WARNING = "Invalid private-space configuration; withholding context";
constexpr const char* OWNER_WARNING = "Owner private-root history unavailable; withholding context";

// The kinds a store fetch may fail with and still mean "untrusted", not a broken host.
bool is_store_failure(const Error& e) {
  switch (e.kind()) {
    case ErrorKind::OSError:
    case ErrorKind::ValueError:
    case ErrorKind::TypeError:
    case ErrorKind::UnicodeEncodeError:  // both are ValueErrors to the host
    case ErrorKind::UnicodeDecodeError: return true;
    default: return false;
  }
}

// An entry of that name, without following a final link; unexaminable counts as absent.
bool entry_exists(const std::string& path) {
  struct stat st;
  return core::or_fallback([&] { return ::lstat(files::fs_encode(path).c_str(), &st) == 0; }, false);
}

// A host path value as text: a str, or what os.fspath gives for a path object.
std::string path_text(const Value& item) {
  if (item.is_str()) return item.as_str();
  if (item.is_host()) {
    platform::Host& h = platform::host();
    Value text = h.call(h.get_attr(h.import_module("os"), "fspath"), {item});
    if (text.is_str()) return text.as_str();
  }
  platform::throw_type_error(std::string("expected str, bytes or os.PathLike object, not ") + item.type_name());
}

struct Containers {
  std::vector<std::string> homes;             // user homes, then workspaces, resolved
  std::vector<std::string> protected_states;  // each user's data folder

  bool valid(const Value& root) const {
    if (!valid_private_root(root)) return false;
    const std::string resolved = files::realpath(root.as_str());
    if (resolved == "/") return false;
    for (const std::string& state : protected_states)
      if (within_dir(state, resolved)) return false;
    return std::any_of(homes.begin(), homes.end(),
                       [&](const std::string& home) { return home != resolved && within_dir(resolved, home); });
  }
};

Containers user_containers(const std::string& home) {
  Containers c;
  for (const files::UserEntry& user : files::all_users())
    if (!user.home.empty() && user.home[0] == '/' && user.home != "/") c.homes.push_back(files::realpath(user.home));
  c.homes.push_back(files::realpath(home));
  c.protected_states.reserve(c.homes.size());
  for (const std::string& h : c.homes) c.protected_states.push_back(files::normpath(files::join(h, ".kestrow")));
  return c;
}

// Each item the host's answer yields, until it ends or fails with a store failure.
void each_workspace(const Value& answer, const std::function<void(const Value&)>& take) {
  if (answer.is_sequence() || answer.is_set()) {
    for (const Value& item : answer.as_array()) take(item);
    return;
  }
  // A generator or another iterable: next(it, None) ends it; a None item could not be
  // resolved anyway, which ends the walk the same way.
  platform::Host& h = platform::host();
  Value builtins = h.import_module("builtins");
  Value it = h.call(h.get_attr(builtins, "iter"), {answer});
  Value next = h.get_attr(builtins, "next");
  while (true) {
    Value item = h.call(next, {it, Value()});
    if (item.is_null()) return;
    take(item);
  }
}

void add_workspaces(const std::string& base, Containers& c) {
  platform::Host& h = platform::host();
  // A missing module or loader is a broken host: that error reaches the caller.
  Value load = h.get_attr(h.import_module("ai.frontend.paths"), "load_workspaces");
  const std::string registry = files::normpath(files::join({base, "assistant", "workspaces.json"}));
  try {
    Value answer = h.call(load, {Value(registry)});
    each_workspace(answer, [&](const Value& item) { c.homes.push_back(files::realpath(path_text(item))); });
  } catch (const Error& e) {
    if (!is_store_failure(e)) throw;
  }
}

// The whole list of an answer, read once, so a generator cannot vanish on a second pass.
Value::Array listed(const Value& answer) {
  if (answer.is_sequence() || answer.is_set()) return answer.as_array();
  platform::Host& h = platform::host();
  Value items = h.call(h.get_attr(h.import_module("builtins"), "list"), {answer});
  if (!items.is_list()) platform::throw_type_error("approved private roots are not iterable");
  return items.as_array();
}

// The store's operation `name`; nullopt when the store module cannot be loaded. A module
// without that operation is a broken host: AttributeError reaches the caller.
std::optional<Value> store_operation(const char* name) {
  Value module;
  try {
    module = platform::host().import_module("ai.frontend.a2_store");
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::ImportError || is_store_failure(e)) return std::nullopt;
    throw;
  }
  return platform::host().get_attr(module, name);
}

// True when the configured root is valid and appended.
bool add_configured_root(const Containers& c, RootTexts& roots) {
  platform::Host& h = platform::host();
  std::optional<Value> fn = store_operation("configured_private_root");
  if (!fn) return false;
  try {
    Value answer = h.call(*fn, {});
    Value root(platform::text::str_of(answer));
    if (!c.valid(root)) return false;
    roots.push_back(root.as_str());
    return true;
  } catch (const Error& e) {
    if (is_store_failure(e)) return false;
    throw;
  }
}

bool add_approved_roots(const Containers& c, RootTexts& roots) {
  platform::Host& h = platform::host();
  std::optional<Value> fn = store_operation("approved_private_roots");
  if (!fn) return false;
  try {
    Value::Array remembered = listed(h.call(*fn, {}));
    for (const Value& root : remembered)
      if (!c.valid(root)) return false;
    for (const Value& root : remembered) roots.push_back(root.as_str());
    return true;
  } catch (const Error& e) {
    if (is_store_failure(e)) return false;
    throw;
  }
}

void drop_repeats(RootTexts& roots) {
  std::unordered_set<std::string> seen;
  RootTexts kept;
  kept.reserve(roots.size());
  for (std::string& r : roots)
    if (seen.insert(r).second) kept.push_back(std::move(r));
  roots = std::move(kept);
}

}  // namespace

PrivateRootList private_space_roots() {
  const std::string home = files::fs_decode(files::home_dir());
  const std::string base = files::normpath(files::join(home, ".kestrow"));
  RootTexts roots{files::normpath(files::join(base, "personal"))};

  Containers c = user_containers(home);
  add_workspaces(base, c);

  if (entry_exists(files::join({base, "assistant", "personal.json"})) && !add_configured_root(c, roots)) {
    platform::host().warning(CONFIG_WARNING);
    return std::nullopt;
  }
  const bool store = entry_exists(files::join({base, "owner", "receipts.jsonl"}));
  const bool front_end_history = !store && entry_exists(files::join({base, "frontend", "private_roots.jsonl"}));
  if ((store && !add_approved_roots(c, roots)) || front_end_history) {
    platform::host().warning(OWNER_WARNING);
    return std::nullopt;
  }
  drop_repeats(roots);
  return roots;
}

}  // namespace deliberation::context
