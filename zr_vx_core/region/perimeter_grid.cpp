#include "zr_vx_core/region/perimeter_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/closed_face_box.hpp"
#include "zr_vx_core/host/grid_repair.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/host/uv_grid.hpp"
#include "zr_vx_core/host/boundary_grids.hpp"
#include "zr_vx_core/host/boundary_polylines.hpp"
#include "zr_vx_core/region/perimeter_sides.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/list_text.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

namespace {

const char* const kCandidateMethod = "perimeter-quarter UV Coons / multi-start + anti-collapse repair";

// Whether the face is parameter-reversed; false when the host cannot say.
bool param_reversed(const platform::Ptr<platform::BRepFace>& face) {
  return absorb_failure([&] { return face && face->isParamReversed(); }, false);
}

// One measured candidate of the search.
PerimeterCandidate build_candidate(const platform::Ptr<platform::BRepFace>& face, const std::vector<Vec2>& outer_uv,
                                   const std::vector<Vec3>& outer_pts, long long st, long long du, long long dv,
                                   double fit_tol_cm, const Projection* proj_metric, double tol_off,
                                   std::vector<std::string>& reports) {
  const PerimeterUvSides sides = _build_perimeter_uv_sides(face, outer_uv, outer_pts, static_cast<double>(st),
                                                           static_cast<double>(du), static_cast<double>(dv));
  const double U = static_cast<double>(du), V = static_cast<double>(dv);
  PerimeterCandidate c;
  c.uv_grid = _coons_uv_grid_from_four_sides(sides.uv[0], sides.uv[1], sides.uv[2], sides.uv[3], U, V);
  const BoundaryPointGrid bpt = _make_boundary_point_grid(sides.pts[0], sides.pts[1], sides.pts[2], sides.pts[3], U, V);
  UvGridEvaluation ev = _eval_uv_coons_grid(face, c.uv_grid, &bpt);
  c.grid = std::move(ev.grid);
  const auto [bad_raw, total] = _grid_degenerate_count(c.grid, fit_tol_cm);
  double repair_min_edge = 0.0;
  long long repair_before = bad_raw, repair_after = bad_raw;
  if (bad_raw > 0) {
    GridRepairResult r = _regularize_degenerate_grid(c.grid, fit_tol_cm);
    c.grid = std::move(r.grid);
    repair_before = r.before;
    repair_after = r.after;
    repair_min_edge = r.min_edge;
  }
  const long long bad = repair_after;
  double max_edge = 0.0;
  for (std::size_t jj = 0; jj + 1 < c.grid.size(); ++jj) {
    for (std::size_t ii = 0; ii + 1 < c.grid[0].size(); ++ii) {
      const Vec3 &p00 = c.grid[jj].at(ii), &p10 = c.grid[jj].at(ii + 1);
      const Vec3 &p01 = c.grid[jj + 1].at(ii), &p11 = c.grid[jj + 1].at(ii + 1);
      max_edge = std::max({max_edge, _dist(p00, p10), _dist(p10, p11), _dist(p11, p01), _dist(p01, p00)});
    }
  }
  const auto [folds, fold_pairs] = _grid_fold_count(c.grid, fit_tol_cm);
  const OffFaceReport off = _grid_off_face_count(proj_metric, c.grid, tol_off);
  c.score = CandidateScore{bad, off.off, folds, ev.eval_fail, -total, max_edge};
  reports.push_back("start=" + std::to_string(st) + " grid=" + std::to_string(du) + "x" + std::to_string(dv) +
                    " bad:" + std::to_string(bad_raw) + "->" + std::to_string(bad) + " off=" + std::to_string(off.off) +
                    "/" + std::to_string(off.sampled) + " maxDev=" + zr_vantro_engine::py_format_g(off.max_dev, 4) +
                    " folds=" + std::to_string(folds) + " evalFail=" + std::to_string(ev.eval_fail));
  PerimeterGridInfo& info = c.info;
  info.method = kCandidateMethod;
  info.boundary_pts = static_cast<long long>(outer_pts.size());
  info.start = st;
  info.perimeter_cm = sides.total;
  info.grid_u = du;
  info.grid_v = dv;
  info.bad_cells = bad;
  info.bad_cells_before_repair = bad_raw;
  info.repair_before = repair_before;
  info.repair_after = repair_after;
  info.repair_min_edge = repair_min_edge;
  info.total_cells = total;
  info.folds = folds;
  info.fold_pairs = fold_pairs;
  info.off_face = off.off;
  info.off_sampled = off.sampled;
  info.max_dev = off.max_dev;
  info.eval_label = ev.eval_label;
  info.eval_fail = ev.eval_fail;
  info.underlying = ev.underlying;
  info.fallback = ev.fallback_count;
  info.max_edge = max_edge;
  info.candidates = last_joined(reports, 8, "; ");
  return c;
}

// The projection a grid's interior points are measured off the face with: the face's own
// tessellation, for a face without holes only (none otherwise, or when it cannot be built).
ProjectionPtr off_face_projection(const platform::Ptr<platform::BRepFace>& face, double fit_tol_cm) {
  try {
    if (require_handle(face->loops(), "face loops")->count() <= 1)
      return _build_projection_for_face(face, std::max(fit_tol_cm * 10.0, PROJECTION_MESH_TOL_FLOOR)).first;
  } catch (...) {
    rethrow_interrupt();
  }
  return {};
}

// How far from the face a grid's interior point may lie before it counts as off the face.
double off_face_tolerance(const std::vector<Vec3>& outer_pts, double fit_tol_cm) {
  return std::max({fit_tol_cm * 20.0, _estimate_outer_diag_cm(outer_pts) * 0.005, MESH_TOLERANCE_FLOOR});
}

// The face's outer loop sampled, unwrapped and cleaned of samples within join_tol of the last
// kept one and of a closing duplicate: (parameters, points).
std::pair<std::vector<Vec2>, std::vector<Vec3>> cleaned_outer_loop(const platform::Ptr<platform::BRepFace>& face,
                                                                   const platform::Ptr<platform::SurfaceEvaluator>& trim_eval,
                                                                   double samples_per_coedge, double join_tol) {
  const OuterBoundarySamples raw =
      _sample_outer_boundary(face, static_cast<double>(std::max(4LL, _int_trunc(samples_per_coedge))), join_tol);
  const std::vector<Vec2> raw_uv = _unwrap_uvs(raw.uvs, trim_eval);
  std::vector<Vec2> outer_uv;
  std::vector<Vec3> outer_pts;
  for (std::size_t k = 0; k < raw.pts.size() && k < raw_uv.size(); ++k) {
    if (outer_pts.empty() || _dist(outer_pts.back(), raw.pts[k]) > join_tol) {
      outer_pts.push_back(raw.pts[k]);
      outer_uv.push_back(raw_uv[k]);
    }
  }
  if (outer_pts.size() > 3 && _dist(outer_pts.front(), outer_pts.back()) <= join_tol) {
    outer_pts.pop_back();
    outer_uv.pop_back();
  }
  return {std::move(outer_uv), std::move(outer_pts)};
}

// How far the chords of the sampled outline `pts` (closed) stand off the curved edges they follow,
// as the turns between them tell it: a chord of length c turning by t from the next stands about
// c t / 8 off a circle through its ends. The outline's corners (turns of CORNER_SPLIT_MIN_TURN or
// more) are no curve.
double outline_chord_sag(const std::vector<Vec3>& pts) {
  const std::size_t n = pts.size();
  double sag = 0.0;
  for (std::size_t k = 0; k < n && n >= 3; ++k) {
    const Vec3 a = _sub(pts[k], pts[(k + n - 1) % n]), b = _sub(pts[(k + 1) % n], pts[k]);
    const double la = _length(a), lb = _length(b);
    if (!(la > 0.0) || !(lb > 0.0)) continue;
    const double turn = std::acos(std::clamp(_dot(a, b) / (la * lb), -1.0, 1.0));
    if (turn < CORNER_SPLIT_MIN_TURN) sag = std::max(sag, std::max(la, lb) * turn / 8.0);
  }
  return sag;
}

// The outer loop of `face` as cleaned_outer_loop samples it, at as many samples per coedge (from
// `samples_per_coedge`, at most CORNER_SPLIT_MAX_OUTLINE_REFINEMENT times as many) as keep its
// chords within `tol` (cm) of its curved edges: a long arc sampled at the count of a short edge
// (a half ring's rims) lays chords centimetres inside it, and points resampled along them lie
// off the face.
std::pair<std::vector<Vec2>, std::vector<Vec3>> outline_within(const platform::Ptr<platform::BRepFace>& face,
                                                               const platform::Ptr<platform::SurfaceEvaluator>& trim_eval,
                                                               double samples_per_coedge, double join_tol, double tol) {
  auto loop = cleaned_outer_loop(face, trim_eval, samples_per_coedge, join_tol);
  const double sag = outline_chord_sag(loop.second);
  if (!(sag > tol) || !(tol > 0.0)) return loop;
  // The sag falls with the square of the chord.
  const double finer = std::min(CORNER_SPLIT_MAX_OUTLINE_REFINEMENT, std::ceil(std::sqrt(sag / tol)));
  const double count = std::max(4.0, std::trunc(samples_per_coedge));
  return cleaned_outer_loop(face, trim_eval, count * finer, join_tol);
}

// The lattice of an outline whose four clear corners the perimeter's equal quarters miss (a long
// thin strip, a band much wider than high: the quarters then cut its long sides and wrap round its
// ends, and the lattice folds there). The outline is cut at its four sharpest turns spaced along
// it, each pair of opposite sides gets as many cells as the longer of the two asks at the cell
// size of a u_div x v_div grid round the same perimeter, and the parameter Coons lattice of the
// sides is lifted onto the face. No value for an outline without four such corners or one that
// goes round a seam.
std::optional<std::pair<PointGrid, std::pair<long long, long long>>> corner_split_lattice(
    const platform::Ptr<platform::BRepFace>& face, const std::vector<Vec2>& uv, const std::vector<Vec3>& pts,
    long long u_div, long long v_div, long long max_face_div) {
  const std::size_t n = pts.size();
  if (n < 8 || uv.size() != n) return std::nullopt;
  // A loop that goes round a seam (a tube's, a cone's) closes a whole period away from where it
  // began in parameter space: its step back to the start dwarfs every step along it.
  auto uv_step = [&](std::size_t a, std::size_t b) { return std::hypot(uv[b][0] - uv[a][0], uv[b][1] - uv[a][1]); };
  double longest_step = 0.0;
  for (std::size_t k = 0; k + 1 < n; ++k) longest_step = std::max(longest_step, uv_step(k, k + 1));
  if (uv_step(n - 1, 0) > CORNER_SPLIT_CLOSING_STEP_RATIO * longest_step) return std::nullopt;
  // Plain names rather than a structured binding: the lambdas below capture them.
  const auto closed_lengths = _closed_lengths_for_points(pts);
  const auto& lens = closed_lengths.first;
  const double total = closed_lengths.second;
  if (!(total > 0.0)) return std::nullopt;
  // The turn at each sample between its incoming and outgoing chords, sharpest first.
  std::vector<std::pair<double, std::size_t>> turns;
  for (std::size_t k = 0; k < n; ++k) {
    const Vec3 a = _sub(pts[k], pts[(k + n - 1) % n]), b = _sub(pts[(k + 1) % n], pts[k]);
    const double la = _length(a), lb = _length(b);
    if (!(la > 0.0) || !(lb > 0.0)) continue;
    turns.emplace_back(std::acos(std::clamp(_dot(a, b) / (la * lb), -1.0, 1.0)), k);
  }
  std::stable_sort(turns.begin(), turns.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  auto along = [&](std::size_t a, std::size_t b) {
    const double d = std::abs(lens[a] - lens[b]);
    return std::min(d, total - d);
  };
  std::vector<std::size_t> corners;
  for (const auto& turn_at : turns) {
    const double turn = turn_at.first;
    const std::size_t k = turn_at.second;
    if (turn < CORNER_SPLIT_MIN_TURN) break;
    if (std::all_of(corners.begin(), corners.end(),
                    [&](std::size_t c) { return along(c, k) >= CORNER_SPLIT_SPACING * total; }))
      corners.push_back(k);
    if (corners.size() == 4) break;
  }
  if (corners.size() < 4) return std::nullopt;
  std::sort(corners.begin(), corners.end());
  // The loop from the first corner round, closed back onto it.
  std::vector<Vec2> uv_closed;
  std::vector<Vec3> pts_closed;
  for (std::size_t k = 0; k <= n; ++k) {
    uv_closed.push_back(uv[(corners[0] + k) % n]);
    pts_closed.push_back(pts[(corners[0] + k) % n]);
  }
  const std::vector<double> closed_lens =
      _closed_lengths_for_points(std::vector<Vec3>(pts_closed.begin(), pts_closed.end() - 1)).first;
  std::array<double, 5> d{};
  for (std::size_t c = 0; c < 4; ++c) d[c] = closed_lens[(corners[c] + n - corners[0]) % n];
  d[4] = closed_lens.back();
  const std::array<double, 4> side{d[1] - d[0], d[2] - d[1], d[3] - d[2], d[4] - d[3]};
  const double cell = total / static_cast<double>(2 * std::max(2LL, u_div + v_div));
  const long long cap = std::max(8LL, max_face_div);
  auto count = [&](double len) { return std::clamp<long long>(std::llround(len / cell), 1, cap); };
  const long long nu = count(std::max(side[0], side[2])), nv = count(std::max(side[1], side[3]));
  auto piece = [&](double d0, double d1, long long cells, bool reversed) {
    auto [su, sp] = _resample_closed_boundary_uv_side(uv_closed, pts_closed, closed_lens, d0, d1,
                                                      static_cast<double>(cells + 1));
    if (reversed) {
      std::reverse(su.begin(), su.end());
      std::reverse(sp.begin(), sp.end());
    }
    return std::make_pair(std::move(su), std::move(sp));
  };
  // Bottom P00 -> P10, right P10 -> P11, top P01 -> P11, left P00 -> P01.
  const auto bottom = piece(d[0], d[1], nu, false), right = piece(d[1], d[2], nv, false);
  const auto top = piece(d[2], d[3], nu, true), left = piece(d[3], d[4], nv, true);
  const double U = static_cast<double>(nu), V = static_cast<double>(nv);
  const UvGrid uv_grid = _coons_uv_grid_from_four_sides(bottom.first, right.first, top.first, left.first, U, V);
  const BoundaryPointGrid border = _make_boundary_point_grid(bottom.second, right.second, top.second, left.second, U, V);
  UvGridEvaluation lifted = _eval_uv_coons_grid(face, uv_grid, &border);
  if (lifted.eval_fail > 0) return std::nullopt;
  return std::make_pair(std::move(lifted.grid), std::make_pair(nu, nv));
}

bool defect_free(const CandidateScore& s) {
  return std::get<0>(s) == 0 && std::get<1>(s) == 0 && std::get<2>(s) == 0 && std::get<3>(s) == 0;
}

}  // namespace

std::vector<std::pair<long long, long long>> _perimeter_div_pairs(long long u_div, long long v_div) {
  const std::pair<long long, long long> all[5] = {
      {u_div, v_div},
      {std::max(2LL, u_div / 2), std::max(2LL, v_div / 2)},
      {std::max(2LL, u_div / 4), std::max(2LL, v_div / 4)},
      {u_div, std::max(2LL, v_div / 2)},
      {std::max(2LL, u_div / 2), v_div},
  };
  std::vector<std::pair<long long, long long>> out;
  for (const auto& p : all)
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  return out;
}

PerimeterCandidate _search_perimeter_candidates(const platform::Ptr<platform::BRepFace>& face,
                                                const std::vector<Vec2>& outer_uv,
                                                const std::vector<Vec3>& outer_pts,
                                                const std::vector<long long>& candidates, long long u_div,
                                                long long v_div, double fit_tol_cm, const Projection* proj_metric,
                                                double tol_off) {
  std::vector<std::string> reports;
  std::optional<PerimeterCandidate> best;
  for (const auto& [du, dv] : _perimeter_div_pairs(u_div, v_div)) {
    for (long long st : candidates) {
      try {
        PerimeterCandidate item =
            build_candidate(face, outer_uv, outer_pts, st, du, dv, fit_tol_cm, proj_metric, tol_off, reports);
        const bool clean = defect_free(item.score);
        if (!best || item.score < best->score) best = std::move(item);
        if (clean) break;
      } catch (...) {
        rethrow_interrupt();
        reports.push_back("start=" + std::to_string(st) + " grid=" + std::to_string(du) + "x" + std::to_string(dv) +
                          " failed=" + error_message(std::current_exception()));
      }
    }
    if (best && defect_free(best->score)) break;
  }
  if (!best) throw std::runtime_error("perimeter UV Coons candidates failed");
  return std::move(*best);
}

bool _perimeter_grid_accepted(const PerimeterGridInfo& info) {
  const long long off_sampled = std::max(1LL, info.off_sampled.value_or(1));
  const long long fold_limit = std::max(2LL, info.total_cells.value_or(1) / 50);
  const long long off_limit = std::max(1LL, off_sampled / 50);
  return info.bad_cells.value_or(0) == 0 && info.off_face.value_or(0) <= off_limit &&
         info.folds.value_or(0) <= fold_limit;
}

PerimeterGridInfo _perimeter_info_from_form_safe(const FormSafeGridInfo& f) {
  PerimeterGridInfo info;
  info.method = f.method;
  info.boundary_pts = f.boundary_pts;
  info.corners = f.corners;
  info.grid_u = f.grid_u;
  info.grid_v = f.grid_v;
  info.requested_u = f.requested_u;
  info.requested_v = f.requested_v;
  info.boundary_err_u = f.boundary_err_u;
  info.boundary_err_v = f.boundary_err_v;
  info.boundary_tol = f.boundary_tol;
  info.boundary_auto_max_div = f.boundary_auto_max_div;
  info.raised_u = f.raised_u;
  info.raised_v = f.raised_v;
  info.bad_cells = f.bad_cells;
  info.total_cells = f.total_cells;
  info.projected = f.projected;
  info.max_pull = f.max_pull;
  info.projection = f.projection;
  return info;
}

bool _perimeter_grid_reverse(const platform::Ptr<platform::BRepFace>& face, const PointGrid& grid,
                             const std::vector<Vec3>& outer_pts, double fit_tol_cm) {
  return _first_good_cell_opposes(grid, fit_tol_cm, [&](const std::vector<Vec3>& pts) {
    std::optional<Vec3> fn;
    try {
      const platform::Ptr<platform::SurfaceEvaluator> trim_eval = require_handle(face->evaluator(), "face evaluator");
      Vec3 c{0.0, 0.0, 0.0};
      for (const Vec3& p : pts) c = _add(c, p);
      c = _scale(c, 0.25);
      platform::Ptr<platform::Point2D> uvp;
      const bool okuv = trim_eval->getParameterAtPoint(platform::Point3D::create(c[0], c[1], c[2]), uvp);
      if (okuv && uvp) {
        fn = _face_normal(trim_eval, _p2(uvp));
        if (fn && param_reversed(face)) fn = Vec3{-(*fn)[0], -(*fn)[1], -(*fn)[2]};
      }
    } catch (...) {
      rethrow_interrupt();
      fn.reset();
    }
    if (fn) return *fn;
    // The host's normal at the face's point-on-face is a surface normal too, and is turned over
    // on a parameter-reversed face like the one above; the outer loop's polygon normal already
    // follows the face's own boundary orientation and stays as it is.
    const std::optional<Vec3> host = _host_normal_at_point_on_face(face);
    if (host && _length(*host) > NEGLIGIBLE_MAGNITUDE) {
      const Vec3 n = _normalize(*host, Vec3{1.0, 0.0, 0.0});
      return param_reversed(face) ? Vec3{-n[0], -n[1], -n[2]} : n;
    }
    return _polygon_normal_approx(outer_pts);
  });
}

PerimeterGridResult _build_v26_perimeter_uv_coons_grid(const platform::Ptr<platform::BRepFace>& face, double u_div,
                                                       double v_div, double samples_per_coedge, double fit_tol_cm,
                                                       double max_face_div, bool allow_mesh_bbox) {
  if (!face) throw std::invalid_argument("_build_v26_perimeter_uv_coons_grid: no face");
  const long long cap = _int_trunc(max_face_div);
  const long long U = std::max(2LL, std::min(cap, _int_trunc(u_div)));
  const long long V = std::max(2LL, std::min(cap, _int_trunc(v_div)));
  fit_tol_cm = std::max(fit_tol_cm, SURFACE_TOLERANCE_FLOOR);
  const platform::Ptr<platform::SurfaceEvaluator> trim_eval = face->evaluator();
  const double join_tol = std::max(fit_tol_cm, SAMPLING_TOLERANCE_FLOOR);

  auto [outer_uv, outer_pts] = cleaned_outer_loop(face, trim_eval, samples_per_coedge, join_tol);

  PerimeterGridResult out;
  if (outer_pts.size() < 4) {
    if (!allow_mesh_bbox) throw std::runtime_error("outer boundary samples < 4");
    const auto [uv_grid, box] = _fallback_bbox_uv_grid(face, static_cast<double>(U), static_cast<double>(V),
                                                       samples_per_coedge, fit_tol_cm, true);
    UvGridEvaluation ev = _eval_uv_coons_grid(face, uv_grid, nullptr);
    const auto [bad, total] = _grid_degenerate_count(ev.grid, fit_tol_cm);
    const std::optional<Vec2> center = _grid_center_uv(uv_grid);
    bool reverse = _needs_reverse(trim_eval, ev.grid, center);
    // The answer above is taken against the surface normal; on a parameter-reversed face the
    // outward side is the other one, so it is turned over where that normal exists.
    if (center && _face_normal(trim_eval, *center) && param_reversed(face)) reverse = !reverse;
    PerimeterGridInfo& info = out.info;
    info.method = "UV bbox fallback complete grid";
    info.boundary_pts = static_cast<long long>(outer_pts.size());
    info.start = -1;
    info.grid_u = U;
    info.grid_v = V;
    info.bad_cells = bad;
    info.total_cells = total;
    info.eval_label = ev.eval_label;
    info.eval_fail = ev.eval_fail;
    info.underlying = ev.underlying;
    info.fallback = ev.fallback_count;
    info.source = box.source.empty() ? std::string("bbox") : box.source;
    out.grid = std::move(ev.grid);
    out.reverse = reverse;
    return out;
  }

  const std::vector<long long> candidates = _candidate_boundary_start_indices(outer_pts, face);
  const ProjectionPtr proj_metric = off_face_projection(face, fit_tol_cm);
  const double tol_off = off_face_tolerance(outer_pts, fit_tol_cm);

  PerimeterCandidate best = _search_perimeter_candidates(face, outer_uv, outer_pts, candidates, U, V, fit_tol_cm,
                                                         proj_metric.get(), tol_off);
  PointGrid grid = std::move(best.grid);
  PerimeterGridInfo info = std::move(best.info);

  const long long best_bad = info.bad_cells.value_or(0);
  const long long best_folds = info.folds.value_or(0);
  const long long best_off = info.off_face.value_or(0);
  if (!_perimeter_grid_accepted(info)) {
    try {
      FormSafeGrid g = _build_form_safe_boundary_grid(face, static_cast<double>(U), static_cast<double>(V),
                                                      samples_per_coedge, fit_tol_cm, max_face_div, true, 40);
      PerimeterGridInfo info_g = _perimeter_info_from_form_safe(g.info);
      long long bad_g = info_g.bad_cells.value_or(0);
      if (bad_g > 0) {
        GridRepairResult r = _regularize_degenerate_grid(g.grid, fit_tol_cm);
        g.grid = std::move(r.grid);
        bad_g = r.after;
        info_g.bad_cells = bad_g;
        info_g.repair_min_edge = r.min_edge;
      }
      const long long folds_g = _grid_fold_count(g.grid, fit_tol_cm).first;
      const OffFaceReport off_g = _grid_off_face_count(proj_metric.get(), g.grid, tol_off);
      info_g.folds = folds_g;
      info_g.off_face = off_g.off;
      info_g.off_sampled = off_g.sampled;
      info_g.max_dev = off_g.max_dev;
      if (std::make_tuple(bad_g, off_g.off, folds_g) < std::make_tuple(best_bad, best_off, best_folds)) {
        info_g.method = "geometric-corner 3D Coons + face projection (twist fallback)";
        info_g.candidates = info.candidates.value_or("");
        grid = std::move(g.grid);
        info = std::move(info_g);
      }
    } catch (...) {
      rethrow_interrupt();
      _log("geometric-corner 3D fallback failed: " + error_message(std::current_exception()));
    }
  }

  if (info.bad_cells.value_or(0) > 0) {
    try {
      const long long gu = info.grid_u.value_or(U), gv = info.grid_v.value_or(V);
      const PerimeterUvSides sides =
          _build_perimeter_uv_sides(face, outer_uv, outer_pts, static_cast<double>(info.start.value_or(0)),
                                    static_cast<double>(std::max(2LL, gu)), static_cast<double>(std::max(2LL, gv)));
      PointGrid grid3 = _coons_grid_3d_from_sides(sides.pts[0], sides.pts[1], sides.pts[2], sides.pts[3],
                                                  static_cast<double>(gu), static_cast<double>(gv));
      const auto [bad3_raw, total3] = _grid_degenerate_count(grid3, fit_tol_cm);
      double repair_min_edge3 = 0.0;
      long long bad3 = bad3_raw;
      if (bad3_raw > 0) {
        GridRepairResult r = _regularize_degenerate_grid(grid3, fit_tol_cm);
        grid3 = std::move(r.grid);
        bad3 = r.after;
        repair_min_edge3 = r.min_edge;
      }
      if (bad3 < info.bad_cells.value_or(1000000000)) {
        grid = std::move(grid3);
        info.method = "3D perimeter Coons fallback + anti-collapse repair";
        info.bad_cells = bad3;
        info.bad_cells_before_repair = bad3_raw;
        info.repair_min_edge = repair_min_edge3;
        info.total_cells = total3;
      }
    } catch (...) {
      rethrow_interrupt();
      _log("3D Coons fallback failed: " + error_message(std::current_exception()));
    }
  }

  out.reverse = _perimeter_grid_reverse(face, grid, outer_pts, fit_tol_cm);
  out.grid = std::move(grid);
  out.info = std::move(info);
  return out;
}

std::optional<PerimeterGridResult> _corner_split_perimeter_grid(const platform::Ptr<platform::BRepFace>& face,
                                                                double u_div, double v_div,
                                                                double samples_per_coedge, double fit_tol_cm,
                                                                double max_face_div) {
  if (!face || _face_closes_on_itself(face)) return std::nullopt;
  const long long cap = _int_trunc(max_face_div);
  const long long U = std::max(2LL, std::min(cap, _int_trunc(u_div)));
  const long long V = std::max(2LL, std::min(cap, _int_trunc(v_div)));
  fit_tol_cm = std::max(fit_tol_cm, SURFACE_TOLERANCE_FLOOR);
  const platform::Ptr<platform::SurfaceEvaluator> trim_eval = face->evaluator();
  if (!trim_eval) return std::nullopt;
  const auto [outer_uv, outer_pts] = outline_within(
      face, trim_eval, samples_per_coedge, std::max(fit_tol_cm, SAMPLING_TOLERANCE_FLOOR), fit_tol_cm);
  auto split = corner_split_lattice(face, outer_uv, outer_pts, U, V, cap);
  if (!split) return std::nullopt;
  const ProjectionPtr proj_metric = off_face_projection(face, fit_tol_cm);
  const double tol_off = off_face_tolerance(outer_pts, fit_tol_cm);
  const auto [bad, total] = _grid_degenerate_count(split->first, fit_tol_cm);
  const OffFaceReport off = _grid_off_face_count(proj_metric.get(), split->first, tol_off);
  if (bad != 0 || off.off != 0 || _grid_fold_count(split->first, fit_tol_cm).first != 0) return std::nullopt;
  PerimeterGridResult out;
  PerimeterGridInfo& info = out.info;
  info.method = "corner-split UV Coons";
  info.boundary_pts = static_cast<long long>(outer_pts.size());
  info.grid_u = split->second.first;
  info.grid_v = split->second.second;
  info.bad_cells = 0;
  info.total_cells = total;
  info.folds = 0;
  info.off_face = 0;
  info.off_sampled = off.sampled;
  info.max_dev = off.max_dev;
  out.reverse = _perimeter_grid_reverse(face, split->first, outer_pts, fit_tol_cm);
  out.grid = std::move(split->first);
  return out;
}

}  // namespace zr_vx_core
