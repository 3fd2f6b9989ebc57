// The region strategy's thresholds, named for what they guard (the host layer's, which it also
// uses, are in host/tolerances.hpp). Lengths are in centimetres; a name ending in _FRACTION is a
// factor applied to a length or a scale of the input, one ending in _FLOOR the least value a
// derived tolerance or length is raised to. Every bare epsilon of the layer lives here
// (scripts/check_tolerances.py keeps it so).
#pragma once

#include "zr_vx_core/host/tolerances.hpp"

namespace zr_vx_core {

// ---- edge samples, loops and perimeters ---------------------------------------------------------

// A polygon of more points than this is tested for self-intersection on every k-th point, k
// the least stride that leaves at most this many.
inline constexpr int SELF_INTERSECTION_TEST_POINTS = 1800;

// _sample_edge_3d's tolerance by default, its least tolerance, its least stroke tolerance and
// the least distance of a repeated sample.
inline constexpr double DEFAULT_EDGE_SAMPLE_TOL = FINE_TOLERANCE;
inline constexpr double EDGE_SAMPLE_REPEAT_FLOOR = NEGLIGIBLE_STEP;
// The share of the fit tolerance a pole cap's rim chords are brought within when they leave the
// surface by more than the whole of it.
inline constexpr double POLE_RIM_CHORD_SHARE = 0.8;
// A pole cap's rim vertex within this many target cells of an outline edge's curve moves onto it.
inline constexpr double POLE_RIM_ONTO_EDGE_CELLS = 0.25;
// A closed loop whose ends lie this close drops its repeated end; a densifying step is at
// least DENSIFY_STEP_FLOOR.
inline constexpr double CLOSED_LOOP_GAP = ZERO_LENGTH;
inline constexpr double DENSIFY_STEP_FLOOR = ZERO_LENGTH;
// A chain of perimeter edges has closed round a loop when its ends lie within this fraction of
// the join tolerance of each other (the same vertex) and it is longer than CLOSED_CHAIN_JOINS join
// distances (an edge shorter than that has both ends within the join distance too).
inline constexpr double CLOSED_CHAIN_GAP_FRACTION = 0.25;
inline constexpr double CLOSED_CHAIN_JOINS = 8.0;
// A region perimeter at or below this is degenerate.
inline constexpr double DEGENERATE_PERIMETER = NEGLIGIBLE_STEP;
// An outer boundary of this length or less has no length.
inline constexpr double ZERO_OUTER_LENGTH = NEGLIGIBLE_LENGTH;
// A part's perimeter used as a budget weight is at least this.
inline constexpr double PART_PERIMETER_FLOOR = WELD_TOLERANCE;
// An area vector or a reference normal no longer than this gives no orientation.
inline constexpr double ZERO_AREA_NORMAL = ZERO_LENGTH;
// A perimeter loop is a tube's open rim when its faces' normals stand this far off its axis on
// average (|n . axis| below this; a cylinder's rim: 0).
inline constexpr double OPEN_RIM_NORMAL_DOT = 0.35;
// A perimeter loop is a rim, not a hole, when the points a quarter of the way out from its centre
// lie farther than this fraction of its mean radius from every face's surface: no surface of the
// region spans it (a 45-degree cone's narrow rim: 0.53; a hole in a plane: 0).
inline constexpr double OPEN_RIM_INSIDE_OFF_SURFACE = 0.25;
// Only a loop whose faces' normals stand this far or more off its axis on average (|n . axis|
// below this; a 45-degree cone's rim: 0.71, a hole in a plane: 1) is measured so.
inline constexpr double OPEN_RIM_TILTED_NORMAL_DOT = 0.8;
// The perimeter provenance: a segment with a squared span at or below ZERO_SQUARED_SPAN is a
// point; a match tolerance of at least MESH_TOLERANCE_FLOOR; a distance at or below
// PROVENANCE_EXACT_MATCH ends the search; the tolerance by default.
inline constexpr double ZERO_SQUARED_SPAN = ZERO_SQUARED_LENGTH;
inline constexpr double PROVENANCE_EXACT_MATCH = WELD_TOLERANCE;
inline constexpr double DEFAULT_PROVENANCE_TOL = FINE_TOLERANCE;
// A side's extent in either direction used as a divisor is at least this.
inline constexpr double SIDE_SPAN_FLOOR = ZERO_LENGTH;
// A little more reach past its box (in cm, and as a part of its depth) that a point over a hole is
// given for rounding, when the holes a point may lie over are found by their boxes.
inline constexpr double HOLE_BOX_ROUNDING = WELD_TOLERANCE;

// ---- region preparation ---------------------------------------------------------------------

// A region's box diagonal is at least this; its mesh tolerance at least this fraction of the
// diagonal and MESH_TOLERANCE_FLOOR.
inline constexpr double REGION_DIAG_FLOOR = WELD_TOLERANCE;
inline constexpr double REGION_MESH_TOL_DIAG_FRACTION = 0.0002;
// A pitch count is floor(perimeter / pitch + this), so that an exact multiple is not lost to
// rounding.
inline constexpr double PITCH_COUNT_ROUNDING = WELD_TOLERANCE;
// The outer loop is densified with a step of the perimeter over PERIMETER_STEPS_FINE, or a third
// of the target cell when that is shorter, but never finer than the perimeter over
// PERIMETER_STEPS_FINEST.
inline constexpr double PERIMETER_STEPS_FINE = 400.0;
inline constexpr double PERIMETER_STEPS_FINEST = 2000.0;

// ---- grids and projections --------------------------------------------------------------------

// The mesh tolerance of a face's or a region's projection is at least this.
inline constexpr double PROJECTION_MESH_TOL_FLOOR = 0.0005;
// A rim vertex is pinned onto an edge of a face beside it only when it lies within this fraction
// of its shortest rim edge of that edge.
inline constexpr double PIN_RIM_STEP_FRACTION = 0.25;
// A rim point lies on a face's edge within the on-rim tolerance or this fraction of its rim step.
inline constexpr double RIM_STEP_ON_EDGE_FRACTION = 0.05;
// A parameter sample this fraction of a face's parameter box from its side lies on that side.
inline constexpr double BOX_BORDER_FRACTION = 1e-3;
// A fallback grid line shorter than this fraction of the face's extent is degenerate.
inline constexpr double DEGENERATE_GRID_LINE_FRACTION = EDGE_TOLERANCE_FLOOR;
// The corners a folded perimeter grid is cut at instead turn the outline by at least this
// (radians) and lie at least this share of the perimeter apart along it; an outline whose
// parameter step back to its start exceeds this many times its longest step goes round a seam.
inline constexpr double CORNER_SPLIT_MIN_TURN = 0.35;
inline constexpr double CORNER_SPLIT_SPACING = 0.01;
inline constexpr double CORNER_SPLIT_CLOSING_STEP_RATIO = 4.0;
// The outline of a corner-split lattice is sampled at up to this many times the samples per
// coedge, as many as keep its chords within the fit tolerance of its curved edges: the
// lattice's rim points lie on those chords.
inline constexpr double CORNER_SPLIT_MAX_OUTLINE_REFINEMENT = 64.0;
// The self-intersection epsilon a region's cage is checked with.
inline constexpr double CAGE_INTERSECTION_EPS = WELD_TOLERANCE;

// ---- domains ----------------------------------------------------------------------------------

// The harmonic domain welds with this fraction of the region's diagonal, at least
// WELD_TOLERANCE; a perimeter whose mapped area is at or below DEGENERATE_DOMAIN_AREA has
// degenerated.
inline constexpr double DOMAIN_WELD_DIAG_FRACTION = SURFACE_TOLERANCE_FLOOR;
inline constexpr double DEGENERATE_DOMAIN_AREA = NEGLIGIBLE_STEP;
// UV domains: a metric scale is at least METRIC_SCALE_FLOOR; a perimeter in the plane at or
// below ZERO_UV_PERIMETER has none; a pole's samples closer than ZERO_POLE_SPREAD are one point;
// a point lies beyond the pole's parameter by POLE_BEYOND_MARGIN plus a fraction of the range;
// the reconstruction error allowed is at least RECONSTRUCTION_TOL_FLOOR.
inline constexpr double METRIC_SCALE_FLOOR = ZERO_LENGTH;
inline constexpr double ZERO_UV_PERIMETER = NORMALIZE_MIN_LENGTH;
inline constexpr double ZERO_POLE_SPREAD = SAMPLING_TOLERANCE_FLOOR;
inline constexpr double POLE_BEYOND_MARGIN = WELD_TOLERANCE;
inline constexpr double RECONSTRUCTION_TOL_FLOOR = FINE_TOLERANCE;
// A cage vertex this close to a pole is the pole's vertex.
inline constexpr double POLE_VERTEX_DISTANCE = WELD_TOLERANCE;

// ---- feet by Newton ---------------------------------------------------------------------------

// A foot found by Newton from a seed is taken within SEEDED_FOOT_DIAG_FRACTION of its region's
// (or perimeter's) diagonal of its point (the Newton's own limits are the host layer's).
inline constexpr double SEEDED_FOOT_DIAG_FRACTION = FINE_TOLERANCE;
// A single face's perimeter parameters by Newton, in fractions of the face's parameter box (its
// steps are the host layer's SEEDED_UV_STEP_FRACTION and SEEDED_UV_SETTLED_FRACTION): a parameter
// within SEEDED_UV_RIM_FRACTION of a side of the box lies on its rim.
inline constexpr double SEEDED_UV_RIM_FRACTION = EDGE_TOLERANCE_FLOOR;
// A foot of a region's seeded projection: the lift's derivatives are differences over
// SEEDED_STEP_DIAG_FRACTION of the region's diagonal and the Newton step has settled below
// SEEDED_SETTLED_DIAG_FRACTION of it.
inline constexpr double SEEDED_STEP_DIAG_FRACTION = SAMPLING_TOLERANCE_FLOOR;
inline constexpr double SEEDED_SETTLED_DIAG_FRACTION = ZERO_LENGTH;

// ---- holes ------------------------------------------------------------------------------------

// A cap ear whose turn is at or below this is not convex; the in-triangle test's sign margin
// by default.
inline constexpr double CAP_EAR_MIN_TURN = NORMALIZE_MIN_LENGTH;
inline constexpr double POINT_IN_TRIANGLE_EPS = ZERO_LENGTH;
// Rim points this close to the previous one are one point.
inline constexpr double RIM_POINT_REPEAT = NEGLIGIBLE_STEP;
// A rim's tolerance is at least SAMPLING_TOLERANCE_FLOOR; the search for a rim's loop stops when a bound
// passes the best distance by this fraction of it plus RIM_SEARCH_MARGIN.
inline constexpr double RIM_SEARCH_MARGIN_FRACTION = WELD_TOLERANCE;
inline constexpr double RIM_SEARCH_MARGIN = ZERO_LENGTH;
// Opened holes: rim vertices this close are one vertex; a ring's rim spacing is at least
// RIM_SPACING_FLOOR; a frame axis no longer than ZERO_FRAME_AXIS has no direction; a quad is
// near a hole when within NEAR_HOLE_BOX_MARGIN of its box.
inline constexpr double RIM_SPACING_FLOOR = WELD_TOLERANCE;
inline constexpr double ZERO_FRAME_AXIS = ZERO_LENGTH;
inline constexpr double NEAR_HOLE_BOX_MARGIN = EDGE_TOLERANCE_FLOOR;

// A point lies on a cage's rim within at most this fraction of the rim's mean step.
inline constexpr double RIM_POINT_REACH_OF_STEP = 0.5;

// A rim point where a cage's rim turns by this much (degrees) or more is a corner of that rim.
inline constexpr double RIM_CORNER_TURN_DEG = 30.0;

// A four-edged face's vertex is a corner of its outline where the outline's samples on either
// side of it turn by this much (degrees) or more, and a point of the perimeter within this
// distance (cm) of the vertex is that vertex.
inline constexpr double FACE_VERTEX_CORNER_TURN_DEG = 32.0;
inline constexpr double FACE_VERTEX_ON_PERIMETER = EDGE_TOLERANCE_FLOOR;

// A tube with a window across its seam: its outline sampled this many steps per coedge; a sample
// within this fraction of the period of the seam lies on it, and within this fraction of the
// tube's parameter length of a level lies at that level; the seam's pieces on the two ends of the
// period are one edge when their ends agree within WINDOWED_TUBE_SEAM_MATCH of that length; a cut
// across the face is measured at this many steps. Its cells are halved, at most
// WINDOWED_TUBE_MAX_HALVINGS times, while a lattice's chords leave the face by more than
// WINDOWED_TUBE_SAG_TOLERANCES fit tolerances (the tessellation the region cages are projected
// onto is made at four, and a cage laid on the tube's rims follows the rims within them).
inline constexpr double WINDOWED_TUBE_SAMPLES_PER_COEDGE = 24.0;
inline constexpr double WINDOWED_TUBE_SAG_TOLERANCES = 4.0;
inline constexpr int WINDOWED_TUBE_MAX_HALVINGS = 4;
inline constexpr double WINDOWED_TUBE_PARAM_FRACTION = EDGE_TOLERANCE_FLOOR;
inline constexpr double WINDOWED_TUBE_SEAM_MATCH = FINE_TOLERANCE;
inline constexpr int WINDOWED_TUBE_CUT_SAMPLES = 32;

// A built quad takes part in the check of a cage beside it when its box comes within the larger
// of NEAR_CAGE_BOX_MARGIN and four times the output contract's epsilon of a quad of that cage.
inline constexpr double NEAR_CAGE_BOX_MARGIN = EDGE_TOLERANCE_FLOOR;

// How many crossings a search of the cages beside a rim lists before it stops: enough to see
// every crossing of a cage.
inline constexpr long long ALL_CROSSINGS_LISTED = 1000000;

// Two columns of a tube strip closer round the face's period than this share of it are one.
inline constexpr double TUBE_STRIP_COLUMN_GAP = 1.0 / 4096.0;

// A tube's patch is slit along its seam where its open edges are longer than a strip's closed
// round its period by more than this share of the strip's.
inline constexpr double SEAM_SLIT_OPEN_SHARE = 0.05;

}  // namespace zr_vx_core
