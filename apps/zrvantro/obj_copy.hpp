#pragma once
// `zrvantro convert --obj PATH`: the run's OBJ written to a file the user names as well.
#include <string>

namespace zrvantro {

// Checks, before a run, that `path` can take the OBJ: its folder exists and is a folder, and
// `path` itself is not a folder. Throws std::invalid_argument with a one-line reason.
void check_obj_copy_path(const std::string& path);

// Writes the file `from` to `to` whole or not at all: into a new file beside `to`, renamed onto
// `to` once complete (a file there is replaced, a link there is replaced by the file). The
// interrupting signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) wait while it writes, so that a stop
// leaves neither a half-written file at `to` nor the file beside it. Throws std::runtime_error
// with a one-line reason; `to` is then as it was.
void write_file_whole(const std::string& from, const std::string& to);

}  // namespace zrvantro
