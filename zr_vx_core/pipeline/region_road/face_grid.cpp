// The legacy grid of one face whose own build failed: a tube's strip or rim bands, the face's
// perimeter grid or lattice on the rims of the cages beside it, or its tessellation cut.
#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/pipeline/region_road/face_grid.hpp"
#include "zr_vx_core/pipeline/region_road/region_builds.hpp"
#include "zr_vx_core/pipeline/region_road/legacy_sheet.hpp"
#include "zr_vx_core/pipeline/region_road/crossings.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/region/component_fallback.hpp"
#include "zr_vx_core/region/open_holes.hpp"
#include "zr_vx_core/region/shared_rims.hpp"
#include "zr_vx_core/region/tube_strip.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core::region_road {

namespace {

// The perimeter grid of `face` with (u_div, v_div) cells, as legacy_face_fallback makes its own
// with the counts `g`: the face's lattice where it overlaps itself at a seam; no value where it
// folds or cannot be made.
std::optional<FallbackGrid> coarser_face_grid(const platform::Ptr<platform::BRepFace>& face,
                                              const PerimeterGridCall& grid_call, const GridCounts& g,
                                              std::int64_t u_div, std::int64_t v_div, bool allow_mesh_bbox) {
  try {
    FallbackGrid grid = grid_call(face, u_div, v_div, g.samples_per_coedge, g.fit_tol_cm, g.max_face_div, allow_mesh_bbox);
    _lattice_where_grid_overlaps(face, grid, u_div, v_div, g.max_face_div, g.fit_tol_cm);
    if (grid.info.folds.value_or(0) > 0) return std::nullopt;
    return grid;
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

}  // namespace

namespace {

// Throws where the quads a face's fallback grid `grid` added to the run's cage (from `first_quad`)
// lie off the face by a good part of the grid's own size and cross the cages built before it: a
// grid that fills a hole whose edge touches the outline (the face's loops then run into one, and
// the hole cannot be opened) cuts through the cage of the face standing in that hole. A grid
// following its face sags off it by far less however coarse its cells; one that fills a slot or
// a window on purpose lies off the face across it but crosses no cage there. Returns the face's
// deviation projection it made, for the grid's deviation to be measured on.
DeviationProjection refuse_grid_off_face(const BuildRunState& s, const platform::Ptr<platform::BRepFace>& face,
                                         const PointGrid& grid, std::size_t first_quad, double fit_tol_cm) {
  if (first_quad == 0) return {};
  std::vector<Vec3> points;
  for (const auto& row : grid) points.insert(points.end(), row.begin(), row.end());
  const double size = _estimate_outer_diag_cm(points);
  const DeviationProjection projection = _item_deviation_projection({face}, fit_tol_cm);
  if (!projection.projection) return {};
  const std::optional<CageDeviation> d = absorb_failure(
      [&] { return std::optional<CageDeviation>(_added_cage_deviation(s.builder, first_quad, projection.projection)); },
      std::optional<CageDeviation>{});
  if (!d || !(d->surface - projection.uncertainty_cm > GRID_OFF_FACE_SIZE_FRACTION * size)) return projection;
  const long long first = static_cast<long long>(first_quad);
  const zve::SelfIntersectionReport crossings = absorb_failure(
      [&] { return cage_crossings(s.builder, ALL_CROSSINGS); }, zve::SelfIntersectionReport{});
  const bool crosses_built = std::any_of(crossings.intersections.begin(), crossings.intersections.end(),
                                         [&](const auto& pair) { return (pair.first < first) != (pair.second < first); });
  if (crosses_built)
    throw std::runtime_error(fmt::format("legacy structured grid lies {:.4g}cm off its face ({:.0f}% of its size) "
                                         "across the cages built before it",
                                         d->surface, 100.0 * d->surface / size));
  return projection;
}

}  // namespace

namespace {

// A tube whose rims are no parameter lines folds in any grid of its outline's four sides, or laps
// over itself without a fold (a cone's band, its quarters' lattice crossing its own cells): cut
// along its seam into a strip, its columns run from rim to rim and close round its period. The
// strip takes the place of `grid` (face `idx`'s legacy grid) where it is sound. Returns whether
// `grid` crosses itself unfolded and no strip took its place.
bool strip_where_grid_folds_or_crosses(BuildRunState& s, std::size_t idx, const platform::Ptr<platform::BRepFace>& face,
                                       const GridCounts& g, FallbackGrid& grid) {
  const std::int64_t grid_folds = grid.info.folds.value_or(0);
  const bool grid_crosses = grid_folds == 0 && _grid_crosses_itself(grid, s.builder, g.fit_tol_cm);
  if (grid_folds == 0 && !grid_crosses) return false;
  std::optional<FallbackGrid> strip = _tube_strip_grid(face, g.u_div, g.v_div, g.max_face_div, g.fit_tol_cm);
  if (!strip || _grid_fold_count(strip->grid, g.fit_tol_cm).first != 0 ||
      (grid_crosses && _grid_crosses_itself(*strip, s.builder, g.fit_tol_cm)))
    return grid_crosses;
  _log(fmt::format("Face {} legacy: its grid {}; the face is a tube, laid as a strip closed round its period ({}x{})",
                   idx,
                   grid_crosses ? std::string("crosses itself")
                                : fmt::format("folds over itself ({} folded cell pair(s))", grid_folds),
                   *strip->info.grid_u, *strip->info.grid_v));
  grid = std::move(*strip);
  return false;
}

}  // namespace

namespace {

// A tube with a window across its seam has no four-sided grid (its perimeter grid folds round the
// window or falls short of its curvature): face `idx`'s rim bands and panel instead, added as its
// legacy result. False, with nothing added, for a face of another shape.
bool add_windowed_tube(BuildRunState& s, std::size_t idx, const platform::Ptr<platform::BRepFace>& face,
                       const GridCounts& g, std::size_t first_quad, std::size_t first_raw_quad) {
  const std::optional<zve::QuadMesh> tube = _windowed_tube_patch(face, g.u_div, g.v_div, g.max_face_div, g.fit_tol_cm,
                                                                 &s.builder, fmt::format("Face {} legacy", idx));
  if (!tube) return false;
  const std::int64_t qn = _append_checked_cage(s.builder, fmt::format("Face_{:03d}_LEGACY", idx), *tube);
  ++s.ok_faces;
  for (auto& t : collect_face_tokens({face})) s.converted_full_face_tokens.push_back(std::move(t));
  const std::string ok = fmt::format(
      "Face {}: LEGACY FALLBACK OK / quads={} / method=rim bands and panel of a tube with a window across its seam", idx,
      qn);
  s.report.push_back(ok);
  _log(ok);
  _measure_item_deviation(s, fmt::format("Face {} legacy", idx), {face}, first_quad, first_raw_quad);
  return true;
}

// A wrapped face without holes whose two rims the cages built before it ring with different
// counts (a fillet between a finely divided wall and a coarse cap): face `idx`'s band going over
// from one count to the other on both rings, added as its legacy result where it keeps clear of
// those cages. False, with nothing added, where the face is no such band.
bool add_band_between_rings(BuildRunState& s, std::size_t idx, const platform::Ptr<platform::BRepFace>& face,
                            const GridCounts& g, std::size_t first_quad, std::size_t first_raw_quad) {
  if (s.builder.quads.empty()) return false;
  const double tol = std::max(g.fit_tol_cm, SURFACE_TOLERANCE_FLOOR);
  const double on_rim_tol = std::max(4.0 * tol, EDGE_TOLERANCE_FLOOR);
  const std::optional<zve::QuadMesh> band =
      _band_between_ringed_rims(face, _cage_rim(s.builder), std::max<std::int64_t>(2, g.u_div),
                                std::max<std::int64_t>(2, g.v_div), std::max<std::int64_t>(8, g.max_face_div), tol,
                                on_rim_tol);
  if (!band) return false;
  if (_rim_crossings_with_built(*band, s.builder) > 0 && !_contract_accepts_beside(s.builder, *band, tol)) return false;
  const std::int64_t qn = _append_checked_cage(s.builder, fmt::format("Face_{:03d}_LEGACY", idx), *band);
  ++s.ok_faces;
  for (auto& t : collect_face_tokens({face})) s.converted_full_face_tokens.push_back(std::move(t));
  const std::string ok = fmt::format(
      "Face {}: LEGACY FALLBACK OK / quads={} / method=band between the rims beside it going over from one count to "
      "the other",
      idx, qn);
  s.report.push_back(ok);
  _log(ok);
  _measure_item_deviation(s, fmt::format("Face {} legacy", idx), {face}, first_quad, first_raw_quad);
  return true;
}

}  // namespace

void legacy_face_fallback(BuildRunState& s, std::size_t idx, const platform::Ptr<platform::BRepFace>& face,
                          const std::string& vx_message, const StrategyCalls& calls) {
  const BuildRequest& r = s.req;
  const GridCounts g = grid_counts(r, s.max_face_div);
  const PerimeterGridCall grid_call = calls.perimeter_grid ? calls.perimeter_grid : default_perimeter_grid_call();
  const Attempt before(s, Attempt::Reach::cages);
  const std::size_t first_quad = s.builder.quads.size(), first_raw_quad = s.raw_builder.quads.size();
  try {
    if (add_windowed_tube(s, idx, face, g, first_quad, first_raw_quad)) return;
    if (add_band_between_rings(s, idx, face, g, first_quad, first_raw_quad)) return;
    FallbackGrid grid = grid_call(face, g.u_div, g.v_div, g.samples_per_coedge, g.fit_tol_cm, g.max_face_div,
                                  r.allow_mesh_bbox);
    // A face wrapped round that a cage built before it rings takes that cage's rim points as its
    // lattice's end row, as a closed region's patch does: the two then meet vertex for vertex.
    const double on_rim_tol = std::max(4.0 * g.fit_tol_cm, EDGE_TOLERANCE_FLOOR);
    std::function<CageRim()> beside;
    if (!s.builder.quads.empty()) beside = [&s] { return _cage_rim(s.builder); };
    if (_lattice_where_grid_overlaps(face, grid, g.u_div, g.v_div, g.max_face_div, g.fit_tol_cm, beside, on_rim_tol))
      _log(fmt::format("Face {} legacy: the perimeter grid overlaps itself at the face's seam; the face's parameter "
                       "lattice ({}x{}) is used",
                       idx, *grid.info.grid_u, *grid.info.grid_v));
    else if (beside && _lattice_on_rims_beside(face, grid, g.u_div, g.v_div, g.max_face_div, g.fit_tol_cm, beside,
                                               on_rim_tol))
      _log(fmt::format("Face {} legacy: the face wraps round and a cage beside it rings it; its parameter lattice on "
                       "that cage's rim ({}x{}) is used",
                       idx, *grid.info.grid_u, *grid.info.grid_v));
    const bool grid_crosses = strip_where_grid_folds_or_crosses(s, idx, face, g, grid);
    // A face no strip crosses once per column either (a tube whose rims are notched, a face whose
    // outline turns back round deep notches): its tessellation cut into quads. So too a face
    // without holes whose grid still crosses itself unfolded (its rows along a step of a notched
    // rim leaning across one another): laid whole, its patch would cross itself in the cage.
    if (const std::int64_t folds = grid.info.folds.value_or(0); folds > 0 || (grid_crosses && !face_has_holes(face)))
      if (add_split_triangle_cage(s, fmt::format("Face {}", idx), fmt::format("Face_{:03d}_LEGACY", idx), {face}, g,
                                  first_quad, first_raw_quad,
                                  folds > 0 ? fmt::format("its grid folded {} cell pair(s)", folds)
                                            : std::string("its grid crossed itself"),
                                  calls))
        return;
    // Refused when folded, as the region's sheet is.
    if (const std::int64_t folds = grid.info.folds.value_or(0); folds > 0)
      throw std::runtime_error(fmt::format("legacy structured grid folds over itself: {} folded cell pair(s)", folds));
    // Its holes that the cages built before it stand in stay open, ringed to their rims; a face
    // without holes takes their rim vertices along the edges it shares with them.
    const std::string group = fmt::format("Face_{:03d}_LEGACY", idx), label = fmt::format("Face {} legacy", idx);
    const bool holed = face_has_holes(face);
    const auto [qn, rejected] =
        holed ? _add_face_grid_open_walled(s.builder, group, face, grid, [&] { return _cage_rim(s.builder); },
                                           g.fit_tol_cm, on_rim_tol, label, true)
              : _add_face_grid_beside_built(s.builder, group, grid, g.fit_tol_cm, on_rim_tol, label,
                                            [&](std::int64_t u_div, std::int64_t v_div) -> std::optional<FallbackGrid> {
                                              return coarser_face_grid(face, grid_call, g, u_div, v_div,
                                                                       r.allow_mesh_bbox);
                                            },
                                            face, s.run->MIN_MESH_PITCH_CM);
    if (qn <= 0) throw std::runtime_error("legacy structured grid produced no usable quads");
    const DeviationProjection measured_on = refuse_grid_off_face(s, face, grid.grid, first_quad, r.fit_tol_cm);
    if (rejected > 0)
      s.report.push_back(fmt::format("Face {} legacy: warning - thin quads kept (no holes): {}", idx, rejected));
    const FallbackGridFigures& f = grid.info;
    ++s.ok_faces;
    for (auto& t : collect_face_tokens({face})) s.converted_full_face_tokens.push_back(std::move(t));
    s.total_fallback += rejected;
    const std::string ok = fmt::format(
        "Face {}: LEGACY FALLBACK OK / quads={} / grid={}x{} / boundaryPts={} / badCells={} / offFace={}/{} / "
        "maxDev={:.4g}cm / folds={} / method={}",
        idx, qn, f.grid_u.value_or(r.u_div), f.grid_v.value_or(r.v_div), f.boundary_pts.value_or(0),
        f.bad_cells.value_or(0), f.off_face.value_or(0), f.off_sampled.value_or(0), f.max_dev.value_or(0.0),
        f.folds.value_or(0), f.method.value_or("legacy structured boundary grid"));
    s.report.push_back(ok);
    if (f.candidates && !f.candidates->empty())
      s.report.push_back(fmt::format("Face {} legacy candidates: {}", idx, *f.candidates));
    _log(ok);
    _measure_item_deviation(s, fmt::format("Face {} legacy", idx), {face}, first_quad, first_raw_quad, measured_on);
  } catch (...) {
    rethrow_interrupt();
    both_failed(s, before, "Face", idx, {face}, vx_message, std::current_exception(), "legacy per-face fallback");
  }
}

}  // namespace zr_vx_core::region_road
