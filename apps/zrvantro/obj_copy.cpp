#include "apps/zrvantro/obj_copy.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "apps/zrvantro/stop_signals.hpp"

namespace zrvantro {

namespace fs = std::filesystem;

namespace {

// The hidden file beside the target that takes the copy: ".NAME" + this + six random characters.
constexpr const char* kPartialSuffix = ".partial-XXXXXX";

std::string named(const fs::path& p) { return fmt::format("'{}'", p.string()); }

fs::path folder_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

std::string hidden_name(const fs::path& target) {
  std::string name(1, '.');
  name += target.filename().string();
  name += kPartialSuffix;
  return name;
}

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

std::runtime_error failure(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

// What makes `target` unfit to be replaced by the copy, or "": anything but a regular file at
// its name (through a link too; a dangling link is a new name), or the model itself.
std::string unfit_target(const fs::path& target, const std::string& model) {
  struct stat at {};
  if (::stat(target.c_str(), &at) != 0) return "";
  const std::string through = [&] {
    struct stat link {};
    return ::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode) ? std::string("is a link to ") : std::string("is ");
  }();
  if (S_ISDIR(at.st_mode)) return through + "a folder, not a file name";
  if (S_ISCHR(at.st_mode) || S_ISBLK(at.st_mode)) return through + "a device, not a regular file";
  if (S_ISFIFO(at.st_mode)) return through + "a FIFO (named pipe), not a regular file";
  if (S_ISSOCK(at.st_mode)) return through + "a socket, not a regular file";
  if (!S_ISREG(at.st_mode)) return through + "not a regular file";
  struct stat m {};
  if (!model.empty() && ::stat(model.c_str(), &m) == 0 && m.st_dev == at.st_dev && m.st_ino == at.st_ino)
    return fmt::format("{}the model being converted ({}), which the OBJ would replace", through, named(model));
  return "";
}

// Why a hidden file of `target` cannot be made beside it, or "": the name's length, the path's,
// and a file of that name actually made (and removed again) in the folder.
std::string no_room_beside(const fs::path& target) {
  const fs::path folder = folder_of(target);
  const std::string hidden = hidden_name(target);
  long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = NAME_MAX;
  const auto longer = hidden.size() - target.filename().string().size();
  if (hidden.size() > static_cast<std::size_t>(name_max))
    return fmt::format(
        "the name is {} characters long; the copy is first written to the hidden name '.NAME{}' beside it, {} "
        "characters longer, and this folder takes names of at most {} characters (use a name of at most {})",
        target.filename().string().size(), kPartialSuffix, longer, name_max,
        name_max > static_cast<long>(longer) ? name_max - static_cast<long>(longer) : 0);
  std::string probe = (folder / hidden).string();
  if (probe.size() >= PATH_MAX)
    return fmt::format("the path of the hidden file the copy is first written to beside it would be {} characters "
                       "long, beyond the system's limit of {}",
                       probe.size(), PATH_MAX - 1);
  const StopWaits hold;
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM || err == EROFS)
      return fmt::format("the folder {} cannot be written ({})", named(folder), std::strerror(err));
    return fmt::format("no file can be made in the folder {} ({})", named(folder), std::strerror(err));
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return "";
}

void copy_all(int in, int out, const fs::path& from, const fs::path& temp, const CopyCalls& calls) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw failure("cannot read " + named(from));
    if (n == 0) return;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = calls.write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) throw failure("cannot write " + named(temp));
      done += w;
    }
  }
}

}  // namespace

CopyCalls system_copy_calls() {
  return {[](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
          [](const char* from, const char* to) { return ::rename(from, to); }};
}

void check_obj_copy_path(const std::string& path, const std::string& model) {
  auto refused = [&](const std::string& why) { return std::invalid_argument("--obj " + path + ": " + why); };
  if (path.empty()) throw std::invalid_argument("--obj needs a file name");
  const fs::path p(path);
  const fs::path folder = folder_of(p);
  std::error_code ec;
  const fs::file_status folder_status = fs::status(folder, ec);
  if (!fs::exists(folder_status)) throw refused("the folder " + named(folder) + " does not exist");
  if (!fs::is_directory(folder_status)) throw refused(named(folder) + " is not a folder");
  if (!p.has_filename()) throw refused("is a folder, not a file name");
  if (const std::string why = unfit_target(p, model); !why.empty()) throw refused(why);
  if (const std::string why = no_room_beside(p); !why.empty()) throw refused(why);
}

void write_file_whole(const std::string& from, const std::string& to, const std::string& model, const CopyCalls& calls) {
  const fs::path target(to);
  const fs::path folder = folder_of(target);
  std::string pattern = (folder / hidden_name(target)).string();
  const StopWaits hold;
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw failure("cannot open " + named(from));
  Fd out(::mkostemp(pattern.data(), O_CLOEXEC));
  if (out.get() < 0) throw failure("cannot make a file in " + named(folder));
  const fs::path temp(pattern);
  try {
    copy_all(in.get(), out.get(), from, temp, calls);
    // A file the user can read and write as any new file of theirs.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(out.get(), 0666 & ~mask) != 0) throw failure("cannot set the mode of " + named(temp));
    if (::fsync(out.get()) != 0) throw failure("cannot write " + named(temp));
    if (!out.close()) throw failure("cannot write " + named(temp));
    // What came to the name since the run began is looked at again: only a regular file that
    // is not the model is replaced.
    if (const std::string why = unfit_target(target, model); !why.empty())
      throw std::runtime_error(named(target) + " " + why);
    if (calls.rename(temp.c_str(), target.c_str()) != 0)
      throw failure("cannot rename " + named(temp) + " to " + named(target));
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // The rename itself reaches the disk with the folder.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace zrvantro
