// The region strategy's thresholds, named for what they guard (the host layer's, which it also
// uses, are in host/tolerances.hpp). Lengths are in centimetres; a name ending in _FRACTION is a
// factor applied to a length or a scale of the input, one ending in _FLOOR the least value a
// derived tolerance or length is raised to. Every bare epsilon of the layer lives here
// (scripts/check_tolerances.py keeps it so).
#pragma once

#include "zr_vx_core/host/tolerances.hpp"

namespace zr_vx_core {

// ---- edge samples, loops and perimeters ---------------------------------------------------------

// _sample_edge_3d's tolerance by default, its least tolerance, its least stroke tolerance and
// the least distance of a repeated sample.
inline constexpr double DEFAULT_EDGE_SAMPLE_TOL = 0.0001;
inline constexpr double EDGE_SAMPLE_TOL_FLOOR = 1e-07;
inline constexpr double EDGE_STROKE_TOL_FLOOR = 1e-06;
inline constexpr double EDGE_SAMPLE_REPEAT_FLOOR = 1e-10;
// The share of the fit tolerance a pole cap's rim chords are brought within when they leave the
// surface by more than the whole of it.
inline constexpr double POLE_RIM_CHORD_SHARE = 0.8;
// A pole cap's rim vertex within this many target cells of an outline edge's curve moves onto it.
inline constexpr double POLE_RIM_ONTO_EDGE_CELLS = 0.25;
// The tolerance a region's perimeter loop is sampled with is at least this.
inline constexpr double PERIMETER_LOOP_TOL_FLOOR = 1e-07;
// The join tolerance of a perimeter loop, of its provenance and of a hole rim is at least this.
inline constexpr double LOOP_JOIN_TOL_FLOOR = 1e-6;
// A closed loop whose ends lie this close drops its repeated end; a densifying step is at
// least DENSIFY_STEP_FLOOR.
inline constexpr double CLOSED_LOOP_GAP = 1e-12;
inline constexpr double DENSIFY_STEP_FLOOR = 1e-12;
// A region perimeter at or below this is degenerate.
inline constexpr double DEGENERATE_PERIMETER = 1e-10;
// An outer boundary of this length or less has no length.
inline constexpr double ZERO_OUTER_LENGTH = 1e-20;
// A part's perimeter used as a budget weight is at least this.
inline constexpr double PART_PERIMETER_FLOOR = 1e-9;
// An area vector or a reference normal no longer than this gives no orientation.
inline constexpr double ZERO_AREA_NORMAL = 1e-12;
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
// point; a match tolerance of at least PROVENANCE_MATCH_TOL_FLOOR; a distance at or below
// PROVENANCE_EXACT_MATCH ends the search; the tolerance by default.
inline constexpr double ZERO_SQUARED_SPAN = 1e-24;
inline constexpr double PROVENANCE_MATCH_TOL_FLOOR = 1e-5;
inline constexpr double PROVENANCE_EXACT_MATCH = 1e-9;
inline constexpr double DEFAULT_PROVENANCE_TOL = 0.0001;
// A side's extent in either direction used as a divisor is at least this.
inline constexpr double SIDE_SPAN_FLOOR = 1e-12;
// The tolerance of a region's cut polylines is at least this.
inline constexpr double CUT_TOL_FLOOR = 1e-9;
// A little more reach past its box (in cm, and as a part of its depth) that a point over a hole is
// given for rounding, when the holes a point may lie over are found by their boxes.
inline constexpr double HOLE_BOX_ROUNDING = 1e-9;

// ---- region preparation ---------------------------------------------------------------------

// A region's box diagonal is at least this; its mesh tolerance at least this fraction of the
// diagonal and REGION_MESH_TOL_FLOOR.
inline constexpr double REGION_DIAG_FLOOR = 1e-09;
inline constexpr double REGION_MESH_TOL_DIAG_FRACTION = 0.0002;
inline constexpr double REGION_MESH_TOL_FLOOR = 1e-05;
// A pitch count is floor(perimeter / pitch + this), so that an exact multiple is not lost to
// rounding.
inline constexpr double PITCH_COUNT_ROUNDING = 1e-09;

// ---- grids and projections --------------------------------------------------------------------

// A grid's sample tolerance and fit tolerance are at least these.
inline constexpr double SAMPLE_TOL_FLOOR = 1e-07;
inline constexpr double PERIMETER_GRID_FIT_TOL_FLOOR = 1e-08;
// The mesh tolerance of a face's or a region's projection is at least this.
inline constexpr double PROJECTION_MESH_TOL_FLOOR = 0.0005;
// A grid point counts as off the face beyond a tolerance of at least this.
inline constexpr double OFF_FACE_TOL_FLOOR = 1e-05;
// A rim vertex is pinned onto an edge of a face beside it only when it lies within this fraction
// of its shortest rim edge of that edge.
inline constexpr double PIN_RIM_STEP_FRACTION = 0.25;
// A rim point lies on a face's edge within the on-rim tolerance or this fraction of its rim step.
inline constexpr double RIM_STEP_ON_EDGE_FRACTION = 0.05;
// A parameter sample this fraction of a face's parameter box from its side lies on that side.
inline constexpr double BOX_BORDER_FRACTION = 1e-3;
// A fallback grid line shorter than this fraction of the face's extent is degenerate.
inline constexpr double DEGENERATE_GRID_LINE_FRACTION = 1e-6;
// The fit tolerance of a per-face fallback and of a closed face's box cage is at least these.
inline constexpr double FALLBACK_FIT_TOL_FLOOR = 1e-08;
inline constexpr double BOX_CAGE_TOL_FLOOR = 1e-08;
// A per-face fallback's grid lies on the rims of the cages beside it within four fit
// tolerances, at least this.
inline constexpr double FALLBACK_ON_RIM_TOL_FLOOR = 1e-6;
// Grid points this close (cm) are one vertex of the mesh a face's walled holes are opened in: a
// wrapped lattice's seam columns, evaluated at both ends of the period, stay joined.
inline constexpr double GRID_SEAM_WELD_TOL = 1e-9;
// The corners a folded perimeter grid is cut at instead turn the outline by at least this
// (radians) and lie at least this share of the perimeter apart along it; an outline whose
// parameter step back to its start exceeds this many times its longest step goes round a seam.
inline constexpr double CORNER_SPLIT_MIN_TURN = 0.35;
inline constexpr double CORNER_SPLIT_SPACING = 0.01;
inline constexpr double CORNER_SPLIT_CLOSING_STEP_RATIO = 4.0;
// The self-intersection epsilon a region's cage is checked with.
inline constexpr double CAGE_INTERSECTION_EPS = 1e-9;
// Internal seams: the join and point tolerances and the seam tolerance are at least these.
inline constexpr double SEAM_JOIN_TOL_FLOOR = 1e-06;
inline constexpr double SEAM_POINT_TOL_FLOOR = 1e-07;
inline constexpr double SEAM_TOL_FLOOR = 1e-05;

// ---- domains ----------------------------------------------------------------------------------

// The harmonic domain welds with this fraction of the region's diagonal, at least
// DOMAIN_WELD_FLOOR; a perimeter whose mapped area is at or below DEGENERATE_DOMAIN_AREA has
// degenerated.
inline constexpr double DOMAIN_WELD_DIAG_FRACTION = 1e-08;
inline constexpr double DOMAIN_WELD_FLOOR = 1e-09;
inline constexpr double DEGENERATE_DOMAIN_AREA = 1e-10;
// UV domains: a metric scale is at least METRIC_SCALE_FLOOR; a perimeter in the plane at or
// below ZERO_UV_PERIMETER has none; a pole's samples closer than ZERO_POLE_SPREAD are one point;
// a point lies beyond the pole's parameter by POLE_BEYOND_MARGIN plus a fraction of the range;
// the reconstruction error allowed is at least RECONSTRUCTION_TOL_FLOOR.
inline constexpr double METRIC_SCALE_FLOOR = 1e-12;
inline constexpr double ZERO_UV_PERIMETER = 1e-14;
inline constexpr double ZERO_POLE_SPREAD = 1e-7;
inline constexpr double POLE_BEYOND_MARGIN = 1e-9;
inline constexpr double RECONSTRUCTION_TOL_FLOOR = 0.0001;
// A cage vertex this close to a pole is the pole's vertex.
inline constexpr double POLE_VERTEX_DISTANCE = 1e-9;

// ---- feet by Newton ---------------------------------------------------------------------------

// A foot found by Newton from a seed is taken within SEEDED_FOOT_DIAG_FRACTION of its region's
// (or perimeter's) diagonal of its point (the Newton's own limits are the host layer's).
inline constexpr double SEEDED_FOOT_DIAG_FRACTION = 1e-4;
// A single face's perimeter parameters by Newton, in fractions of the face's parameter box (its
// steps are the host layer's SEEDED_UV_STEP_FRACTION and SEEDED_UV_SETTLED_FRACTION): a parameter
// within SEEDED_UV_RIM_FRACTION of a side of the box lies on its rim.
inline constexpr double SEEDED_UV_RIM_FRACTION = 1e-6;
// A foot of a region's seeded projection: the lift's derivatives are differences over
// SEEDED_STEP_DIAG_FRACTION of the region's diagonal and the Newton step has settled below
// SEEDED_SETTLED_DIAG_FRACTION of it.
inline constexpr double SEEDED_STEP_DIAG_FRACTION = 1e-7;
inline constexpr double SEEDED_SETTLED_DIAG_FRACTION = 1e-12;

// ---- holes ------------------------------------------------------------------------------------

// A cap ear whose turn is at or below this is not convex; the in-triangle test's sign margin
// by default.
inline constexpr double CAP_EAR_MIN_TURN = 1e-14;
inline constexpr double POINT_IN_TRIANGLE_EPS = 1e-12;
// Rim points this close to the previous one are one point.
inline constexpr double RIM_POINT_REPEAT = 1e-10;
// A rim's tolerance is at least RIM_TOL_FLOOR; the search for a rim's loop stops when a bound
// passes the best distance by this fraction of it plus RIM_SEARCH_MARGIN.
inline constexpr double RIM_TOL_FLOOR = 1e-07;
inline constexpr double RIM_SEARCH_MARGIN_FRACTION = 1e-9;
inline constexpr double RIM_SEARCH_MARGIN = 1e-12;
// Opened holes: rim vertices this close are one vertex; a ring's rim spacing is at least
// RIM_SPACING_FLOOR; a frame axis no longer than ZERO_FRAME_AXIS has no direction; a quad is
// near a hole when within NEAR_HOLE_BOX_MARGIN of its box.
inline constexpr double RIM_WELD_DISTANCE = 1e-9;
inline constexpr double RIM_SPACING_FLOOR = 1e-9;
inline constexpr double ZERO_FRAME_AXIS = 1e-12;
inline constexpr double NEAR_HOLE_BOX_MARGIN = 1e-6;
// A shared rim's edge towards the inside, or the sum of their directions, no longer than this
// gives no inward direction.
inline constexpr double ZERO_INWARD_LENGTH = 1e-12;

// A point lies on a cage's rim within at most this fraction of the rim's mean step.
inline constexpr double RIM_POINT_REACH_OF_STEP = 0.5;

// A rim point where a cage's rim turns by this much (degrees) or more is a corner of that rim.
inline constexpr double RIM_CORNER_TURN_DEG = 30.0;

// A four-edged face's vertex is a corner of its outline where the outline's samples on either
// side of it turn by this much (degrees) or more, and a point of the perimeter within this
// distance (cm) of the vertex is that vertex.
inline constexpr double FACE_VERTEX_CORNER_TURN_DEG = 32.0;
inline constexpr double FACE_VERTEX_ON_PERIMETER = 1e-6;

// A tube with a window across its seam: its outline sampled this many steps per coedge; a sample
// within this fraction of the period of the seam lies on it, and within this fraction of the
// tube's parameter length of a level lies at that level; the seam's pieces on the two ends of the
// period are one edge when their ends agree within WINDOWED_TUBE_SEAM_MATCH of that length; a cut
// across the face is measured at this many steps.
inline constexpr double WINDOWED_TUBE_SAMPLES_PER_COEDGE = 24.0;
inline constexpr double WINDOWED_TUBE_PARAM_FRACTION = 1e-6;
inline constexpr double WINDOWED_TUBE_SEAM_MATCH = 1e-4;
inline constexpr int WINDOWED_TUBE_CUT_SAMPLES = 32;

// A built quad takes part in the check of a cage beside it when its box comes within the larger
// of NEAR_CAGE_BOX_MARGIN and four times the output contract's epsilon of a quad of that cage.
inline constexpr double NEAR_CAGE_BOX_MARGIN = 1e-6;

// How many crossings a search of the cages beside a rim lists before it stops: enough to see
// every crossing of a cage.
inline constexpr long long ALL_CROSSINGS_LISTED = 1000000;

}  // namespace zr_vx_core
