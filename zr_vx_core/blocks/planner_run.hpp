#pragma once
// One planning run of the tolerance block planner (block_planner.cpp): the normalised inputs,
// the working tables that the steps fill in turn, and the steps themselves, in the order the
// planner runs them. Each group of steps lives in its own file:
//   planner_face_records.cpp  face records, corners and physical edges
//   planner_segments.cpp      logical segments
//   planner_requirements.cpp  segment division requirements
//   planner_face_blocks.cpp   face blocks and boundary loops
//   planner_intervals.cpp     interval solve, topology exceptions and edge caps
//   block_planner.cpp         normalisation, reachability, closing lines and the plan
// Internal to the planner.
#include <cstdint>
#include <exception>
#include <optional>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/face_corners.hpp"
#include "zr_vx_core/blocks/interval_inputs.hpp"
#include "zr_vx_core/blocks/interval_solver.hpp"
#include "zr_vx_core/blocks/outer_loop.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core::planner_steps {

using platform::Ptr;
using zr_vantro_engine::py_format_g;

// The solver's upper bound of a segment without a pitch cap.
constexpr std::int64_t NO_CAP = 1000000000;

// One selected face as the planner records it.
struct FaceRecord {
  std::int64_t face_index = 0;
  Ptr<platform::BRepFace> face;
  std::vector<OuterLoopEdge> items;
  double perimeter = 0.0;
  double density_cell = 0.0;
  double target_cell = 0.0;
  double raw_density_cell = 0.0;
  double raw_target_cell = 0.0;
  std::int64_t tolerance_triangles = 0;
  double tolerance_cell = 0.0;
  std::vector<CornerSpec> corner_specs;
  FaceCornerInfo corner_info;
  struct SegmentItem {
    SegmentKey key;
    Polyline3 points;
    bool corner = false;
    std::string physical_key;
    double start_fraction = 0.0;
  };
  std::vector<SegmentItem> segment_items;
};


inline std::string g4(double x) { return py_format_g(x, 4); }
inline std::string g6(double x) { return py_format_g(x, 6); }
inline std::string num(std::int64_t v) { return std::to_string(v); }

inline std::int64_t ceil_count(double x) {
  const double c = std::ceil(x);
  if (!(c < 9.0e18)) return std::numeric_limits<std::int64_t>::max() / 4;
  return static_cast<std::int64_t>(c);
}

// The smallest of a list, raised to 1e-09.
inline double min_cell(const std::vector<double>& v) { return std::max(MIN_CELL_FLOOR, *std::min_element(v.begin(), v.end())); }

inline std::string bounds_text(const std::vector<IAInfeasibleBound>& bounds) {
  std::string s = "[";
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    if (i) s += ", ";
    s += "(";
    s += bounds[i].class_key.literal_form() + ", " + std::to_string(bounds[i].lower) + ", " +
         std::to_string(bounds[i].upper) + ", [";
    for (std::size_t j = 0; j < bounds[i].members.size(); ++j) {
      if (j) s += ", ";
      s += bounds[i].members[j].literal_form();
    }
    s += "])";
  }
  return s + "]";
}


// The tolerance cells the planning runs of one analysis measured on the faces' meshes at the
// surface tolerance, by face index: the analysis plans again from measured cells after a run
// from estimated ones, and a face measured in the first run is not read again. An entry holds
// what the measurement answered for its fallback cell, with the line it logged.
struct MeasuredCells {
  struct Entry {
    double tolerance_cm = 0.0;
    double fallback_cell = 0.0;
    MeasuredToleranceCell measured;
  };
  std::map<std::int64_t, Entry> by_face;
};

class PlanningRun {
 public:
  // Normalises the inputs (the edge, surface and sampling tolerances, the density mode, the
  // minimum pitch, the requested divisions, the cap and the quad limit). `kept` (may be null)
  // holds the cells earlier runs of the analysis measured, and takes this run's.
  PlanningRun(const std::vector<Ptr<platform::BRepFace>>& faces, double edge_tol_in, double surface_tol_in,
              double u_div, double v_div, const BlockAnalysisOptions& options, MeasuredCells* kept = nullptr);

  // ---- face records, corners and physical edges
  // Per face, in order: its outer-loop edges, cells and corners, and per BRep edge its share,
  // length, cells and cut fractions.
  void read_face_records();
  bool has_usable_outer_loop() const;
  // The vertex keys at the two ends of every BRep edge.
  void read_edge_end_vertices();
  // Each face's tolerance cell and the cell tables of its BRep edges and their segments. When a
  // BRep edge is over the cap by its edge tolerance alone (the run will stop), a face whose mesh
  // at the surface tolerance would be large gets its cell estimated from a coarser mesh, when
  // `estimates` allows it. Otherwise every face is meshed at the surface tolerance, one after
  // another on this thread (measure_face_cells), and on a large curved face that mesh is most of
  // the plan's cost; the plan's counts, and so every quad count it logs, follow from these cells.
  void read_face_cells(bool estimates);
  // True when a BRep edge of a block on the selection's outer boundary needs more divisions than
  // the cap by its segments' edge-tolerance counts; records the edge and its count.
  bool edge_tolerance_exceeds_cap();
  // True when a face's cell was estimated rather than measured at the surface tolerance.
  bool used_estimated_cells() const { return cells_estimated; }

  // ---- logical segments
  // The segments between consecutive cut fractions of every BRep edge, with their tables, and
  // the cap groups.
  void cut_logical_segments();
  // Each face's segment items in loop order, marking those that start at a corner.
  void order_face_segments();
  // The selected perimeter, the sorted face cells and the median cell.
  void measure_face_cells();

