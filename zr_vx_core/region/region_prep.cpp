/*
 * Turns a set of faces into the RegionPrep that later stages read, and tests whether its inner
 * loops may be filled at all. Preparation is one chain whose order matters: the perimeter gives
 * the cell size, the cell size gives the densified working loop, and that loop gives the box
 * diagonal and mesh tolerance that the domain builders take. The tube tests stand apart from it:
 * preparation does not call them, so a caller that wants tubes rejected passes the finished prep
 * to _refuse_tube_region.
 */
#include "zr_vx_core/region/region_prep.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/host/boundary_polylines.hpp"
#include "zr_vx_core/host/face_membership.hpp"
#include "zr_vx_core/region/closed_loops.hpp"
#include "zr_vx_core/region/combined_projection.hpp"
#include "zr_vx_core/region/harmonic_domain.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/region/uv_domain.hpp"
#include "zr_vx_core/shell/dialog_values.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

BlockLoopAnswer _tensor_loop_from_block_v1749(const platform::Ptr<platform::BRepFace>&) {
  return BlockLoopAnswer{std::nullopt, std::nullopt, std::nullopt, "no block analysis"};
}

namespace {

// Truncates towards zero (7.9 gives 7) and clamps before the cast, because casting a double
// outside the integer's range is undefined. NaN is refused first, since std::clamp would let it
// through.
std::int64_t whole(double x) {
  if (!std::isfinite(x)) throw std::invalid_argument("region preparation: a setting is not a finite number");
  return static_cast<std::int64_t>(std::clamp(std::trunc(x), -1e15, 1e15));
}

// The plane fallback: closest points on the faces' combined tessellation, normals of the faces
// (the perimeter's polygon normal where they give none).
RegionDomain plane_fallback_domain(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                   const std::vector<Vec3>& loop_pts,
                                   const std::vector<std::vector<Vec3>>& inner_loops, double mesh_tol,
                                   std::exception_ptr harmonic_error) {
  auto [proj, note] = _build_combined_projection(faces, mesh_tol, inner_loops);
  // Without a projection there is no domain left to try, so the harmonic failure that led here
  // becomes the final error. harmonic_error must not be null.
  if (!proj) std::rethrow_exception(harmonic_error);
  std::shared_ptr<zve::NativeTriProjection> native;
  if (const auto* adapter = dynamic_cast<const NativeProjAdapter*>(proj.get())) native = adapter->native();
  RegionDomain d;
  // The closure keeps its own copy of proj because the domain outlives this call. A point the
  // projection misses comes back unchanged, not as an error.
  d.project = zve::ProjectFn{[proj = proj](const Vec3& p) {
                               const ProjectionHit hit = proj->project(p);
                               return hit.ok ? hit.q : p;
                             },
                             native};
  const Vec3 approx = _polygon_normal_approx(loop_pts);
  d.normal_at = [faces, approx](const Vec3& p) { return _region_reference_normal(faces, p).value_or(approx); };
  d.mode = kModeBestFitPlane;
  d.stats.set("projection", note);
  d.stats.set("filled_inner_loops", static_cast<std::int64_t>(inner_loops.size()));
  return d;
}

}  // namespace

