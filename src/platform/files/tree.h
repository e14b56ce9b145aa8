// Folders made and removed as tempfile.mkdtemp and shutil.rmtree do, in their safe forms.
#pragma once

#include <string>
#include <string_view>

namespace platform::files {

// tempfile.mkdtemp(prefix=prefix, dir=dir): a new folder named prefix + a random suffix,
// created exclusively with mode 0700; OSError (naming the attempted path) when it cannot be made.
std::string make_temp_dir(const std::string& dir, std::string_view prefix);
// shutil.rmtree(path, ignore_errors=True), walking by descriptor: a link is removed as an
// entry and never followed, and a path that is itself a link is left alone. Reports nothing.
void remove_tree_quietly(const std::string& path) noexcept;

}  // namespace platform::files
