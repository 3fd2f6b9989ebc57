/*
 * Builds one quad cage for a set of four-sided face plans so that neighbouring faces share their
 * nodes along common edges. Up to eight rounds adjust the division counts and rebuild the face
 * grids until surface tolerance and minimum pitch are settled. The accepted grids are then welded
 * by textual node keys, oriented and checked against the topology the plan predicts. After that an
 * untouched copy, raw_mesh, serves as reference and fallback while follow compensation moves the
 * vertices. The final stage rejects self-intersections, measures the cage again and fills the
 * report. The stages must run in this order, since each reads what the one before left in the
 * plan, the rounds outcome or the cage.
 */
#include "zr_vx_core/blocks/synced_build.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "zr_vantro_engine/cage_enforce.hpp"
#include "zr_vantro_engine/cage_follow.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/union_find.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/blocks/canonical_edges.hpp"
#include "zr_vx_core/blocks/degenerate_pitch.hpp"
#include "zr_vx_core/blocks/pitch_coarsening.hpp"
#include "zr_vx_core/blocks/tolerance_refinement.hpp"
#include "zr_vx_core/blocks/uniform_solution.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace {

using Clock = std::chrono::steady_clock;
using zr_vantro_engine::QuadMesh;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Figures of the last cage that got through the self-intersection check, written by
// _verify_and_report_synced_cage_v1751 and read through the two accessors below. A build that
// throws earlier leaves the previous values standing unless clear_last_stitch_figures was called
// first.
double g_last_edge_deviation_bound_cm = 0.0;
double g_last_boundary_fit_tol_cm = 0.0;

std::string orientation_text(const zr_vantro_engine::OrientationReport& r) {
  return fmt::format(
      "{{components={}, shared_edges={}, nonmanifold_edges={}, orientation_conflicts={}, reference_calls={}, "
      "component_reversals={}}}",
      r.components, r.shared_edges, r.nonmanifold_edges, r.orientation_conflicts, r.reference_calls,
      r.component_reversals);
}

// The identifier of a segment end in the plan (first or second of its pair), or empty.
std::string endpoint_id(const BlockPlan& plan, const SegmentKey& key, bool start) {
  const auto* pair = plan.edge_endpoints.find(key);
  if (!pair) return {};
  return start ? pair->first : pair->second;
}

// The floor of 1 keeps the first and last node index of a segment apart. With a count of 0,
// node_key would take index 0 for the start and for the end at once.
std::int64_t segment_count(const IntervalSolution& solution, const SegmentKey& key) {
  return std::max<std::int64_t>(1, solution_count(solution, key, 1));
}

// The key of a boundary node (see the class comment of the build in the header).
std::string node_key(const BlockPlan& plan, const IntervalSolution& solution, double corner_tol,
                     const SideNodeTag& tag, const Vec3& point) {
  // Two faces weld at a node only if both arrive at the same string here, so the key is built from
  // the plan's identifiers and the node's index along the segment, and not from the face that
  // asks. With a count of 4, indices 1 to 3 give edge keys, while 0 and 4 give corner keys.
  const std::int64_t count = segment_count(solution, tag.key);
  auto end_key = [&](bool start) {
    const std::string id = endpoint_id(plan, tag.key, start);
    // A named end gives the same key for every segment that meets there, so faces touching at just
    // that corner still get a common node.
    if (!id.empty()) return "('brep_vertex', " + ia_quote(id) + ")";
    // Without an identifier the position itself, quantised by corner_tol, becomes the key. It
    // therefore depends on the point's coordinates, unlike the other two forms.
    const auto q = _qpoint_key_v152(point, corner_tol);
    return fmt::format("('corner', {}, {}, {})", q[0], q[1], q[2]);
  };
  if (tag.index == 0) return end_key(true);
  if (tag.index == count) return end_key(false);
  return fmt::format("('brep_edge', {}, {})", tag.key.literal_form(), tag.index);
}

// Lists the segments around one face, side by side, keeping duplicates. The plan's own sides win;
// the block's sides stand in when the plan has none, and a plan with neither yields an empty list.
std::vector<SegmentKey> plan_segments(const FaceBlockPlan& fp) {
  std::vector<SegmentKey> out;
  const std::vector<std::vector<SegmentKey>>* sides = &fp.sides;
  if (sides->empty() && fp.block) sides = &fp.block->sides();
  for (const auto& side : *sides)
    for (const auto& k : side) out.push_back(k);
  return out;
}

// Returns 0 for an empty list. Otherwise the first entry seeds the maximum, so the result is a
// value that some face really reported.
double max_surface_deviation_of(const std::vector<FaceGridInfo>& infos) {
  double m = 0.0;
  bool any = false;
  for (const auto& fi : infos) {
    if (!any || fi.max_surface_deviation > m) m = fi.max_surface_deviation;
    any = true;
  }
  return any ? m : 0.0;
}

// Used for the two passes the rounds can't do without, canonical_edges and face_grid. The other
// passes may be empty, and the rounds then go on without that step.
[[noreturn]] void missing_pass(const char* name) {
  throw std::runtime_error(fmt::format("synchronized block build has no {} pass", name));
}

}  // namespace

double last_edge_deviation_bound_cm() { return g_last_edge_deviation_bound_cm; }
double last_boundary_fit_tol_cm() { return g_last_boundary_fit_tol_cm; }
void clear_last_stitch_figures() {
  g_last_edge_deviation_bound_cm = 0.0;
  g_last_boundary_fit_tol_cm = 0.0;
}

// Binds each step of the rounds to its regular implementation. A caller can replace or empty
// single entries, which is why the rounds test a pass before calling it.
SyncedBuildPasses default_synced_build_passes() {
  SyncedBuildPasses p;
  p.form_direction_support = [](BlockPlan& plan, std::int64_t short_side_divisions) {
    return _ensure_calculated_form_direction_support_v201(plan, short_side_divisions);
  };
  p.initialize_quad_budget = [](BlockPlan& plan) { return _initialize_runaway_quad_budget_v17107(plan); };
  p.redistribute_sides = [](BlockPlan& plan, const std::string& stage) { return _redistribute_face_sides_v17107(plan, stage); };
  p.canonical_edges = [](BlockPlan& plan) { return _canonical_block_edges_v1751(plan); };
  p.face_grid = [](FaceBlockPlan& plan, const CanonicalNodeMap& canonical, const IntervalSolution& solution,
                   double fit_tol_cm, double boundary_tol_cm, std::int64_t relax_iters) -> FaceGridResult {
    // Repacks the builder's result into FaceGridResult, the form the rounds unpack. The containers
    // are moved because the local result is dropped straight after.
    BlockFaceGrid g = _build_block_face_grid_v1751(plan, canonical, solution, fit_tol_cm, boundary_tol_cm, relax_iters);
    return {std::move(g.grid), g.reverse, std::move(g.boundary_tags), std::move(g.face_info)};
  };
  p.coarsen_for_pitch = [](BlockPlan& plan, const std::vector<FaceGridInfo>& infos, double pitch) {
    return _coarsen_block_solution_for_pitch_v1768(plan, infos, pitch);
  };
  p.refine_for_tolerance = [](BlockPlan& plan, const std::vector<FaceGridInfo>& infos, double tol) {
    return _refine_block_solution_v1751(plan, infos, tol);
  };
  return p;
}

// ---- entry and rounds ---------------------------------------------------------------------------

