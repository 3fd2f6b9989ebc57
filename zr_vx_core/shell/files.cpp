/*
 * Writes output files through raw descriptors and checks the folder they go into. A file made with
 * CreateNew is put on a process-wide list under a lock and leaves it when it is closed
 * successfully or removed. The stop routine takes the same lock, deletes what is listed and never
 * lets go, so no new file can slip in behind it. The folder check works separately and reports
 * each refusal as an exception.
 */
#include "zr_vx_core/shell/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace zr_vx_core {

namespace {

std::system_error sys_error(int err, const std::string& what, const std::string& path) {
  return std::system_error(err, std::generic_category(), what + " " + path);
}

// The first entry of the folder `dir` that belongs to another user than the process's, or "".
std::string entry_of_another_user(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return "";
  std::string found;
  const uid_t me = ::geteuid();
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    // AT_SYMLINK_NOFOLLOW makes the owner of a link itself count, not the owner of its target.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != me) {
      found = dir + "/" + name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

bool is_symlink(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The files made new and not yet closed whole, and the lock that makes a file's creation and its
// listing one step.
std::mutex& unfinished_lock() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& unfinished_files() {
  static std::vector<std::string> v;
  return v;
}

// The caller must hold unfinished_lock. A path that is not listed is ignored.
void forget_unfinished(const std::string& path) {
  auto& v = unfinished_files();
  const auto it = std::find(v.begin(), v.end(), path);
  if (it != v.end()) v.erase(it);
}

}  // namespace

FileExistsError::FileExistsError(const std::string& path, bool is_link)
    : std::runtime_error(
                        is_link ? "refusing to write through the symbolic link " + path
                                : "cannot create " + path + ": something of that name exists"),
      path_(path),
      is_link_(is_link) {}

OutputFile::OutputFile(const std::string& path, Mode mode) : path_(path) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  // With O_CREAT, O_EXCL makes the open fail when anything is at the name, even a dangling link.
  if (mode == Mode::CreateNew) flags |= O_EXCL;
  if (mode == Mode::Replace) flags |= O_TRUNC;
  if (mode == Mode::Append) flags |= O_APPEND;
  // The lock is taken before the open and held until the path is listed. Otherwise the stop
  // routine could run between the two steps and miss a file that already exists. The other modes
  // list nothing and leave the lock alone.
  std::unique_lock<std::mutex> listing(unfinished_lock(), std::defer_lock);
  if (mode == Mode::CreateNew) listing.lock();
  fd_ = ::open(path.c_str(), flags, 0600);
  if (fd_ >= 0) {
    if (mode == Mode::CreateNew) {
      unfinished_files().push_back(path);
      unfinished_ = true;
    }
    return;
  }
  // Saved at once, because the unlock and the lstat in is_symlink may change errno.
  const int err = errno;
  if (listing.owns_lock()) listing.unlock();
  // O_NOFOLLOW answers ELOOP for a link at the name; O_EXCL answers EEXIST for anything there.
  if (err == EEXIST && mode == Mode::CreateNew) throw FileExistsError(path, is_symlink(path));
  if (err == ELOOP || (err == EEXIST && is_symlink(path))) throw FileExistsError(path, true);
  throw sys_error(err, "cannot open", path);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  // Still set when close() was not reached or threw. The removal and the delisting share one lock,
  // so the list keeps no path that this object has already deleted.
  if (unfinished_) {
    const std::lock_guard<std::mutex> listing(unfinished_lock());
    ::unlink(path_.c_str());
    forget_unfinished(path_);
  }
}

bool OutputFile::is_regular() const {
  // Asks the descriptor rather than the path, so the answer is about the file that was opened,
  // even if the name has since been reused.
  struct stat st{};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

void OutputFile::write(std::string_view data) {
  if (fd_ < 0) throw sys_error(EBADF, "cannot write", path_);
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    // A write may take only part of the data: if 4 of 10 bytes are taken, p moves on by 4 and the
    // loop runs again for the other 6. A call interrupted by a signal is repeated.
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw sys_error(errno, "cannot write", path_);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void OutputFile::close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Cleared before the close, so that neither a second close() nor the destructor closes the same
  // number again after it may have been given to another file.
  fd_ = -1;
  // Throws while unfinished_ is still set, which leaves it to the destructor to remove the file.
  if (::close(fd) != 0) throw sys_error(errno, "cannot close", path_);
  if (unfinished_) {
    const std::lock_guard<std::mutex> listing(unfinished_lock());
    forget_unfinished(path_);
    unfinished_ = false;
  }
}

// Closing or destroying a CreateNew file needs this lock too, so threads doing that also wait. The
// process must end without waiting for them.
void _remove_unfinished_files_for_stop() {
  // The lock is kept: a file made new after this waits until the process has ended.
  unfinished_lock().lock();
  for (const std::string& path : unfinished_files()) ::unlink(path.c_str());
  unfinished_files().clear();
}

void _ensure_private_folder(const std::string& dir) {
  // An existing entry is no error at this point; the checks below decide whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create the folder " + dir + ": " + std::strerror(errno));
  struct stat st{};
  // lstat looks at the entry itself; stat would follow a link and hide it from the next check.
  if (::lstat(dir.c_str(), &st) != 0)
    throw std::runtime_error("cannot inspect the folder " + dir + ": " + std::strerror(errno));
  if (S_ISLNK(st.st_mode)) throw std::runtime_error("refusing to use the folder " + dir + ": it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error("not a folder: " + dir);
  if (st.st_uid != ::geteuid()) throw std::runtime_error("the folder belongs to another user: " + dir);
  // The mask keeps the group and other bits: 0700 gives 0 and returns, 0755 gives 055 and goes on
  // to the chmod.
  if ((st.st_mode & 077) == 0) return;
  // A folder left open to others is made private again, and what others may have put in it
  // meanwhile is not taken for the user's own.
  if (::chmod(dir.c_str(), 0700) != 0)
    throw std::runtime_error("cannot restrict the folder " + dir + ": " + std::strerror(errno));
  // Scanned after the chmod, so that others can no longer add entries during the scan. The mode in
  // the message is the earlier one, because st was filled before the change.
  if (const std::string foreign = entry_of_another_user(dir); !foreign.empty())
    throw std::runtime_error(fmt::format("the folder {} was open to other users (mode {:04o}) and holds {}, which "
                                         "belongs to another user; remove it",
                                         dir, st.st_mode & 07777, foreign));
}

}  // namespace zr_vx_core
