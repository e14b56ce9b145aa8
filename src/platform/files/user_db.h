// The user database (pwd), as Python's pwd module reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files {

struct UserEntry {
  std::string name;
  std::string home;
};

// pwd.getpwall(): every entry in the database's own order. getpwent is not re-entrant,
// so the whole walk runs under one process-wide lock.
std::vector<UserEntry> all_users();
// pwd.getpwnam(name).pw_dir, nullopt for an unknown name; ValueError("embedded null
// character") for a name with a NUL, as pwd raises.
std::optional<std::string> user_home(std::string_view name);
// pwd.getpwuid(os.getuid()).pw_dir, nullopt when the uid has no entry.
std::optional<std::string> current_user_db_home();

}  // namespace platform::files
