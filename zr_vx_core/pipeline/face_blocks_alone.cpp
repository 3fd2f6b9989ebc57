// A face built as the block road builds it alone, on the rims of the cages built before it.
#include "zr_vx_core/pipeline/face_blocks_alone.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/synced_build.hpp"
#include "zr_vx_core/pipeline/cage_deviation.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/region/cage_handover.hpp"
#include "zr_vx_core/region/segment_rim_nodes.hpp"
#include "zr_vx_core/region/shared_rims.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

std::int64_t side_total(const IntervalSolution& solution, const std::vector<SegmentKey>& side) {
  std::int64_t total = 0;
  for (const SegmentKey& k : side) total += solution_count(solution, k, 1);
  return total;
}

// The one segment of `side` that is neither pinned nor on `other`, where there is exactly one.
std::optional<SegmentKey> only_free_segment(const std::vector<SegmentKey>& side, const std::vector<SegmentKey>& other,
                                            const PinnedStretches& pins) {
  std::optional<SegmentKey> found;
  for (const SegmentKey& k : side) {
    if (pins.contains(k) || std::find(other.begin(), other.end(), k) != other.end()) continue;
    if (found && !(*found == k)) return std::nullopt;
    found = k;
  }
  return found;
}

bool any_pinned(const std::vector<SegmentKey>& side, const PinnedStretches& pins) {
  return std::any_of(side.begin(), side.end(), [&](const SegmentKey& k) { return pins.contains(k); });
}

// Why the block road would not build the face of `plan` alone, as the block analysis judges a
// selection; empty where it would.
std::string not_built_alone(const std::optional<BlockPlan>& plan, const BuildRunState& s) {
  if (!plan) return "no block plan";
  if (!plan->full || plan->blocks.size() != 1 || !plan->irregular.empty()) return "the face is no four-sided block";
  if (!plan->report || !plan->report->ok || plan->interval_solve_failed || !plan->solution)
    return "its division counts do not solve";
  if (!plan->over_cap.empty()) return "an edge is over the division cap";
  if (s.generation_quad_limit > 0 && plan->estimated_quads > s.generation_quad_limit) return "over the quad limit";
  return {};
}

// The block passes of the one-face build with `pins` held: every pass that sets division counts
// is followed by the pins again, the canonical nodes of the pinned segments are the rims' own,
// and the passes that would trade counts for tolerance or pitch are left out where a segment is
// pinned (the rims' counts stand).
SyncedBuildPasses pinned_passes(const PinnedStretches& pins) {
  SyncedBuildPasses passes = default_synced_build_passes();
  if (pins.empty()) return passes;
  auto repin = [pins](BlockPlan& plan) {
    if (!pin_plan_divisions(plan, pins)) throw std::runtime_error("the rims' division counts cannot be kept");
  };
  passes.form_direction_support = [inner = passes.form_direction_support, repin](BlockPlan& plan, std::int64_t n) {
    const bool changed = inner(plan, n);
    repin(plan);
    return changed;
  };
  passes.redistribute_sides = [inner = passes.redistribute_sides, repin](BlockPlan& plan, const std::string& stage) {
    const bool changed = inner(plan, stage);
    repin(plan);
    return changed;
  };
  passes.canonical_edges = [inner = passes.canonical_edges, pins](BlockPlan& plan) {
    CanonicalNodeMap nodes = inner(plan);
    for (const auto& [key, pinned] : pins) nodes.set(key, pinned);
    return nodes;
  };
  passes.coarsen_for_pitch = nullptr;
  passes.refine_for_tolerance = nullptr;
  return passes;
}

// The vertices of `mesh` on an edge of one quad alone.
std::set<std::size_t> rim_vertices(const zve::QuadMesh& mesh) {
  std::map<std::pair<std::int64_t, std::int64_t>, int> uses;
  for (const auto& q : mesh.quads)
    for (int a = 0; a < 4; ++a) {
      const std::int64_t u = q[a], v = q[(a + 1) % 4];
      ++uses[{std::min(u, v), std::max(u, v)}];
    }
  std::set<std::size_t> out;
  for (const auto& [edge, n] : uses)
    if (n == 1) {
      out.insert(static_cast<std::size_t>(edge.first));
      out.insert(static_cast<std::size_t>(edge.second));
    }
  return out;
}

