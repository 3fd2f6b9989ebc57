/*
 * Plans where a region is cut at its waists: it prepares the region from clamped settings, tags
 * the perimeter with its source edges and faces, runs the decomposition and filters what comes
 * back. Two replaceable functions, held in function-local statics, can stand in for the
 * preparation and the decomposition. Provenance is optional, and its failure leaves the geometric
 * rules in charge, whereas a missing projection stops the plan.
 */
#include "zr_vx_core/neck/waist_planning.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/region/seeded_projection.hpp"
#include "zr_vx_core/neck/tolerances.hpp"
#include "zr_vx_core/neck/waist_memo.hpp"
#include "zr_vx_core/region/perimeter_provenance.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

NeckRegionPrepareFn& prepare_hook() {
  static NeckRegionPrepareFn fn;
  return fn;
}

WaistDecomposeFn& decompose_hook() {
  static WaistDecomposeFn fn;
  return fn;
}

}  // namespace

// Passing an empty function restores the normal path, since the callers test the hook before using
// it.
void set_neck_region_prepare_for_tests(NeckRegionPrepareFn fn) { prepare_hook() = std::move(fn); }
void set_waist_decompose_for_tests(WaistDecomposeFn fn) { decompose_hook() = std::move(fn); }

// The order of the seven values is a contract: _prepare_neck_region passes them on by position.
// Each is raised to its minimum, so a u_div of 1 becomes 2 and 3 samples per coedge become 4.
std::vector<double> _clamped_neck_region_settings(const NeckRegionSettings& s) {
  using zve::py_int;
  return {static_cast<double>(std::max(2LL, py_int(s.u_div))),
          static_cast<double>(std::max(2LL, py_int(s.v_div))),
          static_cast<double>(std::max(4LL, py_int(s.samples_per_coedge))),
          std::max(s.fit_tol_cm, SURFACE_TOLERANCE_FLOOR),
          std::max(s.boundary_tol_cm, 0.0),
          static_cast<double>(std::max(2LL, py_int(s.boundary_auto_max_div))),
          static_cast<double>(std::max(8LL, py_int(s.max_face_div)))};
}

RegionPrep _prepare_neck_region(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                const NeckRegionSettings& settings) {
  const std::vector<double> c = _clamped_neck_region_settings(settings);
  // The replacement sees the clamped values, not the raw settings, and is not given settings.run.
  if (prepare_hook()) return prepare_hook()(faces, c);
  return _prepare_vantro_region_v52(faces, c[0], c[1], c[2], c[3], c[4], c[5], c[6], settings.run);
}

void _add_perimeter_provenance(zve::WaistDecomposeOptions& o, const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                               const std::vector<Vec3>& loop, const std::string& failure_head) {
  try {
    const PerimeterProvenance prov = _perimeter_point_tags_v1799(faces, loop);
    zve::PointTags tags;
    tags.reserve(prov.point_tags.size());
    for (const auto& t : prov.point_tags) {
      // Untagged points still get an empty entry, so tag i keeps belonging to loop point i.
      if (t)
        tags.push_back(zve::PointTag{t->edge_id, t->face_id});
      else
        tags.push_back(std::nullopt);
    }
    o.point_tags = std::move(tags);
    o.interior_edge_pairs.assign(prov.interior_edge_pairs.begin(), prov.interior_edge_pairs.end());
    o.interior_edge_tol = prov.match_tol;
  } catch (...) {
    // Runs before the fallback so that an interrupt can leave here and not be logged as a tagging
    // failure.
    rethrow_interrupt();
    // Clears all three fields together, so a failure partway through the assignments leaves no
    // half-filled provenance.
    o.point_tags.reset();
    o.interior_edge_pairs.clear();
    o.interior_edge_tol = 0.0;
    _log(fmt::format("{}; continuing with the geometric rules only:\n{}", failure_head,
                     traceback_text(std::current_exception())));
  }
}

RegionWaistPlan _plan_region_waists(const std::vector<platform::Ptr<platform::BRepFace>>& faces, const RegionPrep& prep,
                                    const std::string& log_prefix) {
  zve::WaistDecomposeOptions o;
  o.max_regions = 12;
  o.neck_ratio = 0.18;
  o.min_region_fraction = 0.035;
  o.max_iterations = 48;
  _add_perimeter_provenance(o, faces, prep.loop_pts, log_prefix + "perimeter provenance tagging failed");

  RegionWaistPlan plan;
  std::vector<zve::WaistCut> cuts;
  std::vector<zve::WaistLineage> paths;
  o.cuts_out = &cuts;
  o.part_paths_out = &paths;
  o.diagnostics_out = &plan.diagnostics;
  if (!prep.project.fn) throw std::invalid_argument("the prepared region has no projection");
  zve::SurfaceProjectFn project = prep.project.fn;
  // A region laid out in its face's (u, v) answers the faired chord points, each a small move
  // from a foot it gave before, by Newton from that foot's (u, v).
  const std::shared_ptr<SeededProjection> seeded = _seeded_projection_of(prep, false);
  // The lambda shares ownership of the projection, so copies of it use the same remembered feet
  // and keep them alive.
  if (seeded) project = [seeded](const Vec3& p) { return (*seeded)(p); };
  std::vector<zve::WaistPart> raw;
  // With either hook set the memo is bypassed, so results of replaced functions are neither stored
  // in it nor answered from it.
  if (decompose_hook() || prepare_hook()) {
    const WaistMapping m = _waist_mapping(prep);
    raw = decompose_hook() ? decompose_hook()(prep.loop_pts, m.pts2, m.to3d, m.to2d, project, o)
                           : zve::decompose_by_waists(prep.loop_pts, m.pts2, m.to3d, m.to2d, project, o);
  } else {
    raw = _decompose_prepared_region(prep, project, seeded != nullptr, o);
  }
  // Parts and lineages are paired by index, so a part with fewer than 4 points is dropped along
  // with its path. Outlines of 20, 3 and 15 points leave the first and third, each still beside
  // its own lineage.
  for (std::size_t i = 0; i < raw.size() && i < paths.size(); ++i) {
    if (raw[i].points3.size() < 4) continue;
    plan.parts.push_back(std::move(raw[i]));
    plan.part_paths.push_back(std::move(paths[i]));
  }
  // A cut needs two points to form a line. Cuts are filtered on their own, so their positions say
  // nothing about the parts kept above.
  for (auto& cut : cuts) {
    if (cut.cut_points.size() >= 2) plan.cuts.push_back(std::move(cut));
  }
  return plan;
}

}  // namespace zr_vx_core
