/*
 * Measures how far the quads one item added to the run's cages lie from that item's faces, and
 * turns the run's totals into its accuracy verdict. The item's faces, with fans over the holes it
 * fills, become one closest-point projection; its quads are copied into a small mesh and measured
 * against that. The figures are folded as maxima into the item_deviation totals of the run's
 * state. The verdict is drawn from those totals alone, so it must be recorded after the last item
 * has been measured.
 */
#include "zr_vx_core/pipeline/cage_deviation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

#include "zr_vx_core/blocks/block_plan.hpp"
#include "zr_vx_core/blocks/face_grid.hpp"
#include "zr_vx_core/blocks/grid_measures.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/region/combined_projection.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

// The loops of the faces' outline that the region build fills: every loop but the longest. A
// closed set of faces (no outline) fills none.
std::vector<std::vector<Vec3>> filled_loops(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                            double fit_tol_cm) {
  // A failure to trace the outline gives an empty list, so the item is still measured, but with no
  // hole covered.
  std::vector<std::vector<Vec3>> loops = absorb_failure(
      [&] { return _region_perimeter_loop(faces, 120.0, std::max(fit_tol_cm, SAMPLING_TOLERANCE_FLOOR)).loops; },
      std::vector<std::vector<Vec3>>{});
  // This relies on the perimeter listing its longest loop first; in another order the outer
  // outline would be fanned over and a hole left open.
  if (!loops.empty()) loops.erase(loops.begin());
  return loops;
}

Vec3 point_of(const QuadObjBuilder& cage, std::int64_t id) {
  // Cage ids count from 1, so id 1 is vertices[0]. An id of 0 wraps to a huge index, on which at()
  // throws.
  const CagePoint& p = cage.vertices.at(static_cast<std::size_t>(id - 1));
  return Vec3{p[0], p[1], p[2]};
}

// The limits a surface and a rim deviation keep within, with the block strategy's margin: the
// run's fit tolerance, and for the rims the shared-edge division tolerance where that is larger.
double surface_limit(const BuildRunState& s) {
  return std::max(std::max(SURFACE_TOLERANCE_FLOOR, s.req.fit_tol_cm), MIN_TOLERANCE_CM) * TOLERANCE_MET_FACTOR;
}
double rim_limit(const BuildRunState& s) {
  return std::max(surface_limit(s), s.run->BOUNDARY_DIV_TOL_CM * TOLERANCE_MET_FACTOR);
}

}  // namespace

DeviationProjection _item_deviation_projection(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                               double fit_tol_cm, std::int64_t max_face_triangles) {
  const double tol = _face_grid_projection_tolerance(fit_tol_cm);
  DeviationProjection out;
  const FaceTessellator tessellate = [&](const platform::Ptr<platform::BRepFace>& face) {
    BoundedFaceTessellation t = _triangle_mesh_within(face, tol, max_face_triangles);
    // Written while the combined projection calls this lambda, so the value is final only once
    // that call returns. Faces tessellated as finely as asked leave it alone: one such face beside
    // two at 0.02 and 0.05 cm gives 0.05.
    if (t.coarser) out.uncertainty_cm = std::max(out.uncertainty_cm, t.tolerance_cm);
    return std::move(t.tessellation);
  };
  out.projection = _build_combined_projection(faces, tessellate, filled_loops(faces, fit_tol_cm)).first;
  return out;
}

