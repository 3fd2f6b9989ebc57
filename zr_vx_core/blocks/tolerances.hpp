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
inline constexpr double MIN_TOLERANCE_CM = ZERO_LENGTH;
// The planner meshes a face for its cell estimate with a tolerance of at least this; a mesh
// triangle edge no longer than ZERO_TRIANGLE_EDGE is not measured; the sampled cell is at least
// SAMPLE_CELL_FLOOR.
inline constexpr double ZERO_TRIANGLE_EDGE = NEGLIGIBLE_STEP;
inline constexpr double SAMPLE_CELL_FLOOR = SAMPLING_TOLERANCE_FLOOR;

// ---- edges, loops and sides -------------------------------------------------------------------

// A polyline whose ends lie this close is closed.
inline constexpr double CLOSED_POLYLINE_GAP = ZERO_LENGTH;
// A side whose first and last nodes lie this close is closed.
inline constexpr double CLOSED_SIDE_GAP = WELD_TOLERANCE;
// A corner search takes the foot of an outer-loop sample found by Newton from the sample before
// within this fraction of the loop's diagonal (a sample lies within its edge's tolerance of the
// face).
inline constexpr double SEEDED_LOOP_FOOT_FRACTION = FINE_TOLERANCE;
// A side segment no longer than this gives no direction.
inline constexpr double ZERO_SIDE_SEGMENT = ZERO_VECTOR_LENGTH;
// The stroke tolerance an edge's length is measured with as a last resort.
inline constexpr double EDGE_LENGTH_STROKE_TOL = EDGE_TOLERANCE_FLOOR;
// A source edge no longer than this does not set the pitch.
inline constexpr double ZERO_SOURCE_EDGE = NEGLIGIBLE_STEP;
// A loop perimeter used as a divisor is at least this.
inline constexpr double PERIMETER_FLOOR = ZERO_LENGTH;
// A selected perimeter at or below this is none.
inline constexpr double ZERO_PERIMETER = WELD_TOLERANCE;
// The chord a sagitta is measured against is at least CHORD_FLOOR; an edge is split where its
// sagitta exceeds the tolerance, at least EDGE_TOLERANCE_FLOOR.
inline constexpr double CHORD_FLOOR = ZERO_LENGTH;
// A tangent of the turning angle no longer than this is the +x axis.
inline constexpr double TURN_TANGENT_MIN_LENGTH = ZERO_LENGTH;
// A slice keeps the interior points whose fractions lie more than this inside its ends.
inline constexpr double SLICE_FRACTION_MARGIN = ZERO_LENGTH;
// Cut fractions of one edge closer than this are one cut; a fraction at or below
// FRACTION_AT_START is the edge's start.
inline constexpr double CUT_FRACTION_MERGE = SURFACE_TOLERANCE_FLOOR;
inline constexpr double FRACTION_AT_START = NEGLIGIBLE_STEP;
// Boundary chain points are quantised with this fraction of the median cell, at least
// CHAIN_QUANTUM_FLOOR.
inline constexpr double CHAIN_QUANTUM_FLOOR = SURFACE_TOLERANCE_FLOOR;
inline constexpr double CHAIN_QUANTUM_FRACTION = FINE_TOLERANCE;
// Patch boundary loops quantise their end points with a step of at least this.
inline constexpr double LOOP_QUANTUM_FLOOR = SAMPLING_TOLERANCE_FLOOR;
// A UV loop closes when its residual is within this fraction of its parameters' scale.
inline constexpr double UV_CLOSURE_FRACTION = SAMPLING_TOLERANCE_FLOOR;

// ---- pitches, cells and counts -------------------------------------------------------------------

// A pitch is at least PITCH_FLOOR; a degenerate face's pitch at least DEGENERATE_PITCH_FLOOR.
inline constexpr double PITCH_FLOOR = SURFACE_TOLERANCE_FLOOR;
inline constexpr double DEGENERATE_PITCH_FLOOR = SAMPLING_TOLERANCE_FLOOR;
// A target cell, a density cell and the smallest cell of a list are at least these.
inline constexpr double TARGET_CELL_FLOOR = EDGE_TOLERANCE_FLOOR;
inline constexpr double DENSITY_CELL_FLOOR = EDGE_TOLERANCE_FLOOR;
inline constexpr double MIN_CELL_FLOOR = WELD_TOLERANCE;
// A division count is floor(length / pitch + this), so that a length of exactly n pitches
// gives n despite rounding.
inline constexpr double DIVISION_COUNT_ROUNDING = WELD_TOLERANCE;
// An edge is resampled with this fraction of its pitch as tolerance, at least RESAMPLE_TOL_FLOOR.
inline constexpr double RESAMPLE_TOL_PITCH_FRACTION = EDGE_TOLERANCE_FLOOR;
inline constexpr double RESAMPLE_TOL_FLOOR = NEGLIGIBLE_STEP;
// An exact count is rounded down or up past this margin, so that rounding noise does not move
// it by one; a share below its lower bound by more than SHARE_MARGIN violates it.
inline constexpr double COUNT_ROUNDING_MARGIN = ZERO_LENGTH;
inline constexpr double SHARE_MARGIN = ZERO_LENGTH;
// A move of the interval repair is taken only when its score is below the current score by
// more than this.
inline constexpr double ACCEPTANCE_MARGIN = ZERO_LENGTH;

// ---- face grids and the synchronized build ------------------------------------------------------

// The two projection tolerances are the same when they differ by no more than this.
inline constexpr double SAME_PROJECTION_TOLERANCE = ZERO_VECTOR_LENGTH;
// Deviations at or below this count as none when one direction is compared with the other.
inline constexpr double NO_DEVIATION = ZERO_VECTOR_LENGTH;
// A grid segment no longer than this is not measured.
inline constexpr double ZERO_GRID_SEGMENT = ZERO_VECTOR_LENGTH;
// A follow-compensation pass that turns a quad's normal by more than this many degrees has
// pleated the cage beside a crease; the pleated quads' vertices are drawn back to this fraction
// of their move, round after round, for at most this many rounds.
inline constexpr double PLEAT_TURN_DEG = 45.0;
inline constexpr double PLEAT_RETREAT_FACTOR = 0.7;
inline constexpr int PLEAT_RETREAT_ROUNDS = 40;
// A corner of the synchronized build that moved by no more than this did not move.
inline constexpr double ZERO_CORNER_MOVE = NEGLIGIBLE_STEP;
// The self-intersection epsilon of the build: this fraction of the fit tolerance, at least
// INTERSECTION_EPS_FLOOR.
inline constexpr double INTERSECTION_EPS_FLOOR = WELD_TOLERANCE;
inline constexpr double INTERSECTION_EPS_FRACTION = FINE_TOLERANCE;

}  // namespace zr_vx_core
