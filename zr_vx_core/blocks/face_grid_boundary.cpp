// Stage 1 of a face grid: the four sides of shared canonical nodes, checked against the
// interval solution, their tags, the face's projection and the sides in face parameters.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

#include "zr_vx_core/blocks/block_boundary_uv.hpp"
#include "zr_vx_core/blocks/face_grid_stages.hpp"
#include "zr_vx_core/blocks/grid_measures.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/host/surface_foot_projection.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core::face_grid_steps {

namespace {

template <class T>
std::vector<T> reversed(const std::vector<T>& v) {
  return std::vector<T>(v.rbegin(), v.rend());
}

std::int64_t side_total_or_0(const IntervalSolution& solution, const std::vector<SegmentKey>& keys) {
  std::int64_t t = 0;
  for (const SegmentKey& k : keys) {
    const std::int64_t* c = solution.find(k);
    t += c ? *c : 0;
  }
  return t;
}

}  // namespace

FaceGridBoundary prepare_face_grid_boundary(FaceBlockPlan& plan, const CanonicalNodeMap& canonical,
                                            const IntervalSolution& solution, double fit_tol_cm,
                                            double boundary_tol_cm) {
  FaceGridBoundary b;
  const double join_tol = std::max({boundary_tol_cm * 0.001, fit_tol_cm * 0.01, SURFACE_TOLERANCE_FLOOR});
  std::vector<std::vector<SideNodeTag>> side_tags;
  for (const auto& oriented_edges : plan.oriented_sides) {
    OrientedNodes side = _compose_block_side_v1751(oriented_edges, canonical, join_tol);
    b.side_points.push_back(std::move(side.nodes));
    side_tags.push_back(std::move(side.tags));
  }
  if (b.side_points.size() != 4) throw std::runtime_error("face block does not contain four sides");
  std::tie(b.spacing_ratio, b.opposite_arc_mismatch) = _block_boundary_spacing_v1756(b.side_points);

  if (plan.sides.size() < 4) throw std::out_of_range("face plan has fewer than four sides");
  const std::int64_t u_div = side_total_or_0(solution, plan.sides[0]);
  const std::int64_t v_div = side_total_or_0(solution, plan.sides[1]);
  const std::int64_t u_opposite = side_total_or_0(solution, plan.sides[2]);
  const std::int64_t v_opposite = side_total_or_0(solution, plan.sides[3]);
  if (u_div <= 0 || v_div <= 0 || u_div != u_opposite || v_div != v_opposite)
    throw std::runtime_error(fmt::format("block interval mismatch: {}x{} vs {}x{}", u_div, v_div, u_opposite, v_opposite));
  const std::int64_t expect[4] = {u_div, v_div, u_div, v_div};
  for (int s = 0; s < 4; ++s)
    if (static_cast<std::int64_t>(b.side_points[static_cast<std::size_t>(s)].size()) - 1 != expect[s])
      throw std::runtime_error("canonical side node count does not match the interval solution");
  b.u_div = u_div;
  b.v_div = v_div;

  b.top = reversed(b.side_points[2]);
  b.left = reversed(b.side_points[3]);
  b.boundary_tags = FaceBoundaryTags{side_tags[0], side_tags[1], reversed(side_tags[2]), reversed(side_tags[3])};

  // The sides' face parameters first: a projection the planner started may still be on its way.
  try {
    b.uv_sides = _block_boundary_uv_v1751(plan.face, b.side_points);
  } catch (...) {
    rethrow_interrupt();
    b.uv_sides.reset();
  }

  // The face itself measures the grids: a projection onto its surface, seeded by its mesh at the
  // fit tolerance (the planner's, which the host keeps). The finer tessellation that model-space
  // grids are laid on is made only for a face that needs one (ensure_mesh_projection).
  const auto same_tolerance = [](double a, double b) { return std::abs(a - b) <= SAME_PROJECTION_TOLERANCE; };
  if (!plan._surface_measure_cache || !same_tolerance(plan._surface_measure_cache->tolerance, fit_tol_cm)) {
    auto [measure, note] = _build_surface_foot_projection(plan.face, fit_tol_cm);
    plan._surface_measure_cache = FaceProjectionCache{fit_tol_cm, std::move(measure), std::move(note)};
    b.measure = plan._surface_measure_cache->projection;
    b.measure_note = plan._surface_measure_cache->note;
  } else {
    b.measure = plan._surface_measure_cache->projection;
    b.measure_note = plan._surface_measure_cache->note + " (cached)";
  }
  // A face whose mesh comes without its nodes' parameters is measured on its fine tessellation.
  if (!b.measure && plan._surface_measure_cache->note == NO_MESH_PARAMETERS) {
    ensure_mesh_projection(plan, b, fit_tol_cm);
    b.measure = b.projection;
    b.measure_note = b.projection_note;
  }
  if (!b.measure)
    throw std::runtime_error(fmt::format("surface-tolerance verification mesh is unavailable: {}", b.measure_note));

  b.boundary_grid = _make_boundary_point_grid(b.bottom(), b.right(), b.top, b.left, static_cast<double>(u_div),
                                              static_cast<double>(v_div));
  return b;
}

const Projection& ensure_mesh_projection(FaceBlockPlan& plan, FaceGridBoundary& b, double fit_tol_cm) {
  if (b.projection) return *b.projection;
  const double projection_tolerance = _face_grid_projection_tolerance(fit_tol_cm);
  const auto same_tolerance = [&](double t) { return std::abs(t - projection_tolerance) <= SAME_PROJECTION_TOLERANCE; };
  if (plan._projection_cache_v17102 && same_tolerance(plan._projection_cache_v17102->tolerance)) {
    b.projection = plan._projection_cache_v17102->projection;
    b.projection_note = plan._projection_cache_v17102->note + " (cached)";
  } else {
    std::tie(b.projection, b.projection_note) = _build_projection_for_face(plan.face, projection_tolerance);
    plan._projection_cache_v17102 = FaceProjectionCache{projection_tolerance, b.projection, b.projection_note};
  }
  if (!b.projection)
    throw std::runtime_error(fmt::format("surface-tolerance verification mesh is unavailable: {}", b.projection_note));
  return *b.projection;
}

}  // namespace zr_vx_core::face_grid_steps