  // ---- segment division requirements
  // Per segment, by decreasing length: its counts, pitch cap, target, minimum and weight.
  void set_division_requirements();
  // The outer-boundary minima above their pitch caps.
  void record_boundary_accuracy_overrides();

  // ---- face blocks and boundary loops
  // The number of connected rings of the outer-boundary segments.
  void count_boundary_loops();
  // Per face record, in order: a block with its face plan, or an entry in the irregular list.
  void make_face_blocks();

  // ---- interval solve, topology exceptions and edge caps
  bool has_blocks() const { return !plan.blocks.empty(); }
  BlockPlan plan_without_blocks();
  enum class SolveOutcome {
    Solved,            // solution and solve_report hold the kept result
    Raised,            // the solve raised (logged): no plan
    BothSolvesFailed,  // with a minimum pitch, neither solve reached ok: the plan goes back marked
  };
  // The solve bounded by the pitch caps, and without them when that one is not ok; the pitch
  // topology exceptions.
  SolveOutcome solve_intervals();
  BlockPlan marked_interval_failure();
  // The solved counts of outer-boundary-minimum segments above their pitch caps.
  void record_boundary_accuracy_exceptions();
  // The BRep edges' short labels "B{}", by decreasing length.
  void label_brep_edges();
  // The BRep edges whose segments' solved total exceeds the cap, with the reason.
  void record_over_cap_edges();
  // After a failed solve: the BRep edges whose segments' own requirements already add up past the
  // cap. Any counts would put them over it, so the run stops there as it would after a solve.
  void record_required_over_cap_edges();
  bool has_over_cap_edges() const { return !plan.over_cap.empty(); }
  // Each face plan's grid size and the estimated quad count; the solution goes into the plan.
  void record_grid_sizes();

  // ---- reachability, closing lines and the plan
  void estimate_reachability();
  void log_closing_lines();
  BlockPlan full_plan();

 private:
  void vlog(const std::string& msg) const {
    if (verbose) _log(msg);
  }
  void record_settings();
  // One face's tolerance cell made ahead of its turn: the cell, the lines its measurements
  // would have logged (in order), its measurement at the surface tolerance for the kept cells
  // (when this run made it), and what it raised (an interrupt). While `mesh` holds the face's
  // mesh at the surface tolerance, fetched from the host, the cell is still to be measured on it.
  struct PendingCell {
    FaceToleranceCell measured;
    std::vector<std::string> failures;
    std::optional<MeasuredToleranceCell> kept;
    std::exception_ptr error;
    std::optional<FaceTessellation> mesh;
    bool keep_measured = false;
  };
  // On the planner's own thread, the host's part of the record's tolerance cell: estimated
  // within ESTIMATED_CELL_TRIANGLES when `bounded` (the coarse meshes are small, and which to
  // make depends on the last, so the whole estimate is made here); at the surface tolerance from
  // the kept cells when an earlier run measured them; otherwise the face's mesh at the surface
  // tolerance, left in `mesh` for measure_fetched_cell. Each measurement is as
  // _face_tolerance_cell_v1751 makes it with the record's raw density cell as fallback, without
  // logging.
  PendingCell fetch_face_cell(const FaceRecord& rec, bool bounded) const;
  // The cell of a fetched mesh, from plain data alone (any thread); drops the mesh.
  static void measure_fetched_cell(PendingCell& cell, double fallback_cell);
  // Every record's cell, in record order: the meshes fetched one by one on this thread, their
  // cells measured on a few helper threads meanwhile.
  std::vector<PendingCell> measure_face_cells(bool bounded) const;

  const std::vector<Ptr<platform::BRepFace>>& faces;
  const BlockAnalysisOptions& options;
  MeasuredCells* kept_cells = nullptr;
  // Normalised inputs.
  double edge_tol_cm = 0.0;
  double surface_tol_cm = 0.0;
  double sampling_tol_cm = 0.0;
  DensityMode density_mode = DensityMode::mixed;
  double min_mesh_pitch_cm = 0.0;
  bool verbose = true;
  std::int64_t u_req = 2;
  std::int64_t v_req = 2;
  double density_sum = 4.0;
  std::int64_t quad_limit = 0;
  std::int64_t cap = 1;

  // Face records and physical (BRep) edges.
  EdgePolylineCache physical_cache;
  EdgeObjectMap physical_objects;
  std::int64_t counter = 0;
  std::vector<FaceRecord> per_face;
  PhysicalMap<std::int64_t> physical_share;
  PhysicalMap<double> physical_lengths;
  PhysicalMap<std::vector<double>> physical_face_cells, physical_raw_face_cells, physical_density_cells,
      physical_raw_density_cells;
  PhysicalMap<std::vector<double>> physical_cuts;  // kept sorted and distinct
  PhysicalMap<std::pair<std::string, std::string>> physical_endpoints;

  // Logical segments and the plan being made.
  BlockPlan plan;
  SegmentMap<std::vector<double>> edge_face_cells, edge_raw_face_cells, edge_density_cells, edge_raw_density_cells;
  double selected_perimeter = 0.0;
  std::vector<double> face_cells, raw_face_cells;  // sorted
  double median_cell = 0.0;

  // The edge that decided a bounded run, its edge-tolerance count, and whether a cell was
  // estimated.
  std::string edge_bound_over_cap;
  std::int64_t edge_bound_divisions = 0;
  bool cells_estimated = false;
  // The equal-arc edge-tolerance counts the bound found, by segment.
  SegmentMap<std::int64_t> edge_tolerance_counts;

  // The kept interval solve.
  IntervalSolution solution;
  IntervalSolveReport solve_report;
  std::vector<PitchCapException> short_exceptions;
};

}  // namespace zr_vx_core::planner_steps