// Puts each rim vertex of the built cage that lies at a pinned node (within `tol`) on the run's
// vertex there, and its raw twin on that vertex's raw twin: the cages then meet on the very
// vertices the earlier ones have. Returns how many were taken.
std::size_t take_pinned_vertices(SyncedBuildResult& built, const PinnedStretches& pins, const BuildRunState& s,
                                 double tol) {
  std::map<CagePoint, std::size_t> index_of;
  for (std::size_t i = 0; i < s.builder.vertices.size(); ++i) index_of.emplace(s.builder.vertices[i], i);
  const bool twins = s.raw_builder.vertices.size() == s.builder.vertices.size() &&
                     built.raw_mesh.verts.size() == built.mesh.verts.size();
  std::vector<std::size_t> nodes;
  for (const auto& [key, pinned] : pins)
    for (const Vec3& p : pinned)
      if (const auto it = index_of.find(CagePoint{p[0], p[1], p[2]}); it != index_of.end()) nodes.push_back(it->second);
  std::size_t taken = 0;
  for (const std::size_t v : rim_vertices(built.mesh)) {
    const Vec3 at = twins ? Vec3{built.raw_mesh.verts[v][0], built.raw_mesh.verts[v][1], built.raw_mesh.verts[v][2]}
                          : Vec3{built.mesh.verts[v][0], built.mesh.verts[v][1], built.mesh.verts[v][2]};
    std::optional<std::size_t> nearest;
    double best = tol;
    for (const std::size_t i : nodes) {
      const CagePoint& q = s.builder.vertices[i];
      const double d = _dist(at, Vec3{q[0], q[1], q[2]});
      if (d <= best) {
        best = d;
        nearest = i;
      }
    }
    if (!nearest) continue;
    const CagePoint& q = s.builder.vertices[*nearest];
    built.mesh.verts[v] = {q[0], q[1], q[2]};
    if (twins) {
      const CagePoint& r = s.raw_builder.vertices[*nearest];
      built.raw_mesh.verts[v] = {r[0], r[1], r[2]};
    }
    ++taken;
  }
  return taken;
}

// The rims of the run's cages of the body of the face at `position` (every cage where its body,
// or a cage's, is not known): where bodies touch, another body's cage has rim vertices of its own
// along the face's edges, which its cage only touches.
CageRim own_body_rim(const BuildRunState& s, std::size_t position) {
  const std::string body = faces_body_token(s, {position});
  if (body.empty()) return _cage_rim(s.builder);
  const std::vector<std::string> of = quad_body_tokens(s, s.builder);
  QuadObjBuilder own(s.builder._tol);
  own.vertices = s.builder.vertices;
  for (std::size_t q = 0; q < s.builder.quads.size(); ++q)
    if (of[q].empty() || of[q] == body) own.quads.push_back(s.builder.quads[q]);
  return _cage_rim(own);
}

// Appends the build to both cages, the raw one with its twin where it has one; both or neither.
std::int64_t add_to_cages(BuildRunState& s, const std::string& group, const SyncedBuildResult& built, double tol) {
  const std::size_t verts = s.builder.vertices.size(), quads = s.builder.quads.size();
  const std::int64_t qn = _builder_add_vantro_mesh_v52(s.builder, group, built.mesh, tol);
  try {
    _builder_add_vantro_mesh_v52(s.raw_builder, group, built.raw_mesh.quads.empty() ? built.mesh : built.raw_mesh, tol);
  } catch (...) {
    s.builder.vertices.resize(verts);
    s.builder.quads.resize(quads);
    throw;
  }
  return qn;
}

}  // namespace

bool pin_plan_divisions(BlockPlan& plan, const PinnedStretches& pins) {
  if (plan.face_plans.size() != 1 || !plan.solution) return false;
  IntervalSolution& solution = *plan.solution;
  for (const auto& [key, nodes] : pins) {
    if (nodes.size() < 2) return false;
    solution.set(key, static_cast<std::int64_t>(nodes.size()) - 1);
  }
  FaceBlockPlan& face = plan.face_plans.front();
  if (face.sides.size() != 4) return false;
  for (const std::size_t a : {std::size_t{0}, std::size_t{1}}) {
    const std::vector<SegmentKey>& one = face.sides[a];
    const std::vector<SegmentKey>& other = face.sides[a + 2];
    const std::int64_t diff = side_total(solution, one) - side_total(solution, other);
    if (diff == 0) continue;
    // The side without pins takes up the difference in its one free segment.
    const bool one_held = any_pinned(one, pins), other_held = any_pinned(other, pins);
    if (one_held == other_held) return false;
    const std::optional<SegmentKey> free =
        one_held ? only_free_segment(other, one, pins) : only_free_segment(one, other, pins);
    if (!free) return false;
    const std::int64_t count = solution_count(solution, *free, 1) + (one_held ? diff : -diff);
    if (count < 1) return false;
    solution.set(*free, count);
  }
  face.grid_u = side_total(solution, face.sides[0]);
  face.grid_v = side_total(solution, face.sides[1]);
  plan.estimated_quads = *face.grid_u * *face.grid_v;
  return true;
}