SyncedRoundsOutcome _synced_build_rounds_v1751(BlockPlan& block_result, double fit_tol_cm, double boundary_tol_cm,
                                               std::int64_t relax_iters, const SyncedBuildPasses& passes) {
  // Each round redistributes the sides, rebuilds all the face grids from the current solution and
  // judges them. It then either changes the plan and goes round again or accepts the grids. The
  // plan is changed in place, so grids from an earlier round no longer match it and are thrown
  // away.
  SyncedRoundsOutcome out;
  out.started = Clock::now();
  if (!_ensure_engine()) throw std::runtime_error("Geometry engine is unavailable");
  std::vector<FaceBlockPlan>& plans = block_result.face_plans;
  // The grids built below are row by column with four tagged sides, so a plan with irregular
  // faces, or with no faces at all, is refused before anything in it is changed.
  if (plans.empty() || !block_result.irregular.empty())
    throw std::runtime_error("synchronized block path requires four-sided face plans");

  const Clock::time_point support_started = Clock::now();
  if (passes.form_direction_support) {
    // Support comes before the budget step and the rounds because it may change the plan that both
    // of them start from.
    passes.form_direction_support(block_result, 3);
  } else {
    _log("SYNC BLOCKS calculated Form direction support is not available in this build; skipped");
  }
  out.support_elapsed = seconds_since(support_started);
  _log(fmt::format("PERF 5.41 calculated Form support / +{:.3f}s / quads={}", out.support_elapsed,
                   block_result.estimated_quads));
  if (passes.initialize_quad_budget) {
    passes.initialize_quad_budget(block_result);
  } else {
    _log("SYNC BLOCKS quad allocation guard is not available in this build; skipped");
  }
  out.face_grid_elapsed = 0.0;

  bool decided = false;
  // Adjustments are allowed in rounds 1 to 7 only. Round 8 must accept its grids: a change to the
  // plan there would have no later round to rebuild them, and final_builds would stay empty.
  for (int round_index = 0; round_index < 8 && !decided; ++round_index) {
    const int n = round_index + 1;
    const Clock::time_point round_started = Clock::now();
    const std::string stage = n == 1 ? std::string("initial") : fmt::format("surface-round-{}", n);
    if (passes.redistribute_sides) {
      // Repeated in every round, since coarsening or refinement in the round before may have
      // altered the division counts.
      passes.redistribute_sides(block_result, stage);
    } else if (n == 1) {
      _log("SYNC BLOCKS side redistribution is not available in this build; skipped");
    }
    if (!passes.canonical_edges) missing_pass("canonical edge node");
    // Computed once per round and handed to every face, so two faces on one edge start from the
    // same boundary nodes. Assembly later insists that nodes with equal keys lie at the same
    // position.
    const CanonicalNodeMap canonical = passes.canonical_edges(block_result);
    // Read after redistribution and copied, so all the faces of this round are built from one set
    // of counts. A plan without a solution gives an empty one.
    const IntervalSolution solution = block_result.solution.value_or(IntervalSolution{});
    if (!passes.face_grid) missing_pass("face grid");
    std::vector<FaceBuild> builds;
    std::vector<FaceGridInfo> face_infos;
    for (FaceBlockPlan& plan : plans) {
      auto [grid, reverse, tags, info] =
          passes.face_grid(plan, canonical, solution, fit_tol_cm, boundary_tol_cm, relax_iters);
      // Copied before info is moved into the build: the coarsening and refinement passes need the
      // whole list, while the builds may be handed on or dropped.
      face_infos.push_back(info);
      builds.push_back(FaceBuild{plan, std::move(grid), reverse, std::move(tags), std::move(info)});
    }
    const double maximum = max_surface_deviation_of(face_infos);
    out.final_maximum = maximum;
    const double round_elapsed = seconds_since(round_started);
    out.face_grid_elapsed += round_elapsed;
    _log(fmt::format("PERF 5.41 face-grid candidates round {} / +{:.3f}s / faces={} / quads={}", n, round_elapsed,
                     face_infos.size(), block_result.estimated_quads));
    // A negative pitch is treated as 0, and 0 switches off the pitch floor in this round and in
    // the later stages.
    const double requested_pitch = std::max(0.0, block_result.min_mesh_pitch);
    double minimum_grid_pitch = 0.0;
    bool have_pitch = false;
    for (const auto& fi : face_infos) {
      // Faces with a pitch of 0 or less are left out, so pitches of 0, 0.3 and 0.2 give 0.2. If no
      // face has a positive pitch the minimum stays 0, and below_floor can't become true.
      if (fi.minimum_grid_pitch > 0.0 && (!have_pitch || fi.minimum_grid_pitch < minimum_grid_pitch)) {
        minimum_grid_pitch = fi.minimum_grid_pitch;
        have_pitch = true;
      }
    }
    std::string directional_summary;
    for (std::size_t i = 0; i < face_infos.size(); ++i) {
      const auto& fi = face_infos[i];
      if (i) directional_summary += ", ";
      directional_summary += fmt::format(
          "F{}={}/{}cm({})", fi.face_index, zr_vantro_engine::py_format_g(fi.u_surface_deviation, 4),
          zr_vantro_engine::py_format_g(fi.v_surface_deviation, 4),
          fi.dominant_tolerance_direction.empty() ? std::string("?") : fi.dominant_tolerance_direction);
    }
    _log(fmt::format(
        "BLOCKS 5.25 surface/pitch check round {}: maxDeviation={}cm / tolerance={}cm / minimumGridPitch={}cm / "
        "requestedPitch={}cm / quads={} / directional(U/V)=[{}]",
        n, zr_vantro_engine::py_format_g(maximum, 6), zr_vantro_engine::py_format_g(fit_tol_cm, 6),
        zr_vantro_engine::py_format_g(minimum_grid_pitch, 6), zr_vantro_engine::py_format_g(requested_pitch, 6),
        block_result.estimated_quads, directional_summary));
    // The factor just under 1 absorbs rounding. For a requested 0.5 cm, a grid pitch of 0.49999996
    // still passes, while 0.4999999 counts as below the floor.
    const bool below_floor =
        requested_pitch > 0.0 && minimum_grid_pitch > 0.0 && minimum_grid_pitch < requested_pitch * 0.9999999;
    // Judges surface deviation alone. Edge deviation is taken from the plan and assessed in the
    // final report.
    const bool tolerance_met_now = maximum <= std::max(fit_tol_cm, MIN_TOLERANCE_CM) * TOLERANCE_MET_FACTOR;

    // Pitch is dealt with before tolerance: a grid below the floor is coarsened even if its
    // deviation is already fine. When the pass returns false, control falls through and this
    // round's grids are judged on tolerance.
    if (below_floor && n <= 7 && passes.coarsen_for_pitch &&
        passes.coarsen_for_pitch(block_result, face_infos, requested_pitch)) {
      ++out.pitch_coarsen_rounds;
      // The grids of this round are dropped, as the plan's counts have changed. The retry uses up
      // one of the eight rounds.
      continue;
    }
    if (tolerance_met_now) {
      out.final_builds = std::move(builds);
      out.surface_tolerance_met = true;
      // Reached when coarsening was not possible, not supplied or out of rounds. The grids are
      // still accepted, but the short edge is flagged in the outcome and in the plan so that the
      // report shows it.
      if (below_floor) {
        out.pitch_limited_result = true;
        block_result.pitch_floor_reached = true;
        _log(fmt::format(
            "BLOCKS 5.37 v1.7.108: topology requires a cage edge below the explicit minimum element length "
            "(minimumGridPitch={}cm / floor={}cm); shared/opposite connectivity retained and exception reported",
            zr_vantro_engine::py_format_g(minimum_grid_pitch, 6), zr_vantro_engine::py_format_g(requested_pitch, 6)));
      }
      decided = true;
      break;
    }
    if (n <= 7) {
      bool refined = false;
      if (passes.refine_for_tolerance) {
        // A true result means the plan was changed and needs new grids. False, or a missing pass,
        // leaves nothing more to try and ends the rounds with the current grids.
        refined = passes.refine_for_tolerance(block_result, face_infos, fit_tol_cm);
      } else {
        _log("SYNC BLOCKS tolerance refinement is not available in this build; the round's solution is kept");
      }
      if (refined) {
        ++out.refinement_rounds;
        continue;
      }
    }
    // Accepts grids that miss the tolerance and records by how much, instead of throwing. The
    // result is called pitch-limited only when a minimum pitch was requested; without one the miss
    // is reported on its own.
    out.final_builds = std::move(builds);
    out.pitch_limited_result = requested_pitch > 0.0;
    // Keeps a true value set earlier, so a later result that isn't pitch-limited can't erase it.
    block_result.pitch_floor_reached = block_result.pitch_floor_reached.value_or(false) || out.pitch_limited_result;
    block_result.minimum_length_priority_unmet_tolerance_v17108 =
        BlockPlan::UnmetToleranceRecord{fit_tol_cm, maximum, minimum_grid_pitch, requested_pitch};
    _log(fmt::format(
        "BLOCKS 5.37 v1.7.108 minimum element length retained: requested tolerance NOT met / measured={}cm / "
        "requested={}cm / processing continues with explicit report",
        zr_vantro_engine::py_format_g(maximum, 6), zr_vantro_engine::py_format_g(fit_tol_cm, 6)));
    out.surface_tolerance_met = false;
    decided = true;
  }
  // The outcome is copied into the plan as well, because the report takes some figures from the
  // plan and others from the rounds.
  block_result.surface_tolerance_met = out.surface_tolerance_met;
  block_result.measured_surface_deviation = out.final_maximum;
  block_result.pitch_limited_result = out.pitch_limited_result;
  block_result.pitch_coarsen_rounds = out.pitch_coarsen_rounds;
  block_result.directional_rebalance_rounds = 0;
  return out;
}

