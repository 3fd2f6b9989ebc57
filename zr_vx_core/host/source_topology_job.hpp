#pragma once
// The split job of one region on its source: which source faces a partial conversion must cut,
// along which polylines, and how a face piece is told to lie inside or outside the selected
// outline (the region's 2-D mapping and the selected outlines in that domain). Made by the
// region build, read by the source preparation; never written after it is made.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zr_vantro_engine/region_mesh.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

struct SourceTopologyJob {
  std::string label = "Region";
  // The source faces' tokens before any split; they resolve to every later descendant.
  std::vector<std::string> face_tokens;
  bool partial = false;  // the region was converted only in part
  // The runs of the selected outline that do not follow the source perimeter (cm).
  std::vector<std::vector<Vec3>> cut_polylines3;
  std::vector<Vec3> source_boundary3;
  std::optional<std::vector<Vec2>> source_boundary2;  // the region's outline in its 2-D domain
  std::vector<std::vector<Vec3>> selected_boundaries3;  // the selected outlines (cm)
  // The selected outlines in the region's 2-D domain, each closed implicitly.
  std::vector<std::vector<Vec2>> selected_boundaries2;
  // Model space (cm) to the region's 2-D domain; empty: none.
  std::function<Vec2(const Vec3&)> to2d;
  // The region's surface-normal query (unit normal nearest a point); empty: none.
  std::function<std::optional<Vec3>(const Vec3&)> normal_at;
  // The region's projection onto its faces; empty: none.
  zr_vantro_engine::ProjectFn project;
  double mesh_tol = 0.0;  // cm
  double diag = 0.0;      // cm
  bool strict_classification = false;
};

}  // namespace zr_vx_core
