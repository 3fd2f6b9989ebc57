// The layout of one part of a region: the engine's region mesher under a finite budget, a second
// layout without smoothing when the smoothed cage has defects (kept only when strictly better),
// acceptance, orientation along the region's normals, an untouched copy of the cage, and the
// surface-follow compensation, kept only when it leaves no defect.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "zr_vantro_engine/cage_follow.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vantro_engine/region_mesh.hpp"
#include "zr_vx_core/host/mesh_quality.hpp"
#include "zr_vx_core/host/quad_mesh_copy.hpp"
#include "zr_vx_core/region/region_prep.hpp"

namespace zr_vx_core {

// The engine calls of one part layout; tests swap them. Empty entries are the engine's own.
struct OnePartEngineCalls {
  std::function<std::pair<zr_vantro_engine::QuadMesh, zr_vantro_engine::LayoutInfo>(
      const std::vector<Vec3>&, const zr_vantro_engine::ProjectFn&,
      const zr_vantro_engine::RegionMeshOptions&)>
      build_region_ngon_quadmesh;
  // Moves the cage's vertices in place (corner 30 deg, 30 iterations, damping 0.7, shift factor
  // 0.75, interior vertices too).
  std::function<zr_vantro_engine::FollowCompensationResult(zr_vantro_engine::QuadMesh&)>
      compensate_surface_follow;
  std::function<MeshQuality(const zr_vantro_engine::QuadMesh&, const NormalAtFn&, double)> mesh_quality;
};

// The engine's own calls.
OnePartEngineCalls one_part_engine_calls();

// The part's mapping: the region's functions with the part's own 2-D points; no value when the
// region has no mapping or the part no 2-D points.
std::optional<RegionMapping> _part_mapping_v52(const std::optional<RegionMapping>& base_mapping,
                                               const std::optional<std::vector<Vec2>>& pts2);

// The corner count of every sub-region of a layout, in order.
std::vector<std::int64_t> _sub_corners_v1743(const zr_vantro_engine::LayoutInfo& layout_info);

struct OnePartResult {
  zr_vantro_engine::QuadMesh mesh;      // the cage handed on
  zr_vantro_engine::QuadMesh raw_mesh;  // the oriented cage before compensation
  zr_vantro_engine::LayoutInfo layout_info;
  MeshQuality quality;  // of `mesh`
  std::int64_t relax_used = 0;
  FollowCompensationInfo comp;
};

// Lays out the closed perimeter `p3` (with its domain points `p2`). Raises std::runtime_error
// "VANTRO produced no quads", "VANTRO produced {} degenerate quads", "VANTRO produced {} locally
// inverted quads"; errors of the layouts and of the progress callback pass through. A failing
// compensation keeps the raw cage (failed set); a user abort is never absorbed.
OnePartResult _build_one_vantro_part_v52(const RegionPrep& prep, const std::vector<Vec3>& p3,
                                         const std::optional<std::vector<Vec2>>& p2,
                                         std::optional<std::int64_t> part_k,
                                         std::int64_t relax_iters, double fit_tol_cm,
                                         std::optional<double> quad_budget,
                                         zr_vantro_engine::ProgressFn progress = {},
                                         bool surface_follow_comp = true, bool split_necks = false,
                                         const OnePartEngineCalls& calls = one_part_engine_calls());

}  // namespace zr_vx_core
