#pragma once
// `zrvantro convert --obj PATH`: the run's OBJ written to a file the user names as well. PATH
// takes only a regular file or a new one, never the model being converted: what it names is
// checked before the run and again just before the copy is put in place.
#include <sys/types.h>

#include <functional>
#include <string>

namespace zrvantro {

// Checks, before a run, that `path` can take the OBJ: a new name or a regular file (through a
// link too), not a folder, a device, a FIFO or a socket, and not `model` (the file being
// converted, "" for none) by device and inode; in a folder that exists and takes a new file of
// the hidden name the copy is first written to (made and removed again, so that a read-only or
// foreign folder is found now) and whose names are long enough for that hidden name. Throws
// std::invalid_argument with a one-line reason.
void check_obj_copy_path(const std::string& path, const std::string& model = "");

// The system calls the copy makes that can fail while it writes: a test makes one fail.
struct CopyCalls {
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(const char* from, const char* to)> rename;
};
// The system's own calls.
CopyCalls system_copy_calls();

// Writes the file `from` to `to` whole or not at all: into a new hidden file beside `to`
// (".NAME.partial-XXXXXX"), renamed onto `to` once complete (a regular file there is replaced, a
// link there is replaced by the file); what is at `to` by then must still pass the checks of
// check_obj_copy_path (against `model`). The stopping signals wait while it works (StopWaits),
// so a stop leaves neither a half-written file at `to` nor the file beside it. Throws
// std::runtime_error with a one-line reason; `to` is then as it was and the hidden file gone.
void write_file_whole(const std::string& from, const std::string& to, const std::string& model = "",
                      const CopyCalls& calls = system_copy_calls());

}  // namespace zrvantro
