#pragma once
// Helpers of the refinement tests: a round's face records measured on real faces. Each face of
// a plan gets a grid on its own sides, every side's segments divided at equal arc length by the
// plan's current counts and put onto the surface, the interior blended from the sides and put
// onto the surface as well; the grid is then measured against the exact surface with the same
// five-sample and directional measures the face grids use.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "tests/support/facegrid_util.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vx_core/blocks/block_plan.hpp"
#include "zr_vx_core/blocks/face_grid_info.hpp"
#include "zr_vx_core/blocks/grid_measures.hpp"
#include "zr_vx_core/host/boundary_grids.hpp"

namespace refine_test {

using namespace facegrid_test;
using zr_vx_core::BlockPlan;
using zr_vx_core::FaceBlockPlan;
using zr_vx_core::FaceGridInfo;
using zr_vx_core::PointGrid;
using zr_vx_core::SegmentKey;

// Closest point on the face's underlying surface, through its own evaluator.
class SurfaceProjection : public zr_vx_core::Projection {
 public:
  explicit SurfaceProjection(Ptr<platform::SurfaceEvaluator> ev) : ev_(std::move(ev)) {}
  bool valid() const override { return true; }
  zr_vx_core::ProjectionHit project(const Vec3& p) const override {
    Ptr<platform::Point2D> uv;
    if (!ev_->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !uv) return {p, false, 0.0};
    Ptr<platform::Point3D> q;
    if (!ev_->getPointAtParameter(uv, q) || !q) return {p, false, 0.0};
    const Vec3 s{q->x(), q->y(), q->z()};
    return {s, true, dist3(s, p)};
  }
  zr_vx_core::ProjectionHitEx project_ex(const Vec3& p) const override {
    const auto h = project(p);
    return {h.q, h.ok, h.dist, std::nullopt};
  }

 private:
  Ptr<platform::SurfaceEvaluator> ev_;
};

inline std::shared_ptr<SurfaceProjection> surface_projection(const FaceBlockPlan& fp) {
  return std::make_shared<SurfaceProjection>(fp.face->geometry()->evaluator());
}

inline std::int64_t count_of(const BlockPlan& p, const SegmentKey& k) { return p.solution->at(k); }

inline std::int64_t side_total(const BlockPlan& p, const std::vector<SegmentKey>& side) {
  std::int64_t t = 0;
  for (const auto& k : side) t += count_of(p, k);
  return t;
}

// Side s of the face in loop direction, each segment divided into its count of equal arcs, the
// nodes put onto the surface.
inline std::vector<Vec3> side_nodes(const BlockPlan& p, const FaceBlockPlan& fp, int s,
                                    const zr_vx_core::Projection& proj) {
  std::vector<Vec3> out;
  for (const auto& seg : fp.oriented_sides[static_cast<std::size_t>(s)]) {
    const auto nodes = zr_vantro_engine::resample_polyline3(seg.points, count_of(p, seg.key) + 1);
    for (std::size_t i = out.empty() ? 0 : 1; i < nodes.size(); ++i) {
      const auto h = proj.project(nodes[i]);
      out.push_back(h.ok ? h.q : nodes[i]);
    }
  }
  return out;
}

// The face's grid under the plan's current counts: rows along U (sides 0 and 2), columns along V.
inline PointGrid face_grid(const BlockPlan& p, const FaceBlockPlan& fp, const zr_vx_core::Projection& proj) {
  auto bottom = side_nodes(p, fp, 0, proj);
  auto right = side_nodes(p, fp, 1, proj);
  auto top = side_nodes(p, fp, 2, proj);
  auto left = side_nodes(p, fp, 3, proj);
  std::reverse(top.begin(), top.end());
  std::reverse(left.begin(), left.end());
  const double u = static_cast<double>(bottom.size() - 1), v = static_cast<double>(right.size() - 1);
  PointGrid grid = zr_vx_core::_coons_grid_3d_from_sides(bottom, right, top, left, u, v);
  for (std::size_t j = 1; j + 1 < grid.size(); ++j)
    for (std::size_t i = 1; i + 1 < grid[j].size(); ++i) {
      const auto h = proj.project(grid[j][i]);
      if (h.ok) grid[j][i] = h.q;
    }
  return grid;
}

// The round's face records, one per face plan in plan order.
inline std::vector<FaceGridInfo> measure_round(const BlockPlan& p) {
  std::vector<FaceGridInfo> out;
  for (const auto& fp : p.face_plans) {
    const auto proj = surface_projection(fp);
    const PointGrid grid = face_grid(p, fp, *proj);
    FaceGridInfo fi;
    fi.face_index = fp.face_index;
    fi.grid_u = static_cast<std::int64_t>(grid.front().size()) - 1;
    fi.grid_v = static_cast<std::int64_t>(grid.size()) - 1;
    fi.max_surface_deviation = zr_vx_core::_grid_surface_deviation_v1751(grid, proj.get()).first;
    const auto d = zr_vx_core::_grid_directional_surface_deviation_v1770(grid, proj.get());
    fi.u_surface_deviation = d.u;
    fi.v_surface_deviation = d.v;
    fi.minimum_grid_pitch = zr_vx_core::_grid_directional_pitch_v1768(grid).minimum;
    out.push_back(fi);
  }
  return out;
}

inline double worst_deviation(const std::vector<FaceGridInfo>& infos) {
  double w = 0.0;
  for (const auto& fi : infos) w = std::max(w, fi.max_surface_deviation);
  return w;
}

}  // namespace refine_test
