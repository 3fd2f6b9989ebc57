// Stage 2 of a face grid: the interior candidates (exact grids in the face's parameters, and
// model-space grids projected on the face's tessellation, with and without relaxation), and the
// choice of one clean candidate by priority, with the accuracy check of a contour-offset grid.
#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/face_grid_stages.hpp"
#include "zr_vx_core/blocks/grid_measures.hpp"
#include "zr_vx_core/host/coons_uv.hpp"
#include "zr_vx_core/host/boundary_polylines.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core::face_grid_steps {

namespace {

template <class T>
std::vector<T> reversed(const std::vector<T>& v) {
  return std::vector<T>(v.rbegin(), v.rend());
}

// The model-space projection pass over the interior nodes of a grid.
struct ProjectionCounters {
  std::int64_t projected = 0;
  std::int64_t fail = 0;
  double max_pull = 0.0;
};

// Visits rows 1 to v_div - 1 and columns 1 to u_div - 1, so the border nodes shared with other
// faces stay put. A 4 by 3 grid has 3 * 2 = 6 such nodes; with a single division either way there
// are none and the counters stay 0.
ProjectionCounters project_interior(PointGrid& g, const Projection& projection, std::int64_t u_div,
                                    std::int64_t v_div) {
  ProjectionCounters c;
  for (std::int64_t j = 1; j < v_div; ++j) {
    for (std::int64_t i = 1; i < u_div; ++i) {
      Vec3& node = g[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
      const ProjectionHit hit = projection.project(node);
      if (!hit.ok) {
        // A missed node keeps its unprojected position and the pass goes on, but one miss is
        // enough to make valid() false for the candidate.
        ++c.fail;
        continue;
      }
      node = hit.q;
      ++c.projected;
      c.max_pull = std::max(c.max_pull, hit.dist);
    }
  }
  return c;
}

// The passes of a relaxed candidate for the caller's relaxation count.
std::int64_t relaxation_passes(std::int64_t relax_iters) {
  // Zero or a negative count selects the default; the limits below then apply to the default as
  // well as to the caller's own count.
  const std::int64_t n = relax_iters > 0 ? relax_iters : DEFAULT_RELAX_PASSES;
  return std::max<std::int64_t>(MIN_RELAX_PASSES, std::min<std::int64_t>(MAX_RELAX_PASSES, n));
}

// The counters a candidate is recorded with besides its grid (all 0 by default).
struct CandidateCounters {
  std::int64_t eval_fail = 0;
  ProjectionCounters projection;
  std::int64_t relax = 0;
  bool offset = false;
};

}  // namespace

const std::pair<double, std::int64_t>& CandidateDeviations::of(std::size_t index) {
  auto it = measured_.find(index);
  // Measured on first request and kept by index, so the accuracy check in choose_grid_candidate
  // and the later request for the chosen grid cost one measurement, and unchosen candidates are
  // usually not measured at all.
  if (it == measured_.end())
    it = measured_.emplace(index, _grid_surface_deviation_v1751(candidates_[index].grid, projection_)).first;
  return it->second;
}

// Lays the parameter-space grids first and returns at once if one is clean. Otherwise it adds
// model-space grids and relaxed variants, so the list then holds the defective parameter-space
// grids too. A clean result is not promised: choose_grid_candidate filters by valid() and throws
// when nothing passes.
std::vector<GridCandidate> build_interior_candidates(FaceBlockPlan& plan, FaceGridBoundary& boundary,
                                                     double fit_tol_cm, std::int64_t relax_iters) {
  const std::vector<Vec3>& bottom = boundary.bottom();
  const std::vector<Vec3>& right = boundary.right();
  const std::vector<Vec3>& top = boundary.top;
  const std::vector<Vec3>& left = boundary.left;
  const std::int64_t u_div = boundary.u_div, v_div = boundary.v_div;
  const std::int64_t face_index = plan.face_index;

  std::vector<GridCandidate> candidates;
  const auto add_candidate = [&](const std::string& label, const PointGrid& grid_value, CandidatePriority priority,
                                 const CandidateCounters& counters = {}) -> std::size_t {
    GridCandidate c;
    c.label = label;
    // The sides go in before the defects are counted, so that collapsed and folds describe the
    // grid as stored, not the raw grid handed in.
    c.grid = _clamp_grid_boundary(grid_value, bottom, right, top, left);
    c.priority = priority;
    c.eval_fail = counters.eval_fail;
    c.projected = counters.projection.projected;
    c.projection_fail = counters.projection.fail;
    c.max_pull = counters.projection.max_pull;
    c.relax_iters = counters.relax;
    c.offset = counters.offset;
    const auto [collapsed, quads] = _grid_degenerate_count(c.grid, fit_tol_cm);
    const auto [folds, pairs] = _grid_fold_count(c.grid, fit_tol_cm);
    c.collapsed = collapsed;
    c.quads = quads;
    c.folds = folds;
    c.fold_pairs = pairs;
    _log(fmt::format("BLOCKS 5.25 face{} grid candidate {}: collapsed={} / folds={}/{} / evalFail={} / "
                     "projectionFail={} / projected={} / relax={}",
                     face_index, c.label, c.collapsed, c.folds, c.fold_pairs, c.eval_fail, c.projection_fail,
                     c.projected, c.relax_iters));
    candidates.push_back(std::move(c));
    // An index stays good when a later push_back moves the vector's storage; a reference to the
    // candidate would not.
    return candidates.size() - 1;
  };

  // Exact grids in the face's parameters, evaluated on the face.
  const bool contour_offset = std::string(INTERIOR_LAYOUT_MODE_V1798) == "contour-offset";
  const double u = static_cast<double>(u_div), v = static_cast<double>(v_div);
  std::optional<std::size_t> uv_candidate;
  // Empty when the boundary stage could not find the sides' face parameters. No parameter-space
  // candidate is made then, and the model-space grids below are the only ones.
  if (boundary.uv_sides) {
    const auto& uv_bottom = (*boundary.uv_sides)[0];
    const auto& uv_right = (*boundary.uv_sides)[1];
    // Sides 2 and 3 follow the loop round the block, against the grid's column and row order, so
    // they are turned to run the same way as bottom and right.
    const auto uv_top = reversed((*boundary.uv_sides)[2]);
    const auto uv_left = reversed((*boundary.uv_sides)[3]);
    if (contour_offset) {
      const UvGrid offset_uv = _contour_offset_uv_grid_v1798(uv_bottom, uv_right, uv_top, uv_left, u, v);
      const UvGridEvaluation e = _eval_uv_coons_grid(plan.face, offset_uv, &boundary.boundary_grid);
      add_candidate("exact face UV contour offset", e.grid, UV_CONTOUR_OFFSET,
                    {.eval_fail = e.eval_fail, .projection = {}, .offset = true});
    }
    // Added even when the contour-offset grid is clean, because choose_grid_candidate needs a grid
    // of another layout to fall back on if the offset one misses the fit tolerance.
    const UvGrid uv_grid = _coons_uv_grid_from_four_sides(uv_bottom, uv_right, uv_top, uv_left, u, v);
    const UvGridEvaluation e = _eval_uv_coons_grid(plan.face, uv_grid, &boundary.boundary_grid);
    uv_candidate = add_candidate("exact face UV Coons", e.grid, UV_COONS, {.eval_fail = e.eval_fail, .projection = {}});
  }

  // Model-space grids, only when no parameter-space grid is clean.
  if (std::any_of(candidates.begin(), candidates.end(), [](const GridCandidate& c) { return c.valid(); }))
    return candidates;
  // Asked for only here because it may have to tessellate the face finely; a face with a clean
  // parameter-space grid does not pay for it at this point. It throws when no projection can be
  // had, so the reference is valid below.
  const Projection& projection = ensure_mesh_projection(plan, boundary, fit_tol_cm);
  if (contour_offset) {
    PointGrid offset_geometric = _contour_offset_grid_3d_from_sides_v1798(bottom, right, top, left, u, v);
    const ProjectionCounters pc = project_interior(offset_geometric, projection, u_div, v_div);
    offset_geometric = _clamp_grid_boundary(offset_geometric, bottom, right, top, left);
    add_candidate("3D contour offset + face projection", offset_geometric, MODEL_CONTOUR_OFFSET,
                  {.projection = pc, .offset = true});
  }
  PointGrid geometric = _coons_grid_3d_from_sides(bottom, right, top, left, u, v);
  const ProjectionCounters pc = project_interior(geometric, projection, u_div, v_div);
  // Serves both as a candidate and as the start of the relaxation, which therefore begins from
  // nodes already projected on the face.
  const PointGrid geometric_base = _clamp_grid_boundary(geometric, bottom, right, top, left);
  add_candidate("3D Coons + face projection", geometric_base, MODEL_COONS, {.projection = pc});
  const double passes = static_cast<double>(relaxation_passes(relax_iters));
  auto [relaxed, candidate_done] = _relax_grid_on_projection(geometric_base, &projection, passes);
  relaxed = _clamp_grid_boundary(relaxed, bottom, right, top, left);
  // The counters of the projection pass are carried over: with pc.fail at 1, this candidate is
  // invalid just like the unrelaxed one, however well the relaxation went.
  add_candidate("3D Coons + face projection + relaxation", relaxed, MODEL_COONS_RELAXED,
                {.projection = pc, .relax = candidate_done});
  // Reached only when the parameter-space Coons grid exists but is not clean; relaxing it gives
  // that layout a second chance.
  if (uv_candidate) {
    const PointGrid uv_grid_3d = candidates[*uv_candidate].grid;
    auto [uv_relaxed, uv_relax_done] = _relax_grid_on_projection(uv_grid_3d, &projection, passes);
    uv_relaxed = _clamp_grid_boundary(uv_relaxed, bottom, right, top, left);
    add_candidate("exact face UV Coons + topology relaxation", uv_relaxed, UV_COONS_RELAXED, {.projection = {}, .relax = uv_relax_done});
  }
  return candidates;
}

namespace {

// The failure when no candidate is clean: the defect of the best one and every candidate's counts.
[[noreturn]] void fail_without_clean_candidate(const std::vector<GridCandidate>& candidates) {
  // The list is never empty here: without a clean parameter-space grid, build_interior_candidates
  // has added the model-space Coons grids.
  std::size_t best = 0;
  const auto key = [&](std::size_t i) {
    const GridCandidate& c = candidates[i];
    // Compared from left to right, so collapsed cells outweigh folds: a candidate with 0 collapsed
    // and 5 folds ranks ahead of one with 1 collapsed and 0 folds. On a full tie the earlier
    // candidate stays.
    return std::make_tuple(c.collapsed, c.folds, c.eval_fail + c.projection_fail, c.priority);
  };
  for (std::size_t i = 1; i < candidates.size(); ++i)
    if (key(i) < key(best)) best = i;
  std::string details;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const GridCandidate& c = candidates[i];
    if (i) details += "; ";
    details += fmt::format("{}:collapsed={},folds={},evalFail={},projectionFail={}", c.label, c.collapsed, c.folds,
                           c.eval_fail, c.projection_fail);
  }
  // The headline names the collapsed count if the best candidate has one, else its fold count;
  // evaluation and projection failures appear only in the details.
  if (candidates[best].collapsed != 0)
    throw std::runtime_error(fmt::format("synchronized block has no unfolded mapping (best collapsed {}; {})",
                                         candidates[best].collapsed, details));
  throw std::runtime_error(
      fmt::format("synchronized block has no unfolded mapping (best folds {}; {})", candidates[best].folds, details));
}

}  // namespace

