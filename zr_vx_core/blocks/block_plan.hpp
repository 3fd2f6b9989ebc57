// The block plan of a selection: the record the tolerance block planner returns and every later
// block pass reads and changes in place, with its entry records. Members carry the names by
// which the passes know the entries. Entries that no pass has set yet are empty or absent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <compare>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/blocks/face_corners.hpp"
#include "zr_vx_core/blocks/ia_key.hpp"
#include "zr_vx_core/blocks/insertion_map.hpp"
#include "zr_vx_core/blocks/interval_solver.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/tri_projection.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {


// The key of one logical boundary segment: ("segment", BRep edge key, start code, end code),
// each code the fraction along the edge times 1e9 rounded half to even. Ordered and printed by
// its text form.
using SegmentKey = IAKey;

inline constexpr std::int64_t SEGMENT_CODE_SCALE = 1000000000;

// The fraction code of a fraction on a BRep edge: fraction * 1e9 rounded half to even.
std::int64_t _fraction_code_v1752(double fraction);
// The key of the piece of `physical_key` between two fractions.
SegmentKey _segment_key_v1752(const std::string& physical_key, double start_fraction, double end_fraction);
// The parts of a segment key; throws std::invalid_argument for a key of another form.
const std::string& segment_physical_key(const SegmentKey& key);
std::int64_t segment_start_code(const SegmentKey& key);
std::int64_t segment_end_code(const SegmentKey& key);
// The natural order of segment keys: BRep edge key by code points, then start, then end codes.
std::strong_ordering segment_key_order(const SegmentKey& a, const SegmentKey& b);
inline bool segment_key_less(const SegmentKey& a, const SegmentKey& b) { return segment_key_order(a, b) < 0; }


// A map keyed by segment (or BRep edge) keys that keeps the order of first insertion.
template <class V>
using SegmentMap = InsertionMap<SegmentKey, V>;
// A map keyed by BRep edge key text, in the order the faces' outer loops first met the edges.
template <class V>
using PhysicalMap = InsertionMap<std::string, V>;

// One segment of a face side with its polyline in the direction of the face's outer loop.
struct OrientedSegment {
  SegmentKey key;
  std::vector<Vec3> points;
};

// Division counts as the solve sees them (each capped by the segment's pitch cap, except the
// edge count of an outer-boundary segment).
struct SegmentRequirement {
  std::int64_t edge = 1;
  std::int64_t surface = 1;
  std::int64_t density = 1;
};

// Uncapped division counts; `required` is the largest of the three and 1.
struct SegmentAccuracyRequirement {
  std::int64_t edge = 1;
  std::int64_t surface = 1;
  std::int64_t density = 1;
  std::int64_t required = 1;
};

struct PitchLimitedSegment {
  std::int64_t required = 0;
  std::int64_t cap = 0;
  double length = 0.0;
};

// (segment, division count, pitch cap).
using PitchCapException = std::tuple<SegmentKey, std::int64_t, std::int64_t>;
// Orders exceptions element by element, the keys in their natural order.
bool pitch_exception_less(const PitchCapException& a, const PitchCapException& b);
// (BRep edge key, total divisions of its segments, cap, reason: "edge", "surface", "density" or
// "constraint").
using OverCapEdge = std::tuple<std::string, std::int64_t, std::int64_t, std::string>;

struct ReachabilityEstimate {
  double tolerance_cm = 0.0;
  IntervalSolution solution;
  std::int64_t quads = 0;
  std::int64_t max_division = 0;
  bool pitch_caps_applied = false;
};

// The face grid's cached projection of one face: the tessellation tolerance it was built with,
// the projection (none when the face gave no usable mesh) and its description.
struct FaceProjectionCache {
  double tolerance = 0.0;
  ProjectionPtr projection;
  std::string note;
};

// One four-sided face of the plan. Sides 0 and 2 are opposite, and so are 1 and 3; a face grid
// counts its U divisions along side 0 and its V divisions along side 1.
struct FaceBlockPlan {
  std::int64_t face_index = 0;  // 1-based position in the planner's face list
  platform::Ptr<platform::BRepFace> face;
  std::shared_ptr<const IABlock> block;  // the same object as in BlockPlan::blocks
  std::vector<std::vector<SegmentKey>> sides;
  std::vector<std::vector<OrientedSegment>> oriented_sides;
  double perimeter = 0.0;
  double target_cell = 0.0;
  double density_cell = 0.0;
  double raw_target_cell = 0.0;
  double raw_density_cell = 0.0;
  std::int64_t requested_u_div = 2;
  std::int64_t requested_v_div = 2;
  std::int64_t tolerance_triangles = 0;
  FaceCornerInfo corner_info;
  // The solved totals of sides 0 and 1, set once the plan has a solution.
  std::optional<std::int64_t> grid_u;
  std::optional<std::int64_t> grid_v;
  // Written and read only by the face grid; lives as long as the plan.
  std::optional<FaceProjectionCache> _projection_cache_v17102;
  // The face's surface projection that measures its grids (tolerance: the seed mesh's).
  std::optional<FaceProjectionCache> _surface_measure_cache;
};