// ---- expected components ---------------------------------------------------------------------

std::int64_t _synced_expected_components(const BlockPlan& block_result, const std::vector<FaceBuild>& final_builds) {
  // Predicts from faces and plan, without looking at the mesh, how many connected pieces the cage
  // must have. Assembly compares this with the count measured on the mesh, which shows welds that
  // are missing or that should not exist.
  const std::size_t n = final_builds.size();
  zr_vantro_engine::IndexUnionFind uf(n);
  // Shared BRep edges.
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  for (const auto& fb : final_builds) faces.push_back(fb.plan.face);
  for (const auto& group : _region_components(faces))
    for (std::size_t k = 1; k < group.size(); ++k) uf.unite(group[0], group[k]);
  // Shared segments and shared corner identifiers of the plan.
  std::unordered_map<std::string, std::size_t> first_owner;
  for (std::size_t i = 0; i < n; ++i) {
    for (const SegmentKey& key : plan_segments(final_builds[i].plan)) {
      // The prefixes keep segment names and vertex names apart in the one map, so a segment whose
      // text equals a vertex identifier can't join unrelated faces.
      std::vector<std::string> names{"segment:" + key.text_form()};
      for (bool start : {true, false}) {
        const std::string id = endpoint_id(block_result, key, start);
        if (!id.empty()) names.push_back("vertex:" + id);
      }
      for (const auto& name : names) {
        // The first face to use a name becomes its owner, and each later face with that name is
        // united with it. If faces 0 and 3 share a segment and 3 and 4 share a corner, all three
        // end up in one set. A face that meets its own name again changes nothing.
        auto [it, inserted] = first_owner.emplace(name, i);
        if (!inserted) uf.unite(it->second, i);
      }
    }
  }
  return static_cast<std::int64_t>(uf.count_sets());
}

// ---- shared-node assembly --------------------------------------------------------------------

