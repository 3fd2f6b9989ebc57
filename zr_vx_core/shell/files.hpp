#pragma once
// Files and folders the add-in makes in the user's private temporary folder. A file is opened
// never through a symbolic link; a new file is made exclusively, never over anything already at
// its name; a folder must be a real folder of the user's, not a link to one.
#include <string>
#include <string_view>
#include <stdexcept>
#include <system_error>

namespace zr_vx_core {

// Something (a file, a folder or a symbolic link) is already at the name of a file to be made.
class FileExistsError : public std::runtime_error {
 public:
  FileExistsError(const std::string& path, bool is_link);
  const std::string& path() const { return path_; }
  // True when what is there is a symbolic link: the caller stops rather than moving on.
  bool is_link() const { return is_link_; }

 private:
  std::string path_;
  bool is_link_;
};

// An open file the add-in writes, closed when it goes. A file made new (CreateNew) is unfinished
// until close() succeeds: it is listed among the unfinished files meanwhile, and removed when the
// OutputFile goes without that (a write failed), so no half-written file is left at its name.
class OutputFile {
 public:
  enum class Mode {
    CreateNew,  // a new file, mode 0600; FileExistsError when anything is at the name
    Replace,    // a new or emptied file
    Append,     // a new file or the end of an existing one
  };
  // Opens `path`; throws FileExistsError (CreateNew) or std::system_error naming the path.
  OutputFile(const std::string& path, Mode mode);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // True when the open file is a regular file (not a device or a pipe).
  bool is_regular() const;
  // Writes all of `data`; throws std::system_error naming the path.
  void write(std::string_view data);
  // Closes the file; throws std::system_error when the close reports a failed write.
  void close();

 private:
  std::string path_;
  int fd_ = -1;
  bool unfinished_ = false;  // made new and not yet closed whole
};

// Removes every unfinished file (see OutputFile) and keeps any other from being made: the files
// made new after it wait for ever. For a process that ends at once, at a stop (the command line
// calls it when a stopping signal ends the run), so that a run cut short leaves no half-written
// file in the temporary folder.
void _remove_unfinished_files_for_stop();

// Makes the folder `dir` (mode 0700) when it is missing and checks that it is a folder, not a
// symbolic link, that belongs to the user, and that it is not open to others. Throws
// std::runtime_error with a one-line reason when it cannot be made safe.
void _ensure_private_folder(const std::string& dir);

}  // namespace zr_vx_core