// A chord-tolerance miss that a segment's solved count could not avoid.
struct EdgeToleranceMiss {
  double actual = 0.0;
  double requested = 0.0;
  std::int64_t divisions = 0;
  std::int64_t accuracy_divisions = 0;
};

// A face direction (face index, "U" or "V"): "U" covers sides 0 and 2, "V" sides 1 and 3.
using DirectionKey = std::pair<std::int64_t, std::string>;

// Too-fine directions left alone by the pitch coarsening to keep the outer boundary accurate.
struct PitchCoarseningExceptions {
  // (direction, measured shortest pitch cm, requested pitch cm), in the order met.
  std::vector<std::tuple<DirectionKey, double, double>> directions;
  std::vector<SegmentKey> protected_keys;  // ascending by text form
  std::int64_t closure_passes = 0;
  bool closure_bounded = false;
  bool component_feedback = false;
};

// One face whose low-error direction the measured directional rebalance lowered: the face
// index (0 when its grid record has none), the U and V surface deviations (cm), the current U
// and V totals and the balanced U and V totals.
struct DirectionalRebalanceEntry {
  std::int64_t face_index = 0;
  double u_error = 0.0;
  double v_error = 0.0;
  std::int64_t current_u = 0;
  std::int64_t current_v = 0;
  std::int64_t balanced_u = 0;
  std::int64_t balanced_v = 0;
  bool operator==(const DirectionalRebalanceEntry&) const = default;
};

// Saved state of the tolerance refinement pass between its calls, and its records (defined
// with that pass).
struct UniformRefinementState;
struct RefinementRejection;
struct MinimumLengthLimit;
struct UniformRedistributionRecord;
// Records of the solution passes (defined with those passes).
struct FormSupportRecord;
struct SideRedistributionRecord;
struct SideRedistributionLimitedRecord;
// A solution's signature: (text form of the key, count), ascending by the text.
using SolutionSignature = std::vector<std::pair<std::string, std::int64_t>>;

struct BlockPlan {
  // False for the short plan of a selection in which no face became a block: it carries only
  // blocks, face_plans, irregular, edge_share, edge_cache, edge_objects, edge_endpoints,
  // over_cap, short_ and boundary_loops.
  bool full = true;
  // True when the interval solve failed outright (with a minimum pitch, the solve without the
  // pitch caps did not reach ok either): the plan then has its tables and blocks but no usable
  // solution, and a run must stop with its interval-failure message instead of trying
  // another strategy.
  bool interval_solve_failed = false;

  // ---- made by the planner -------------------------------------------------------------------
  std::vector<std::shared_ptr<const IABlock>> blocks;
  std::vector<FaceBlockPlan> face_plans;
  std::vector<std::int64_t> irregular;
  std::optional<IntervalSolution> solution;
  std::optional<IntervalSolveReport> report;
  std::int64_t estimated_quads = 0;
  double target_cell = 0.0;
  std::vector<double> face_target_cells;
  std::vector<double> raw_face_target_cells;
  bool target_cell_pitch_limited = false;
  // Segment keys to "e{}", BRep edge keys to "B{}".
  SegmentMap<std::string> short_;
  SegmentMap<std::vector<Vec3>> edge_cache;
  SegmentMap<platform::Ptr<platform::BRepEdge>> edge_objects;
  SegmentMap<std::pair<std::string, std::string>> edge_endpoints;
  SegmentMap<double> edge_lengths;
  SegmentMap<std::int64_t> edge_share;
  SegmentMap<double> edge_cells;
  SegmentMap<std::int64_t> targets;
  SegmentMap<std::int64_t> hard_min;
  SegmentMap<double> weights;
  SegmentMap<SegmentRequirement> requirements;
  SegmentMap<SegmentAccuracyRequirement> accuracy_requirements;
  SegmentMap<std::int64_t> pitch_caps;
  SegmentMap<std::int64_t> solver_pitch_caps_v17110;
  SegmentMap<PitchLimitedSegment> pitch_limited_edges;
  std::optional<IntervalSolveReport> pitch_bound_report;
  bool pitch_solver_fallback = false;
  std::vector<PitchCapException> pitch_topology_exceptions;
  SegmentMap<std::int64_t> boundary_accuracy_minima_v17110;
  std::vector<PitchCapException> boundary_accuracy_overrides_v17110;
  std::vector<PitchCapException> boundary_accuracy_exceptions_v17110;
  std::vector<SegmentKey> directional_prebalance;
  double min_mesh_pitch = 0.0;
  std::vector<OverCapEdge> over_cap;
  std::optional<double> edge_tolerance;
  double boundary_fit_tol_cm = 0.0;
  double surface_tolerance = 0.0;
  std::int64_t boundary_loops = 0;
  std::int64_t cap = 0;
  std::int64_t quad_limit = 0;
  std::optional<ReachabilityEstimate> reachable_cap;
  std::optional<ReachabilityEstimate> reachable_quads;
  // BRep edge key -> (start fraction, end fraction, segment) in cut order.
  PhysicalMap<std::vector<std::tuple<double, double, SegmentKey>>> physical_segments;
  SegmentMap<std::tuple<std::string, double, double>> segment_bounds;
  PhysicalMap<std::vector<SegmentKey>> cap_groups;
  PhysicalMap<std::string> physical_short;

