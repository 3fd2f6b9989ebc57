/*
 * Lays a structured point grid over the area inside a closed 3D boundary, for one face or for a
 * whole region of faces. Both builders turn their arguments into a DivisionPlan, cut the boundary
 * into a FourSideFill, fill its interior, and then adjust, measure and orient the grid. The sides
 * in FourSideFill are the fixed reference throughout: a stage that may move points is followed by
 * a clamp back onto them, and the counts are taken after the last move. The region builder also
 * refuses outlines its sides cannot follow, holds internal seams in place and repairs degenerate
 * cells.
 */
#include "zr_vx_core/region/boundary_fallback_grids.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/grid_repair.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/host/boundary_grids.hpp"
#include "zr_vx_core/host/boundary_polylines.hpp"
#include "zr_vx_core/region/combined_projection.hpp"
#include "zr_vx_core/region/corner_extent.hpp"
#include "zr_vx_core/region/internal_seams.hpp"
#include "zr_vx_core/host/polyline_primitives.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/list_text.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace {

// The division requests, the boundary tolerance and the raising caps shared by both grids.
struct DivisionPlan {
  // After plan_divisions the requests and caps are at least 2, and neither direction's cap lies
  // below its request, so the range handed to the raising is never empty.
  long long u_req = 2, v_req = 2;
  double boundary_tol = 0.0;
  long long auto_cap = 2;
  long long u_auto_cap = 2, v_auto_cap = 2;
};

// Example: u_div 100, v_div 10, max_face_div 64 and no auto maximum give u_req 64, v_req 10,
// auto_cap 48, u_auto_cap 64 and v_auto_cap 48. The lower bound of 2 is applied last, so it wins
// even over a max_face_div of 1.
DivisionPlan plan_divisions(double u_div, double v_div, double fit_tol_cm, double max_face_div,
                            std::optional<double> boundary_tol_cm, std::optional<double> boundary_auto_max_div) {
  DivisionPlan p;
  const long long cap = _int_trunc(max_face_div);
  p.u_req = std::max(2LL, std::min(cap, _int_trunc(u_div)));
  p.v_req = std::max(2LL, std::min(cap, _int_trunc(v_div)));
  // A tolerance passed in is used as it is, zero included. Otherwise a fit tolerance of 0.001
  // gives 0.01, while 0.0001 gives the floor of 0.005.
  p.boundary_tol = boundary_tol_cm ? *boundary_tol_cm : std::max(fit_tol_cm * 10.0, 0.005);
  // An absent maximum and one that truncates to 0 both become 48. A negative one is kept here and
  // ends as an auto_cap of 2.
  long long auto_max = boundary_auto_max_div ? _int_trunc(*boundary_auto_max_div) : 0;
  if (auto_max == 0) auto_max = 48;
  p.auto_cap = std::max(2LL, std::min(cap, auto_max));
  // A request above the shared cap stands: the cap limits how far divisions are raised, not what
  // was asked for.
  p.u_auto_cap = std::max(p.u_req, p.auto_cap);
  p.v_auto_cap = std::max(p.v_req, p.auto_cap);
  return p;
}

// A closed boundary cut at four corners into resampled sides, and the Coons grid between them.
struct FourSideFill {
  // With corners c0 to c3 in loop order, bottom runs c0 to c1, right c1 to c2, top c3 to c2 and
  // left c0 to c3. Opposite sides thus run the same way and hold equally many points, which the
  // Coons interior relies on when it pairs them by index.
  std::vector<Vec3> bottom, right, top, left;
  BoundaryDivisionRaise raise_u, raise_v;
  PointGrid grid;
  // These two cover interior points only, and only those whose projection succeeded; max_pull is
  // the longest distance such a point was moved.
  long long projected = 0;
  double max_pull = 0.0;
};

