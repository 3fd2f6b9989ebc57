// Stage 3 of a face grid: the chosen grid measured against the face, the direction that limits
// the accuracy, whether the natural cell order runs against the face's normal, and the result.
#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "zr_vx_core/blocks/face_grid_stages.hpp"
#include "zr_vx_core/blocks/grid_measures.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/boundary_polylines.hpp"

namespace zr_vx_core::face_grid_steps {

namespace {


// "U" or "V" when that direction's deviation exceeds the other's by the dominance factor,
// "U/V" otherwise.
std::string dominant_tolerance_direction(double du, double dv) {
  // NO_DEVIATION is the least a deviation must exceed to count as dominant. With dv at 0 the
  // product is 0 too, and without that floor the slightest du would be reported as "U".
  if (du > std::max(dv * DOMINANCE_FACTOR, NO_DEVIATION)) return "U";
  if (dv > std::max(du * DOMINANCE_FACTOR, NO_DEVIATION)) return "V";
  return "U/V";
}

// Whether the first sound cell, in row order, has its normal against the face's normal.
bool runs_against_face_normal(const PointGrid& grid, const FaceBlockPlan& plan, const FaceGridBoundary& boundary,
                              double fit_tol_cm) {
  std::vector<Vec3> fallback_pts;
  for (const auto& s : boundary.side_points) fallback_pts.insert(fallback_pts.end(), s.begin(), s.end());
  const Vec3 face_normal = _face_normal_approx(plan.face, fallback_pts);
  for (std::int64_t row = 0; row < boundary.v_div; ++row) {
    for (std::int64_t column = 0; column < boundary.u_div; ++column) {
      const auto r = static_cast<std::size_t>(row), c = static_cast<std::size_t>(column);
      const std::vector<Vec3> quad = {grid[r][c], grid[r][c + 1], grid[r + 1][c + 1], grid[r + 1][c]};
      // A cell that fails the geometry test has no dependable normal, so the search moves on to
      // the next one.
      if (!_quad_geom_ok(quad, fit_tol_cm)) continue;
      // The cross product of two successive cell edges. Corners (0,0,0), (1,0,0), (1,1,0) give
      // (0,0,1); against a face normal of (0,0,-1) the dot product is -1 and the grid is reported
      // as reversed.
      const Vec3 quad_normal = _normalize(_cross(_sub(quad[1], quad[0]), _sub(quad[2], quad[1])), face_normal);
      // This one cell decides for the whole grid, which relies on the chosen candidate having no
      // folds.
      return _dot(quad_normal, face_normal) < 0.0;
    }
  }
  // Without a sound cell the natural order is kept.
  return false;
}

}  // namespace

BlockFaceGrid measure_face_grid(const FaceBlockPlan& plan, FaceGridBoundary boundary, const GridCandidate& cc,
                                const std::pair<double, std::int64_t>& deviation, double fit_tol_cm) {
  const auto [max_deviation, deviation_samples] = deviation;
  const DirectionalDeviation directional = _grid_directional_surface_deviation_v1770(cc.grid, boundary.measure.get());
  const DirectionalPitch pitch_stats = _grid_directional_pitch_v1768(cc.grid);
  // Five samples are due for each cell the degenerate test looked at: 12 cells need 60. With
  // fewer, the maximum would cover only part of the grid, so the build fails instead of reporting
  // it.
  const std::int64_t expected_deviation_samples = cc.quads * 5;
  if (deviation_samples != expected_deviation_samples)
    throw std::runtime_error(fmt::format("surface-tolerance verification was incomplete: {}/{} samples",
                                         deviation_samples, expected_deviation_samples));
  const double du = directional.u, dv = directional.v;

  BlockFaceGrid out;
  out.grid = cc.grid;
  out.reverse = runs_against_face_normal(cc.grid, plan, boundary, fit_tol_cm);
  // Only the tags are moved out; the other boundary fields are still read below.
  out.boundary_tags = std::move(boundary.boundary_tags);
  FaceGridInfo& fi = out.face_info;
  fi.face_index = plan.face_index;
  fi.grid_u = boundary.u_div;
  fi.grid_v = boundary.v_div;
  fi.quads = cc.quads;
  fi.target_cell = plan.target_cell;
  fi.mapping = cc.label;
  fi.eval_fail = cc.eval_fail;
  // Describes the projection the grid was measured on, which can differ from the tessellation its
  // interior nodes were projected on.
  fi.projection = boundary.measure_note;
  fi.projected = cc.projected;
  fi.max_pull = cc.max_pull;
  fi.relax_iters = cc.relax_iters;
  fi.fold_pairs = cc.fold_pairs;
  fi.boundary_spacing_ratio = boundary.spacing_ratio;
  fi.opposite_arc_mismatch = boundary.opposite_arc_mismatch;
  fi.interior_layout = cc.offset ? "contour-offset" : "coons";
  fi.max_surface_deviation = max_deviation;
  fi.deviation_samples = deviation_samples;
  fi.u_surface_deviation = du;
  fi.v_surface_deviation = dv;
  // Sampled edges of both directions together; unlike deviation_samples, this total is not checked
  // against an expected number.
  fi.directional_deviation_samples = directional.u_samples + directional.v_samples;
  fi.dominant_tolerance_direction = dominant_tolerance_direction(du, dv);
  fi.minimum_u_pitch = pitch_stats.u;
  fi.minimum_v_pitch = pitch_stats.v;
  fi.minimum_grid_pitch = pitch_stats.minimum;
  // The same projection that gave the deviations above, so later measurements with it are
  // comparable.
  fi._projection = boundary.measure;
  return out;
}

}  // namespace zr_vx_core::face_grid_steps