  // ---- added by the pipeline and the later block passes ------------------------------------
  std::optional<std::int64_t> configured_cap;
  // Canonical edge nodes.
  std::optional<SegmentMap<double>> edge_actual_errors;
  std::optional<SegmentMap<EdgeToleranceMiss>> edge_tolerance_misses;
  std::optional<double> max_edge_deviation;
  std::optional<bool> edge_tolerance_met;
  // Pitch coarsening.
  std::optional<bool> pitch_geometry_coarsened;
  std::optional<PitchCoarseningExceptions> boundary_accuracy_pitch_exceptions_v17110;
  // Tolerance refinement.
  std::shared_ptr<UniformRefinementState> _uniform_refinement_state_v17105;
  std::optional<bool> pitch_floor_reached;
  std::vector<SegmentKey> pitch_refinement_limited;  // ascending by text form
  std::shared_ptr<const RefinementRejection> tolerance_refinement_rejected;
  std::shared_ptr<const MinimumLengthLimit> minimum_length_limited_refinement_v17108;
  std::shared_ptr<const UniformRedistributionRecord> uniform_redistribution_v17105;
  // Runaway quad budget.
  std::optional<std::int64_t> runaway_quad_budget_v17107;
  std::optional<std::string> runaway_quad_budget_source_v17107;
  // Calculated Form direction support.
  std::shared_ptr<const FormSupportRecord> form_direction_support_v201;
  // Face side redistribution.
  std::optional<IntervalSolution> _tolerance_seed_solution_v17107;
  std::optional<SolutionSignature> _side_redistribution_signature_v17107;
  std::optional<SegmentMap<std::int64_t>> _side_redistribution_base_hard_v17107;
  std::shared_ptr<const SideRedistributionLimitedRecord> side_redistribution_minimum_limited_v17108;
  std::shared_ptr<const SideRedistributionRecord> side_redistribution_v17107;
  // Measured directional rebalance: set when it changed the plan; the entries of every accepted
  // call, oldest first.
  std::optional<bool> directional_surface_rebalanced;
  std::optional<std::vector<DirectionalRebalanceEntry>> directional_surface_rebalance_diagnostics;

  // ---- written by the synchronized build ------------------------------------------------------
  // (requested tolerance, measured deviation, minimum grid pitch, minimum element length), cm.
  struct UnmetToleranceRecord {
    double requested_tolerance = 0.0;
    double measured_deviation = 0.0;
    double minimum_grid_pitch = 0.0;
    double minimum_element_length = 0.0;
  };
  std::optional<UnmetToleranceRecord> minimum_length_priority_unmet_tolerance_v17108;
  std::optional<bool> surface_tolerance_met;
  std::optional<double> measured_surface_deviation;
  std::optional<bool> pitch_limited_result;
  std::optional<std::int64_t> pitch_coarsen_rounds;
  std::optional<std::int64_t> directional_rebalance_rounds;
  std::optional<double> compensated_min_pitch_cm;
};

// The count of a key under a solution; `missing` when the solution lacks it.
// A measured deviation meets a tolerance when it is at most this multiple of it.
inline constexpr double TOLERANCE_MET_FACTOR = 1.02;

inline std::int64_t solution_count(const IntervalSolution& s, const SegmentKey& k, std::int64_t missing) {
  const std::int64_t* v = s.find(k);
  return v ? *v : missing;
}

// The sum of a solution's counts over one side (a missing key counts 0); saturates instead of
// overflowing.
std::int64_t solution_side_total(const std::vector<SegmentKey>& side, const IntervalSolution& solution);

}  // namespace zr_vx_core