namespace {

// The mean of |surface normal . loop normal| over up to 48 points of the closed loop (0 on a
// cylinder's rim, 1 round a hole in a plane); none for a loop without area or without any normal.
std::optional<double> rim_normal_alignment(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                           const std::vector<Vec3>& loop) {
  if (loop.size() < 3) return std::nullopt;
  Vec3 area{0.0, 0.0, 0.0};
  // Sums the cross products of neighbouring points, which gives twice the loop's area vector
  // wherever the origin lies: a unit square gives length 2, points on one line cancel to 0.
  for (std::size_t i = 0; i < loop.size(); ++i)
    area = _add(area, _cross(loop[i], loop[(i + 1) % loop.size()]));
  if (!(_length(area) > ZERO_AREA_NORMAL)) return std::nullopt;
  const Vec3 n_loop = _polygon_normal_approx(loop);
  // Integer division: 480 points give stride 10 and 48 samples, while 95 points give stride 1, so
  // each one is read.
  const std::size_t stride = std::max<std::size_t>(1, loop.size() / 48);
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < loop.size(); i += stride) {
    const std::optional<Vec3> n = _region_reference_normal(comp_faces, loop[i]);
    if (!n || !(_length(*n) > ZERO_AREA_NORMAL)) continue;
    // The loop's direction and a face's orientation can each flip the sign. Without the absolute
    // value, opposite signs would cancel in the mean and a flat hole could look like a rim.
    const double d = std::abs(_dot(_normalize(*n), n_loop));
    if (!std::isfinite(d)) continue;
    sum += d;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

// Whether no face's surface (trims ignored) passes near the loop's inside: the points a quarter
// of the way out from the loop's centre lie farther from every surface than a quarter of the
// loop's mean radius (an axis point projects nowhere on a cone).
bool inside_off_surfaces(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                         const std::vector<Vec3>& loop) {
  Vec3 centre{0.0, 0.0, 0.0};
  for (const Vec3& p : loop) centre = _add(centre, p);
  // Divides by the point count, so the loop must not be empty; the callers get here only with
  // three points or more.
  centre = _scale(centre, 1.0 / static_cast<double>(loop.size()));
  double radius = 0.0;
  for (const Vec3& p : loop) radius += _dist(p, centre);
  radius /= static_cast<double>(loop.size());
  // One minimum over all samples and faces, so a single surface near a single sample makes the
  // answer false. It stays infinite when no face gives a distance, and that also answers false.
  double nearest = std::numeric_limits<double>::infinity();
  const std::size_t step = std::max<std::size_t>(1, loop.size() / 8);
  for (std::size_t i = 0; i < loop.size(); i += step) {
    const Vec3 inside = _add(centre, _scale(_sub(loop[i], centre), 0.25));
    for (const auto& face : comp_faces) nearest = std::min(nearest, _face_point_membership_v1758(face, inside).distance);
  }
  // On a tube of radius 2 the samples lie 0.5 from the axis and 1.5 from the wall, beyond the
  // limit of 0.5, so the answer is true. In a hole in a flat face the untrimmed plane passes
  // through them, the distance is 0 and the answer is false.
  return std::isfinite(nearest) && nearest > OPEN_RIM_INSIDE_OFF_SURFACE * radius;
}

// Whether the region's outline is a tube's open rim: the surface leaves it along its axis.
bool outline_leaves_along_its_axis(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                   const std::vector<Vec3>& outer) {
  const std::optional<double> alignment = rim_normal_alignment(comp_faces, outer);
  return alignment && *alignment < OPEN_RIM_NORMAL_DOT;
}

}  // namespace

bool _loop_is_open_rim(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                       const std::vector<Vec3>& loop) {
  const std::optional<double> mean = rim_normal_alignment(comp_faces, loop);
  if (!mean) return false;
  // The two alignment limits settle the clear cases before any distance is measured. The narrow
  // rim of a cone with a half angle of 30 degrees has a mean of about 0.5, between the limits, and
  // goes on to the distance test.
  if (*mean < OPEN_RIM_NORMAL_DOT) return true;
  if (*mean >= OPEN_RIM_TILTED_NORMAL_DOT) return false;
  // A cone's narrow rim turns its surface normal only part of the way off the loop's axis, but
  // the surface runs away from it as from a tube's: a fan filling the loop would lie off every
  // face.
  return inside_off_surfaces(comp_faces, loop);
}

bool _loop_ends_a_rounded_tube(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                               const std::vector<Vec3>& outer, const std::vector<Vec3>& loop) {
  return loop.size() >= 3 && outline_leaves_along_its_axis(comp_faces, outer) && inside_off_surfaces(comp_faces, loop);
}

void _refuse_tube_region(const RegionPrep& prep) {
  std::optional<bool> outline_is_rim;  // measured once, at the first hole that is no open rim
  for (std::size_t i = 0; i < prep.inner_loops.size(); ++i) {
    const std::vector<Vec3>& loop = prep.inner_loops[i];
    // The message counts loops from 1 and inner_loops leaves out the outer loop, so inner_loops[0]
    // is reported as loop 2.
    if (_loop_is_open_rim(prep.comp_faces, loop))
      throw NoOuterPerimeter(fmt::format(
          "region perimeter edges not found around a disk: perimeter loop {} of {} is an open rim of a tube, "
          "not a hole, so the region has no outer perimeter to map",
          i + 2, prep.all_loops.size()));
    if (loop.size() < 3) continue;
    // The same test as _loop_ends_a_rounded_tube, written out so that the outline is not measured
    // again for each hole. A change to one belongs in the other.
    if (!outline_is_rim) outline_is_rim = outline_leaves_along_its_axis(prep.comp_faces, prep.outer_raw);
    if (*outline_is_rim && inside_off_surfaces(prep.comp_faces, loop))
      throw NoOuterPerimeter(fmt::format(
          "region perimeter edges not found around a disk: perimeter loop {} of {} is where a rounded tube's end "
          "meets faces outside the region, not a hole, so filling it would cap the tube off the region's faces",
          i + 2, prep.all_loops.size()));
  }
}

RegionPrep _prepare_vantro_region_v52(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                      double u_div, double v_div, double samples_per_coedge,
                                      double fit_tol_cm, double boundary_tol_cm,
                                      double boundary_auto_max_div, double max_face_div, const RunSettings& run) {
  if (!_ensure_engine())
    throw std::runtime_error("Geometry engine import failed: " + state().VANTRO_ENGINE_IMPORT_ERROR);
  RegionPrep prep;
  prep.comp_faces = comp_faces;
  const double sample_count = static_cast<double>(std::max<std::int64_t>(4, std::min<std::int64_t>(120, whole(samples_per_coedge))));
  RegionPerimeter per = _region_perimeter_loop(comp_faces, sample_count, std::max(fit_tol_cm, SAMPLING_TOLERANCE_FLOOR));
  prep.outer_raw = per.outer_loop;
  prep.all_loops = per.loops;
  // Skips the first loop, which is outer_raw; the condition keeps the iterator from stepping past
  // the end of an empty list.
  prep.inner_loops.assign(per.loops.begin() + (per.loops.empty() ? 0 : 1), per.loops.end());
  prep.perimeter = _closed_perimeter_length_v50(prep.outer_raw);
  // Written as a negated comparison so that a NaN length is refused too. The cell size, the
  // sampling step and the pitch cap all derive from this length.
  if (!(prep.perimeter > DEGENERATE_PERIMETER)) throw std::runtime_error("region perimeter is degenerate");

  // A u by v grid has 2(u + v) cells round its border, so 10 by 6 divisions on a 64 cm perimeter
  // give cells of 64 / 32 = 2 cm.
  const double density_sum = std::max(4.0, static_cast<double>(std::max<std::int64_t>(2, whole(u_div)) +
                                                               std::max<std::int64_t>(2, whole(v_div))));
  prep.target_cell = prep.perimeter / (2.0 * density_sum);
  prep.raw_target_cell = prep.target_cell;
  // A limit of zero or less is off. The pitch is applied last and wins a conflict: a 2 cm cell
  // with maximum 0.5 and minimum 1 becomes 0.5, then 1.
  if (run.MAX_ELEMENT_LEN_CM > 0.0) prep.target_cell = std::min(prep.target_cell, run.MAX_ELEMENT_LEN_CM);
  if (run.MIN_MESH_PITCH_CM > 0.0) prep.target_cell = std::max(prep.target_cell, run.MIN_MESH_PITCH_CM);

  // Aims at three steps or more per target cell; the outer max stops a tiny cell from driving the
  // step below perimeter / PERIMETER_STEPS_FINEST.
  const double step = std::max(std::min(prep.perimeter / PERIMETER_STEPS_FINE, prep.target_cell / 3.0),
                               prep.perimeter / PERIMETER_STEPS_FINEST);
  prep.loop_pts = _densify_closed_loop_v50(prep.outer_raw, step);
  if (prep.loop_pts.size() < 12) prep.loop_pts = _densify_closed_loop_v50(prep.outer_raw, prep.perimeter / 120.0);

  // Both branches only log: loop_pts stays the densified loop, and forced_corners and forced_grid
  // stay unset.
  if (run.USE_BLOCK_LOOP && comp_faces.size() == 1 && prep.inner_loops.empty()) {
    const BlockLoopAnswer blk = _tensor_loop_from_block_v1749(comp_faces[0]);
    _log(fmt::format("REGION: block loop unavailable ({}); densified fallback", blk.note));
  } else if (run.USE_BLOCK_LOOP && !prep.inner_loops.empty()) {
    _log(fmt::format("REGION: block loop skipped (face has {} inner loop(s))", prep.inner_loops.size()));
  }
  if (prep.loop_pts.size() < 3) throw std::runtime_error("region perimeter densification failed");
  // From here on the box, the tolerance and the domain follow the divided loop, while perimeter
  // and target_cell keep the values taken from outer_raw.
  prep.loop_pts = _apply_boundary_division_mode(prep.loop_pts, run, "region perimeter");

  Vec3 lo = prep.loop_pts[0], hi = prep.loop_pts[0];
  for (const Vec3& p : prep.loop_pts)
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], p[c]);
      hi[c] = std::max(hi[c], p[c]);
    }
  // The box spans the outer loop alone, so a dome rising from a flat rim does not enlarge it.
  prep.diag = std::max(_dist(lo, hi), REGION_DIAG_FLOOR);
  prep.mesh_tol = std::max({4.0 * fit_tol_cm, 0.5 * boundary_tol_cm, REGION_MESH_TOL_DIAG_FRACTION * prep.diag, MESH_TOLERANCE_FLOOR});

  std::optional<RegionDomain> domain;
  // May give no value, and the single face then takes the same harmonic route as several faces.
  if (comp_faces.size() == 1) domain = _single_face_uv_domain_v50(comp_faces[0], prep.loop_pts, prep.mesh_tol);
  if (!domain) {
    try {
      // An interrupt has to be caught ahead of the general handler, or it would be taken for a
      // failed domain and the work would carry on with the plane fallback.
      domain = _harmonic_domain_v50(comp_faces, prep.loop_pts, prep.inner_loops, prep.mesh_tol, prep.diag);
    } catch (const zve::EngineInterrupt&) {
      throw;
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      _log("VANTRO harmonic domain failed; using best-fit-plane fallback:\n" + traceback_text(error));
      domain = plane_fallback_domain(comp_faces, prep.loop_pts, prep.inner_loops, prep.mesh_tol, error);
    }
  }

  const std::int64_t k_cap_from_max = std::max<std::int64_t>(2, whole(max_face_div) / 2);
  const std::int64_t k_cap_from_auto = std::max<std::int64_t>(2, whole(boundary_auto_max_div) / 2);
  // A level stands for two divisions, rounded up here and down in the caps: 9 divisions request 5
  // levels, but a maximum of 9 allows 4.
  std::int64_t k_requested = std::max<std::int64_t>(
      2, static_cast<std::int64_t>(std::ceil(static_cast<double>(std::max(whole(u_div), whole(v_div))) / 2.0)));
  prep.raw_k_requested = k_requested;
  // The request may raise the automatic cap but not the hard one. With caps of 20 and 6, a request
  // of 8 gives k_max 8; with a hard cap of 5 it gives 5, and k_requested itself stays 8.
  std::int64_t k_max = std::max<std::int64_t>(2, std::min(k_cap_from_max, std::max(k_cap_from_auto, k_requested)));
  if (run.MIN_MESH_PITCH_CM > 0.0) {
    // k levels mean 2k divisions on each of four sides, so 8k border cells must fit at the pitch:
    // 80 cm at 2 cm gives 80 / 16 = 5 levels. The floor of 2 holds even where the pitch would
    // allow fewer.
    const std::int64_t cap = std::max<std::int64_t>(
        2, static_cast<std::int64_t>(std::floor(prep.perimeter / (8.0 * run.MIN_MESH_PITCH_CM) + PITCH_COUNT_ROUNDING)));
    prep.pitch_k_cap = cap;
    // Compared before the next line lowers k_requested; afterwards it would always be false.
    prep.pitch_k_limited = k_requested > cap;
    k_requested = std::min(k_requested, cap);
    k_max = std::min(k_max, cap);
  }
  prep.min_mesh_pitch = run.MIN_MESH_PITCH_CM;
  // A domain is present by now, since the fallback either returns one or throws. The fields below
  // are copied from prep.domain because the local has been moved from, and later changes to
  // prep.domain do not reach those copies.
  prep.domain = std::move(*domain);
  prep.mapping = prep.domain.mapping;
  prep.project = prep.domain.project;
  prep.normal_at = prep.domain.normal_at;
  prep.k_max = k_max;
  prep.k_requested = k_requested;
  // BLOCK_CLEAN comes from the global state, not from `run`, so two calls with equal arguments can
  // differ here.
  prep.expect_four_corners = state().BLOCK_CLEAN && comp_faces.size() == 1;
  return prep;
}

}  // namespace zr_vx_core
