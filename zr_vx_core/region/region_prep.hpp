// The prepared region every stage of a region build reads: its perimeter loops, the working
// outer loop, target cell and layout-level limits, tolerances and the region's 2-D domain with
// its projection and normal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/region_domain.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/run_settings_value.hpp"

namespace zr_vx_core {

struct RegionPrep {
  std::vector<platform::Ptr<platform::BRepFace>> comp_faces;
  std::vector<Vec3> outer_raw;               // outer perimeter as sampled
  std::vector<std::vector<Vec3>> all_loops;  // every perimeter loop, longest (outer_raw) first
  std::vector<std::vector<Vec3>> inner_loops;
  std::vector<Vec3> loop_pts;  // the working (densified) outer loop
  double perimeter = 0.0;      // cm
  double target_cell = 0.0;    // cm, after the element-length and pitch clamps
  double raw_target_cell = 0.0;
  double min_mesh_pitch = 0.0;
  std::optional<std::int64_t> pitch_k_cap;
  bool pitch_k_limited = false;
  std::int64_t raw_k_requested = 2;
  double diag = REGION_DIAG_FLOOR;
  double mesh_tol = MESH_TOLERANCE_FLOOR;
  RegionDomain domain;
  std::optional<RegionMapping> mapping;  // no value in the plane fallback
  zr_vantro_engine::ProjectFn project;
  std::function<Vec3(const Vec3&)> normal_at;  // empty when the domain has none
  std::int64_t k_max = 2;
  std::int64_t k_requested = 2;
  bool expect_four_corners = false;
  std::optional<std::vector<double>> forced_corners;
  std::optional<std::vector<double>> forced_grid;
  // The region's walled holes are opened in its cage afterwards (RegionBuildSettings).
  bool raise_rim_slivers = false;
};

}  // namespace zr_vx_core

namespace zr_vx_core {

// The block-loop query: the run's block analysis is never handed to region preparation, so it
// answers (no loop, no corners, no grid, "no block analysis") for every face.
struct BlockLoopAnswer {
  std::optional<std::vector<Vec3>> loop;
  std::optional<std::vector<double>> corners;
  std::optional<std::vector<double>> grid;
  std::string note;
};
BlockLoopAnswer _tensor_loop_from_block_v1749(const platform::Ptr<platform::BRepFace>& face);

// True when the region's surface leaves the closed loop `loop` across the loop's own plane, as at
// either rim of a tube, instead of spreading around it in that plane, as around a hole: the mean
// of |surface normal . loop normal| over up to 48 loop points is below 0.35 (0 on a cylinder's
// rim, 1 around a hole in a plane), or, where that mean is below 0.8, the points a quarter of the
// way out from the loop's centre lie farther from every face's surface (trims ignored) than a
// quarter of the loop's mean radius, as at a cone's narrow rim. Points without a
// surface normal are skipped; a loop without area or without any normal is no rim. Never fails
// on host errors.
bool _loop_is_open_rim(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                       const std::vector<Vec3>& loop);

// True when the region whose outline `outer` is a tube's open rim (the mean |surface normal .
// loop normal| along it below 0.35) rounds off towards the loop `loop`, whose inside no face's
// surface passes near (the points a quarter of the way out from its centre lie farther from every
// face's surface, trims ignored, than a quarter of its mean radius): a fillet round a rod's end
// whose end face is not in the region. The loop is where the region ends against faces outside
// it, not a hole: a fill across it would cap the tube off every face of the region. A hole in a
// face that spans it (a bore in an end plate) stays a hole. Never fails on host errors.
bool _loop_ends_a_rounded_tube(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                               const std::vector<Vec3>& outer, const std::vector<Vec3>& loop);

// Refuses a prepared region one of whose hole loops is an open rim (a tube): capping that rim
// would mesh the tube as a disk folded over the cap; and one whose hole loop ends a rounded tube
// (_loop_ends_a_rounded_tube): capping it would lay the cage on faces outside the region. The
// message contains "region perimeter edges not found", so the region road builds such a region
// face by face. The neck planning keeps the prepared outline, which serves it as an outline only.
void _refuse_tube_region(const RegionPrep& prep);

// Prepares one region of faces: perimeter loops (samples per coedge clamped to 4 .. 120), target
// cell from the perimeter and the divisions (the element-length limits of the run's settings
// `run`, the maximum first, then the minimum), the densified working loop, tolerances, layout levels and the domain (exact parameters for one
// face, else the harmonic disk, else the best-fit plane over the faces' combined tessellation).
// Raises "Geometry engine import failed: {}", "region perimeter is degenerate", "region perimeter
// densification failed"; the perimeter's and the domains' errors pass through.
RegionPrep _prepare_vantro_region_v52(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                      double u_div, double v_div, double samples_per_coedge,
                                      double fit_tol_cm, double boundary_tol_cm,
                                      double boundary_auto_max_div, double max_face_div, const RunSettings& run);

}  // namespace zr_vx_core
