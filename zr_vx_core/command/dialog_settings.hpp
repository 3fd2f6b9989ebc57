#pragma once
// The dialog's density-method inputs and the tolerances and limits a neck calculation reads
// from the dialog.
#include <cstdint>
#include <utility>

#include "platform/api/commands.hpp"
#include "zr_vx_core/shell/run_settings_value.hpp"
#include "zr_vx_core/command/tolerances.hpp"

namespace zr_vx_core {

// Enables (and shows) the U/V division counts for uniform divisions and the boundary tolerance
// for the tolerance method, as "boundaryDivMode" selects; keeps "maxElementLen" enabled.
// An unreadable method counts as the tolerance method. Answers whether it is in force.
bool _sync_density_inputs_enabled_v1778(const platform::Ptr<platform::CommandInputs>& inputs);

// (surface tolerance, shared-edge tolerance) in cm, both at least 1e-08.
using MeshTolerancePair = std::pair<double, double>;

// The run's tolerance pair: the shared-edge tolerance, and the separate surface tolerance only
// when `use_separate_surface` is set (otherwise the shared one).
MeshTolerancePair _effective_mesh_tolerances_v1755(double shared_edge_tol_cm, double separate_surface_tol_cm,
                                                   bool use_separate_surface);

// The settings of one neck calculation.
struct NeckCalcSettings {
  int u_div = 0;
  int v_div = 0;
  int samples = 0;
  double fit_tol_cm = DEFAULT_FIT_TOL_CM;
  double shared_tol_cm = 0.0;
  double boundary_tol_cm = 0.0;
  int boundary_auto_max_div = 0;
  std::int64_t configured_max_face_div = 0;
  std::int64_t max_face_div = 0;
  std::int64_t generation_quad_limit = 0;
  double min_element_len_cm = 0.0;
  double max_element_len_cm = 0.0;
  // The run's settings the calculation prepares its regions with.
  RunSettings run{};
};

// Reads the calculation's inputs from the root collection, writes the five run settings
// (mode, shared tolerance, density tolerance, element lengths) and answers the settings.
// Throws std::runtime_error (display-language text) for a missing input, an unreadable
// required value or a maximum element length below the minimum.
NeckCalcSettings _neck_calculation_settings_v1772(const platform::Ptr<platform::CommandInputs>& inputs);

}  // namespace zr_vx_core
