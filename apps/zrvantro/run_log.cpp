#include "apps/zrvantro/run_log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zrvantro {

namespace {

// The lock of `path` taken by a descriptor kept open for the rest of the process, or false when
// another process holds it (or the file cannot be opened: a link, a folder).
bool lock_for_good(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open: the lock lasts as long as the process
}

}  // namespace

std::string claim_run_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& st = zr_vx_core::state();
    try {
      zr_vx_core::_ensure_user_temp_folder();
      const std::filesystem::path folder = zr_vx_core::_user_temp_folder();
      for (const std::string& name : {std::string("ZRVantro.log"), "ZRVantro-" + std::to_string(::getpid()) + ".log"}) {
        const std::string path = (folder / name).string();
        if (lock_for_good(path)) {
          st.LOG_PATH = path;
          return;
        }
      }
    } catch (const std::exception&) {
      // The run reports the folder itself; the log path stays as it was.
    }
  });
  return zr_vx_core::state().LOG_PATH;
}

}  // namespace zrvantro
