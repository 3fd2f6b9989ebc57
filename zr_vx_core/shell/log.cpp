/*
 * Appends time-stamped entries to the file at state().LOG_PATH and copies each entry that reached
 * the file to the live captures. Writes go through write_file, which makes the user's private
 * folder first, and one mutex guards both the list of captures and their text. The state's own
 * load calls _initial_log_path(), so that function and _user_temp_folder() must not call state().
 */
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/api/os.hpp"
#include "zr_vx_core/shell/files.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

std::string join(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

// Writes the text that `make_text` gives (asked once the file is open) to `path`,
// appending or truncating, never through a symbolic link.
void write_file(const std::string& path, const std::function<std::string()>& make_text, bool truncate) {
  _ensure_user_temp_folder();
  OutputFile file(path, truncate ? OutputFile::Mode::Replace : OutputFile::Mode::Append);
  // Tested before make_text runs, so a path that names a device or a pipe gets no text.
  if (!file.is_regular()) throw std::runtime_error("not a regular file: " + path);
  file.write(make_text());
  file.close();
}

// The captures alive in this process, and one lock for them and their text.
std::mutex& captures_lock() {
  static std::mutex m;
  return m;
}
std::vector<LogCapture*>& live_captures() {
  static std::vector<LogCapture*> v;
  return v;
}

}  // namespace

LogCapture::LogCapture() {
  const std::lock_guard<std::mutex> lock(captures_lock());
  // The list holds plain pointers and owns nothing; a capture cannot be copied, so its address
  // holds until the destructor takes it out.
  live_captures().push_back(this);
}

LogCapture::~LogCapture() {
  const std::lock_guard<std::mutex> lock(captures_lock());
  auto& v = live_captures();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

std::string LogCapture::text() const {
  const std::lock_guard<std::mutex> lock(captures_lock());
  return text_;
}

// Takes no lock: _log calls it with captures_lock() held, and locking a std::mutex twice in one
// thread is undefined.
void LogCapture::add(const std::string& entry) { text_ += entry; }

std::string _format_local_time(const char* format) {
  auto& clock = state().clock_for_tests;
  std::time_t t = clock ? clock() : std::time(nullptr);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) throw std::runtime_error("local time unavailable");
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  // strftime gives 0 when the result does not fit in the 64 bytes and also when it is empty, so an
  // empty format throws too.
  if (n == 0) throw std::runtime_error("time format failed");
  return std::string(buf, n);
}

std::string _user_temp_folder() {
  std::string tmp = platform::OperatingSystem::get()->tempFolder();
  if (tmp.empty()) throw std::runtime_error("the temporary folder cannot be determined");
  return join(tmp, "zrvantro-" + std::to_string(::geteuid()));
}

void _ensure_user_temp_folder() { _ensure_private_folder(_user_temp_folder()); }

std::string _initial_log_path() { return join(_user_temp_folder(), "ZRVantro.log"); }

void _truncate_log_with(const std::function<std::string()>& make_text) {
  write_file(state().LOG_PATH, make_text, true);
}

void _log(const std::string& msg) {
  try {
    // The time is taken once, before any attempt to write.
    const std::string entry = fmt::format("[{}] {}\n", _format_local_time("%Y-%m-%d %H:%M:%S"), msg);
    auto& s = state();
    auto written = [&entry] {
      const std::lock_guard<std::mutex> lock(captures_lock());
      for (LogCapture* c : live_captures()) c->add(entry);
    };
    // The captures are filled outside the inner try: a failure there must not look like a failed
    // write, or the entry would go to the file twice.
    bool appended = false;
    try {
      write_file(s.LOG_PATH, [&entry] { return entry; }, false);
      appended = true;
    } catch (...) {
      rethrow_interrupt();
    }
    if (appended) {
      written();
      return;
    }
    if (!s.LOG_FALLBACK_TRIED) {
      // Set before the new name is built, so even a failure in building it uses up the one move.
      // Later entries go straight to whatever LOG_PATH then holds.
      s.LOG_FALLBACK_TRIED = true;
      s.LOG_PATH = join(_user_temp_folder(), "ZRVantro_" + _format_local_time("%Y%m%d_%H%M%S") + ".log");
    }
    // A throw here skips written(), so the captures hold no entry that the file lacks.
    write_file(s.LOG_PATH, [&entry] { return entry; }, false);
    written();
  } catch (...) {
    rethrow_interrupt();
    // The entry is lost; logging never fails its caller.
  }
}

std::string _status_message(const std::optional<std::string>& title, const std::optional<std::string>& extra) {
  // An empty title counts as none. Title "Done" with an empty extra gives "Done" and then the log
  // line.
  std::string out = (title && !title->empty()) ? *title : _tr("処理が完了しました。", "Operation completed.");
  if (extra && !extra->empty()) out += fmt::format("\n{}", *extra);
  const std::string& path = state().LOG_PATH;
  out += fmt::format("\n{}", _tr(fmt::format("詳細ログ: {}", path), fmt::format("Detailed log: {}", path)));
  return out;
}

}  // namespace zr_vx_core