SyncedCage _assemble_synced_cage_v1751(const BlockPlan& block_result, std::vector<FaceBuild> final_builds,
                                       double fit_tol_cm, double boundary_tol_cm, bool surface_follow_comp,
                                       bool strict_min_pitch) {
  // Merges the accepted grids into one mesh, orients it and refuses it unless components, open
  // edges and cell quality agree with the plan. On return cage.mesh and cage.raw_mesh hold the
  // same cage; only the former is moved by the stages that follow.
  SyncedCage cage;
  const IntervalSolution solution = block_result.solution.value_or(IntervalSolution{});
  // Cell size for corners that have no identifier. With both tolerances at 0.01 cm the candidates
  // are 0.00001 and 0.0001, so 0.0001 is used unless the floor is larger.
  const double corner_tol = std::max({0.001 * boundary_tol_cm, 0.01 * fit_tol_cm, SURFACE_TOLERANCE_FLOOR});
  // First position seen under each key, across all faces. It serves only to verify that faces
  // which claim the same node also agree on where it lies.
  std::unordered_map<std::string, Vec3> keyed_node_positions;
  QuadMesh& mesh = cage.mesh;

  for (FaceBuild& fb : final_builds) {
    // The projection goes to the face's quad range, where the final verification needs it. Taking
    // it out here keeps it from travelling on in the face_infos that end up in the report.
    ProjectionPtr owner_projection = std::move(fb.face_info._projection);
    fb.face_info._projection.reset();
    const std::int64_t quad_start = static_cast<std::int64_t>(mesh.quads.size());
    const PointGrid& grid = fb.grid;
    const std::size_t rows = grid.size();
    const std::size_t columns = rows ? grid[0].size() : 0;
    std::vector<std::vector<int>> indices;
    indices.reserve(rows);
    for (std::size_t row = 0; row < rows; ++row) {
      std::vector<int> index_row;
      index_row.reserve(columns);
      for (std::size_t column = 0; column < columns; ++column) {
        const SideNodeTag* tag = nullptr;
        // Rows are tested before columns, so the four corners take their tag from the bottom or
        // top side. Interior nodes get no tag, hence no key. The checked at() throws if a side has
        // fewer tags than the grid has nodes.
        if (row == 0) tag = &fb.boundary_tags.bottom.at(column);
        else if (row == rows - 1) tag = &fb.boundary_tags.top.at(column);
        else if (column == 0) tag = &fb.boundary_tags.left.at(row);
        else if (column == columns - 1) tag = &fb.boundary_tags.right.at(row);
        const Vec3 point = grid[row].at(column);
        std::optional<std::string> key;
        if (tag) {
          key = node_key(block_result, solution, corner_tol, *tag, point);
          auto it = keyed_node_positions.find(*key);
          if (it != keyed_node_positions.end()) {
            const double d = _dist(it->second, point);
            // Equal keys at different positions mean that two faces disagree about a shared node.
            // Welding them anyway would shift one face's boundary, so the build stops.
            if (d > ZERO_CORNER_MOVE)
              throw std::runtime_error(fmt::format("canonical shared node position mismatch: {} / {} cm", *key,
                                                   zr_vantro_engine::py_format_g(d, 6)));
          } else {
            keyed_node_positions.emplace(*key, point);
          }
        }
        // The second argument marks boundary nodes. The final stage uses the mesh's locked flags
        // to tell which vertices count towards the boundary shift.
        index_row.push_back(mesh.add_point(point, tag != nullptr, key));
      }
      indices.push_back(std::move(index_row));
    }
    for (std::size_t row = 0; row + 1 < rows; ++row) {
      for (std::size_t column = 0; column + 1 < columns; ++column) {
        const auto& i = indices;
        // Both forms start at the same node and run round the cell in opposite directions. For the
        // first cell the plain order is (0,0), (0,1), (1,1), (1,0), and the reversed one is (0,0),
        // (1,0), (1,1), (0,1).
        const std::array<int, 4> q =
            fb.reverse ? std::array<int, 4>{i[row][column], i[row + 1][column], i[row + 1][column + 1], i[row][column + 1]}
                       : std::array<int, 4>{i[row][column], i[row][column + 1], i[row + 1][column + 1], i[row + 1][column]};
        // Shared keys can give two corners of a cell the same vertex, for instance when both ends
        // of a short side fall on one corner key. Such a cell would be a triangle or a line, so it
        // is refused.
        const std::set<int> distinct(q.begin(), q.end());
        if (distinct.size() != 4) throw std::runtime_error("synchronized block contains a collapsed topology cell");
        mesh.add_quad(q[0], q[1], q[2], q[3]);
      }
    }
    // The range is half-open and counts quads in insertion order. One range is added per build, so
    // entry f here, in face_infos and in held_faces belongs to the same face; owner_of relies on
    // that.
    cage.face_runtime_ranges.push_back(
        FaceQuadRange{quad_start, static_cast<std::int64_t>(mesh.quads.size()), std::move(owner_projection)});
    cage.face_infos.push_back(fb.face_info);
  }

  // Reference normals, one request per connected piece of the cage.
  std::vector<platform::Ptr<platform::BRepFace>> held_faces;
  for (const auto& fb : final_builds) held_faces.push_back(fb.plan.face);
  // The outward normal of the first held face at its own point, for a piece whose faces give no
  // reference normal: found when a piece first needs it, since deciding its side probes the
  // whole solid.
  std::optional<Vec3> fallback_normal;
  auto fallback = [&]() -> Vec3 {
    if (fallback_normal) return *fallback_normal;
    // Stored before the probe, so if the probe fails or finds nothing, +Z becomes the lasting
    // answer and the costly test isn't repeated for the next piece.
    fallback_normal = Vec3{0.0, 0.0, 1.0};
    try {
      if (!held_faces.empty() && held_faces[0]) {
        const Vec3 point = _p3(held_faces[0]->pointOnFace());
        if (auto n = _face_outward_normal_near(held_faces[0], point)) fallback_normal = *n;
      }
    } catch (...) {
      rethrow_interrupt();
    }
    return *fallback_normal;
  };
  std::int64_t reference_calls = 0;
  // The reference is asked at the centre of one of the cage's quads: the face whose grid holds
  // that quad gives it. (The face whose own point lies nearest can be another one: on a closed
  // cylinder a side quad near a cap lies nearer the cap's centre than the side's point, and the
  // cap's normal, square to the side's, turned the whole cage inside out.)
  auto owner_of = [&](const zr_vantro_engine::Vec3& point) -> platform::Ptr<platform::BRepFace> {
    platform::Ptr<platform::BRepFace> owner;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t f = 0; f < cage.face_runtime_ranges.size() && f < held_faces.size(); ++f) {
      const FaceQuadRange& range = cage.face_runtime_ranges[f];
      // Compares the point with the centre of every quad, so one call costs time in proportion to
      // the whole cage. That is affordable because the normal is asked for per connected piece and
      // not per quad.
      for (std::int64_t q = range.quad_start; q < range.quad_end && q < static_cast<std::int64_t>(mesh.quads.size()); ++q) {
        Vec3 centre{0.0, 0.0, 0.0};
        for (const int v : mesh.quads[static_cast<std::size_t>(q)]) centre = _add(centre, mesh.verts[static_cast<std::size_t>(v)]);
        // The sum of the four corners times 0.25 is their average. The comparison below is strict,
        // so on a tie the earlier face keeps the point.
        const double d = _dist(_scale(centre, 0.25), point);
        if (d < best) {
          best = d;
          owner = held_faces[f];
        }
      }
    }
    return owner;
  };
  auto component_reference_normal = [&](const zr_vantro_engine::Vec3& point) -> std::optional<zr_vantro_engine::Vec3> {
    ++reference_calls;
    // Tries the face that owns the quad, then all the held faces, then the stored fallback. The
    // last one always returns a vector, so orientation never has to go without a reference.
    if (const platform::Ptr<platform::BRepFace> owner = owner_of(point))
      if (auto n = _region_reference_normal({owner}, point)) return *n;
    if (auto n = _region_reference_normal(held_faces, point)) return *n;
    return fallback();
  };
  const Clock::time_point orient_started = Clock::now();
  cage.orientation_info = mesh.orient_topologically(component_reference_normal);
  cage.reference_calls = reference_calls;
  // A conflict means no consistent winding exists for the piece, and an edge with more than two
  // quads has no clear neighbour. Both would make the normals used by the later checks
  // meaningless.
  if (cage.orientation_info.orientation_conflicts > 0 || cage.orientation_info.nonmanifold_edges > 0)
    throw std::runtime_error("topological Quad orientation failed: " + orientation_text(cage.orientation_info));
  _log(fmt::format(
      "FOLLOW STAGE v1.7.102: topological orientation done / +{:.3f}s / components={} / sharedEdges={} / "
      "referenceCalls={} / componentReversals={}",
      seconds_since(orient_started), cage.orientation_info.components, cage.orientation_info.shared_edges,
      reference_calls, cage.orientation_info.component_reversals));

  // Topology against the selection.
  cage.topology = _mesh_topology_stats_v1751(mesh);
  // Uses only the plans in final_builds, which are still intact here although the projections have
  // been moved out.
  cage.expected_components = _synced_expected_components(block_result, final_builds);
  cage.expected_open_edges = 0;
  for (const auto& [key, share] : block_result.edge_share) {
    // A segment used by one face lies on the perimeter, and each of its intervals must be one open
    // mesh edge. Two faces with 4 intervals per side that share one side have 6 such segments, so
    // 24 open edges are expected.
    if (share == 1) cage.expected_open_edges += solution_count(solution, key, 0);
  }
  // More components than expected point to a shared node that was not welded, fewer to a weld
  // between faces that have nothing in common. The open-edge check below also catches gaps that
  // leave the piece connected elsewhere.
  if (cage.topology.components != cage.expected_components)
    throw std::runtime_error(fmt::format(
        "shared-node synchronization failed: mesh components={} but selected-face components={}",
        cage.topology.components, cage.expected_components));
  if (cage.topology.open_edges != cage.expected_open_edges)
    throw std::runtime_error(fmt::format("shared-node synchronization failed: open edges={} but selected perimeter requires {}",
                                         cage.topology.open_edges, cage.expected_open_edges));
  if (cage.topology.nonmanifold_edges != 0)
    throw std::runtime_error(fmt::format("synchronized mesh has {} non-manifold edge(s)", cage.topology.nonmanifold_edges));

  // Raw cage and minimum pitch.
  cage.raw_mesh = _clone_vantro_mesh_v151(mesh);
  cage.requested_pitch = std::max(0.0, block_result.min_mesh_pitch);
  cage.raw_min_pitch = _mesh_min_edge_length_v1761(cage.raw_mesh);
  // Only a strict build stops for a short edge. Otherwise the measured pitch is kept in the cage
  // and reported at the end.
  if (strict_min_pitch && cage.requested_pitch > 0.0 &&
      cage.raw_min_pitch + pitch_shortfall_margin(cage.requested_pitch) < cage.requested_pitch) {
    // The format text is picked by language at run time, which is why it needs fmt::runtime. The
    // lengths are held in cm and shown in mm, hence the factor 10.
    throw std::runtime_error(fmt::format(
        fmt::runtime(_tr("Form制御メッシュの最小要素長を満たせません。要求 {:.6g} mm / 実測 {:.6g} mmです。内部の厳密検査が有効なため、処理を中止し、モデル変更をロールバックします。精度を優先して続行する場合は、通常のコマンド実行ではこの検査は使用しません。",
                         "The Form control-mesh minimum element length cannot be met: requested {:.6g} mm / measured {:.6g} mm. "
                         "Strict minimum-pitch stop is enabled, so processing stops and model changes are rolled back. The normal "
                         "command path does not enable this internal check.")),
        cage.requested_pitch * 10.0, cage.raw_min_pitch * 10.0));
  }

  // Quality gate.
  cage.quality = _vantro_mesh_quality_v50(mesh, {}, fit_tol_cm, &cage.raw_mesh);
  if (cage.quality.degenerate != 0 || cage.quality.mixed_folds != 0)
    throw std::runtime_error("synchronized block quality check failed: " + mesh_quality_text(cage.quality));

  // Starts a fresh record. The requested flag set here is what later decides whether the boundary
  // pass runs, even if the interior compensation was reverted.
  cage.compensation = FollowCompensationInfo{};
  cage.compensation.requested = surface_follow_comp;
  return cage;
}

