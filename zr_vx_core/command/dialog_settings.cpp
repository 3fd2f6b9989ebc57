/*
 * Turns the dialog's raw inputs into the numbers a neck calculation works with, and keeps the
 * density inputs in step with the chosen method. The settings reader checks the input registry
 * first, then writes mode, tolerances and element lengths into the shared run settings. The order
 * counts, because the density tolerance is resolved from the mode and shared tolerance just
 * stored. The finished record is copied into the answer last, beside the plain fields taken from
 * it.
 */
#include "zr_vx_core/command/dialog_settings.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zr_vx_core/blocks/reachability.hpp"
#include "zr_vx_core/command/tolerances.hpp"
#include "zr_vx_core/shell/input_lookup.hpp"
#include "zr_vx_core/neck/input_registry.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/dialog_reader.hpp"
#include "zr_vx_core/shell/dialog_values.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

// A fraction is cut off by the cast, so 7.9 reads as 7.
int required_int(const platform::Ptr<platform::CommandInputs>& inputs, const std::string& id) {
  return static_cast<int>(_required_input_value_v1773(inputs, id));
}

}  // namespace

bool _sync_density_inputs_enabled_v1778(const platform::Ptr<platform::CommandInputs>& inputs) {
  const bool tolerance_mode = _dialog_selected_index(inputs, "boundaryDivMode").value_or(1) == 1;
  struct Row {
    const char* id;
    bool flag;
    bool visibility;
  };
  // With the tolerance method in force uDiv and vDiv are disabled and hidden, while boundaryFitTol
  // is enabled. Its last field is false, so its visibility is left alone.
  const Row rows[] = {{"uDiv", !tolerance_mode, true}, {"vDiv", !tolerance_mode, true},
                      {"boundaryFitTol", tolerance_mode, false}};
  for (const auto& row : rows) {
    auto input = _input_by_id(inputs, row.id);
    if (!input) continue;
    // Enabling and showing are absorbed one by one, so a host that refuses one still gets the
    // other, and the remaining rows are still handled.
    absorb_failure([&] { input->isEnabled(row.flag); });
    if (row.visibility) absorb_failure([&] { input->isVisible(row.flag); });
  }
  absorb_failure([&] { _sync_max_element_len_v1779(inputs); });
  return tolerance_mode;
}

MeshTolerancePair _effective_mesh_tolerances_v1755(double shared_edge_tol_cm, double separate_surface_tol_cm,
                                                   bool use_separate_surface) {
  // With a shared tolerance of 0.01 and a separate one of 0.002 the answer is (0.002, 0.01) when
  // the separate one is used and (0.01, 0.01) when not.
  const double shared = std::max(shared_edge_tol_cm, SURFACE_TOLERANCE_FLOOR);
  const double surface = use_separate_surface ? std::max(separate_surface_tol_cm, SURFACE_TOLERANCE_FLOOR) : shared;
  return {surface, shared};
}

NeckCalcSettings _neck_calculation_settings_v1772(const platform::Ptr<platform::CommandInputs>& inputs) {
  _validate_neck_input_registry_v1773(inputs);
  // The run's settings of the calculation: the five it reads, written into the dialog's record
  // as they are read, and the others as the record holds them.
  RunSettings& s = state().run_settings;

  s.BOUNDARY_DIV_MODE = std::clamp(_dialog_selected_index(inputs, "boundaryDivMode").value_or(1), 0, 1);
  const double mesh_tol = std::max(EDGE_TOLERANCE_FLOOR, _dialog_number(inputs, "boundaryDivTol").value_or(DEFAULT_BOUNDARY_DIV_TOL_CM));
  const bool separate = _dialog_flag(inputs, "separateSurfaceTolerance").value_or(false);
  // An unreadable surface tolerance falls back to the shared one, which makes both halves of the
  // pair equal even with the separate option on.
  const double separate_tol = _dialog_number(inputs, "fitTol").value_or(mesh_tol);
  const MeshTolerancePair pair = _effective_mesh_tolerances_v1755(mesh_tol, separate_tol, separate);

  s.BOUNDARY_DIV_TOL_CM = pair.second;
  s.DENSITY_TOL_CM = _resolve_follow_tolerance_v1793(inputs, s.BOUNDARY_DIV_TOL_CM, s.BOUNDARY_DIV_MODE);
  s.MIN_MESH_PITCH_CM = _read_min_element_len_cm_v17108(inputs);
  s.MAX_ELEMENT_LEN_CM = _read_max_element_len_cm_v1779(inputs);
  // Zero switches a limit off, so the two are compared only when both are positive: 0.5 minimum
  // with 0.2 maximum throws, 0.5 with 0 passes.
  if (s.MIN_MESH_PITCH_CM > 0.0 && s.MAX_ELEMENT_LEN_CM > 0.0 && s.MAX_ELEMENT_LEN_CM < s.MIN_MESH_PITCH_CM)
    throw std::runtime_error(_tr("最大要素長は最小要素長以上、または0（無効）にしてください。",
                                 "Maximum element length must be at least the minimum element length, or zero (off)."));

  // Low entries are raised instead of refused: a division limit of 3 becomes 8, a quad limit of -5
  // becomes 0.
  const std::int64_t configured_cap = std::max(8, required_int(inputs, "maxFaceDiv"));
  const std::int64_t quad_limit = std::max(0, required_int(inputs, "autoTsplineQuadLimit"));
  const std::int64_t effective_cap = _effective_brep_edge_cap_v1760(static_cast<double>(configured_cap),
                                                                    static_cast<double>(quad_limit));

  NeckCalcSettings out;
  out.u_div = required_int(inputs, "uDiv");
  out.v_div = required_int(inputs, "vDiv");
  out.samples = required_int(inputs, "edgeSamples");
  out.fit_tol_cm = pair.first;
  out.shared_tol_cm = pair.second;
  out.boundary_tol_cm = _required_input_value_v1773(inputs, "boundaryFitTol");
  out.boundary_auto_max_div = required_int(inputs, "boundaryAutoMaxDiv");
  out.configured_max_face_div = configured_cap;
  out.max_face_div = effective_cap;
  out.generation_quad_limit = quad_limit;
  out.min_element_len_cm = s.MIN_MESH_PITCH_CM;
  out.max_element_len_cm = s.MAX_ELEMENT_LEN_CM;
  out.run = s;
  return out;
}

}  // namespace zr_vx_core
