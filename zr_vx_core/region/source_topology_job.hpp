#pragma once
// The split job of one region on its source: which source faces a partial conversion must cut,
// along which polylines, and how a face piece is told to lie inside or outside the selected
// outline (the region's 2-D mapping and the selected outlines in that domain). Made by the
// region build, read by the source preparation; never written after it is made.
#include <functional>
#include <string>
#include <vector>

#include "zr_vx_core/host/face_normal_sampler.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/neck/neck_split_job.hpp"

namespace zr_vx_core {

struct SourceTopologyJob {
  std::string label = "Region";
  // The source faces' tokens before any split; they resolve to every later descendant.
  std::vector<std::string> face_tokens;
  // The runs of the selected outline that do not follow the source perimeter (cm).
  std::vector<std::vector<Vec3>> cut_polylines3;
  std::vector<Vec3> source_boundary3;
  // The selected outlines in the region's 2-D domain, each closed implicitly.
  std::vector<std::vector<Vec2>> selected_boundaries2;
  // Model space (cm) to the region's 2-D domain; empty: none.
  std::function<Vec2(const Vec3&)> to2d;
  NormalAtFn normal_at;
  double mesh_tol = 0.0;  // cm
  double diag = 0.0;      // cm
  bool strict_classification = false;
};

// The job as the split-cut chain reads it: no straddling faces and no validator, so the chain
// skips its focused split and accepts a candidate on its face count.
inline NeckSplitJob split_job_of(const SourceTopologyJob& job) {
  NeckSplitJob out;
  out.label = job.label;
  out.face_tokens = job.face_tokens;
  out.source_boundary3 = job.source_boundary3;
  out.normal_at = job.normal_at;
  out.mesh_tol = job.mesh_tol;
  out.diag = job.diag;
  return out;
}

}  // namespace zr_vx_core
