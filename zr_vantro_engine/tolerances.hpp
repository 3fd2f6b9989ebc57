// Thresholds that many measures share, named for what they guard. Lengths are in centimetres;
// a name ending in _FRACTION is a factor applied to a length or a scale of the input. Every
// bare epsilon of the engine lives here (scripts/check_tolerances.py keeps it so).
#pragma once

namespace zr_vantro_engine {

// ---- points and lengths -----------------------------------------------------------------------

// Two points closer than this (cm) are one point: consecutive repeats are dropped, a polyline
// whose ends lie this close is closed, a cell edge this short has no direction.
inline constexpr double COINCIDENT_POINT_DISTANCE = 1e-12;

// A length, or a sum of lengths or weights, at or below this is none: fractions along it and
// spacings or pitches over it are not formed, since they would divide by it.
inline constexpr double NEGLIGIBLE_LENGTH = 1e-20;

// A step, an edge, a perimeter or a span at or below this (cm) has no length: it gives no
// direction and no turn, and nothing is measured along it.
inline constexpr double ZERO_LENGTH = 1e-12;

// A length that another is divided by or scaled with (a width, an arc, a perimeter, a cell, a
// shift limit, a tolerance) is raised to at least this (cm), so that it is never zero.
inline constexpr double LENGTH_FLOOR = 1e-12;

// An arc length (a segment of a cumulative-length table, a whole polyline, a side, a neck's
// width) at or below this (cm) is none: a point on it is its start, and a total or a width
// that is divided by is raised to it.
inline constexpr double NEGLIGIBLE_ARC = 1e-14;

// A vector (an accumulated normal, a tangential shift) no longer than this has no direction.
inline constexpr double ZERO_VECTOR_LENGTH = 1e-15;

// _normalize and _norm2 divide only by a length above this; shorter vectors take the fallback.
inline constexpr double NORMALIZE_MIN_LENGTH = 1e-14;

// A lifted candidate direction must be longer than this as well as NORMALIZE_MIN_LENGTH.
inline constexpr double NONZERO_CANDIDATE_LENGTH = 1e-18;

// A segment whose squared length is at or below this (cm²) is a point: distances are measured
// to its start.
inline constexpr double ZERO_SQUARED_LENGTH = 1e-24;
// The same for the squared chord of a simplification or a side-fraction projection.
inline constexpr double ZERO_SQUARED_SEGMENT = 1e-18;

// A squared length, a determinant, a total or a sum of weights at or below this is zero: the
// division by it is not made.
inline constexpr double NEGLIGIBLE_DIVISOR = 1e-30;

// ---- ties and margins -------------------------------------------------------------------------

// A candidate replaces the best one only when it is nearer by more than this (cm).
inline constexpr double DISTANCE_TIE_MARGIN = 1e-15;
// A neck candidate replaces the best one only when it is narrower by more than this (cm).
inline constexpr double LENGTH_TIE_MARGIN = 1e-12;
// A point of the plane domain lies in a triangle when no barycentric weight is below -this.
inline constexpr double BARYCENTRIC_INSIDE_MARGIN = 1e-9;
// A crossing parameter on a segment may lie this far outside [0, 1] and still count.
inline constexpr double SEGMENT_PARAMETER_MARGIN = 1e-9;
// Two opposite edges of a quad cross only where both closest-point parameters lie strictly
// inside (this, 1 - this).
inline constexpr double INTERIOR_PARAMETER_MARGIN = 1e-07;
// Fractions along a side that do not rise are pushed up by this step.
inline constexpr double MIN_FRACTION_STEP = 1e-6;

// ---- floors of derived tolerances and spacings -------------------------------------------------

// A node spacing or a spacing reference is at least this (cm).
inline constexpr double SPACING_FLOOR = 1e-9;
// A weld or stitch tolerance of the triangle-mesh domain is at least this (cm).
inline constexpr double WELD_TOLERANCE_FLOOR = 1e-9;
// The tolerance of a polyline simplification is at least this (cm).
inline constexpr double SIMPLIFY_TOLERANCE_FLOOR = 1e-15;
// The tolerance of a polyline decimation is at least this (cm).
inline constexpr double DECIMATE_TOLERANCE_FLOOR = 1e-9;
// The mean turning angle the turns of a resampling are weighed against is at least this (degrees).
inline constexpr double TURN_REFERENCE_FLOOR = 1e-09;
// A full turn at or below this (degrees) gives no concentration.
inline constexpr double NEGLIGIBLE_TURN = 1e-09;
// A corner node's snapping distance: at least NODE_EPSILON_FLOOR (cm), else this fraction of
// the segment's length.
inline constexpr double NODE_EPSILON_FLOOR = 1e-9;
inline constexpr double NODE_EPSILON_FRACTION = 1e-6;
// The self-intersection search's default epsilon: at least INTERSECTION_EPSILON_FLOOR (cm),
// else this fraction of the mesh's box diagonal.
inline constexpr double INTERSECTION_EPSILON_FLOOR = 1e-09;
inline constexpr double INTERSECTION_EPSILON_FRACTION = 1e-10;
// Piece junctions within this fraction of the pieces' box diagonal are one junction.
inline constexpr double JUNCTION_TOLERANCE_FRACTION = 1e-9;
// The orientation test of four 2-D points treats a determinant below this fraction of the
// squared coordinate scale as zero.
inline constexpr double ORIENTATION_EPSILON_FRACTION = 1e-12;
// Two face normals are parallel when their cross product is below this fraction of the
// product of their lengths.
inline constexpr double PARALLEL_NORMALS_FRACTION = 1e-10;
// Every spacing of a closed resampling is at least this fraction of the perimeter.
inline constexpr double MIN_SPACING_FRACTION = 1e-07;
// A cage vertex counts as on its target when within this fraction of the smallest pitch.
inline constexpr double PITCH_EPSILON_FRACTION = 1e-7;
// Enforcement stops once the largest step of a pass is at or below this (cm).
inline constexpr double SETTLED_STEP = 1e-10;

// ---- neck cuts and decomposition ------------------------------------------------------------

// A split point this close (cm) to a vertex of the loop is that vertex: the loop is unchanged.
inline constexpr double SPLIT_AT_VERTEX_DISTANCE = 1e-9;
// A bisector shorter than this gives way to the perpendicular of the incoming direction.
inline constexpr double VANISHING_BISECTOR = 1e-9;
// Two directions whose 2-D cross product is below this in magnitude are parallel.
inline constexpr double PARALLEL_CROSS_PRODUCT = 1e-14;
// A ray's hit must lie further along than this fraction of the perimeter.
inline constexpr double RAY_START_FRACTION = 0.0001;
// A tongue of the outline is thin below this fraction of the loop's mean item spacing: a layout
// cell across it would be a sliver of the cells beside it.
inline constexpr double TONGUE_WIDTH_FRACTION = 0.5;
// The outline turns back by more than this (degrees) at a tongue's tip.
inline constexpr double TONGUE_TIP_TURN_DEG = 170.0;
// A tongue's two sides, walked away from its tip, head the same way within this (degrees).
inline constexpr double TONGUE_SIDE_ANGLE_DEG = 10.0;

// ---- solvers --------------------------------------------------------------------------------

// The relative residual each conjugate-gradient solve of the domain embedding stops at.
inline constexpr double CG_RELATIVE_RESIDUAL = 1e-07;
// A conjugate-gradient step whose curvature p·Ap is at or below this has broken down.
inline constexpr double CG_BREAKDOWN = 1e-300;

}  // namespace zr_vantro_engine
