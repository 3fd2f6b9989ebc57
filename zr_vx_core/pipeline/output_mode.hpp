#pragma once
// What a run makes of its cage once the OBJ is written: the dialog's "outputMode" choice. The
// run carries it as OutputMode; its code, the word the logs, the pending-conversion record's
// print and the command line's --output use, is made at those edges only.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace zr_vx_core {

enum class OutputMode {
  organic_form,         // import the mesh body, then convert it and open Form
  tspline,              // import the mesh body, then convert it to a T-spline body
  mesh,                 // import the mesh body and stop there
  mesh_convert_dialog,  // import the mesh body, then open the host's Convert Mesh dialog
  obj,                  // write the OBJ file only
};

// The mode's code: "organic_form", "tspline", "mesh", "mesh_convert_dialog" or "obj".
std::string output_mode_code(OutputMode mode);
// The mode whose code is `code` exactly; no value for any other text.
std::optional<OutputMode> output_mode_from_code(std::string_view code);
std::ostream& operator<<(std::ostream& out, OutputMode mode);

// The modes whose mesh body the deferred T-spline step takes once the command has ended.
bool output_mode_defers(OutputMode mode);
// The modes that import the OBJ as a mesh body: every mode but obj.
bool output_mode_imports(OutputMode mode);

}  // namespace zr_vx_core