std::size_t choose_grid_candidate(const FaceBlockPlan& plan, const std::vector<GridCandidate>& candidates,
                                  CandidateDeviations& deviations, double fit_tol_cm) {
  std::vector<std::size_t> valid_candidates;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (candidates[i].valid()) valid_candidates.push_back(i);
  // The lowest priority value comes first, and candidates of equal priority keep the order in
  // which they were added.
  std::stable_sort(valid_candidates.begin(), valid_candidates.end(),
                   [&](std::size_t a, std::size_t b) { return candidates[a].priority < candidates[b].priority; });
  // Must come before front() is read below, which needs at least one entry; the call does not
  // return.
  if (valid_candidates.empty()) fail_without_clean_candidate(candidates);

  // A contour-offset grid that misses the fit tolerance gives way to the first clean grid of
  // another layout that deviates less.
  std::size_t chosen = valid_candidates.front();
  // A grid of another layout is taken without an accuracy test here; its deviation is measured
  // later, for the record.
  if (candidates[chosen].offset) {
    const double offset_deviation = deviations.of(chosen).first;
    if (offset_deviation > fit_tol_cm) {
      // Finds the first such grid in priority order and compares that one alone; later ones are
      // not tried if it deviates more.
      const auto alternate = std::find_if(valid_candidates.begin(), valid_candidates.end(),
                                          [&](std::size_t i) { return !candidates[i].offset; });
      if (alternate != valid_candidates.end()) {
        const double alternate_deviation = deviations.of(*alternate).first;
        // The alternate need not meet the tolerance itself. With a tolerance of 0.01 and an offset
        // deviation of 0.015, an alternate at 0.012 is taken, while one at 0.015 or 0.02 leaves
        // the offset grid chosen.
        if (alternate_deviation < offset_deviation) {
          _log(fmt::format("BLOCKS 5.28 face{} contour offset rejected on accuracy: offset={}cm / {}={}cm / "
                           "requested={}cm",
                           plan.face_index, zr_vantro_engine::py_format_g(offset_deviation, 9),
                           candidates[*alternate].label, zr_vantro_engine::py_format_g(alternate_deviation, 9),
                           zr_vantro_engine::py_format_g(fit_tol_cm, 9)));
          chosen = *alternate;
        }
      }
    }
  }
  const GridCandidate& cc = candidates[chosen];
  _log(fmt::format("BLOCKS 5.28 face{} grid selected: {} / quads={} / collapsed={} / folds={}", plan.face_index,
                   cc.label, cc.quads, cc.collapsed, cc.folds));
  return chosen;
}

}  // namespace zr_vx_core::face_grid_steps
