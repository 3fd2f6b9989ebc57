#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "platform/api/os.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

std::string join(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

std::runtime_error sys_error(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Writes the text that `make_text` gives (asked once the file is open) to `path`,
// appending or truncating, never through a symbolic link.
void write_file(const std::string& path, const std::function<std::string()>& make_text, bool truncate) {
  _ensure_user_temp_folder();
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) throw sys_error("cannot open", path);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("not a regular file: " + path);
  }
  std::string text;
  try {
    text = make_text();
  } catch (...) {
    ::close(fd);
    throw;
  }
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto err = sys_error("cannot write", path);
      ::close(fd);
      throw err;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw sys_error("cannot close", path);
}

}  // namespace

std::string _format_local_time(const char* format) {
  auto& clock = state().clock_for_tests;
  std::time_t t = clock ? clock() : std::time(nullptr);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) throw std::runtime_error("local time unavailable");
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  if (n == 0) throw std::runtime_error("time format failed");
  return std::string(buf, n);
}

std::string _user_temp_folder() {
  std::string tmp = platform::OperatingSystem::get()->tempFolder();
  if (tmp.empty()) throw std::runtime_error("the temporary folder cannot be determined");
  return join(tmp, "zrvantro-" + std::to_string(::geteuid()));
}

void _ensure_user_temp_folder() {
  std::string dir = _user_temp_folder();
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw sys_error("cannot create", dir);
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) throw sys_error("cannot inspect", dir);
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error("not a folder: " + dir);
  if (st.st_uid != ::geteuid()) throw std::runtime_error("the folder belongs to another user: " + dir);
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) throw sys_error("cannot restrict", dir);
}

std::string _initial_log_path() { return join(_user_temp_folder(), "ZRVantro.log"); }

void _truncate_log_with(const std::function<std::string()>& make_text) {
  write_file(state().LOG_PATH, make_text, true);
}

void _log(const std::string& msg) {
  try {
    // The time is taken once, before any attempt to write.
    const std::string entry = fmt::format("[{}] {}\n", _format_local_time("%Y-%m-%d %H:%M:%S"), msg);
    auto& s = state();
    try {
      write_file(s.LOG_PATH, [&entry] { return entry; }, false);
      return;
    } catch (...) {
      rethrow_interrupt();
    }
    if (!s.LOG_FALLBACK_TRIED) {
      s.LOG_FALLBACK_TRIED = true;
      s.LOG_PATH = join(_user_temp_folder(), "ZRVantro_" + _format_local_time("%Y%m%d_%H%M%S") + ".log");
    }
    write_file(s.LOG_PATH, [&entry] { return entry; }, false);
  } catch (...) {
    rethrow_interrupt();
    // The entry is lost; logging never fails its caller.
  }
}

std::string _status_message(const std::optional<std::string>& title, const std::optional<std::string>& extra) {
  std::string out = (title && !title->empty()) ? *title : _tr("処理が完了しました。", "Operation completed.");
  if (extra && !extra->empty()) out += fmt::format("\n{}", *extra);
  const std::string& path = state().LOG_PATH;
  out += fmt::format("\n{}", _tr(fmt::format("詳細ログ: {}", path), fmt::format("Detailed log: {}", path)));
  return out;
}

}  // namespace zr_vx_core
