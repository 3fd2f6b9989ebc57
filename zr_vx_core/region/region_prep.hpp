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
  double diag = 1e-9;
  double mesh_tol = 1e-5;
  RegionDomain domain;
  std::optional<RegionMapping> mapping;  // no value in the plane fallback
  zr_vantro_engine::ProjectFn project;
  std::function<Vec3(const Vec3&)> normal_at;  // empty when the domain has none
  std::int64_t k_max = 2;
  std::int64_t k_requested = 2;
  bool expect_four_corners = false;
  std::optional<std::vector<double>> forced_corners;
  std::optional<std::vector<double>> forced_grid;
};

}  // namespace zr_vx_core
