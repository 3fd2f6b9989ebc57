// The host layer's thresholds, named for what they guard. Lengths are in centimetres; a name
// ending in _FRACTION is a factor applied to a length or a scale of the input, one ending in
// _FLOOR the least value a derived tolerance or length is raised to. Every bare epsilon of the
// layer lives here (scripts/check_tolerances.py keeps it so).
#pragma once

namespace zr_vx_core {

// ---- vectors, segments and triangles --------------------------------------------------------

// A length, squared length or determinant at or below this is zero: a vector has no direction
// (_normalize gives the fallback), a segment is a point, a polyline has no length, and nothing
// is divided by it.
inline constexpr double NEGLIGIBLE_MAGNITUDE = 1e-30;
// A triangle whose edge cross product is no longer than this is degenerate and not sampled.
inline constexpr double DEGENERATE_TRIANGLE_CROSS = 1e-15;
// A projection triangle whose raw normal is no longer than this gives no normal.
inline constexpr double ZERO_TRIANGLE_NORMAL = 1e-15;
// The projection tree pads every box by this fraction of the coordinates' scale (and by
// BOX_PAD_MIN), so that rounding never prunes the triangle that answers.
inline constexpr double BOX_PAD_FRACTION = 1e-12;
inline constexpr double BOX_PAD_MIN = 1e-300;
// The pruning bound of a projection search is widened by this fraction of its square.
inline constexpr double PRUNE_THRESHOLD_MARGIN = 1e-12;

// ---- host geometry --------------------------------------------------------------------------

// A surface period below this is no period: the direction is not periodic.
inline constexpr double ZERO_PERIOD = 1e-12;
// A UV box narrower than this in either direction is not a box.
inline constexpr double ZERO_UV_SPAN = 1e-12;
// A UV fallback grid's box is widened by this on every side.
inline constexpr double UV_BOX_EXPANSION = 1e-8;
// A host normal no longer than this is no normal.
inline constexpr double ZERO_HOST_NORMAL = 1e-14;
// A sampled or approximate normal no longer than this is no normal.
inline constexpr double ZERO_NORMAL_LENGTH = 1e-10;
// A sum of sampled normals no longer than this gives no split direction.
inline constexpr double ZERO_NORMAL_SUM = 1e-8;
// An edge shorter than this is a degenerate (seam or pole) edge of a closed face.
inline constexpr double DEGENERATE_EDGE_LENGTH = 1e-7;
// A point lies on a face when within ON_FACE_TOL_FLOOR, or this fraction of its distance from
// the origin when that is more.
inline constexpr double ON_FACE_TOL_FLOOR = 1e-7;
inline constexpr double ON_FACE_TOL_FRACTION = 1e-9;
// The finest surface tolerance a face is tessellated at.
inline constexpr double MIN_MESH_TOLERANCE_CM = 1e-05;
// The join tolerance of an outer loop's coedges is at least this.
inline constexpr double JOIN_TOL_FLOOR = 1e-07;
// Two bodies share an edge when within this fraction of their box diagonal, at least
// SHARED_EDGE_EPS_FLOOR.
inline constexpr double SHARED_EDGE_EPS_FRACTION = 1e-05;
inline constexpr double SHARED_EDGE_EPS_FLOOR = 1e-06;
// A face's area changed when the change exceeds AREA_CHANGE_FLOOR (cm²) and this fraction of
// the larger area.
inline constexpr double AREA_CHANGE_FLOOR = 1e-9;
inline constexpr double AREA_CHANGE_FRACTION = 1e-8;
// The box step of a face signature by default.
inline constexpr double SIGNATURE_BOX_STEP = 0.0001;

// ---- face classification ----------------------------------------------------------------------

// The tolerance of the point-in-selected-polygons test is at least this.
inline constexpr double POLYGON_TEST_TOL_FLOOR = 1e-09;
// The median edge of a face's tessellation when it has no edge to measure.
inline constexpr double DEFAULT_MEDIAN_EDGE = 0.0001;
// The distance tolerance of a classification sample is at least this.
inline constexpr double CLASSIFY_TOL_FLOOR = 1e-07;

// ---- polylines --------------------------------------------------------------------------------

// A polyline of total length at or below this resamples to its first point; a segment this
// short gives no fraction.
inline constexpr double RESAMPLE_ZERO_LENGTH = 1e-15;
// A point of a cage key grid is quantised with a step of at least this.
inline constexpr double POINT_KEY_STEP_FLOOR = 1e-10;

// ---- cuts and splits --------------------------------------------------------------------------

// _decimate_open_polyline_v152 drops a point this close to the last kept one by default.
inline constexpr double DECIMATE_DEFAULT_TOLERANCE = 1e-08;
// The decimation tolerance of a splitter's or sketch's cut is at least this.
inline constexpr double CUT_DECIMATE_FLOOR = 1e-08;
// The length a splitter or sketch extends its cut by is measured from at least this.
inline constexpr double CUT_LENGTH_FLOOR = 1e-06;
// Two consecutive ribbon points this close give no line between them.
inline constexpr double RIBBON_POINT_REPEAT = 1e-10;
// The partition of a cut by faces: the decimation tolerance and the cut's length are at least
// these; a per-face segment this short or shorter is degenerate.
inline constexpr double PARTITION_DECIMATE_FLOOR = 1e-09;
inline constexpr double PARTITION_CUT_LENGTH_FLOOR = 1e-09;
inline constexpr double DEGENERATE_CUT_SEGMENT = 1e-09;
// The distance within which a cut point belongs to a face: this fraction of the model's
// diagonal, at least CUT_DISTANCE_FLOOR.
inline constexpr double CUT_DISTANCE_DIAG_FRACTION = 2e-05;
inline constexpr double CUT_DISTANCE_FLOOR = 1e-05;
// The tolerance a dense cut point is assigned to a face with: this fraction of the diagonal
// and of the cut's length, at least CUT_ASSIGN_FLOOR.
inline constexpr double CUT_ASSIGN_FRACTION = 1e-05;
inline constexpr double CUT_ASSIGN_FLOOR = 2e-06;
// The tolerance that decides between two candidate owners of a cut point is at least this.
inline constexpr double CUT_OWNER_TOL_FLOOR = 1e-09;
// A crossing search's half window and its acceptance gate are at least these.
inline constexpr double CROSSING_SEARCH_HALF_FLOOR = 1e-06;
inline constexpr double CROSSING_GATE_FLOOR = 1e-06;

// ---- bodies, stitching --------------------------------------------------------------------

// The stitch tolerance handed to the host is at least this.
inline constexpr double STITCH_TOL_FLOOR = 1e-8;
// The effective stitch tolerance counts as raised only when above the asked one by more than this.
inline constexpr double STITCH_TOL_RAISE_MARGIN = 1e-12;
// Bodies are grouped by shared edges with a tolerance of at least BODY_GROUPING_TOL_FLOOR and
// a quantisation step of at least BODY_GROUPING_STEP_FLOOR.
inline constexpr double BODY_GROUPING_TOL_FLOOR = 1e-6;
inline constexpr double BODY_GROUPING_STEP_FLOOR = 1e-7;

// ---- grids, meshes and cages --------------------------------------------------------------------

// The least edge of a grid repair: at least this fraction of the grid's diagonal and
// MIN_EDGE_FLOOR.
inline constexpr double MIN_EDGE_DIAG_FRACTION = 1e-07;
inline constexpr double MIN_EDGE_FLOOR = 1e-07;
// A grid edge no longer than this is not measured for the median edge.
inline constexpr double ZERO_GRID_EDGE = 1e-12;
// The fit tolerance of a grid's output by default.
inline constexpr double DEFAULT_GRID_FIT_TOL = 1e-06;
// The geometric check of a quad uses at least this epsilon; a quad whose diagonal cross product
// is no longer than ZERO_QUAD_NORMAL has no normal.
inline constexpr double QUAD_CHECK_EPS_FLOOR = 1e-09;
inline constexpr double ZERO_QUAD_NORMAL = 1e-15;
// A mixed-fold count uses an epsilon of this fraction of the fit tolerance, at least
// FOLD_EPSILON_FLOOR.
inline constexpr double FOLD_EPSILON_FLOOR = 1e-9;
inline constexpr double FOLD_EPSILON_FRACTION = 1e-4;
// A quad normal whose squared length is at or below this is not compared.
inline constexpr double ZERO_SQUARED_NORMAL = 1e-28;
// A shortest edge at or below this gives an infinite edge ratio.
inline constexpr double ZERO_SHORTEST_EDGE = 1e-14;
// A cage edge no longer than this is not an edge.
inline constexpr double ZERO_CAGE_EDGE = 1e-15;
// Cage vertices this close are one vertex when crossings are counted.
inline constexpr double CAGE_CROSSING_WELD = 1e-9;
// Two directions whose cross product is shorter than this fraction of their lengths' product
// are parallel: they give no axis along which two quads meeting could be parted.
inline constexpr double PARALLEL_AXIS_SINE = 1e-9;
// Quads of two bodies' cages that leave an edge they share within this angle (radians) of one
// another lie on one another (faces of the bodies in contact), whatever their order round it.
inline constexpr double ON_ONE_ANOTHER_ANGLE = 0.02;
// The OBJ contract's epsilon: this fraction of the weld tolerance, at least OBJ_EPSILON_FLOOR.
inline constexpr double OBJ_EPSILON_FLOOR = 1e-9;
inline constexpr double OBJ_EPSILON_FRACTION = 1e-4;
// The pitch below which the OBJ contract gives up is at least this.
inline constexpr double ABORT_PITCH_FLOOR = 1e-7;
// A length may fall short of the minimum pitch by this fraction of it, at least
// PITCH_SHORTFALL_FLOOR, and still count as reaching it (the rounding of measured lengths).
inline constexpr double PITCH_SHORTFALL_FLOOR = 1e-10;
inline constexpr double PITCH_SHORTFALL_FRACTION = 1e-9;

// ---- feet by Newton ---------------------------------------------------------------------------

// Newton's feet (newton_foot.hpp): the derivatives are independent while their Gram determinant
// exceeds SEEDED_JACOBIAN_FRACTION of the product of their squared lengths, and the offset of a
// foot may lean off the perpendicular by SEEDED_FOOT_ANGLE (radians) plus SEEDED_FOOT_SLACK (cm).
inline constexpr double SEEDED_JACOBIAN_FRACTION = 1e-6;
inline constexpr double SEEDED_FOOT_ANGLE = 1e-3;
inline constexpr double SEEDED_FOOT_SLACK = 1e-11;
// Newton run on the fractions of a face's parameter box: the derivatives are differences over
// SEEDED_UV_STEP_FRACTION and a step has settled below SEEDED_UV_SETTLED_FRACTION.
inline constexpr double SEEDED_UV_STEP_FRACTION = 1e-7;
inline constexpr double SEEDED_UV_SETTLED_FRACTION = 1e-10;

}  // namespace zr_vx_core
