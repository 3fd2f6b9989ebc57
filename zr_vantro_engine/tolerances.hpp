// Thresholds that many measures share, named for what they guard. Lengths are in centimetres;
// a name ending in _FRACTION is a factor applied to a length or a scale of the input. Every
// bare epsilon of the engine lives here (scripts/check_tolerances.py keeps it so).
#pragma once

namespace zr_vantro_engine {

// ---- shared by the engine and every layer of the add-in -----------------------------------------
//
// The few thresholds the whole product measures with. Each value is written here once; a table
// of the engine or of a layer of the add-in gives a threshold of its own one of these values by
// its name here, and scripts/check_tolerances.py fails on a value below 0.001 that two tables
// write. Lengths are in centimetres.

// The least positive magnitude a pad or a curvature is compared with: below it lies nothing but 0.
inline constexpr double LEAST_POSITIVE_MAGNITUDE = 1e-300;
// A squared length, a determinant, a total or a sum of weights at or below this is zero: the
// division by it is not made.
inline constexpr double NEGLIGIBLE_DIVISOR = 1e-30;
// A segment whose squared length is at or below this (cm²) is a point: distances are measured
// to its start.
inline constexpr double ZERO_SQUARED_LENGTH = 1e-24;
// A length, or a sum of lengths or weights, at or below this is none: fractions along it and
// spacings or pitches over it are not formed, since they would divide by it.
inline constexpr double NEGLIGIBLE_LENGTH = 1e-20;
// The same for the squared chord of a simplification or a side-fraction projection, a lifted
// direction or a triangle's determinant.
inline constexpr double ZERO_SQUARED_SEGMENT = 1e-18;
// A vector (an accumulated normal, a tangential shift, a cross product, a cage edge) no longer
// than this has no direction.
inline constexpr double ZERO_VECTOR_LENGTH = 1e-15;
// _normalize and _norm2 divide only by a length above this; shorter vectors take the fallback.
inline constexpr double NORMALIZE_MIN_LENGTH = 1e-14;
// The degenerate length: a step, an edge, a perimeter or a span at or below this (cm) has no
// length: it gives no direction and no turn, and nothing is measured along it; two points this
// close are one point.
inline constexpr double ZERO_LENGTH = 1e-12;
// An offset this small (cm) is the rounding of a foot or a polygon test.
inline constexpr double NEGLIGIBLE_OFFSET = 1e-11;
// A step, a move, a repeat or an area this small is none: an iteration has settled, a point
// repeats the one before it, a domain is degenerate.
inline constexpr double NEGLIGIBLE_STEP = 1e-10;
// The welding tolerance: points this close (cm) are one point; a tolerance derived from another
// is at least this when nothing coarser bounds it.
inline constexpr double WELD_TOLERANCE = 1e-9;
// The surface-tolerance floor: a fit, follow, surface, stitch or collapse tolerance is at least
// this (cm).
inline constexpr double SURFACE_TOLERANCE_FLOOR = 1e-8;
// A sampling, join, projection or classification tolerance is at least this (cm).
inline constexpr double SAMPLING_TOLERANCE_FLOOR = 1e-7;
// The shared-edge, boundary-division, follow and node-spacing tolerances are at least this (cm).
inline constexpr double EDGE_TOLERANCE_FLOOR = 1e-6;
// A tolerance a face is tessellated or matched at is at least this (cm).
inline constexpr double MESH_TOLERANCE_FLOOR = 1e-5;
// A fine tolerance: one micrometre (cm), or this fraction of the tolerance or scale it is
// derived from.
inline constexpr double FINE_TOLERANCE = 1e-4;

// ---- points and lengths -----------------------------------------------------------------------

// A length that another is divided by or scaled with (a width, an arc, a perimeter, a cell, a
// shift limit, a tolerance) is raised to at least this (cm), so that it is never zero.
inline constexpr double LENGTH_FLOOR = ZERO_LENGTH;

// An arc length (a segment of a cumulative-length table, a whole polyline, a side, a neck's
// width) at or below this (cm) is none: a point on it is its start, and a total or a width
// that is divided by is raised to it.
inline constexpr double NEGLIGIBLE_ARC = NORMALIZE_MIN_LENGTH;

// A lifted candidate direction must be longer than this as well as NORMALIZE_MIN_LENGTH.
inline constexpr double NONZERO_CANDIDATE_LENGTH = ZERO_SQUARED_SEGMENT;

// ---- ties and margins -------------------------------------------------------------------------

// A candidate replaces the best one only when it is nearer by more than this (cm).
inline constexpr double DISTANCE_TIE_MARGIN = ZERO_VECTOR_LENGTH;
// A neck candidate replaces the best one only when it is narrower by more than this (cm).
inline constexpr double LENGTH_TIE_MARGIN = ZERO_LENGTH;
// A point of the plane domain lies in a triangle when no barycentric weight is below -this.
inline constexpr double BARYCENTRIC_INSIDE_MARGIN = WELD_TOLERANCE;
// A crossing parameter on a segment may lie this far outside [0, 1] and still count.
inline constexpr double SEGMENT_PARAMETER_MARGIN = WELD_TOLERANCE;
// Two opposite edges of a quad cross only where both closest-point parameters lie strictly
// inside (this, 1 - this).
inline constexpr double INTERIOR_PARAMETER_MARGIN = SAMPLING_TOLERANCE_FLOOR;
// Fractions along a side that do not rise are pushed up by this step.
inline constexpr double MIN_FRACTION_STEP = EDGE_TOLERANCE_FLOOR;

// ---- floors of derived tolerances and spacings -------------------------------------------------

// A node spacing or a spacing reference is at least this (cm).
inline constexpr double SPACING_FLOOR = WELD_TOLERANCE;
// The tolerance of a polyline simplification is at least this (cm).
inline constexpr double SIMPLIFY_TOLERANCE_FLOOR = ZERO_VECTOR_LENGTH;
// The mean turning angle the turns of a resampling are weighed against is at least this (degrees).
inline constexpr double TURN_REFERENCE_FLOOR = WELD_TOLERANCE;
// A full turn at or below this (degrees) gives no concentration.
inline constexpr double NEGLIGIBLE_TURN = WELD_TOLERANCE;
// A corner node's snapping distance: at least NODE_EPSILON_FLOOR (cm), else this fraction of
// the segment's length.
inline constexpr double NODE_EPSILON_FLOOR = WELD_TOLERANCE;
inline constexpr double NODE_EPSILON_FRACTION = EDGE_TOLERANCE_FLOOR;
// The self-intersection search's default epsilon: at least INTERSECTION_EPSILON_FLOOR (cm),
// else this fraction of the mesh's box diagonal.
inline constexpr double INTERSECTION_EPSILON_FLOOR = WELD_TOLERANCE;
inline constexpr double INTERSECTION_EPSILON_FRACTION = NEGLIGIBLE_STEP;
// Piece junctions within this fraction of the pieces' box diagonal are one junction.
inline constexpr double JUNCTION_TOLERANCE_FRACTION = WELD_TOLERANCE;
// The orientation test of four 2-D points treats a determinant below this fraction of the
// squared coordinate scale as zero.
inline constexpr double ORIENTATION_EPSILON_FRACTION = ZERO_LENGTH;
// Two face normals are parallel when their cross product is below this fraction of the
// product of their lengths.
inline constexpr double PARALLEL_NORMALS_FRACTION = NEGLIGIBLE_STEP;
// Every spacing of a closed resampling is at least this fraction of the perimeter.
inline constexpr double MIN_SPACING_FRACTION = SAMPLING_TOLERANCE_FLOOR;
// A cage vertex counts as on its target when within this fraction of the smallest pitch.
inline constexpr double PITCH_EPSILON_FRACTION = SAMPLING_TOLERANCE_FLOOR;
// Enforcement stops once the largest step of a pass is at or below this (cm).
inline constexpr double SETTLED_STEP = NEGLIGIBLE_STEP;

// ---- neck cuts and decomposition ------------------------------------------------------------

// A split point this close (cm) to a vertex of the loop is that vertex: the loop is unchanged.
inline constexpr double SPLIT_AT_VERTEX_DISTANCE = WELD_TOLERANCE;
// A bisector shorter than this gives way to the perpendicular of the incoming direction.
inline constexpr double VANISHING_BISECTOR = WELD_TOLERANCE;
// Two directions whose 2-D cross product is below this in magnitude are parallel.
inline constexpr double PARALLEL_CROSS_PRODUCT = NORMALIZE_MIN_LENGTH;
// A ray's hit must lie further along than this fraction of the perimeter.
inline constexpr double RAY_START_FRACTION = FINE_TOLERANCE;
// A tongue of the outline is thin below this fraction of the loop's mean item spacing: a layout
// cell across it would be a sliver of the cells beside it.
inline constexpr double TONGUE_WIDTH_FRACTION = 0.5;
// The outline turns back by more than this (degrees) at a tongue's tip.
inline constexpr double TONGUE_TIP_TURN_DEG = 170.0;
// A tongue's two sides, walked away from its tip, head the same way within this (degrees).
inline constexpr double TONGUE_SIDE_ANGLE_DEG = 10.0;

// ---- closest-point search -------------------------------------------------------------------

// A triangle is passed over by its box only when the sine squared of its angle at its first
// corner exceeds this: the divisors of its nearest point are then far from zero.
inline constexpr double SKIPPABLE_TRIANGLE_SINE2 = EDGE_TOLERANCE_FLOOR;
// ... and only when its box lies beyond the hit by more than this fraction of the hit's
// distance plus SKIP_SLACK_FRACTION of the domain's diagonal: the rounding of either distance.
inline constexpr double SKIP_RELATIVE_SLACK = EDGE_TOLERANCE_FLOOR;
inline constexpr double SKIP_SLACK_FRACTION = WELD_TOLERANCE;

// ---- solvers --------------------------------------------------------------------------------

// The relative residual each conjugate-gradient solve of the domain embedding stops at.
inline constexpr double CG_RELATIVE_RESIDUAL = SAMPLING_TOLERANCE_FLOOR;
// A conjugate-gradient step whose curvature p·Ap is at or below this has broken down.
inline constexpr double CG_BREAKDOWN = LEAST_POSITIVE_MAGNITUDE;

}  // namespace zr_vantro_engine