// ---- guarded follow compensation ---------------------------------------------------------------

namespace {

// Records a compensation pass the cage keeps: its figures as the engine reported them.
void take_compensation(FollowCompensationInfo& comp, const zr_vantro_engine::FollowCompensationResult& r) {
  comp.applied = true;
  comp.max_shift = r.max_shift;
  comp.max_residual = r.max_residual;
  comp.fold_scale = r.global_fold_scale;
  comp.local_retreat_vertices = r.locally_retreated_vertex_count;
}

// The quads of `mesh` whose normal turned by more than PLEAT_TURN_DEG from that of the same quad
// of `before`; quads without a normal in either are skipped.
std::vector<std::size_t> pleated_quads(const QuadMesh& mesh, const QuadMesh& before) {
  // The angle limit becomes a cosine, so no arc cosine is needed per quad. A smaller cosine means
  // a larger turn; a limit of 60 degrees, for example, would give 0.5.
  const double least_cos = std::cos(PLEAT_TURN_DEG * std::numbers::pi / 180.0);
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < mesh.quads.size() && k < before.quads.size(); ++k) {
    const Vec3 now = mesh.quad_normal(mesh.quads[k]), was = before.quad_normal(before.quads[k]);
    const double now2 = _dot(now, now), was2 = _dot(was, was);
    // A quad with almost no area has no usable direction. Skipping it also keeps the comparison
    // below from running on products close to zero.
    if (now2 <= ZERO_SQUARED_NORMAL || was2 <= ZERO_SQUARED_NORMAL) continue;
    // Compares the dot product with the cosine times both lengths, which avoids normalising either
    // vector. With lengths 2 and 3, a dot product of 2 and a least cosine of 0.5, 2 is less than
    // 3, so the quad counts as pleated.
    if (_dot(now, was) < least_cos * std::sqrt(now2 * was2)) out.push_back(k);
  }
  return out;
}

}  // namespace

// Draws the vertices of overturned quads back towards their positions in before, round by round,
// and tests again after each round. A vertex drawn back in k rounds keeps PLEAT_RETREAT_FACTOR to
// the power k of its shift. Both meshes must list the same vertices and quads in the same order.
PleatRetreat _retreat_pleats(QuadMesh& mesh, const QuadMesh& before) {
  PleatRetreat out;
  std::vector<std::size_t> pleated = pleated_quads(mesh, before);
  out.pleated = static_cast<std::int64_t>(pleated.size());
  // The shift and residual stay at their defaults here because nothing was changed. The caller
  // checks pleated first and then keeps the engine's own figures.
  if (pleated.empty()) return out;
  std::vector<char> moved(mesh.verts.size(), 0), retreated(mesh.verts.size(), 0);
  // Recorded before the first retreat, so the set of moved vertices stays fixed while the
  // positions change. Vertices missing from before stay unmarked, which also protects the lookups
  // in the last loop.
  for (std::size_t v = 0; v < mesh.verts.size() && v < before.verts.size(); ++v)
    moved[v] = mesh.verts[v] != before.verts[v] ? 1 : 0;
  for (int round = 0; round < PLEAT_RETREAT_ROUNDS && !pleated.empty(); ++round) {
    // A set, because neighbouring pleated quads share vertices. Without it a vertex between two
    // such quads would be drawn back twice in one round.
    std::set<int> back;
    for (std::size_t k : pleated) back.insert(mesh.quads[k].begin(), mesh.quads[k].end());
    for (int v : back) {
      const auto vi = static_cast<std::size_t>(v);
      if (!moved[vi]) continue;
      retreated[vi] = 1;
      mesh.verts[vi] = _add(before.verts[vi], _scale(_sub(mesh.verts[vi], before.verts[vi]), PLEAT_RETREAT_FACTOR));
    }
    // Tested again over the whole mesh, since drawing a vertex back also tilts the quads around it
    // that were fine before.
    pleated = pleated_quads(mesh, before);
  }
  out.left = static_cast<std::int64_t>(pleated.size());
  // Measures how far the limit position of each moved vertex lies from where the vertex stood
  // before. It runs after the last retreat, so the figures describe the mesh that is kept.
  const zr_vantro_engine::CageLimitStencil stencil(mesh);
  for (std::size_t v = 0; v < mesh.verts.size(); ++v) {
    out.retreated_vertices += retreated[v];
    if (!moved[v]) continue;
    out.max_shift = std::max(out.max_shift, _dist(mesh.verts[v], before.verts[v]));
    out.max_residual =
        std::max(out.max_residual, _dist(stencil._limit_of(static_cast<int>(v), mesh.verts), before.verts[v]));
  }
  return out;
}

