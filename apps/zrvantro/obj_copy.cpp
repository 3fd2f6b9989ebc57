#include "apps/zrvantro/obj_copy.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace zrvantro {

namespace fs = std::filesystem;

namespace {

std::string named(const fs::path& p) { return "'" + p.string() + "'"; }

fs::path folder_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// The interrupting signals held back while it lives; a signal that came meanwhile is delivered
// when it ends.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_;
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; false (errno set) when the close fails.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::runtime_error failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

void copy_all(int in, int out, const fs::path& from, const fs::path& temp) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw failure("cannot read " + named(from));
    if (n == 0) return;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) throw failure("cannot write " + named(temp));
      done += w;
    }
  }
}

}  // namespace

void check_obj_copy_path(const std::string& path) {
  if (path.empty()) throw std::invalid_argument("--obj needs a file name");
  const fs::path p(path);
  const fs::path folder = folder_of(p);
  std::error_code ec;
  const fs::file_status folder_status = fs::status(folder, ec);
  if (!fs::exists(folder_status))
    throw std::invalid_argument("--obj " + path + ": the folder " + named(folder) + " does not exist");
  if (!fs::is_directory(folder_status))
    throw std::invalid_argument("--obj " + path + ": " + named(folder) + " is not a folder");
  if (fs::is_directory(fs::status(p, ec)) || !p.has_filename())
    throw std::invalid_argument("--obj " + path + ": is a folder, not a file name");
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    throw std::invalid_argument("--obj " + path + ": the folder " + named(folder) + " cannot be written");
}

void write_file_whole(const std::string& from, const std::string& to) {
  const fs::path target(to);
  const fs::path folder = folder_of(target);
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".partial-XXXXXX";
  std::string pattern = (folder / hidden).string();
  const HeldSignals held;
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw failure("cannot open " + named(from));
  Fd out(::mkostemp(pattern.data(), O_CLOEXEC));
  if (out.get() < 0) throw failure("cannot make a file in " + named(folder));
  const fs::path temp(pattern);
  try {
    copy_all(in.get(), out.get(), from, temp);
    // A file the user can read and write as any new file of theirs.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(out.get(), 0666 & ~mask) != 0) throw failure("cannot set the mode of " + named(temp));
    if (::fsync(out.get()) != 0) throw failure("cannot write " + named(temp));
    if (!out.close()) throw failure("cannot write " + named(temp));
    if (::rename(temp.c_str(), target.c_str()) != 0) throw failure("cannot rename " + named(temp) + " to " + named(target));
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // The rename itself reaches the disk with the folder.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace zrvantro
