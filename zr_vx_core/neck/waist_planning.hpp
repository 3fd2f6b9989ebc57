#pragma once
// The waist planning that the dialog's neck calculation and the run's pre-split share: the
// region preparation with the run's settings raised to fixed minimums, and the decomposition
// of the region outline at its waists (with the perimeter's provenance where it can be read),
// kept to usable parts and cuts.
#include <functional>
#include <string>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vantro_engine/waist_decompose.hpp"
#include "zr_vx_core/region/region_prep.hpp"
#include "zr_vx_core/neck/tolerances.hpp"

namespace zr_vx_core {

// The seven region settings of a neck calculation or a pre-split run, as the caller gave them.
struct NeckRegionSettings {
  double u_div = 24;
  double v_div = 24;
  double samples_per_coedge = 48;
  double fit_tol_cm = DEFAULT_FIT_TOL_CM;
  double boundary_tol_cm = 0.001;
  double boundary_auto_max_div = 1024;
  double max_face_div = 512;
  // The run's settings (element-length limits, block loop, boundary division).
  RunSettings run{};
};

// _prepare_vantro_region_v52 of the faces with u, v >= 2, samples >= 4, fit >= 1e-08,
// boundary >= 0, automatic cap >= 2 and face cap >= 8 (counts truncated toward zero). Raises
// what the preparation raises.
RegionPrep _prepare_neck_region(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                const NeckRegionSettings& settings);

// The settings as _prepare_neck_region hands them to the preparation, in argument order.
std::vector<double> _clamped_neck_region_settings(const NeckRegionSettings& settings);

// One region's waist plan: parts whose outline has 4 points or more (with their lineages), cuts
// of 2 points or more, and every diagnostic of the decomposition.
struct RegionWaistPlan {
  std::vector<zr_vantro_engine::WaistPart> parts;
  std::vector<zr_vantro_engine::WaistLineage> part_paths;
  std::vector<zr_vantro_engine::WaistCut> cuts;
  std::vector<zr_vantro_engine::WaistDiagnostic> diagnostics;
};

// Tags the region's perimeter with its source edges (a failure is logged under
// "{log_prefix}perimeter provenance tagging failed" and planning goes on without tags) and decomposes it at its waists (at most 12 regions, neck
// ratio 0.18, smallest region 0.035 of the perimeter, 48 iterations, automatic first cut), a
// decomposition the memo of neck/waist_memo.hpp keeps for the build unless a test seam stands in.
// A failure of the decomposition, or a prepared region without projection, reaches the caller.
RegionWaistPlan _plan_region_waists(const std::vector<platform::Ptr<platform::BRepFace>>& faces, const RegionPrep& prep,
                                    const std::string& log_prefix);

// Adds the perimeter's provenance of `loop` over `faces` to the decomposition options: one
// source-edge tag per point, the interior edges and their matching tolerance. When the tagging
// fails, logs "{failure_head}; continuing with the geometric rules only:\n{traceback}" and leaves
// the options without tags, interior edges or tolerance.
void _add_perimeter_provenance(zr_vantro_engine::WaistDecomposeOptions& options,
                               const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                               const std::vector<Vec3>& loop, const std::string& failure_head);

// Test seams: what prepares a region and what decomposes an outline (empty: the real ones).
using NeckRegionPrepareFn =
    std::function<RegionPrep(const std::vector<platform::Ptr<platform::BRepFace>>&, const std::vector<double>&)>;
using WaistDecomposeFn = std::function<std::vector<zr_vantro_engine::WaistPart>(
    const std::vector<Vec3>&, const std::optional<std::vector<Vec2>>&, const zr_vantro_engine::To3dFn&,
    const zr_vantro_engine::To2dFn&, const zr_vantro_engine::SurfaceProjectFn&,
    const zr_vantro_engine::WaistDecomposeOptions&)>;
void set_neck_region_prepare_for_tests(NeckRegionPrepareFn fn);
void set_waist_decompose_for_tests(WaistDecomposeFn fn);

}  // namespace zr_vx_core
