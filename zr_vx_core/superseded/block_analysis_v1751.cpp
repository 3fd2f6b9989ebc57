/*
 * Builds one division plan for a face selection in stages that share the plan's maps, keyed by
 * edge. The face pass fills the polylines, use counts and lengths; the edge stage turns them into
 * capped targets, minimums and weights; the corner test turns faces into blocks. The solver then
 * receives the blocks with those three maps, and each block's grid size is read back from its
 * answer. The order matters: the edge stage needs the cells of all faces, and the face log lines
 * need the labels given out by the edge stage.
 */
#include "zr_vx_core/superseded/block_analysis_v1751.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/boundary_chains.hpp"
#include "zr_vx_core/blocks/division_targets.hpp"
#include "zr_vx_core/blocks/interval_inputs.hpp"
#include "zr_vx_core/blocks/polyline_fractions.hpp"
#include "zr_vx_core/blocks/uniform_solution.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/superseded/tolerances.hpp"

namespace zr_vx_core {

using platform::Ptr;
using zr_vantro_engine::py_bool_str;
using zr_vantro_engine::py_format_g;
using zr_vantro_engine::py_int;

namespace {

// One selected face as the analysis reads it.
struct LegacyFaceRecord {
  std::int64_t face_index = 0;
  Ptr<platform::BRepFace> face;
  // In walk order, with points running in loop direction. The corner test needs both, because it
  // measures the turn from each item to the next.
  std::vector<OuterLoopEdge> items;
  double perimeter = 0.0;
  double density_cell = 0.0;
  double target_cell = 0.0;
  std::int64_t tolerance_triangles = 0;
  double tolerance_cell = 0.0;
};

std::string g4(double x) { return py_format_g(x, 4); }
std::string num(std::int64_t v) { return std::to_string(v); }

// A vertex of an edge, or none when reading it fails (a user abort still passes).
Ptr<platform::BRepVertex> read_vertex(const Ptr<platform::BRepEdge>& edge, bool start) {
  if (!edge) return nullptr;
  // A failed read gives a null vertex, so one bad edge does not end the analysis. The caller hands
  // the vertex on together with a name made of the edge key and ":start" or ":end".
  return absorb_failure([&] { return start ? edge->startVertex() : edge->endVertex(); },
                        Ptr<platform::BRepVertex>());
}

// The sides written with the edges' short labels: "e1+e4 | e2 | e3 | e5".
std::string side_labels(const std::vector<std::vector<std::string>>& sides, const PhysicalMap<std::string>& short_) {
  std::string text;
  for (std::size_t s = 0; s < sides.size(); ++s) {
    if (s) text += " | ";
    for (std::size_t j = 0; j < sides[s].size(); ++j) {
      if (j) text += "+";
      // An edge without a label is written with its full key, so the text never loses an edge.
      const std::string* label = short_.find(sides[s][j]);
      text += label ? *label : sides[s][j];
    }
  }
  return text;
}

}  // namespace

// The arguments u_div and v_div act only through density_sum, and so through the density cell
// given to the face tolerance helper; they are not edge counts themselves.
std::optional<LegacyBlockPlan> _face_block_analysis_v1751(const std::vector<Ptr<platform::BRepFace>>& faces,
                                                          double edge_tol_in, double surface_tol_in, double u_div,
                                                          double v_div, const LegacyAnalysisOptions& options) {
  // ---- inputs ------------------------------------------------------------------------------------
  const double edge_tol_cm = std::max(SAMPLING_TOLERANCE_FLOOR, edge_tol_in);
  // The floor stands first in std::max, so a NaN tolerance also ends up as the floor. From here on
  // only the raised tolerances are used and stored.
  const double surface_tol_cm = std::max(SURFACE_TOLERANCE_FLOOR, surface_tol_in);
  const bool verbose = options.verbose;
  // Only the writing is skipped when verbose is off; the caller still builds the message text.
  auto vlog = [verbose](const std::string& msg) {
    if (verbose) _log(msg);
  };
  LegacyBlockPlan plan;
  // Holds one cell per use of an edge by a face. The edge stage takes the smallest of them.
  PhysicalMap<std::vector<double>> edge_face_cells;
  std::int64_t counter = 0;
  std::vector<LegacyFaceRecord> records;
  // Each count is truncated and raised to at least 2 before adding: 10.7 and 1 give 10 + 2 = 12.
  const double density_sum =
      std::max(4.0, static_cast<double>(std::max<std::int64_t>(2, _int_trunc(u_div)) +
                                        std::max<std::int64_t>(2, _int_trunc(v_div))));

  // ---- per-face pass -----------------------------------------------------------------------------
  for (std::size_t fi = 0; fi < faces.size(); ++fi) {
    LegacyFaceRecord rec;
    rec.face_index = static_cast<std::int64_t>(fi + 1);
    rec.face = faces[fi];
    // The same cache and object map go into every call, so all faces describe their edges in one
    // set of keys. The later stages look edges up there.
    rec.items = _face_outer_edges_v1751(rec.face, edge_tol_cm, plan.edge_cache, counter, plan.edge_objects);
    for (const auto& item : rec.items) rec.perimeter += _polyline_length3(item.points);
    // A grid of u by v cells has 2 * (u + v) intervals along its border, so this is the mean
    // border interval. A perimeter of 48 cm with u 8 and v 4 gives 48 / 24 = 2 cm, unless the
    // floor is larger.
    rec.density_cell = rec.perimeter > ZERO_LENGTH ? std::max(DENSITY_CELL_FLOOR, rec.perimeter / (2.0 * density_sum)) : DENSITY_CELL_FLOOR;
    std::tie(rec.target_cell, rec.tolerance_triangles, rec.tolerance_cell) =
        _face_tolerance_cell_v1751(rec.face, surface_tol_cm, rec.density_cell);
    for (const auto& [key, points] : rec.items) {
      // Counts uses, not faces: an edge that one loop walks twice also reaches 2 and is then
      // treated as shared, not as border.
      const std::int64_t* share = plan.edge_share.find(key);
      plan.edge_share.set(key, (share ? *share : 0) + 1);
      // The first face to meet the edge sets the length. A second face may walk it the other way,
      // which leaves the length unchanged.
      if (!plan.edge_lengths.contains(key)) plan.edge_lengths.set(key, _polyline_length3(points));
      std::vector<double>* cells = edge_face_cells.find(key);
      if (!cells) cells = &edge_face_cells.set(key, {});
      cells->push_back(rec.target_cell);
    }
    // Faces without edges are kept too, so a record's position always matches its face index, and
    // their target cells count towards the median.
    records.push_back(std::move(rec));
  }

  // ---- usable check --------------------------------------------------------------------------------
  if (std::none_of(records.begin(), records.end(), [](const LegacyFaceRecord& r) { return !r.items.empty(); })) {
    // An empty selection ends here as well, because none_of holds for no records. Past this point
    // face_cells has at least one value, which front(), back() and the median index rely on.
    _log("BLOCKS 5.25 legacy: no usable outer loop");
    return std::nullopt;
  }

  // ---- edge end points -----------------------------------------------------------------------------
  for (const auto& [key, edge] : plan.edge_objects)
    plan.edge_endpoints.set(key, {_vertex_key_v1751(read_vertex(edge, true), key + ":start"),
                                  _vertex_key_v1751(read_vertex(edge, false), key + ":end")});

  // ---- selection values ------------------------------------------------------------------------------
  double selected_perimeter = 0.0;
  // Sums the edges used once, the border of the selection. The lookup cannot miss, since the face
  // pass sets share and length for the same keys. The sum is only logged.
  for (const auto& [key, length] : plan.edge_lengths)
    if (*plan.edge_share.find(key) == 1) selected_perimeter += length;
  // A closed selection has no edge used once, so the length of all edges stands in for the border.
  if (selected_perimeter <= ZERO_PERIMETER) {
    selected_perimeter = 0.0;
    for (const auto& [key, length] : plan.edge_lengths) selected_perimeter += length;
  }
  std::vector<double> face_cells;
  for (const auto& rec : records) face_cells.push_back(rec.target_cell);
  std::sort(face_cells.begin(), face_cells.end());
  // With an even number of faces this is the upper of the two middle values: cells 1, 2, 3 and 4
  // give 3.
  const double median_cell = face_cells[face_cells.size() / 2];
  const std::int64_t cap = std::max<std::int64_t>(1, _int_trunc(options.max_face_div));
  // The region preparation reads this shared cell; the 1.7.51 analysis always leaves it unset.
  state().GLOBAL_TARGET_CELL = 0.0;
  vlog("BLOCKS 5.25 legacy: outerPerimeter=" + g4(selected_perimeter) + "cm / edgeTol=" + g4(edge_tol_cm) +
       "cm / surfaceTol=" + g4(surface_tol_cm) + "cm / perFaceCell(min/med/max)=" + g4(face_cells.front()) + "/" +
       g4(median_cell) + "/" + g4(face_cells.back()) + "cm / maxEdgeDiv=" + num(cap));

  // ---- engine gate ---------------------------------------------------------------------------------
  if (!_ensure_engine()) return std::nullopt;

  // ---- per-edge requirements -------------------------------------------------------------------
  std::vector<std::pair<std::string, double>> by_length(plan.edge_lengths.begin(), plan.edge_lengths.end());
  // The stable sort keeps edges of equal length in the order the loops met them, so the same input
  // gives the same labels.
  std::stable_sort(by_length.begin(), by_length.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [key, length] : by_length) {
    // The size is read before the new label is stored, so the first and longest edge becomes e1.
    const std::string label = "e" + num(static_cast<std::int64_t>(plan.short_.size() + 1));
    plan.short_.set(key, label);
    static const Polyline3 kNoPoints;
    const Polyline3* cached = plan.edge_cache.find(key);
    const Polyline3& points = cached ? *cached : kNoPoints;

    std::int64_t by_tolerance = 1;
    // Fewer than three points make at most one straight segment, so the edge tolerance asks for a
    // single division. An edge missing from the cache is handled the same way through the empty
    // polyline.
    if (points.size() >= 3) {
      try {
        by_tolerance = _uniform_edge_divisions_v1756(points, edge_tol_cm, label);
      } catch (...) {
        // Must come before the fallback: the catch takes everything, and a user abort has to leave
        // the analysis instead of being replaced by an estimated count.
        rethrow_interrupt();
        by_tolerance = _ia_target_from_tolerance(points, edge_tol_cm);
      }
    }
    const std::vector<double>* own_cells = edge_face_cells.find(key);
    const std::vector<double>& cells = own_cells && !own_cells->empty() ? *own_cells : face_cells;
    // The finest cell among the faces using the edge decides, because they must all share one
    // count along it.
    const double edge_cell = std::max(MIN_CELL_FLOOR, *std::min_element(cells.begin(), cells.end()));
    plan.edge_cells.set(key, edge_cell);
    // Rounds up so that no interval is longer than the cell: 10 cm with a cell of 3 cm gives
    // ceil(3.33) = 4. A zero length gives 1.
    const std::int64_t by_surface = length > 0.0 ? py_int(std::ceil(length / edge_cell)) : 1;
    const std::int64_t required = std::max<std::int64_t>({1, by_tolerance, by_surface});
    // Keeps the uncapped demand for the report: a need of 120 with a cap of 96 is listed as 120
    // against 96, while the target becomes 96. When both tolerances ask for the same count, the
    // reason is "edge".
    if (required > cap)
      plan.over_cap.emplace_back(key, required, cap, by_tolerance >= by_surface ? "edge" : "surface");
    plan.targets.set(key, std::min(cap, required));
    // The minimum equals the target, so the solver is asked to reach agreement by raising counts,
    // not by lowering them.
    plan.hard_min.set(key, std::min(cap, required));
    // The weight is the unrounded number of cells along the edge, at least 1, so 10 cm with a cell
    // of 3 cm weighs 3.33.
    plan.weights.set(key, std::max(1.0, length / edge_cell));
    const std::int64_t* share = plan.edge_share.find(key);
    vlog("BLOCKS 5.25 legacy edge " + label + ": len=" + g4(length) + "cm shared=" + num(share ? *share : 0) +
         " faceCell=" + g4(edge_cell) + "cm byEdgeTol=" + num(by_tolerance) + " bySurfaceTol=" + num(by_surface) +
         " -> " + num(std::min(cap, required)) + (required > cap ? " (OVER CAP)" : ""));
  }

  // ---- boundary loops --------------------------------------------------------------------------
  {
    // These pointers lead into edge_cache, so the cache must not change until the chains are
    // counted.
    std::vector<const Polyline3*> boundary;
    for (const auto& [key, length] : plan.edge_lengths)
      if (*plan.edge_share.find(key) == 1) boundary.push_back(plan.edge_cache.find(key));
    plan.boundary_loops = _boundary_chain_count(boundary, median_cell);
  }

  // ---- block test --------------------------------------------------------------------------------
  const double corner_deg = options.corner_deg;
  for (const LegacyFaceRecord& rec : records) {
    const auto& items = rec.items;
    const std::size_t edge_count = items.size();
    // A face without outer edges is listed as irregular without a log line of its own.
    if (edge_count < 1) {
      plan.irregular.push_back(rec.face_index);
      continue;
    }
    std::vector<bool> corner_at(edge_count);
    std::int64_t corner_count = 0;
    for (std::size_t i = 0; i < edge_count; ++i) {
      // Adding edge_count first keeps the unsigned subtraction from wrapping at i = 0: with five
      // edges the edge before 0 is (0 + 4) % 5 = 4.
      const std::size_t prev = (i + edge_count - 1) % edge_count;
      // The flag belongs to the start of edge i, where the previous edge ends. A loop of one edge
      // counts as one corner without being measured, so it does not become a block.
      corner_at[i] = edge_count == 1 || _turn_angle_deg_v1734(items[prev].points, items[i].points) >= corner_deg;
      corner_count += corner_at[i] ? 1 : 0;
    }
    if (corner_count == 4) {
      std::vector<std::vector<std::string>> sides(4);
      std::vector<std::vector<OrientedSegment>> oriented_sides(4);
      const std::size_t first_corner =
          static_cast<std::size_t>(std::find(corner_at.begin(), corner_at.end(), true) - corner_at.begin());
      int side_index = -1;
      // Starting at a corner keeps a side whole when the loop's list begins in its middle. Five
      // edges with corners at 1, 2, 3 and 4 are walked 1, 2, 3, 4, 0, and edge 0 joins edge 4 on
      // the last side.
      for (std::size_t offset = 0; offset < edge_count; ++offset) {
        const std::size_t i = (first_corner + offset) % edge_count;
        if (corner_at[i]) ++side_index;
        if (side_index >= 0 && side_index < 4) {
          sides[side_index].push_back(items[i].edge_key);
          oriented_sides[side_index].push_back({SegmentKey(items[i].edge_key), items[i].points});
        }
      }
      if (std::none_of(sides.begin(), sides.end(), [](const auto& s) { return s.empty(); })) {
        std::vector<std::vector<IAKey>> block_sides;
        for (const auto& side : sides) block_sides.emplace_back(side.begin(), side.end());
        auto block = std::make_shared<const IABlock>(IAKey("face" + num(rec.face_index)), block_sides);
        plan.blocks.push_back(block);
        LegacyFacePlan fp;
        fp.face_index = rec.face_index;
        fp.face = rec.face;
        fp.block = block;
        // Copied, not moved, because the log line below still reads the sides.
        fp.sides = sides;
        fp.oriented_sides = std::move(oriented_sides);
        fp.perimeter = rec.perimeter;
        fp.target_cell = rec.target_cell;
        fp.density_cell = rec.density_cell;
        fp.tolerance_triangles = rec.tolerance_triangles;
        plan.face_plans.push_back(std::move(fp));
        vlog("BLOCKS 5.25 legacy face" + num(rec.face_index) + ": edges=" + num(static_cast<std::int64_t>(edge_count)) +
             " corners=4 sides=[" + side_labels(sides, plan.short_) + "]");
        continue;
      }
    }
    // Reached with any corner count other than four. The face gets no grid, but its edges keep
    // their targets and may still bound a neighbouring block.
    plan.irregular.push_back(rec.face_index);
    _log("BLOCKS 5.25 legacy face" + num(rec.face_index) + ": outerEdges=" +
         num(static_cast<std::int64_t>(edge_count)) + " corners=" + num(corner_count) + " -> non-tensor face");
  }

  // ---- solve and estimate ------------------------------------------------------------------------
  if (plan.blocks.empty()) {
    // Built afresh, so values already computed but not part of the short form, such as targets and
    // weights, fall back to their defaults.
    LegacyBlockPlan reduced;
    reduced.full = false;
    reduced.irregular = std::move(plan.irregular);
    reduced.edge_share = std::move(plan.edge_share);
    reduced.edge_cache = std::move(plan.edge_cache);
    reduced.edge_objects = std::move(plan.edge_objects);
    reduced.edge_endpoints = std::move(plan.edge_endpoints);
    reduced.over_cap = std::move(plan.over_cap);
    reduced.short_ = std::move(plan.short_);
    reduced.boundary_loops = plan.boundary_loops;
    return reduced;
  }

  // The options hold only the addresses of the weights and minimums, so these converted copies
  // must outlive the solver call.
  const std::vector<IABlock> solve_blocks = ia_blocks(plan.blocks);
  const IAValueMap targets = ia_values(plan.targets);
  const IAValueMap weights = ia_values(plan.weights);
  const IAValueMap hard_min = ia_values(plan.hard_min);
  IntervalSolution solution;
  IntervalSolveReport report;
  try {
    IASolveOptions opts;
    opts.weights = &weights;
    opts.min_n = &hard_min;
    std::tie(solution, report) = _ia_solve_intervals(solve_blocks, targets, opts);
  } catch (...) {
    rethrow_interrupt();
    // A failed solve discards the whole plan, including the finished stages; the log keeps the
    // error text.
    _log("BLOCKS 5.25 legacy: interval solve failed:\n" + traceback_text(std::current_exception()));
    return std::nullopt;
  }
  // The solver may raise an edge above its capped target to make opposite sides agree.
  for (const auto& [key, count] : solution)
    if (count > cap) plan.over_cap.emplace_back(key.text_form(), count, cap, "constraint");

  std::int64_t total_quads = 0;
  for (LegacyFacePlan& fp : plan.face_plans) {
    // Sides 0 and 1 are enough, since the solve makes sides 2 and 3 agree with them. If side 0 has
    // edges with counts 3 and 5 and side 1 totals 6, the grid is 8 by 6, or 48 quads.
    const std::int64_t gu = solution_side_total(fp.block->sides()[0], solution);
    const std::int64_t gv = solution_side_total(fp.block->sides()[1], solution);
    fp.grid_u = gu;
    fp.grid_v = gv;
    total_quads = _sat_add(total_quads, _sat_mul(gu, gv));
    vlog("BLOCKS 5.25 legacy " + fp.block->key().text_form() + ": grid " + num(gu) + "x" + num(gv) + "=" +
         num(_sat_mul(gu, gv)) + " quads");
  }
  std::int64_t shared_edges = 0;
  for (const auto& [key, share] : plan.edge_share) shared_edges += share > 1 ? 1 : 0;
  _log("BLOCKS 5.25 legacy summary: blocks=" + num(static_cast<std::int64_t>(plan.blocks.size())) +
       " / irregular=" + num(static_cast<std::int64_t>(plan.irregular.size())) + " / sharedEdges=" +
       num(shared_edges) + " / estimatedQuads=" + num(total_quads) + " / solverOK=" + py_bool_str(report.ok) +
       " / boundaryLoops=" + num(plan.boundary_loops));

  // The moves come last because the loops and log lines above still read the solution, the report
  // and the cells.
  plan.solution = std::move(solution);
  plan.report = std::move(report);
  plan.estimated_quads = total_quads;
  plan.target_cell = median_cell;
  plan.face_target_cells = std::move(face_cells);
  plan.edge_tolerance = edge_tol_cm;
  plan.boundary_fit_tol_cm = edge_tol_cm;
  plan.surface_tolerance = surface_tol_cm;
  plan.cap = cap;
  // A fraction below 1, such as 0.5, also truncates to 0, the same value as no limit.
  plan.quad_limit = options.quad_limit && *options.quad_limit != 0.0 ? _int_trunc(*options.quad_limit) : 0;
  return plan;
}

}  // namespace zr_vx_core