// A closed boundary that cannot be cut at its four corners into sides (`corner_failure` or
// `split_failure`, the caller's words).
class FourSidesNotCut : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A closed boundary cut at four corners into sides resampled at the raised division counts.
FourSideFill cut_four_sides(const std::vector<Vec3>& loop, const std::vector<long long>& corners,
                            const DivisionPlan& plan, const char* corner_failure, const char* split_failure) {
  if (corners.size() != 4) throw FourSidesNotCut(corner_failure);
  const long long n = static_cast<long long>(loop.size());
  // An empty loop has to stop here, because its size is the divisor of the modulo below.
  if (n == 0) throw FourSidesNotCut(split_failure);
  long long c[4];
  // Wraps the corner indices into 0 to n-1, so that with 100 points an index of 100 means point 0
  // again.
  for (int k = 0; k < 4; ++k) c[k] = zr_vantro_engine::py_mod(corners[static_cast<std::size_t>(k)], n);
  const auto run = [&](int a, int b) {
    return _closed_segment_points(loop, static_cast<double>(c[a]), static_cast<double>(c[b]));
  };
  // The fourth side goes from corner 3 back to corner 0 and may pass the end of the point list,
  // which is why the sides are taken from the loop as a closed one.
  const std::vector<Vec3> s01 = run(0, 1), s12 = run(1, 2), s23 = run(2, 3), s30 = run(3, 0);
  if (std::min({s01.size(), s12.size(), s23.size(), s30.size()}) < 2) throw FourSidesNotCut(split_failure);
  // Cut in loop order, the top and left sides run against the bottom and right ones. Without the
  // reversal, column i would join opposite ends of the bottom and top, and the grid would cross
  // itself.
  const std::vector<Vec3> top_src(s23.rbegin(), s23.rend());
  const std::vector<Vec3> left_src(s30.rbegin(), s30.rend());

  FourSideFill f;
  // Opposite sides are raised together and get one division count, since a rectangular grid needs
  // as many points on the bottom as on the top. The same holds for left and right below.
  f.raise_u = _auto_raise_boundary_divisions(s01, top_src, static_cast<double>(plan.u_req),
                                             static_cast<double>(plan.u_auto_cap), plan.boundary_tol);
  f.raise_v = _auto_raise_boundary_divisions(s12, left_src, static_cast<double>(plan.v_req),
                                             static_cast<double>(plan.v_auto_cap), plan.boundary_tol);
  const long long U = f.raise_u.div, V = f.raise_v.div;
  // U divisions need U + 1 points, both corners included: 4 divisions give 5 points.
  f.bottom = _resample_open_polyline(s01, static_cast<double>(U + 1));
  f.right = _resample_open_polyline(s12, static_cast<double>(V + 1));
  f.top = _resample_open_polyline(top_src, static_cast<double>(U + 1));
  f.left = _resample_open_polyline(left_src, static_cast<double>(V + 1));
  return f;
}

// The Coons grid between the four sides, its interior pulled onto `proj` where one is given.
void fill_between_sides(FourSideFill& f, const Projection* proj) {
  const long long U = f.raise_u.div, V = f.raise_v.div;
  f.grid.reserve(static_cast<std::size_t>(V + 1));
  for (long long j = 0; j <= V; ++j) {
    std::vector<Vec3> row;
    row.reserve(static_cast<std::size_t>(U + 1));
    for (long long i = 0; i <= U; ++i) {
      // Rim points are copied from the sides and never projected, so the boundary stays where it
      // was sampled. The rows j = 0 and j = V are tested first, so the four corner nodes come from
      // bottom and top.
      if (j == 0) row.push_back(f.bottom[static_cast<std::size_t>(i)]);
      else if (j == V) row.push_back(f.top[static_cast<std::size_t>(i)]);
      else if (i == 0) row.push_back(f.left[static_cast<std::size_t>(j)]);
      else if (i == U) row.push_back(f.right[static_cast<std::size_t>(j)]);
      else {
        Vec3 p = _coons_point(f.bottom, f.top, f.left, f.right, i, j, U, V);
        if (proj) {
          const ProjectionHit hit = proj->project(p);
          // A point whose projection fails keeps its Coons position and is left out of both the
          // count and the pull.
          if (hit.ok) {
            p = hit.q;
            ++f.projected;
            if (hit.dist > f.max_pull) f.max_pull = hit.dist;
          }
        }
        row.push_back(p);
      }
    }
    f.grid.push_back(std::move(row));
  }
  f.grid = _clamp_grid_boundary(f.grid, f.bottom, f.right, f.top, f.left);
}

