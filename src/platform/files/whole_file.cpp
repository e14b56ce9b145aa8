#include "platform/files/whole_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/fd.h"
#include "platform/files/files.h"
#include "platform/files/path_text.h"
#include "platform/host/error.h"
#include "platform/text/text.h"

namespace platform::files {

namespace {

using detail::UniqueFd;

// Linux's own limit on symbolic links followed in one lookup.
constexpr int kMaxLinkHops = 40;
constexpr int kNameAttempts = 16;
// The part of the target's name kept in the temporary's, so that a leftover of a killed
// process tells what it was, while the whole stays under NAME_MAX.
constexpr size_t kNameHint = 64;

std::string in_folder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string random_hex() {
  unsigned char bytes[8];
  ssize_t n;
  do {
    n = ::getrandom(bytes, sizeof bytes, 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof bytes)) throw_os_error(n < 0 ? errno : EIO);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

void sync_or_throw(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) throw_os_error(errno);
  }
}

// Makes a new name in the folder durable. A folder that cannot be synced (some file
// systems refuse) leaves the file named all the same, so this is best effort.
void sync_folder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Where open(path, O_CREAT) would write: the symbolic links at the end of the path
// followed (a dangling one to the file it would create). The folders on the way are
// left as they stand; rename works through them.
std::string follow_links(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n < 0) throw_os_error(errno, path);
    link.resize(static_cast<size_t>(n));
    at = link.starts_with('/') ? link : in_folder(dirname(at), link);
  }
  throw_os_error(ELOOP, path);
}

// Whether this process may open the file for writing (errno tells why not).
bool may_write(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

// The way open() wrote before, for what a rename cannot replace (a device, a FIFO): the
// whole text first, then the open.
void write_in_place(const std::string& path, const TextSource& source) {
  std::string text;
  source([&](std::string_view piece) { text += piece; });
  text::check_utf8_encodable(text);
  UniqueFd fd = detail::open_or_throw(path, O_WRONLY | O_CREAT | O_TRUNC);
  detail::write_all(fd.get(), text);
  fd.close_checked();
}

}  // namespace

PendingFile PendingFile::write(const std::string& path, const TextSource& source, const std::string& error_name) {
  const std::string folder = dirname(path);
  const std::string hint = basename(path).substr(0, kNameHint);
  for (int attempt = 0;; ++attempt) {
    const std::string temp = in_folder(folder, "." + hint + "." + random_hex() + ".tmp");
    int raw;
    do {
      raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
      if (errno == EEXIST && attempt < kNameAttempts) continue;
      throw_os_error(errno, error_name.empty() ? path : error_name);
    }
    PendingFile pending(folder, temp);
    UniqueFd fd(raw);
    source([&](std::string_view piece) {
      text::check_utf8_encodable(piece);
      detail::write_all(fd.get(), piece);
    });
    sync_or_throw(fd.get());
    fd.close_checked();
    return pending;
  }
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : folder_(std::move(other.folder_)), temp_(std::move(other.temp_)) {
  other.temp_.clear();
}

PendingFile::~PendingFile() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void PendingFile::named() {
  sync_folder(folder_);
  temp_.clear();
}

void PendingFile::link_exclusive(const std::string& path) {
  if (::link(temp_.c_str(), path.c_str()) == 0) {
    ::unlink(temp_.c_str());
    named();
    return;
  }
  int err = errno;
  // A file system without hard links: a rename that refuses to replace does the same.
  if (err == EPERM || err == EOPNOTSUPP || err == EMLINK) {
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      named();
      return;
    }
    err = errno == EINVAL ? err : errno;
  }
  throw_os_error(err, path);
}

void PendingFile::replace(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (::chmod(temp_.c_str(), st.st_mode & 0777) != 0) throw_os_error(errno, path);
    // Only a privileged process can give a file away; others keep their own ownership.
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::chown(temp_.c_str(), st.st_uid, st.st_gid) != 0)
      (void)::chown(temp_.c_str(), static_cast<uid_t>(-1), st.st_gid);
  }
  if (::rename(temp_.c_str(), path.c_str()) != 0) throw_os_error(errno, path);
  named();
}

void write_text_from(const std::string& path, const TextSource& source) {
  detail::check_no_nul(path);
  // open() refuses a name with a trailing "/" for writing whatever stands there.
  if (!path.empty() && path.back() == '/') throw_os_error(EISDIR, path);
  const std::string target = follow_links(path);
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return write_in_place(path, source);
  // The text is made first, as a plain write makes it before the open; only then do the
  // refusals of the open come.
  std::optional<PendingFile> pending;
  try {
    pending.emplace(PendingFile::write(target, source, path));
  } catch (const Error& e) {
    // A file we may write in a folder we may not add to: written in place, as before,
    // rather than not at all.
    if (e.err_no() != EACCES || !exists || !S_ISREG(st.st_mode) || !may_write(target)) throw;
    return write_in_place(path, source);
  }
  if (exists && S_ISDIR(st.st_mode)) throw_os_error(EISDIR, path);
  // A file we may not write stays as it is, as open() would leave it.
  if (exists && !may_write(target)) throw_os_error(errno, path);
  pending->replace(target);
}

void create_text_exclusive_from(const std::string& path, const TextSource& source) {
  detail::check_no_nul(path);
  struct stat st;
  // A taken name fails before the text is made, as the exclusive open comes first; the
  // link decides all the same.
  if (::lstat(path.c_str(), &st) == 0) throw_os_error(EEXIST, path);
  PendingFile::write(path, source).link_exclusive(path);
}

void write_text(const std::string& path, std::string_view data) { write_text_from(path, whole_text(data)); }

void create_text_exclusive(const std::string& path, std::string_view data) {
  create_text_exclusive_from(path, whole_text(data));
}

}  // namespace platform::files