std::optional<std::int64_t> build_face_blocks_on_rims(BuildRunState& s, std::size_t position, const std::string& label,
                                                      const std::string& group, bool follow) {
  const platform::Ptr<platform::BRepFace>& face = s.req.faces.at(position);
  const std::vector<std::size_t> item{position};
  auto refused = [&](const std::string& why) {
    _log(fmt::format("{}: the block road's grid of the face alone is not built: {}", label, why));
    return std::nullopt;
  };
  try {
    const auto loops = face ? face->loops() : nullptr;
    if (!loops || loops->count() != 1) return refused("the face has a hole");
    std::optional<BlockPlan> plan =
        _face_block_analysis_v1752({face}, s._density_tol, block_surface_tol(s), static_cast<double>(s.req.u_div),
                                   static_cast<double>(s.req.v_div), block_analysis_options(s));
    if (const std::string why = not_built_alone(plan, s); !why.empty()) return refused(why);
    const double on_rim = std::max(4.0 * s.req.fit_tol_cm, EDGE_TOLERANCE_FLOOR);
    const CageRim rim = own_body_rim(s, position);
    PinnedStretches pins;
    for (const auto& [key, stretch] : plan->edge_cache) {
      const StretchRimNodes along = _rim_nodes_along(stretch, rim, on_rim);
      if (along.cover == RimCover::part)
        return refused(fmt::format("the cages built before it run along part of its segment {} only", key.text_form()));
      if (along.cover != RimCover::whole) continue;
      std::vector<Vec3> nodes;
      for (const std::size_t i : along.points) nodes.push_back(rim.points[i]);
      pins.set(key, std::move(nodes));
    }
    if (!pins.empty() && !pin_plan_divisions(*plan, pins))
      return refused("its opposite sides cannot take the division counts of the rims along them");
    SyncedBuildResult built = _build_synced_face_blocks_v1751(
        *plan, s.follow_tol_cm, std::max(s.req.boundary_tol_cm, 0.0), std::max<std::int64_t>(0, s.req.relax_iters),
        s.req.surface_follow_comp && follow, false, pinned_passes(pins));
    const std::size_t taken = take_pinned_vertices(built, pins, s, on_rim);
    if (!s.builder.quads.empty()) {
      const CageBodies bodies = cage_bodies(s, &item, built.mesh.quads.size());
      if (!_contract_accepts_beside(s.builder, built.mesh, s.req.fit_tol_cm, &bodies))
        return refused("its cage crosses the cages built before it");
    }
    const std::size_t first_quad = s.builder.quads.size(), first_raw_quad = s.raw_builder.quads.size();
    const std::int64_t qn = add_to_cages(s, group, built, std::max(s.req.fit_tol_cm, SURFACE_TOLERANCE_FLOOR));
    const SyncedBuildInfo& info = built.info;
    BuildPitchFacts pitch;
    pitch.actual_min_mesh_pitch = info.actual_min_mesh_pitch;
    pitch.pitch_limit_active = info.pitch_limit_active;
    s.merge_fallback_pitch_info(&pitch);
    s.compensation_applied_any = s.compensation_applied_any || info.compensation.applied;
    s.compensation_reverted_any = s.compensation_reverted_any || info.compensation.reverted;
    s.compensation_failed_any = s.compensation_failed_any || info.compensation.failed;
    if (info.compensation.applied) s.compensation_max_shift = std::max(s.compensation_max_shift, info.compensation.max_shift);
    ++s.ok_faces;
    for (auto& t : collect_face_tokens({face})) s.converted_full_face_tokens.push_back(std::move(t));
    const FaceGridInfo* grid = info.face_infos.empty() ? nullptr : &info.face_infos.front();
    report_line(s, fmt::format("{}: BLOCK GRID ALONE OK / quads={} / grid={}x{} / mapping={} / interiorLayout={} / "
                               "segmentsOnRims={} / rimVerticesTaken={} / method=the block road's grid of the face "
                               "alone, its segments along the cages built before it on their rim vertices",
                               label, qn, grid ? grid->grid_u : 0, grid ? grid->grid_v : 0,
                               grid && !grid->mapping.empty() ? grid->mapping : "?",
                               grid && !grid->interior_layout.empty() ? grid->interior_layout : "-", pins.size(),
                               taken));
    _measure_item_deviation(s, label, {face}, first_quad, first_raw_quad);
    return qn;
  } catch (...) {
    rethrow_interrupt();
    return refused(error_message(std::current_exception()));
  }
}

}  // namespace zr_vx_core