CageDeviation _added_cage_deviation(const QuadObjBuilder& cage, std::size_t first_quad, const ProjectionPtr& projection) {
  CageDeviation out;
  zve::QuadMesh mesh;
  std::map<std::int64_t, int> index;  // cage id -> vertex of `mesh`
  // Counts the quads on each edge. The smaller id goes first, so neighbours that run along an edge
  // in opposite directions share one entry.
  std::map<std::pair<std::int64_t, std::int64_t>, int> uses;
  for (std::size_t q = first_quad; q < cage.quads.size(); ++q) {
    const QuadIds& ids = cage.quads[q].second;
    zve::Quad quad{};
    for (int k = 0; k < 4; ++k) {
      // The size is read before the push, so it is the new vertex's own index. Quads (7,8,12,11)
      // and (8,9,13,12) become (0,1,2,3) and (1,4,5,2); edge 8-12 is then used twice and the other
      // six once.
      const auto [it, fresh] = index.try_emplace(ids[k], static_cast<int>(mesh.verts.size()));
      if (fresh) mesh.verts.push_back(point_of(cage, ids[k]));
      quad[k] = it->second;
      const std::int64_t a = ids[k], b = ids[(k + 1) % 4];
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
    mesh.quads.push_back(quad);
  }
  if (mesh.quads.empty()) return out;
  // One range with the projection of all the item's faces: a quad is measured against each of them.
  std::tie(out.surface, out.samples) = _mesh_ranges_surface_deviation_v1763(
      mesh, {FaceQuadRange{0, static_cast<std::int64_t>(mesh.quads.size()), projection}});
  for (const auto& [edge, count] : uses) {
    // Only the added quads were counted, so an edge shared with an earlier cage also counts as rim
    // here.
    if (count != 1) continue;
    const Vec3 mid = _scale(_add(point_of(cage, edge.first), point_of(cage, edge.second)), 0.5);
    const ProjectionHit hit = projection->project(mid);
    // Skipping the miss would give a maximum over part of the rim; the throw makes the caller
    // count the item as unmeasured.
    if (!hit.ok) throw std::runtime_error("output-cage rim verification was incomplete");
    out.rim = std::max(out.rim, hit.dist);
  }
  return out;
}

std::optional<CageDeviation> _measure_item_deviation(BuildRunState& s, const std::string& item,
                                                     const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                                     std::size_t first_quad, std::size_t first_raw_quad,
                                                     const DeviationProjection& made) {
  // An item that added no quads counts as neither measured nor unmeasured, so it does not leave
  // the verdict open.
  if (first_quad >= s.builder.quads.size()) return std::nullopt;
  try {
    const DeviationProjection on = made.projection ? made : _item_deviation_projection(faces, s.req.fit_tol_cm);
    const ProjectionPtr& projection = on.projection;
    if (!projection) throw std::runtime_error("no tessellation of the item's faces");
    CageDeviation out = _added_cage_deviation(s.builder, first_quad, projection);
    out.uncertainty = on.uncertainty_cm;
    const bool raw_added = first_raw_quad < s.raw_builder.quads.size();
    const CageDeviation raw = raw_added ? _added_cage_deviation(s.raw_builder, first_raw_quad, projection) : out;
    // Both cages are measured before any total changes, so a failure above folds in no half of the
    // item.
    DeviationTotals& t = s.item_deviation;
    t.surface = std::max(t.surface, out.surface);
    t.rim = std::max(t.rim, out.rim);
    t.raw_surface = std::max(t.raw_surface, raw.surface);
    t.raw_rim = std::max(t.raw_rim, raw.rim);
    t.uncertainty = std::max(t.uncertainty, out.uncertainty);
    ++t.measured;
    _log(fmt::format("{} cage deviation (five samples per quad): surface={:.4g}cm / rim={:.4g}cm / raw surface={:.4g}cm "
                     "/ raw rim={:.4g}cm / samples={}",
                     item, out.surface, out.rim, raw.surface, raw.rim, out.samples));
    if (out.uncertainty > 0.0)
      _log(fmt::format("{} cage deviation measured on a tessellation of its faces at up to {:.4g}cm, where a finer one "
                       "would hold over {} triangles a face: within {:.4g}cm of the deviation from the faces",
                       item, out.uncertainty, DEVIATION_FACE_TRIANGLES, out.uncertainty));
    return out;
  } catch (...) {
    // Comes first so that an interrupt still stops the run; other errors only mark the item
    // unmeasured.
    rethrow_interrupt();
    ++s.item_deviation.unmeasured;
    _log(fmt::format("{} cage deviation not measured: {}", item, error_message(std::current_exception())));
    return std::nullopt;
  }
}

bool _cage_far_off_faces(const BuildRunState& s, const CageDeviation& d) {
  // Taken off the figures in the cage's favour: 0.05 cm with an uncertainty of 0.02 is judged as
  // 0.03.
  const double u = d.uncertainty;
  return d.surface - u > FAR_OFF_TOLERANCE_FACTOR * surface_limit(s) ||
         d.rim - u > FAR_OFF_TOLERANCE_FACTOR * rim_limit(s);
}

void _record_cage_deviation(BuildRunState& s) {
  const DeviationTotals& t = s.item_deviation;
  // Holds even when items failed to measure: the record then keeps what it had.
  if (t.measured == 0) return;
  MeshAccuracyInfo& a = s.mesh_accuracy_info;
  const double u = t.uncertainty;
  // With a limit of 0.010 and an uncertainty of 0.002, 0.007 is met, 0.013 is missed, and 0.009 is
  // neither, as it could lie on either side.
  const bool met = t.surface + u <= surface_limit(s) && t.rim + u <= rim_limit(s);
  const bool missed = t.surface - u > surface_limit(s) || t.rim - u > rim_limit(s);
  a.max_surface_deviation = t.surface;
  a.max_edge_deviation = t.rim;
  a.raw_cage_max_surface_deviation = t.raw_surface;
  a.raw_cage_max_edge_deviation = t.raw_rim;
  // A plain yes or no: raw figures too near the limit count as not met, and unmeasured items have
  // no say.
  a.raw_cage_tolerance_met = t.raw_surface + u <= surface_limit(s) && t.raw_rim + u <= rim_limit(s);
  // A cage that could not be measured, or whose figures lie too near the limits for the
  // tessellation they were measured on, leaves the verdict open, unless a measured one misses.
  a.requested_tolerance_met = missed                       ? ToleranceState::NotMet
                              : !met || t.unmeasured > 0 ? ToleranceState::Undetermined
                                                         : ToleranceState::Met;
}

}  // namespace zr_vx_core
