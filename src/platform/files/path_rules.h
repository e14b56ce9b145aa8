// Python's path rules that look at the user database or the file system: os.path's
// expanduser, abspath, normpath and realpath, and pathlib's Path.expanduser and Path.resolve.
#pragma once

#include <string>
#include <string_view>

namespace platform::files {

// os.path.expanduser: "~" from HOME (else the user database), "~name" from the database;
// a path it cannot expand comes back unchanged.
std::string expanduser(std::string_view path);
// str(Path(path).expanduser()): the result is in Path's normal form; a "~" it cannot
// expand raises Error(RuntimeError) "Could not determine home directory.".
std::string path_expanduser(std::string_view path);
// os.path.normpath: "." and empty components dropped, ".." folded (kept at the start of
// a relative path), exactly two leading "/" kept as two.
std::string os_normpath(std::string_view path);
// os.getcwd(); OSError when the current folder is gone.
std::string getcwd();
// os.path.abspath: joined onto the current folder when relative, then os_normpath.
std::string abspath(std::string_view path);
// os.path.realpath. Lenient (strict=false): a missing component is kept as written and a
// symbolic-link loop leaves the rest of the path unresolved. Strict: the lstat error of a
// missing component, and OSError(ELOOP) for a loop. A NUL raises ValueError either way.
std::string realpath(std::string_view path, bool strict = false);
// str(Path(path).resolve()): the lenient realpath, except that a loop of symbolic links
// raises Error(RuntimeError) "Symlink loop from '<path>'" as pathlib does.
std::string path_resolve(std::string_view path);

}  // namespace platform::files
