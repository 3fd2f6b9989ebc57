#pragma once
// Small operations that carry dialog values into the run settings and the engine, and
// the dialog's bookkeeping of its own writes.
#include <optional>
#include <string>

#include "platform/api/commands.hpp"
#include "zr_vx_core/shell/run_settings_value.hpp"

namespace zr_vx_core {

// Sets the engine's side-node spacing ("arc", with the run's density tolerance) before a
// region is meshed, and logs the run's mode. The loop is not touched.
void _configure_boundary_division_spacing(const RunSettings& run, const std::string& context);
template <class Loop>
const Loop& _apply_boundary_division_mode(const Loop& loop_pts, const RunSettings& run, const std::string& context = "") {
  _configure_boundary_division_spacing(run, context);
  return loop_pts;
}

// The run's follow (density) tolerance in cm for the boundary-division mode `boundary_div_mode`
// (1 = tolerance): in tolerance mode the Basic tolerance, mirrored into "boundaryFitTol".
double _resolve_follow_tolerance_v1793(const platform::Ptr<platform::CommandInputs>& inputs,
                                       std::optional<double> basic_tolerance_cm, int boundary_div_mode);
// The follow tolerance in cm the mode gives, from values already read: in tolerance mode the
// Basic tolerance, otherwise the boundary tolerance the dialog holds (0.005 when it holds none);
// at least EDGE_TOLERANCE_FLOOR.
double _follow_tolerance_cm(std::optional<double> basic_tolerance_cm, int boundary_div_mode,
                            std::optional<double> boundary_fit_tol_cm);
// Writes a tolerance-mode follow tolerance into "boundaryFitTol" when the box holds a value
// noticeably different; a write that fails is absorbed.
void _mirror_follow_tolerance(const platform::Ptr<platform::CommandInputs>& inputs, double follow_cm);
// The element-length limits in cm, at least 0 (0 = off).
double _read_min_element_len_cm_v17108(const platform::Ptr<platform::CommandInputs>& inputs);
double _read_max_element_len_cm_v1779(const platform::Ptr<platform::CommandInputs>& inputs);
// Logs the validation state once per distinct (state, verdict, note).
void _log_validate_state_v1782(const std::string& state, bool gate_ok, const std::string& note = "");
// Marks that the add-in itself is about to change the input, and consumes such a mark.
void _mark_self_write_v1782(const std::string& input_id);
bool _consume_self_write_v1782(const std::string& input_id);
// Forgets a mark whose write did not happen.
void _discard_self_write_v1782(const std::string& input_id);
// Forgets every mark (a new or closed dialog has no pending echoes).
void _clear_self_write_marks_v1782();
// The boundary-division mode's label in the display language (index clamped to 0..1).
std::string _boundary_div_mode_label_v1779(std::optional<int> index);
// Keeps "maxElementLen" enabled; true when its value is positive.
bool _sync_max_element_len_v1779(const platform::Ptr<platform::CommandInputs>& inputs,
                                 const std::optional<std::string>& refill = std::nullopt);

}  // namespace zr_vx_core
