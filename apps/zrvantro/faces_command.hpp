#pragma once
// `zrvantro faces MODEL.step`: lists each body and face of a STEP model.
// `zrvantro demo`: the main job on the bundled sample (see convert_command.hpp).
#include <iosfwd>
#include <string>

namespace zrvantro {

// Writes the listing of the model at `path` to `out`; answers the exit code. A model that
// cannot be loaded gives one error line on `err` and a non-zero code.
int list_faces(const std::string& path, std::ostream& out, std::ostream& err);

// Arguments after the command name. Answer the process exit code.
int faces_command(int argc, char** argv);
int demo_command(int argc, char** argv);

// The usage of each command ("-h" or "--help" prints it to standard output).
void faces_usage(std::ostream& out);
void demo_usage(std::ostream& out);

// The bundled sample part.
std::string bundled_sample_path();

}  // namespace zrvantro
