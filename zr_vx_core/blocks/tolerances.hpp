// The block strategy's thresholds, named for what they guard (the host layer's, which it also
// uses, are in host/tolerances.hpp). Lengths are in centimetres; a name ending in _FRACTION is a
// factor applied to a length or a scale of the input, one ending in _FLOOR the least value a
// derived tolerance or length is raised to. Every bare epsilon of the layer lives here
// (scripts/check_tolerances.py keeps it so).
#pragma once

#include "zr_vx_core/host/tolerances.hpp"

namespace zr_vx_core {

// ---- tolerances the planner is given --------------------------------------------------------

// A tolerance (cm) is never taken below this: a zero tolerance would make every deviation a miss.
inline constexpr double MIN_TOLERANCE_CM = 1e-12;
// The planner's edge, surface and sampling tolerances are at least these.
inline constexpr double EDGE_TOL_FLOOR = 1e-07;
inline constexpr double SURFACE_TOL_FLOOR = 1e-08;
inline constexpr double SAMPLING_TOL_FLOOR = 1e-08;
// The planner meshes a face for its cell estimate with a tolerance of at least this; a mesh
// triangle edge no longer than ZERO_TRIANGLE_EDGE is not measured; the sampled cell is at least
// SAMPLE_CELL_FLOOR.
inline constexpr double PLANNER_MESH_TOL_FLOOR = 1e-07;
inline constexpr double ZERO_TRIANGLE_EDGE = 1e-10;
inline constexpr double SAMPLE_CELL_FLOOR = 1e-07;

// ---- edges, loops and sides -------------------------------------------------------------------

// A polyline whose ends lie this close is closed.
inline constexpr double CLOSED_POLYLINE_GAP = 1e-12;
// A side whose first and last nodes lie this close is closed.
inline constexpr double CLOSED_SIDE_GAP = 1e-9;
// A side segment no longer than this gives no direction.
inline constexpr double ZERO_SIDE_SEGMENT = 1e-15;
// An edge length at or below this is no length: the next way of measuring the edge is tried.
inline constexpr double ZERO_EDGE_LENGTH = 1e-12;
// The stroke tolerance an edge's length is measured with as a last resort.
inline constexpr double EDGE_LENGTH_STROKE_TOL = 1e-6;
// The stroke tolerance of a first-generation edge sample is at least this.
inline constexpr double STROKE_TOL_FLOOR = 1e-06;
// The stroke tolerance of an outer-loop edge sample is at least this.
inline constexpr double LOOP_STROKE_TOL_FLOOR = 1e-07;
// A source edge no longer than this does not set the pitch.
inline constexpr double ZERO_SOURCE_EDGE = 1e-10;
// A loop perimeter used as a divisor is at least this.
inline constexpr double PERIMETER_FLOOR = 1e-12;
// A face perimeter at or below this gives the least density cell.
inline constexpr double ZERO_FACE_PERIMETER = 1e-12;
// A selected perimeter at or below this is none.
inline constexpr double ZERO_PERIMETER = 1e-09;
// The chord a sagitta is measured against is at least CHORD_FLOOR; an edge is split where its
// sagitta exceeds the tolerance, at least SAGITTA_TOL_FLOOR.
inline constexpr double CHORD_FLOOR = 1e-12;
inline constexpr double SAGITTA_TOL_FLOOR = 1e-06;
// A tangent of the turning angle no longer than this is the +x axis.
inline constexpr double TURN_TANGENT_MIN_LENGTH = 1e-12;
// A slice keeps the interior points whose fractions lie more than this inside its ends.
inline constexpr double SLICE_FRACTION_MARGIN = 1e-12;
// Cut fractions of one edge closer than this are one cut; a fraction at or below
// FRACTION_AT_START is the edge's start.
inline constexpr double CUT_FRACTION_MERGE = 1e-08;
inline constexpr double FRACTION_AT_START = 1e-10;
// Boundary chain points are quantised with this fraction of the median cell, at least
// CHAIN_QUANTUM_FLOOR.
inline constexpr double CHAIN_QUANTUM_FLOOR = 1e-08;
inline constexpr double CHAIN_QUANTUM_FRACTION = 0.0001;
// Patch boundary loops quantise their end points with a step of at least this.
inline constexpr double LOOP_QUANTUM_FLOOR = 1e-07;
// The tolerance of the canonical edges is at least this.
inline constexpr double CANONICAL_EDGE_TOL_FLOOR = 1e-9;
// A UV loop closes when its residual is within this fraction of its parameters' scale.
inline constexpr double UV_CLOSURE_FRACTION = 1e-07;

// ---- pitches, cells and counts -------------------------------------------------------------------

// A pitch is at least PITCH_FLOOR; a degenerate face's pitch at least DEGENERATE_PITCH_FLOOR.
inline constexpr double PITCH_FLOOR = 1e-8;
inline constexpr double DEGENERATE_PITCH_FLOOR = 1e-7;
// A target cell, a density cell and the smallest cell of a list are at least these.
inline constexpr double TARGET_CELL_FLOOR = 1e-06;
inline constexpr double DENSITY_CELL_FLOOR = 1e-06;
inline constexpr double MIN_CELL_FLOOR = 1e-09;
// A division count is floor(length / pitch + this), so that a length of exactly n pitches
// gives n despite rounding.
inline constexpr double DIVISION_COUNT_ROUNDING = 1e-9;
// An edge is resampled with this fraction of its pitch as tolerance, at least RESAMPLE_TOL_FLOOR.
inline constexpr double RESAMPLE_TOL_PITCH_FRACTION = 1e-6;
inline constexpr double RESAMPLE_TOL_FLOOR = 1e-10;
// An exact count is rounded down or up past this margin, so that rounding noise does not move
// it by one; a share below its lower bound by more than SHARE_MARGIN violates it.
inline constexpr double COUNT_ROUNDING_MARGIN = 1e-12;
inline constexpr double SHARE_MARGIN = 1e-12;
// A move of the interval repair is taken only when its score is below the current score by
// more than this.
inline constexpr double ACCEPTANCE_MARGIN = 1e-12;

// ---- face grids and the synchronized build ------------------------------------------------------

// The join tolerance of a face grid's boundary and the projection tolerance are at least these.
inline constexpr double GRID_JOIN_TOL_FLOOR = 1e-08;
inline constexpr double PROJECTION_TOL_FLOOR = 1e-07;
// The two projection tolerances are the same when they differ by no more than this.
inline constexpr double SAME_PROJECTION_TOLERANCE = 1e-15;
// Deviations at or below this count as none when one direction is compared with the other.
inline constexpr double NO_DEVIATION = 1e-15;
// A grid segment no longer than this is not measured.
inline constexpr double ZERO_GRID_SEGMENT = 1e-15;
// The corner and follow tolerances of the synchronized build are at least these; a corner
// that moved by no more than ZERO_CORNER_MOVE did not move.
inline constexpr double CORNER_TOL_FLOOR = 1e-8;
inline constexpr double FOLLOW_TOL_FLOOR = 1e-8;
// A follow-compensation pass that turns a quad's normal by more than this many degrees has
// pleated the cage beside a crease; the pleated quads' vertices are drawn back to this fraction
// of their move, round after round, for at most this many rounds.
inline constexpr double PLEAT_TURN_DEG = 45.0;
inline constexpr double PLEAT_RETREAT_FACTOR = 0.7;
inline constexpr int PLEAT_RETREAT_ROUNDS = 40;
inline constexpr double ZERO_CORNER_MOVE = 1e-10;
// The self-intersection epsilon of the build: this fraction of the fit tolerance, at least
// INTERSECTION_EPS_FLOOR.
inline constexpr double INTERSECTION_EPS_FLOOR = 1e-09;
inline constexpr double INTERSECTION_EPS_FRACTION = 0.0001;

}  // namespace zr_vx_core