void _guarded_follow_compensation_v1751(SyncedCage& cage, const BlockPlan& block_result, double fit_tol_cm,
                                        bool surface_follow_comp) {
  // Works from the boldest result to the most cautious: full compensation, then boundary only,
  // then the raw cage. Two guards follow, one for collapsed edges and one for the boundary's
  // limit. A stage that rejects its result restores raw_mesh, so the function never goes on with a
  // folded cage it has detected.
  FollowCompensationInfo& comp = cage.compensation;
  Clock::time_point stage_clock = Clock::now();
  auto stage_mark = [&](const std::string& label) {
    _log(fmt::format("FOLLOW STAGE v1.7.100: {} / +{:.1f}s", label, seconds_since(stage_clock)));
    stage_clock = Clock::now();
  };
  auto measure = [&](const QuadMesh& m) { return _vantro_mesh_quality_v50(m, {}, fit_tol_cm, &cage.raw_mesh); };
  auto folded = [](const MeshQuality& q) { return q.degenerate != 0 || q.mixed_folds != 0; };
  // A reference into raw_mesh, valid throughout because this function replaces cage.mesh only.
  const std::vector<zr_vantro_engine::Vec3>& targets = cage.raw_mesh.verts;
  // One pass (over the interior too, or along the boundary only). Beside a sharp edge between
  // the cage's faces (a cylinder's rim against its cap) the limit rounds the edge whatever the
  // cage does: chasing it pushes the edge out and turns the thin row beside it until it faces
  // into the part. The quads a pass turns so far have their vertices drawn back.
  auto compensate = [&](bool interior) {
    // Both calls below start from a cage equal to raw_mesh, so shifts and residuals taken against
    // this copy are distances from the raw cage.
    const QuadMesh before = _clone_vantro_mesh_v151(cage.mesh);
    zr_vantro_engine::FollowCompensationResult r =
        zr_vantro_engine::compensate_surface_follow(cage.mesh, 30.0, 30, 0.7, 0.75, interior);
    const PleatRetreat pr = _retreat_pleats(cage.mesh, before);
    if (pr.pleated == 0) return r;
    // The retreated vertices are added to the engine's count, but shift and residual are replaced:
    // the engine measured them before the retreat and they no longer fit the mesh.
    r.locally_retreated_vertex_count += pr.retreated_vertices;
    r.max_shift = pr.max_shift;
    r.max_residual = pr.max_residual;
    _log(fmt::format("follow compensation: {} quad(s) turned more than {} degrees beside the cage's creases; {} "
                     "vertex(es) drawn back / still turned={}",
                     pr.pleated, PLEAT_TURN_DEG, pr.retreated_vertices, pr.left));
    return r;
  };

  if (surface_follow_comp) {
    stage_mark(fmt::format("compensation start / verts={} / quads={}", cage.mesh.verts.size(), cage.mesh.quads.size()));
    try {
      const zr_vantro_engine::FollowCompensationResult r = compensate(true);
      stage_mark("interior compensation done");
      const MeshQuality compensated = measure(cage.mesh);
      stage_mark("post-compensation quality check done");
      if (!folded(compensated)) {
        cage.quality = compensated;
        take_compensation(comp, r);
      } else {
        // The boundary-only pass must start from the raw cage, otherwise it would inherit the
        // interior moves that caused the folds.
        cage.mesh = _clone_vantro_mesh_v151(cage.raw_mesh);
        bool pass_ok = false;
        zr_vantro_engine::FollowCompensationResult b;
        MeshQuality bq;
        try {
          b = compensate(false);
          bq = measure(cage.mesh);
          pass_ok = !folded(bq);
        } catch (const zr_vantro_engine::EngineInterrupt&) {
          // An engine interrupt has to leave the function. Falling into the handler below would
          // turn it into a failed pass, and the build would carry on.
          throw;
        } catch (...) {
          pass_ok = false;
        }
        if (pass_ok) {
          cage.quality = bq;
          take_compensation(comp, b);
          comp.boundary_only = true;
          _log(fmt::format(
              "BLOCKS 5.26 follow compensation: interior pass folded, BOUNDARY-ONLY compensation kept (maxShift={}cm / "
              "residual={}cm)",
              zr_vantro_engine::py_format_g(b.max_shift, 4), zr_vantro_engine::py_format_g(b.max_residual, 4)));
        } else {
          // cage.quality needs no new measurement here: it still holds the result that assembly
          // found for this same cage.
          cage.mesh = _clone_vantro_mesh_v151(cage.raw_mesh);
          comp.reverted = true;
          _log("BLOCKS 5.26 follow compensation reverted by quality guard (interior and boundary-only both folded)");
        }
      }
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (const std::exception& e) {
      // An ordinary failure of compensation isn't fatal, because the raw cage has already passed
      // the checks. The failed flag tells the report why no compensation was applied.
      cage.mesh = _clone_vantro_mesh_v151(cage.raw_mesh);
      comp.failed = true;
      _log("BLOCKS 5.25 follow compensation failed; raw cage retained:\n" + traceback_text(e));
    }
  }

  // Measured before the local retreat, so the record shows what compensation did to the pitch even
  // when the cage is changed again below.
  cage.compensated_min_pitch = _mesh_min_edge_length_v1761(cage.mesh);
  const double requested_pitch = cage.requested_pitch;
  // The limit for collapsed edges, not the requested pitch. A request of 0.5 cm gives 0.15, and an
  // absolute limit of 0.02 would lower that to 0.02. Edges between this value and the request are
  // left as compensation made them.
  const double degenerate_pitch =
      requested_pitch > 0.0 ? std::min(0.3 * requested_pitch, _absolute_degenerate_pitch_v1797(fit_tol_cm)) : 0.0;
  // Only an applied compensation is examined. A cage that was already reverted equals the raw one,
  // so drawing vertices back towards the raw positions would achieve nothing.
  if (requested_pitch > 0.0 && comp.applied && degenerate_pitch > 0.0 &&
      cage.compensated_min_pitch < 0.9999999 * degenerate_pitch) {
    stage_mark("local pitch retreat start");
    const zr_vantro_engine::MinPitchResult pr = zr_vantro_engine::enforce_min_pitch_local(cage.mesh, targets, degenerate_pitch);
    const MeshQuality after = measure(cage.mesh);
    // The retreat must remove every violation without creating a fold. If either fails, the whole
    // compensation is given up and not just the vertices concerned.
    if (folded(after) || pr.remaining_violation_count > 0) {
      cage.mesh = _clone_vantro_mesh_v151(cage.raw_mesh);
      // Needed because quality was overwritten with the compensated cage's result when that cage
      // was accepted.
      cage.quality = measure(cage.mesh);
      comp.applied = false;
      comp.reverted = true;
      comp.reverted_for_pitch = true;
      comp.post_compensation_min_pitch = cage.compensated_min_pitch;
      _log(fmt::format(
          "BLOCKS 5.26 follow compensation reverted by pitch guard (local retreat insufficient): requested={}cm / "
          "compensated={}cm / afterRetreat={}cm / raw={}cm / retreated={} / remaining={}",
          zr_vantro_engine::py_format_g(requested_pitch, 6), zr_vantro_engine::py_format_g(cage.compensated_min_pitch, 6),
          zr_vantro_engine::py_format_g(pr.min_pitch_after, 6), zr_vantro_engine::py_format_g(cage.raw_min_pitch, 6),
          pr.retreated_vertex_count, pr.remaining_violation_count));
    } else {
      cage.quality = after;
      comp.pitch_retreat_vertices = pr.retreated_vertex_count;
      comp.post_compensation_min_pitch = pr.min_pitch_after;
      // Added to the count from compensation, so the total covers both retreats, while
      // pitch_retreat_vertices holds this one alone.
      comp.local_retreat_vertices += pr.retreated_vertex_count;
      _log(fmt::format(
          "BLOCKS 5.26 follow compensation kept with LOCAL pitch retreat: requested={}cm / beforeRetreat={}cm / "
          "after={}cm / raw={}cm / retreatedVerts={} / unresolvedCollapses={}",
          zr_vantro_engine::py_format_g(requested_pitch, 6), zr_vantro_engine::py_format_g(cage.compensated_min_pitch, 6),
          zr_vantro_engine::py_format_g(pr.min_pitch_after, 6), zr_vantro_engine::py_format_g(cage.raw_min_pitch, 6),
          pr.retreated_vertex_count, pr.remaining_violation_count));
    }
  }

  // Depends on the request and not on comp.applied, so the boundary is also adjusted when the
  // interior result was reverted and cage.mesh is the raw cage again.
  if (comp.requested) {
    try {
      const Clock::time_point started = Clock::now();
      // Works against the raw positions, so the boundary is drawn towards the nodes as built and
      // not towards what compensation made of them.
      const zr_vantro_engine::BoundaryLimitResult br = zr_vantro_engine::enforce_boundary_limit_follow(cage.mesh, targets);
      const MeshQuality after = measure(cage.mesh);
      const double follow_tol = std::max(block_result.boundary_fit_tol_cm, SURFACE_TOLERANCE_FLOOR);
      // Discards interior compensation together with the boundary moves, as both live in the same
      // mesh. The quality is measured again to match the restored cage.
      auto reject = [&]() {
        cage.mesh = _clone_vantro_mesh_v151(cage.raw_mesh);
        cage.quality = measure(cage.mesh);
        comp.applied = false;
        comp.reverted = true;
        comp.boundary_reverted = true;
        comp.boundary_contract_reverted = true;
      };
      if (folded(after)) {
        reject();
        _log("BOUNDARY FOLLOW v1.7.109 rejected by final quality guard; raw projected on-outline cage retained: " +
             mesh_quality_text(after));
      } else if (br.max_residual_after > TOLERANCE_MET_FACTOR * follow_tol) {
        // The residuals are stored after the reject, so the report can show why it happened. They
        // describe the discarded cage and not the one that is kept.
        reject();
        comp.boundary_enforced_vertices = br.moved_vertex_count;
        comp.boundary_residual_before_cm = br.max_residual_before;
        comp.boundary_residual_cm = br.max_residual_after;
        _log(fmt::format(
            "BOUNDARY FOLLOW v1.7.109 rejected: residual {}mm exceeds tolerance {}mm; raw projected on-outline cage "
            "retained (movedVertices={} / compensatedCageDiscarded=YES)",
            zr_vantro_engine::py_format_g(br.max_residual_after * 10.0, 6), zr_vantro_engine::py_format_g(follow_tol * 10.0, 6),
            br.moved_vertex_count));
      } else {
        // Acceptance above allows for TOLERANCE_MET_FACTOR, whereas withinTolerance in the log
        // compares with the bare tolerance.
        cage.quality = after;
        comp.boundary_enforced_vertices = br.moved_vertex_count;
        comp.boundary_residual_before_cm = br.max_residual_before;
        comp.boundary_residual_cm = br.max_residual_after;
        _log(fmt::format(
            "BOUNDARY FOLLOW v1.7.109: enforced {} boundary vertex(es) / residual {}mm -> {}mm / tolerance {}mm / "
            "withinTolerance={} / elapsed={:.1f}s",
            br.moved_vertex_count, zr_vantro_engine::py_format_g(br.max_residual_before * 10.0, 6),
            zr_vantro_engine::py_format_g(br.max_residual_after * 10.0, 6), zr_vantro_engine::py_format_g(follow_tol * 10.0, 6),
            zr_vantro_engine::py_bool_str(br.max_residual_after <= follow_tol), seconds_since(started)));
      }
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (const std::exception& e) {
      // Any other exception may have left the mesh half moved, so the raw cage is restored before
      // the build goes on.
      cage.mesh = _clone_vantro_mesh_v151(cage.raw_mesh);
      cage.quality = measure(cage.mesh);
      comp.applied = false;
      comp.reverted = true;
      comp.boundary_failed = true;
      comp.boundary_contract_reverted = true;
      _log("BOUNDARY FOLLOW v1.7.109 failed; raw projected on-outline cage retained:\n" + traceback_text(e));
    }
  }
}

// ---- verification and report -------------------------------------------------------------------

SyncedBuildResult _verify_and_report_synced_cage_v1751(SyncedCage cage, BlockPlan& block_result, double fit_tol_cm,
                                                       const SyncedRoundsOutcome& rounds) {
  // Nothing moves a vertex from here on; the cage is only checked, measured and reported. This
  // reference points into the by-value cage, whose mesh is moved out at the very end, so it must
  // not be used after that.
  QuadMesh& mesh = cage.mesh;
  const IntervalSolution solution = block_result.solution.value_or(IntervalSolution{});
  const long long quad_count = static_cast<long long>(mesh.quads.size());

  const Clock::time_point intersection_started = Clock::now();
  const double epsilon = std::max(INTERSECTION_EPS_FLOOR, fit_tol_cm * INTERSECTION_EPS_FRACTION);
  // The limit grows with the mesh between two bounds: 5,000 quads give 320,000 and are raised to
  // 600,000, 20,000 give 1,280,000, and 40,000 give 2,560,000 and are cut to 2,000,000.
  const long long pair_cap = std::max<long long>(600000, std::min<long long>(2000000, 64 * quad_count));
  zr_vantro_engine::SelfIntersectionReport report =
      zr_vantro_engine::quad_mesh_self_intersections(mesh.verts, mesh.quads, epsilon, 8, pair_cap);
  // Tested before the findings: a search that stopped early may have an empty list although
  // crossings exist in the pairs it never reached.
  if (report.truncated) {
    throw std::runtime_error(_tr(
        "制御メッシュの自己干渉検査が安全上限に達しました。未検査のままFormへ渡さないため処理を中止し、コマンド変更をロールバックします。対象面を分けるか、トレランスを緩めて再実行してください。",
        "The control-mesh self-intersection check reached its safety limit. Processing stops and command changes are "
        "rolled back instead of handing an unchecked cage to Form. Process fewer faces or relax the tolerance and try "
        "again."));
  }
  if (!report.intersections.empty() || !report.self_crossing_quads.empty()) {
    throw std::runtime_error(fmt::format(
        fmt::runtime(_tr("Form変換前の制御メッシュに自己干渉を検出しました。交差Quadペア: {} / 自己交差Quad: {} です。異常面を作成しないため処理を中止し、コマンド変更をロールバックします。",
                         "Self-intersection was detected in the control mesh before Form conversion: intersecting Quad "
                         "pairs: {} / self-crossing Quads: {}. Processing stops and command changes are rolled back so "
                         "an invalid surface is not created.")),
        report.intersections.size(), report.self_crossing_quads.size()));
  }
  _log(fmt::format("BLOCKS 5.40 global self-intersection contract OK / quads={} / candidates={} / tested={} / epsilon={}cm",
                   quad_count, report.candidate_pairs, report.tested_pairs,
                   zr_vantro_engine::py_format_g(report.epsilon.value_or(0.0), 3)));
  const double intersection_elapsed = seconds_since(intersection_started);
  _log(fmt::format("PERF 5.41 global self-intersection / +{:.3f}s / quads={}", intersection_elapsed, quad_count));

  std::int64_t shared_edges = 0;
  std::int64_t shared_nodes = 0;
  for (const auto& [key, share] : block_result.edge_share) {
    if (share > 1) {
      ++shared_edges;
      // A segment with 4 intervals has 5 nodes. Its ends are counted with every segment, so a
      // corner where two shared segments meet enters the sum twice.
      shared_nodes += solution_count(solution, key, 0) + 1;
    }
  }
  const double raw_max_deviation = max_surface_deviation_of(cage.face_infos);

  _log(fmt::format("FOLLOW STAGE v1.7.100: output-cage verification start / quads={} (5 samples each)", quad_count));
  const Clock::time_point output_started = Clock::now();
  // Measures the cage as it will be returned, after compensation, each face's quads against that
  // face. The ranges were noted at assembly, so they hold only as long as no stage reorders
  // mesh.quads.
  const auto [output_max_deviation, output_samples] = _mesh_ranges_surface_deviation_v1763(mesh, cage.face_runtime_ranges);
  const double output_elapsed = seconds_since(output_started);
  _log(fmt::format("FOLLOW STAGE v1.7.100: output-cage verification done / +{:.1f}s / samples={}", output_elapsed,
                   output_samples));

  double boundary_shift = 0.0;
  const std::size_t common = std::min(cage.raw_mesh.verts.size(), mesh.verts.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Only locked vertices count, because interior moves don't affect how well the cage follows
    // the edges.
    if (i < mesh.locked.size() && mesh.locked[i]) boundary_shift = std::max(boundary_shift, _dist(cage.raw_mesh.verts[i], mesh.verts[i]));
  }
  const double raw_edge_deviation = block_result.max_edge_deviation.value_or(0.0);
  // An upper bound and not a measurement: a boundary point that was off by 0.002 cm and then moved
  // by 0.0005 cm can be off by 0.0025 at most.
  const double output_edge_deviation_bound = raw_edge_deviation + boundary_shift;
  const double actual_min_pitch = _mesh_min_edge_length_v1761(cage.raw_mesh);
  block_result.compensated_min_pitch_cm = _mesh_min_edge_length_v1761(mesh);
  g_last_edge_deviation_bound_cm = output_edge_deviation_bound;
  g_last_boundary_fit_tol_cm = block_result.boundary_fit_tol_cm;
  // A plan that carries no verdict on its edges counts as having met the edge tolerance.
  const bool raw_edge_tolerance_met = block_result.edge_tolerance_met.value_or(true);
  const bool raw_cage_tolerance_met = rounds.surface_tolerance_met && raw_edge_tolerance_met;
  // The output cage is judged by the widest of these limits, while the rounds used the fit
  // tolerance. With a fit of 0.001 cm and a boundary fit of 0.01, a deviation of 0.005 can miss
  // the raw verdict and still meet the output one.
  const double follow_limit_cm = std::max({block_result.boundary_fit_tol_cm, fit_tol_cm, MIN_TOLERANCE_CM});
  const double surface_limit = follow_limit_cm * TOLERANCE_MET_FACTOR;
  const double edge_limit =
      std::max({block_result.edge_tolerance.value_or(follow_limit_cm), follow_limit_cm, MIN_TOLERANCE_CM}) *
      TOLERANCE_MET_FACTOR;
  const bool output_surface_tolerance_met = output_max_deviation <= surface_limit;
  const bool output_edge_tolerance_met = output_edge_deviation_bound <= edge_limit;
  const bool requested_tolerance_met = output_surface_tolerance_met && output_edge_tolerance_met;
  const auto& pe = block_result.boundary_accuracy_pitch_exceptions_v17110;
  // True as soon as one trace of a pitch limit exists, be it from planning, coarsening or the
  // rounds. It says that pitch influenced the result, not that the tolerance was missed.
  const bool pitch_limit_active =
      !block_result.pitch_limited_edges.empty() || block_result.target_cell_pitch_limited ||
      !block_result.pitch_topology_exceptions.empty() || !block_result.boundary_accuracy_exceptions_v17110.empty() ||
      (pe && (!pe->directions.empty() || !pe->protected_keys.empty())) ||
      block_result.pitch_geometry_coarsened.value_or(false) || !block_result.directional_prebalance.empty() ||
      block_result.pitch_floor_reached.value_or(false) || rounds.pitch_limited_result;
  const double total = seconds_since(rounds.started);
  _log(fmt::format(
      "PERF 5.41 synchronized mesh total / +{:.3f}s / support={:.3f}s / faceGrid={:.3f}s / selfIntersection={:.3f}s / "
      "outputVerification={:.3f}s / faces={} / quads={}",
      total, rounds.support_elapsed, rounds.face_grid_elapsed, intersection_elapsed, output_elapsed,
      block_result.face_plans.size(), quad_count));

  SyncedBuildResult out;
  SyncedBuildInfo& info = out.info;
  info.vertices = static_cast<std::int64_t>(mesh.verts.size());
  info.quads = quad_count;
  info.faces = static_cast<std::int64_t>(block_result.face_plans.size());
  info.face_infos = cage.face_infos;
  info.shared_edges = shared_edges;
  info.shared_nodes = shared_nodes;
  info.expected_open_edges = cage.expected_open_edges;
  info.topology = cage.topology;
  info.quality = cage.quality;
  // The last use of the report; its counts were logged above before the move empties it.
  info.intersection_quality = std::move(report);
  info.stage_timings_seconds = SyncedStageTimings{total, rounds.support_elapsed, rounds.face_grid_elapsed,
                                                  intersection_elapsed, output_elapsed};
  info.compensation = cage.compensation;
  info.refinement_rounds = rounds.refinement_rounds;
  info.directional_rebalance_rounds = 0;
  info.directional_prebalance_faces = static_cast<std::int64_t>(block_result.directional_prebalance.size());
  info.directional_surface_rebalanced = false;
  if (block_result.form_direction_support_v201) info.form_direction_support = *block_result.form_direction_support_v201;
  // The general figures describe the output cage and repeat in the output_cage fields below. The
  // raw_cage fields keep the state before compensation, so the two can be compared.
  info.max_surface_deviation = output_max_deviation;
  info.max_edge_deviation = output_edge_deviation_bound;
  info.surface_tolerance_met = output_surface_tolerance_met;
  info.edge_tolerance_met = output_edge_tolerance_met;
  info.requested_tolerance_met = requested_tolerance_met;
  info.raw_cage_max_surface_deviation = raw_max_deviation;
  info.raw_cage_max_edge_deviation = raw_edge_deviation;
  info.raw_cage_surface_tolerance_met = rounds.surface_tolerance_met;
  info.raw_cage_edge_tolerance_met = raw_edge_tolerance_met;
  info.raw_cage_tolerance_met = raw_cage_tolerance_met;
  info.output_cage_max_surface_deviation = output_max_deviation;
  info.output_cage_max_edge_deviation_bound = output_edge_deviation_bound;
  info.output_cage_boundary_shift = boundary_shift;
  info.output_cage_deviation_samples = output_samples;
  info.output_cage_tolerance_met = requested_tolerance_met;
  // Left unset when no compensation is in the cage, since max_residual would then describe nothing
  // that was kept.
  if (cage.compensation.applied) info.predicted_limit_vertex_residual = cage.compensation.max_residual;
  // Stays false because the measurements here are made on the quad cage and not on a surface
  // created from it.
  info.final_tspline_tolerance_verified = false;
  info.pitch_limit_active = pitch_limit_active;
  info.requested_min_mesh_pitch = cage.requested_pitch;
  info.raw_actual_min_mesh_pitch = cage.raw_min_pitch;
  info.actual_min_mesh_pitch = actual_min_pitch;
  info.pitch_limited_edges = static_cast<std::int64_t>(block_result.pitch_limited_edges.size());
  info.pitch_topology_exceptions = block_result.pitch_topology_exceptions;
  info.boundary_accuracy_minima_v17110 = block_result.boundary_accuracy_minima_v17110;
  info.boundary_accuracy_overrides_v17110 = block_result.boundary_accuracy_overrides_v17110;
  info.boundary_accuracy_exceptions_v17110 = block_result.boundary_accuracy_exceptions_v17110;
  info.boundary_accuracy_pitch_exceptions_v17110 = block_result.boundary_accuracy_pitch_exceptions_v17110;
  info.boundary_accuracy_component_feedback_v17110 = false;
  info.pitch_geometry_coarsened = block_result.pitch_geometry_coarsened.value_or(false);
  info.pitch_coarsen_rounds = block_result.pitch_coarsen_rounds.value_or(0);
  info.reachable_tolerance_at_cap = block_result.reachable_cap;
  info.reachable_tolerance_at_quad_limit = block_result.reachable_quads;
  info.reachability_includes_pitch_caps = !block_result.pitch_caps.empty();
  bool first = true;
  for (const auto& fp : block_result.face_plans) {
    // The first plan seeds both bounds, so the defaults in info never take part in the comparison.
    if (first || fp.target_cell < info.target_cell_min) info.target_cell_min = fp.target_cell;
    if (first || fp.target_cell > info.target_cell_max) info.target_cell_max = fp.target_cell;
    first = false;
  }
  // Moved last, after every figure has been read through the mesh reference.
  out.mesh = std::move(cage.mesh);
  out.raw_mesh = std::move(cage.raw_mesh);
  return out;
}

SyncedBuildResult _build_synced_face_blocks_v1751(BlockPlan& block_result, double fit_tol_cm, double boundary_tol_cm,
                                                  std::int64_t relax_iters, bool surface_follow_comp,
                                                  bool strict_min_pitch, const SyncedBuildPasses& passes) {
  // Runs the four stages in order. The plan is changed in place from the first stage on, and an
  // exception from a later stage doesn't undo those changes, so the caller has to restore the plan
  // if it wants to use it again.
  SyncedRoundsOutcome rounds = _synced_build_rounds_v1751(block_result, fit_tol_cm, boundary_tol_cm, relax_iters, passes);
  // Only the builds are moved out of rounds. Its timings, counters and tolerance verdict are still
  // needed by the last stage.
  SyncedCage cage = _assemble_synced_cage_v1751(block_result, std::move(rounds.final_builds), fit_tol_cm,
                                                boundary_tol_cm, surface_follow_comp, strict_min_pitch);
  _guarded_follow_compensation_v1751(cage, block_result, fit_tol_cm, surface_follow_comp);
  return _verify_and_report_synced_cage_v1751(std::move(cage), block_result, fit_tol_cm, rounds);
}

SyncedBuildResult _build_synced_face_blocks_v1751(BlockPlan& block_result, double fit_tol_cm, double boundary_tol_cm,
                                                  std::int64_t relax_iters, bool surface_follow_comp,
                                                  bool strict_min_pitch) {
  // The same build with the standard passes, for callers that have none of their own to supply.
  return _build_synced_face_blocks_v1751(block_result, fit_tol_cm, boundary_tol_cm, relax_iters, surface_follow_comp,
                                         strict_min_pitch, default_synced_build_passes());
}

}  // namespace zr_vx_core
