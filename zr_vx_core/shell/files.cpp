#include "zr_vx_core/shell/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zr_vx_core {

namespace {

std::system_error sys_error(int err, const std::string& what, const std::string& path) {
  return std::system_error(err, std::generic_category(), what + " " + path);
}

bool is_symlink(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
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
  if (mode == Mode::CreateNew) flags |= O_EXCL;
  if (mode == Mode::Replace) flags |= O_TRUNC;
  if (mode == Mode::Append) flags |= O_APPEND;
  fd_ = ::open(path.c_str(), flags, 0600);
  if (fd_ >= 0) return;
  const int err = errno;
  // O_NOFOLLOW answers ELOOP for a link at the name; O_EXCL answers EEXIST for anything there.
  if (err == EEXIST && mode == Mode::CreateNew) throw FileExistsError(path, is_symlink(path));
  if (err == ELOOP || (err == EEXIST && is_symlink(path))) throw FileExistsError(path, true);
  throw sys_error(err, "cannot open", path);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::is_regular() const {
  struct stat st{};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

void OutputFile::write(std::string_view data) {
  if (fd_ < 0) throw sys_error(EBADF, "cannot write", path_);
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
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
  fd_ = -1;
  if (::close(fd) != 0) throw sys_error(errno, "cannot close", path_);
}

void _ensure_private_folder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create the folder " + dir + ": " + std::strerror(errno));
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0)
    throw std::runtime_error("cannot inspect the folder " + dir + ": " + std::strerror(errno));
  if (S_ISLNK(st.st_mode)) throw std::runtime_error("refusing to use the folder " + dir + ": it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error("not a folder: " + dir);
  if (st.st_uid != ::geteuid()) throw std::runtime_error("the folder belongs to another user: " + dir);
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    throw std::runtime_error("cannot restrict the folder " + dir + ": " + std::strerror(errno));
}

}  // namespace zr_vx_core
