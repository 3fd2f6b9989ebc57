#pragma once
// `zrvantro convert MODEL --faces LIST [settings]`: converts faces of a model into a quad cage
// through the command's dialog: the add-in is started in a workbench host, its command opened,
// and a scripted user selects the faces, writes each setting into its input, calculates and
// accepts the split plan, sets step 2 and presses OK. The execute handler runs the conversion in
// the command's transaction and rolls it back when the run stops.
//
// MODEL is a STEP file (millimetres) or "fixture:NAME", a shape of the workbench's fixtures.
// LIST is "all" or comma-separated items "F", "F-G", "B:F" or "B:F-G" (face_list.hpp).
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "apps/zrvantro/face_list.hpp"
#include "platform/workbench/design.hpp"
#include "zr_vx_core/pipeline/build_run.hpp"

namespace zrvantro {

// The settings a user can give; every unset one takes the dialog's default.
struct ConvertSettings {
  std::optional<double> tolerance_mm;          // mesh (shared-edge) tolerance, default 0.01
  std::optional<double> surface_tolerance_mm;  // separate surface tolerance; unset: off
  std::optional<double> min_element_mm;        // default 1
  std::optional<double> max_element_mm;        // default 0 (off)
  std::string density = "tolerance";           // "tolerance" or "uniform"
  std::optional<double> boundary_tolerance_mm; // uniform density only, default 0.05
  std::optional<int> u_div, v_div;             // uniform density only, default 24
  std::optional<int> max_face_div;             // default 512
  std::optional<int> quad_limit;               // default 0 (unlimited)
  bool region_mode = true;                     // regions (on) or face by face (off) where blocks do not serve
  std::string output_mode = "organic_form";
  std::string obj_unit = "mm";
  std::string language;          // "ja", "en" or "" (the system's)
  bool merge_components = false;  // the host merges an OBJ's components into one body
  bool keep_source = false;       // keep a hidden copy of each source solid before its faces are removed
  bool legacy_removal = false;    // the compatibility removal (extract by offset, open by face delete)
  bool open_freeze = false;       // the dialog's "Open Freeze after Form conversion" (the internal seams kept)
  bool show_progress = true;
  // The scripted user's answers to the boxes the run asks, in order: a button's name or an
  // input box's text.
  std::vector<std::string> answers;
  // Step 2 of the dialog: the region to keep (1-based), or every region.
  std::optional<int> region;
  bool all_regions = false;
  // Every part-number box keeps every part: the whole selection converts in one run.
  bool all_parts = false;
  // Where the run's OBJ is also written once the run has converted; empty: nowhere else.
  std::string obj_copy;
  // The STEP file the design was read from ("" for a fixture), which the OBJ may never replace.
  std::string model_path;
};

// Writes the run settings as the command's execute handler writes them from a dialog holding
// these settings (every unset one at its default), checks the order of the element lengths and
// logs the tolerance line; answers the build request for `faces`. Throws std::invalid_argument
// with the display-language text when the maximum element length is below the minimum.
zr_vx_core::BuildRequest dialog_request(const ConvertSettings& settings,
                                        const std::vector<platform::Ptr<platform::BRepFace>>& faces);

// Opens MODEL as a workbench design; throws with a one-line message when it cannot.
platform::Ptr<platform::workbench::WorkbenchDesign> open_model(const std::string& model);

// Runs one conversion of `faces` ("all" allowed) of `design` through the dialog, writing progress,
// the summary, the paths, the boxes shown and any pending conversion to `out` and the one message
// of a refused step or a stopped run to `err`. Answers the exit code: 0 converted, 1 a step was
// refused or the run stopped (the design then holds nothing the run made), 2 bad arguments or a
// choice the settings do not make where the dialog's default would convert less than the
// selection (a region in step 2, the parts of a neck split; the design then holds nothing the run
// made either).
int run_convert(const platform::Ptr<platform::workbench::WorkbenchDesign>& design, const std::string& face_list,
                const ConvertSettings& settings, std::ostream& out, std::ostream& err);

// Arguments after the command name. Answers the process exit code.
int convert_command(int argc, char** argv);

// The command's usage ("-h" or "--help" prints it to standard output).
void convert_usage(std::ostream& out);

// The main job on the bundled sample: every face (top, bottom, four planes and four fillets) of a
// 100 x 80 x 50 mm box whose vertical edges are filleted (radius 15 mm), with the dialog's
// defaults: the cage goes to an OBJ file and a mesh body; then the same box without its bottom
// face (top, fillets and sides, a cage open at the bottom). Answers the exit code of the first
// conversion that stops, 0 when both convert.
int run_demo(std::ostream& out, std::ostream& err, const std::string& language = "");

}  // namespace zrvantro
