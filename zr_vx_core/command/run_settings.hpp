#pragma once
// The dialog's values carried into a run: the process-wide run settings and the values of the
// build call.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/brep.hpp"
#include "platform/api/commands.hpp"
#include "zr_vx_core/pipeline/build_run.hpp"
#include "zr_vx_core/command/tolerances.hpp"

namespace zr_vx_core {

// The dialog's values the run's settings and the build call's tolerances are worked out from,
// as the dialog holds them (lengths in cm).
struct DialogToleranceValues {
  bool use_block_loop = true;
  bool keep_source_solid = false;
  bool legacy_removal = false;
  bool block_analysis = false;
  int boundary_div_mode = 1;                  // the density method's index (1 = tolerance)
  std::optional<double> shared_tol_cm;        // the shared-edge tolerance, if the dialog holds one
  double separate_fit_tol_cm = 0.0;           // the separate surface tolerance
  bool use_separate_fit_tol = false;
  std::optional<double> boundary_fit_tol_cm;  // the uniform method's boundary tolerance
  double min_element_len_cm = 0.0;            // 0 = off
  double max_element_len_cm = 0.0;            // 0 = off
};

// The run's settings and the build call's tolerances worked out from the dialog's values.
struct DialogTolerances {
  RunSettings run{};
  double fit_tol_cm = DEFAULT_FIT_TOL_CM;
  double boundary_tol_cm = 0.0;
};

// Works out the run's settings (the per-face tolerance cells always off) and the build call's
// surface and boundary tolerances from the dialog's values. Reads and writes nothing else.
DialogTolerances _tolerances_from_dialog_values(const DialogToleranceValues& values);

// Throws std::runtime_error (the display-language text with both lengths in mm) when the
// maximum element length is on and below the minimum.
void _check_element_length_order(const RunSettings& run);

// Logs the run's tolerance line.
void _log_tolerance_input(const DialogTolerances& tolerances, bool separate_surface);

// What one execution of the command takes from the dialog besides the run settings.
struct DialogRunSettings {
  std::int64_t u_div = 0, v_div = 0, samples = 0;
  bool auto_form_finish = false;
  double separate_fit_tol_cm = 0.0;
  bool use_separate_fit_tol = false;
  double fit_tol_cm = DEFAULT_FIT_TOL_CM;
  double boundary_tol_cm = 0.0;
  std::int64_t boundary_auto_max_div = 0, tspline_quad_limit = 0, max_face_div = 0;
  double weld_tol_cm = 0.0, stitch_tol_cm = 0.0;
  bool use_unstitch = false, fallback_extract_delete = false, stitch_detached_surfaces = false;
  bool show_detached_surfaces = false, allow_mesh_bbox = false, abort_on_quad_failure = false;
  bool region_mode = false, confirm_neck_split = false, lock_internal_seams = false;
  double internal_seam_lock_tol_cm = 0.0;
  std::int64_t relax_iters = 0;
  bool surface_follow_comp = false, open_merge_dialog = false, open_internal_freeze = false;
  std::int64_t brep_face_limit = 0;
  OutputMode output_mode = OutputMode::organic_form;
  std::string obj_unit = "mm";
  // The run's settings read from the same dialog.
  RunSettings run{};
};

// The output mode of an "outputMode" item text; organic_form when no rule matches.
OutputMode _output_mode_from_item_text(const std::string& text);

// Reads the dialog (root collection) in its fixed order, works out the run's settings from its
// values (written into the dialog's record of them, and returned in `run`), mirrors the
// tolerance method's follow tolerance into "boundaryFitTol", checks the element-length order and
// logs the tolerance line. Throws std::runtime_error for a missing or unreadable input the run
// cannot do without, and for a maximum element length below the minimum (the display-language
// text with both lengths in mm); run settings written before stay written.
DialogRunSettings _run_settings_from_dialog(const platform::Ptr<platform::CommandInputs>& inputs);

// The build call's arguments from the dialog's values and the selected faces (the neck plan,
// region pick and scope are the execute step's own).
BuildRequest _build_request_from_dialog(const DialogRunSettings& settings,
                                        const std::vector<platform::Ptr<platform::BRepFace>>& faces);

}  // namespace zr_vx_core