// Cuts and fills in one go, for the single face. The region builder calls the two halves itself,
// because it has to judge the side errors before it spends work on the interior.
FourSideFill fill_four_sides(const std::vector<Vec3>& loop, const std::vector<long long>& corners,
                             const DivisionPlan& plan, const Projection* proj, const char* corner_failure,
                             const char* split_failure) {
  FourSideFill f = cut_four_sides(loop, corners, plan, corner_failure, split_failure);
  fill_between_sides(f, proj);
  return f;
}

// The division entries both grid records carry.
template <class Info>
void fill_division_entries(Info& info, const DivisionPlan& plan, const FourSideFill& f) {
  info.grid_u = f.raise_u.div;
  info.grid_v = f.raise_v.div;
  info.requested_u = plan.u_req;
  info.requested_v = plan.v_req;
  info.boundary_err_u = f.raise_u.err;
  info.boundary_err_v = f.raise_v.err;
  info.boundary_tol = plan.boundary_tol;
  // This is the shared cap, not the one of either direction, so a request of 64 under a cap of 48
  // can be recorded with grid_u above this value.
  info.boundary_auto_max_div = plan.auto_cap;
  info.raised_u = f.raise_u.raised;
  info.raised_v = f.raise_v.raised;
}

// Reads only the sides of `f`, so it still works after the callers have moved `f.grid` out.
PointGrid clamp(const PointGrid& grid, const FourSideFill& f) {
  return _clamp_grid_boundary(grid, f.bottom, f.right, f.top, f.left);
}

}  // namespace

// For the unit square (0,0), (1,0), (1,1), (0,1) the edge cross product points to +z; against a
// reference of -z the dot product is -1 and the answer is true. Later cells are not looked at once
// one has passed the quad test.
bool _first_good_cell_opposes(const PointGrid& grid, double fit_tol_cm,
                              const std::function<Vec3(const std::vector<Vec3>& cell)>& normal_at) {
  try {
    if (grid.size() < 2) return false;
    const std::size_t cols = grid[0].size();
    for (std::size_t jj = 0; jj + 1 < grid.size(); ++jj) {
      for (std::size_t ii = 0; ii + 1 < cols; ++ii) {
        // The corners go round the cell, not row by row, so consecutive points share an edge. The
        // checked access makes a row shorter than the first one throw, which ends in the answer
        // false.
        const std::vector<Vec3> pts{grid[jj].at(ii), grid[jj].at(ii + 1), grid[jj + 1].at(ii + 1), grid[jj + 1].at(ii)};
        if (!_quad_geom_ok(pts, fit_tol_cm)) continue;
        const Vec3 fn = normal_at(pts);
        const Vec3 qn = _normalize(_cross(_sub(pts[1], pts[0]), _sub(pts[2], pts[1])), fn);
        return _dot(qn, fn) < 0.0;
      }
    }
  } catch (...) {
    // Has to be called inside the handler, where the exception is still current. What it does not
    // rethrow is dropped, and the grid keeps its orientation.
    rethrow_interrupt();
  }
  return false;
}

