#pragma once
// The add-in's log file and the short on-screen messages that point to it.
//
// The log lives in a temporary folder that belongs to the user (a private folder, mode
// 0700, under the system's temporary folder), made at the first write. Files are opened
// without following a symbolic link, so the add-in never writes through a link that
// someone else planted.
#include <functional>
#include <optional>
#include <string>

namespace zr_vx_core {

// Appends one entry "[%Y-%m-%d %H:%M:%S] msg\n" to the log. Never fails: when a write
// fails the log moves once per process to "ZRVantro_<time>.log" beside it, and each
// failed entry is tried once more on the current path.
void _log(const std::string& msg);

// While it lives, a copy of every entry that this process writes to the log, as written (time
// stamp and all), in the order written. The log file is the user's and every process of the
// add-in appends to it (and empties it at its start), so a caller that reads back what its own
// run logged reads it here and not from the file. Safe to fill from any thread.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // The text written so far, entries joined as the file holds them.
  std::string text() const;

 private:
  friend void _log(const std::string& msg);
  void add(const std::string& entry);
  std::string text_;
};

// The message text: the title (or the default "Operation completed." line), the extra
// line when given and not empty, and the "Detailed log: <path>" line, joined by line
// feeds.
std::string _status_message(const std::optional<std::string>& title,
                            const std::optional<std::string>& extra = std::nullopt);

// The user's private temporary folder of the add-in (not created here).
std::string _user_temp_folder();
// Makes the private temporary folder when it is missing and checks that it belongs to
// the user and is not open to others. Throws when it cannot be made safe.
void _ensure_user_temp_folder();
// The log path at load: "ZRVantro.log" in the private temporary folder.
std::string _initial_log_path();

// Empties the log and writes the text that `make_text` gives, asked only once the file
// is open (the start-up header). Throws when the file cannot be opened or written.
void _truncate_log_with(const std::function<std::string()>& make_text);

// The local time of the log's clock in a strftime format.
std::string _format_local_time(const char* format);

}  // namespace zr_vx_core
