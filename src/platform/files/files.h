// Files and paths with Python's os / os.path / pathlib / shutil behaviour. Failures raise
// platform::Error(OSError) with the errno and Python's message shape.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files {

// Path.home(): HOME when it is set (taken as it stands), else the user database entry of
// the current user; Error(RuntimeError) when neither gives one.
std::string home_dir();
// os.path.join(a, b, ...): a component that is absolute restarts the path.
std::string join(std::string_view a, std::string_view b);
std::string join(std::initializer_list<std::string_view> parts);
std::string dirname(std::string_view path);   // os.path.dirname
std::string basename(std::string_view path);  // os.path.basename
// The lexical normal form, str(PurePosixPath(path)): repeated "/" and "." components go,
// ".." stays (unlike os.path.normpath, which folds it), exactly two leading "/" stay two,
// and an empty path is ".".
std::string normpath(std::string_view path);
// PurePosixPath(path).parent after normpath: "/a/b" -> "/a", "/a" -> "/", "a" -> ".".
std::string parent(std::string_view path);
// The components of a path split at "/", without empty and "." components (".." stays).
std::vector<std::string_view> path_components(std::string_view path);
// PurePosixPath(path).name and .stem: the last component ("" for "/" or "."), and the name
// without its last extension (a "." that is neither the first nor the last character).
std::string name(std::string_view path);
std::string stem(std::string_view path);
// A relative path joined to the working folder of this moment, in normal form (".." is
// kept); an absolute path only normalised. OSError when the working folder is gone.
std::string absolute(std::string_view path);

// os.path.exists / isfile / isdir: every error is False.
bool exists(const std::string& path);
bool is_file(const std::string& path);
bool is_dir(const std::string& path);
// Path.exists(): False for ENOENT, ENOTDIR, ELOOP and EBADF (and a NUL in the path); other
// errors raise, ENAMETOOLONG and EACCES included, as pathlib does.
bool path_exists(const std::string& path);

// Reads the whole file as bytes.
std::string read_bytes(const std::string& path);
// Reads the whole file as Python's text mode does: strict UTF-8 (Error(UnicodeDecodeError)
// on bad bytes) with universal newlines (CRLF and lone CR become LF).
std::string read_text(const std::string& path);
// Writes the file whole or not at all (whole_file.h): a temporary beside it, synced, then
// renamed over the name, so a failure (a full disk) leaves the old content and no
// temporary. Symbolic links at the path are followed, a replaced file keeps its mode, a
// new one gets 0666 & ~umask; a folder raises EISDIR, a file we may not write EACCES. A
// device or FIFO, and a writable file in a folder we may not add to, are written in place.
// A text holding a lone surrogate raises Error(UnicodeEncodeError) before the name is
// touched.
void write_text(const std::string& path, std::string_view data);
// Creates the file exclusively and whole: written to a temporary, then linked under the
// name. FileExistsError (errno EEXIST) when any entry has the name, a dangling symbolic
// link included, and then nothing is touched.
void create_text_exclusive(const std::string& path, std::string_view data);
// One write(2) of the whole line on a file opened O_APPEND|O_CREAT (mode 0666 & ~umask).
// The line is written as given: the caller includes its "\n".
void append_line(const std::string& path, std::string_view line);
// os.makedirs(path, exist_ok=True): still fails when a non-folder stands in the way.
void makedirs(const std::string& path);

// shutil.which(cmd): a name with a slash must itself be an executable file; otherwise the
// folders of PATH (the current environment's, or `path_env` when given) are searched in
// order for an executable regular file. An empty PATH entry means the current folder.
std::optional<std::string> which(std::string_view cmd,
                                 const std::optional<std::string>& path_env = std::nullopt);

// os.environ.get(name): nullopt when unset.
std::optional<std::string> getenv(const std::string& name);
std::string getenv_or(const std::string& name, std::string_view fallback);
// The environment as "NAME=value" entries, in the process's order.
std::vector<std::string> environment_entries();
// os.path.expandvars: each $NAME (ASCII letters, digits, "_") or ${NAME} that names a set
// variable becomes its value; other references and a lone "$" stay as written.
std::string expandvars(std::string_view path);

}  // namespace platform::files