FormSafeGrid _build_form_safe_boundary_grid(const platform::Ptr<platform::BRepFace>& face, double u_div,
                                            double v_div, double samples_per_coedge, double fit_tol_cm,
                                            double max_face_div, bool use_projection, double relax_iters,
                                            std::optional<double> boundary_tol_cm,
                                            std::optional<double> boundary_auto_max_div) {
  const DivisionPlan plan =
      plan_divisions(u_div, v_div, fit_tol_cm, max_face_div, boundary_tol_cm, boundary_auto_max_div);
  // With 20 samples per coedge, a max_face_div of 64 gives 64 samples and one of 1000 gives 240.
  // The 240 limits only the part derived from max_face_div: a request for 500 samples is kept.
  const long long samples = std::max({4LL, _int_trunc(samples_per_coedge),
                                      std::min(240LL, std::max(16LL, _int_trunc(max_face_div)))});
  const double join_tol = std::max(fit_tol_cm, SAMPLING_TOLERANCE_FLOOR);
  std::vector<Vec3> points = _sample_outer_boundary(face, static_cast<double>(samples), join_tol).pts;
  if (points.size() < 4) throw std::runtime_error("outer boundary 3D samples < 4");
  // Drops the closing point that repeats the first, which would otherwise make a zero-length step
  // in the loop. The size test keeps at least four points for the corner choice.
  if (points.size() > 4 && _dist(points.front(), points.back()) <= join_tol) points.pop_back();

  const std::vector<long long> corners = _choose_four_corners_by_extent(points, face);
  ProjectionPtr proj;
  std::string note = "OFF";
  // The corner cut fails before any projection is built; the projection serves the interior.
  if (corners.size() != 4) throw std::runtime_error("corner selection failed");
  if (use_projection) std::tie(proj, note) = _build_projection_for_face(face, std::max(fit_tol_cm * 10.0, PROJECTION_MESH_TOL_FLOOR));
  FourSideFill f =
      fill_four_sides(points, corners, plan, proj.get(), "corner selection failed", "boundary segment split failed");
  PointGrid grid = std::move(f.grid);
  // Relaxing needs a surface to hold the points on, so without a projection the Coons interior
  // stays as laid. A count such as 0.5 truncates to 0 and also skips it.
  if (proj && _int_trunc(relax_iters) > 0) {
    grid = _relax_grid_on_projection(grid, proj.get(), relax_iters).first;
    grid = clamp(grid, f);
  }
  const auto [bad, total] = _grid_degenerate_count(grid, fit_tol_cm);
  // The cell is ignored here: one normal estimated from the boundary points serves the whole face.
  const bool reverse = _first_good_cell_opposes(grid, fit_tol_cm, [&](const std::vector<Vec3>&) {
    return _face_normal_approx(face, points);
  });

  FormSafeGrid out;
  FormSafeGridInfo& info = out.info;
  info.boundary_pts = static_cast<long long>(points.size());
  info.corners = corners;
  fill_division_entries(info, plan, f);
  info.bad_cells = bad;
  info.total_cells = total;
  info.projected = f.projected;
  info.max_pull = f.max_pull;
  info.projection = note;
  out.grid = std::move(grid);
  out.reverse = reverse;
  return out;
}

