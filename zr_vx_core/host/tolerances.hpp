// The host layer's thresholds, named for what they guard. Lengths are in centimetres; a name
// ending in _FRACTION is a factor applied to a length or a scale of the input, one ending in
// _FLOOR the least value a derived tolerance or length is raised to. Every bare epsilon of the
// layer lives here (scripts/check_tolerances.py keeps it so).
#pragma once

#include "zr_vx_core/shell/tolerances.hpp"

namespace zr_vx_core {

// ---- vectors, segments and triangles --------------------------------------------------------

// A length, squared length or determinant at or below this is zero: a vector has no direction
// (_normalize gives the fallback), a segment is a point, a polyline has no length, and nothing
// is divided by it.
inline constexpr double NEGLIGIBLE_MAGNITUDE = NEGLIGIBLE_DIVISOR;
// A triangle whose edge cross product is no longer than this is degenerate and not sampled.
inline constexpr double DEGENERATE_TRIANGLE_CROSS = ZERO_VECTOR_LENGTH;
// A projection triangle whose raw normal is no longer than this gives no normal.
inline constexpr double ZERO_TRIANGLE_NORMAL = ZERO_VECTOR_LENGTH;
// The projection tree pads every box by this fraction of the coordinates' scale (and by
// BOX_PAD_MIN), so that rounding never prunes the triangle that answers.
inline constexpr double BOX_PAD_FRACTION = ZERO_LENGTH;
inline constexpr double BOX_PAD_MIN = LEAST_POSITIVE_MAGNITUDE;
// The pruning bound of a projection search is widened by this fraction of its square.
inline constexpr double PRUNE_THRESHOLD_MARGIN = ZERO_LENGTH;

// ---- host geometry --------------------------------------------------------------------------

// A surface period below this is no period: the direction is not periodic.
inline constexpr double ZERO_PERIOD = ZERO_LENGTH;
// A UV box narrower than this in either direction is not a box.
inline constexpr double ZERO_UV_SPAN = ZERO_LENGTH;
// A UV fallback grid's box is widened by this on every side.
inline constexpr double UV_BOX_EXPANSION = SURFACE_TOLERANCE_FLOOR;
// A host normal no longer than this is no normal.
inline constexpr double ZERO_HOST_NORMAL = NORMALIZE_MIN_LENGTH;
// A sampled or approximate normal no longer than this is no normal.
inline constexpr double ZERO_NORMAL_LENGTH = NEGLIGIBLE_STEP;
// A sum of sampled normals no longer than this gives no split direction.
inline constexpr double ZERO_NORMAL_SUM = SURFACE_TOLERANCE_FLOOR;
// An edge shorter than this is a degenerate (seam or pole) edge of a closed face.
inline constexpr double DEGENERATE_EDGE_LENGTH = SAMPLING_TOLERANCE_FLOOR;
// A point lies on a face when within SAMPLING_TOLERANCE_FLOOR, or this fraction of its distance from
// the origin when that is more.
inline constexpr double ON_FACE_TOL_FRACTION = WELD_TOLERANCE;
// The finest surface tolerance a face is tessellated at.
inline constexpr double MIN_MESH_TOLERANCE_CM = MESH_TOLERANCE_FLOOR;
// Two bodies share an edge when within this fraction of their box diagonal, at least
// SHARED_EDGE_EPS_FLOOR.
inline constexpr double SHARED_EDGE_EPS_FRACTION = MESH_TOLERANCE_FLOOR;
inline constexpr double SHARED_EDGE_EPS_FLOOR = EDGE_TOLERANCE_FLOOR;
// A face's area changed when the change exceeds AREA_CHANGE_FLOOR (cm²) and this fraction of
// the larger area.
inline constexpr double AREA_CHANGE_FLOOR = WELD_TOLERANCE;
inline constexpr double AREA_CHANGE_FRACTION = SURFACE_TOLERANCE_FLOOR;
// The box step of a face signature by default.
inline constexpr double SIGNATURE_BOX_STEP = FINE_TOLERANCE;

// ---- cage coverage ----------------------------------------------------------------------------

// A sample point of a face may lie this share of the nearest cage triangle's longest side off the
// cage beyond the reach: the sag of a quad's plane across a face curving under it (a chord of a
// fifth of the radius sags by a fortieth of it). A face part no quad lies over lies farther.
inline constexpr double COVER_SAG_SHARE = 0.1;
// The lattice over each face's parameter box, n x n nodes: sparse, so that a whole model's faces
// are sampled in a small share of its conversion.
inline constexpr int COVER_LATTICE = 8;
// A face point may lie this many times a cage's measured deviation from its faces off the cage
// (the deviation is sampled five times a quad; a coarse quad cutting across a small face beside
// its samples stands farther off), as the selection sweep lets two cages meet.
inline constexpr double COVER_DEVIATION_FACTOR = 2.0;
// The cells of the coverage search's grid are no smaller than this.
inline constexpr double COVER_CELL_FLOOR = WELD_TOLERANCE;

// ---- face classification ----------------------------------------------------------------------

// The median edge of a face's tessellation when it has no edge to measure.
inline constexpr double DEFAULT_MEDIAN_EDGE = FINE_TOLERANCE;

// ---- polylines --------------------------------------------------------------------------------

// A polyline of total length at or below this resamples to its first point; a segment this
// short gives no fraction.
inline constexpr double RESAMPLE_ZERO_LENGTH = ZERO_VECTOR_LENGTH;
// A point of a cage key grid is quantised with a step of at least this.
inline constexpr double POINT_KEY_STEP_FLOOR = NEGLIGIBLE_STEP;

// ---- cuts and splits --------------------------------------------------------------------------

// _decimate_open_polyline_v152 drops a point this close to the last kept one by default.
inline constexpr double DECIMATE_DEFAULT_TOLERANCE = SURFACE_TOLERANCE_FLOOR;
// The decimation tolerance of a splitter's or sketch's cut is at least this.
inline constexpr double CUT_DECIMATE_FLOOR = SURFACE_TOLERANCE_FLOOR;
// The length a splitter or sketch extends its cut by is measured from at least this.
inline constexpr double CUT_LENGTH_FLOOR = EDGE_TOLERANCE_FLOOR;
// Two consecutive ribbon points this close give no line between them.
inline constexpr double RIBBON_POINT_REPEAT = NEGLIGIBLE_STEP;
// The partition of a cut by faces: the decimation tolerance and the cut's length are at least
// these; a per-face segment this short or shorter is degenerate.
inline constexpr double PARTITION_DECIMATE_FLOOR = WELD_TOLERANCE;
inline constexpr double PARTITION_CUT_LENGTH_FLOOR = WELD_TOLERANCE;
inline constexpr double DEGENERATE_CUT_SEGMENT = WELD_TOLERANCE;
// The distance within which a cut point belongs to a face: this fraction of the model's
// diagonal, at least CUT_DISTANCE_FLOOR.
inline constexpr double CUT_DISTANCE_DIAG_FRACTION = 2e-05;
inline constexpr double CUT_DISTANCE_FLOOR = MESH_TOLERANCE_FLOOR;
// The tolerance a dense cut point is assigned to a face with: this fraction of the diagonal
// and of the cut's length, at least CUT_ASSIGN_FLOOR.
inline constexpr double CUT_ASSIGN_FRACTION = MESH_TOLERANCE_FLOOR;
inline constexpr double CUT_ASSIGN_FLOOR = 2e-06;
// A crossing search's half window and its acceptance gate are at least these.
inline constexpr double CROSSING_SEARCH_HALF_FLOOR = EDGE_TOLERANCE_FLOOR;
inline constexpr double CROSSING_GATE_FLOOR = EDGE_TOLERANCE_FLOOR;

// ---- bodies, stitching --------------------------------------------------------------------

// The effective stitch tolerance counts as raised only when above the asked one by more than this.
inline constexpr double STITCH_TOL_RAISE_MARGIN = ZERO_LENGTH;
// Bodies are grouped by shared edges with a tolerance of at least EDGE_TOLERANCE_FLOOR and
// a quantisation step of at least BODY_GROUPING_STEP_FLOOR.
inline constexpr double BODY_GROUPING_STEP_FLOOR = SAMPLING_TOLERANCE_FLOOR;

// ---- grids, meshes and cages --------------------------------------------------------------------

// The least edge of a grid repair: at least this fraction of the grid's diagonal and
// MIN_EDGE_FLOOR.
inline constexpr double MIN_EDGE_DIAG_FRACTION = SAMPLING_TOLERANCE_FLOOR;
inline constexpr double MIN_EDGE_FLOOR = SAMPLING_TOLERANCE_FLOOR;
// The fit tolerance of a grid's output by default.
inline constexpr double DEFAULT_GRID_FIT_TOL = EDGE_TOLERANCE_FLOOR;
// The geometric check of a quad uses at least this epsilon; a quad whose diagonal cross product
// is no longer than ZERO_QUAD_NORMAL has no normal.
inline constexpr double QUAD_CHECK_EPS_FLOOR = WELD_TOLERANCE;
inline constexpr double ZERO_QUAD_NORMAL = ZERO_VECTOR_LENGTH;
// A mixed-fold count uses an epsilon of this fraction of the fit tolerance, at least
// FOLD_EPSILON_FLOOR.
inline constexpr double FOLD_EPSILON_FLOOR = WELD_TOLERANCE;
inline constexpr double FOLD_EPSILON_FRACTION = FINE_TOLERANCE;
// A quad normal whose squared length is at or below this is not compared.
inline constexpr double ZERO_SQUARED_NORMAL = 1e-28;
// A shortest edge at or below this gives an infinite edge ratio.
inline constexpr double ZERO_SHORTEST_EDGE = NORMALIZE_MIN_LENGTH;
// A cage edge no longer than this is not an edge.
inline constexpr double ZERO_CAGE_EDGE = ZERO_VECTOR_LENGTH;
// Two directions whose cross product is shorter than this fraction of their lengths' product
// are parallel: they give no axis along which two quads meeting could be parted.
inline constexpr double PARALLEL_AXIS_SINE = WELD_TOLERANCE;
// Quads of two bodies' cages that leave an edge they share within this angle (radians) of one
// another lie on one another (faces of the bodies in contact), whatever their order round it.
inline constexpr double ON_ONE_ANOTHER_ANGLE = 0.02;
// The OBJ contract's epsilon: this fraction of the weld tolerance, at least OBJ_EPSILON_FLOOR.
inline constexpr double OBJ_EPSILON_FLOOR = WELD_TOLERANCE;
inline constexpr double OBJ_EPSILON_FRACTION = FINE_TOLERANCE;
// The pitch below which the OBJ contract gives up is at least this.
inline constexpr double ABORT_PITCH_FLOOR = SAMPLING_TOLERANCE_FLOOR;
// A length may fall short of the minimum pitch by this fraction of it, at least
// PITCH_SHORTFALL_FLOOR, and still count as reaching it (the rounding of measured lengths).
inline constexpr double PITCH_SHORTFALL_FLOOR = NEGLIGIBLE_STEP;
inline constexpr double PITCH_SHORTFALL_FRACTION = WELD_TOLERANCE;

// ---- feet by Newton ---------------------------------------------------------------------------

// Newton's feet (newton_foot.hpp): the derivatives are independent while their Gram determinant
// exceeds SEEDED_JACOBIAN_FRACTION of the product of their squared lengths, and the offset of a
// foot may lean off the perpendicular by SEEDED_FOOT_ANGLE (radians) plus SEEDED_FOOT_SLACK (cm).
inline constexpr double SEEDED_JACOBIAN_FRACTION = EDGE_TOLERANCE_FLOOR;
inline constexpr double SEEDED_FOOT_ANGLE = 1e-3;
inline constexpr double SEEDED_FOOT_SLACK = NEGLIGIBLE_OFFSET;
// Newton run on the fractions of a face's parameter box: the derivatives are differences over
// SEEDED_UV_STEP_FRACTION and a step has settled below SEEDED_UV_SETTLED_FRACTION.
inline constexpr double SEEDED_UV_STEP_FRACTION = SAMPLING_TOLERANCE_FLOOR;
inline constexpr double SEEDED_UV_SETTLED_FRACTION = NEGLIGIBLE_STEP;

}  // namespace zr_vx_core