RegionBoundaryGrid _build_region_boundary_grid(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                               double u_div, double v_div, double samples_per_coedge,
                                               double fit_tol_cm, double max_face_div, double relax_iters,
                                               std::optional<double> boundary_tol_cm,
                                               std::optional<double> boundary_auto_max_div,
                                               bool lock_internal_seams,
                                               std::optional<double> internal_seam_lock_tol_cm) {
  const DivisionPlan plan =
      plan_divisions(u_div, v_div, fit_tol_cm, max_face_div, boundary_tol_cm, boundary_auto_max_div);
  // Unlike the single-face grid, the floor follows the auto cap: with a cap of 48 and 20 samples
  // per coedge, 48 are taken even when max_face_div is 1000.
  const long long boundary_samples =
      std::max({4LL, _int_trunc(samples_per_coedge), std::min(240LL, std::max(16LL, plan.auto_cap))});
  const double sample_tol = std::max(fit_tol_cm, SAMPLING_TOLERANCE_FLOOR);

  const RegionPerimeter perimeter =
      _region_perimeter_loop(comp_faces, static_cast<double>(boundary_samples), sample_tol);
  const std::vector<Vec3>& outer_pts = perimeter.outer_loop;
  // The first loop is the outer one and the rest are holes; the test keeps the start iterator
  // valid when there are no loops.
  const std::vector<std::vector<Vec3>> inner_loops(perimeter.loops.begin() + (perimeter.loops.empty() ? 0 : 1),
                                                   perimeter.loops.end());
  const std::vector<long long> corners =
      _choose_four_corners_by_extent(outer_pts, comp_faces.empty() ? nullptr : comp_faces.front());
  if (corners.size() != 4) throw NoOuterPerimeter("region corner selection failed");

  // The lambda lets `f` be initialised in one step while turning a failed cut into
  // NoOuterPerimeter. Other exceptions pass through unchanged.
  FourSideFill f = [&] {
    try {
      return cut_four_sides(outer_pts, corners, plan, "region corner selection failed",
                            "region boundary segment split failed");
    } catch (const FourSidesNotCut& e) {
      // Its outline cannot be cut into four sides: the region has no perimeter to lay a sheet on.
      throw NoOuterPerimeter(e.what());
    }
  }();
  // Sides that the raising could not bring within the boundary tolerance, even at its cap, cut
  // corners of the region's outline that lie between the four chosen ones: the one sheet cannot
  // follow that outline, and laying it at the cap's counts only makes a grid of up to a million
  // nodes whose rim still cuts those corners (and which folds at a reflex one).
  const double side_err = std::max(f.raise_u.err, f.raise_v.err);
  // The worse direction decides: errors of 0.004 and 0.02 against a tolerance of 0.01 are refused.
  // A tolerance of zero or less turns the test off. It stands before the combined projection, so a
  // refused region does not pay for building one.
  if (plan.boundary_tol > 0.0 && side_err > plan.boundary_tol)
    throw SheetCannotFollowOutline(fmt::format(
        "region outline cannot be followed by one four-sided sheet: its sides stay {:.4g} cm off the outline at "
        "{}x{} divisions, above the boundary tolerance of {:.4g} cm",
        side_err, f.raise_u.div, f.raise_v.div, plan.boundary_tol));
  const auto [proj, proj_note] =
      _build_combined_projection(comp_faces, std::max(fit_tol_cm * 10.0, PROJECTION_MESH_TOL_FLOOR), inner_loops);
  fill_between_sides(f, proj.get());
  PointGrid grid = std::move(f.grid);

  std::vector<std::vector<Vec3>> internal_seams;
  LockedGridPoints locked_points;
  std::vector<std::string> seam_lock_reports;
  const double lock_tol = std::max(internal_seam_lock_tol_cm.value_or(0.0), 0.0);
  // Seams are an aid, not a condition: if locking throws, the build goes on. locked_points is
  // filled only after the lock call returns, so a failure in that call leaves it empty and the
  // later stages hold no seam points.
  if (lock_internal_seams) {
    try {
      internal_seams = _region_internal_seam_polylines(comp_faces, static_cast<double>(boundary_samples), sample_tol);
      SeamLockResult lock = _lock_internal_seams_to_grid(grid, internal_seams, lock_tol);
      grid = std::move(lock.grid);
      locked_points = std::move(lock.locked_points);
      seam_lock_reports = std::move(lock.reports);
      grid = clamp(grid, f);
      for (const std::string& line : seam_lock_reports) _log(line);
    } catch (...) {
      rethrow_interrupt();
      const std::exception_ptr error = std::current_exception();
      seam_lock_reports = {"internal seam lock failed: " + error_message(error)};
      _log("internal seam lock failed:\n" + traceback_text(error));
    }
  }

  long long relax_done = 0;
  // The locked points are handed to the relaxation and also written back after it. The clamp comes
  // last, so where a locked point lies on the rim, the boundary wins.
  std::tie(grid, relax_done) = _relax_grid_on_projection(grid, proj.get(), relax_iters, &locked_points);
  grid = _apply_locked_points(grid, locked_points);
  grid = clamp(grid, f);
  const auto [bad_raw, total_raw] = _grid_degenerate_count(grid, fit_tol_cm);
  long long bad = bad_raw, total = total_raw;
  double repair_min_edge = 0.0;
  // Opening degenerate cells may shift seam and rim points, so both are imposed again and the
  // cells recounted. The record keeps the counts from before and after; repair_min_edge stays 0
  // when no repair was needed.
  if (bad_raw > 0) {
    GridRepairResult r = _regularize_degenerate_grid(grid, fit_tol_cm);
    repair_min_edge = r.min_edge;
    grid = _apply_locked_points(r.grid, locked_points);
    grid = clamp(grid, f);
    std::tie(bad, total) = _grid_degenerate_count(grid, fit_tol_cm);
  }

  const auto [folds, fold_pairs] = _grid_fold_count(grid, fit_tol_cm);
  const double diag = _grid_bbox_diag(grid);
  // The allowance grows with the grid: a fit tolerance of 0.001 and a diagonal of 10 give 0.05,
  // unless MESH_TOLERANCE_FLOOR is larger.
  const double tol_off = std::max({fit_tol_cm * 20.0, diag * 0.005, MESH_TOLERANCE_FLOOR});
  const OffFaceReport off = _grid_off_face_count(proj.get(), grid, tol_off);

  // A region can turn through many directions, so the reference is taken near the mean of the
  // deciding cell's four corners, not once for the whole region.
  const bool reverse = _first_good_cell_opposes(grid, fit_tol_cm, [&](const std::vector<Vec3>& pts) {
    Vec3 center{0.0, 0.0, 0.0};
    for (const Vec3& p : pts) center = _add(center, p);
    center = _scale(center, 0.25);
    const std::optional<Vec3> n = _region_reference_normal(comp_faces, center);
    return n ? *n : _polygon_normal_approx(outer_pts);
  });

  RegionBoundaryGrid out;
  RegionGridInfo& info = out.info;
  info.faces_in_region = static_cast<long long>(comp_faces.size());
  info.boundary_pts = static_cast<long long>(outer_pts.size());
  info.perimeter_loops = static_cast<long long>(perimeter.loops.size());
  info.filled_inner_loops = static_cast<long long>(inner_loops.size());
  fill_division_entries(info, plan, f);
  info.internal_seams = static_cast<long long>(internal_seams.size());
  // Counts by report text, so the wording ": locked to " must stay the same here and where the
  // seam reports are written.
  info.internal_seams_locked = std::count_if(seam_lock_reports.begin(), seam_lock_reports.end(), [](const std::string& s) {
    return s.find(": locked to ") != std::string::npos;
  });
  info.internal_seam_lock_tol = internal_seam_lock_tol_cm.value_or(0.0);
  info.internal_seam_reports = last_joined(seam_lock_reports, 8, "; ");
  info.bad_cells = bad;
  info.bad_cells_before_repair = bad_raw;
  info.repair_min_edge = repair_min_edge;
  info.total_cells = total;
  info.folds = folds;
  info.fold_pairs = fold_pairs;
  info.off_face = off.off;
  info.off_sampled = off.sampled;
  info.max_dev = off.max_dev;
  info.projected = f.projected;
  info.max_pull = f.max_pull;
  info.relax_iters = relax_done;
  info.projection = proj_note;
  out.grid = std::move(grid);
  out.reverse = reverse;
  return out;
}

}  // namespace zr_vx_core
