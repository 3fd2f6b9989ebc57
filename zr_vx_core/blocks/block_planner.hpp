// The tolerance block planner: the block plan of the faces of one conversion run. Every face
// with four logical corners becomes a four-sided block whose sides are logical segments (the
// pieces into which the faces' corners cut the BRep edges); each segment gets the division
// counts that the edge, surface and density tolerances demand, capped by the minimum mesh
// pitch; one count per segment is solved so that opposite block sides agree; the plan reports
// the faces that did not become blocks, the BRep edges over the per-edge cap, each face's grid
// size, the estimated quad count and the reachable tolerances.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/blocks/block_plan.hpp"
#include "zr_vx_core/blocks/density_mode.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"

namespace zr_vx_core {

// The planner's parameters after `v_div`, with their defaults.
struct BlockAnalysisOptions {
  std::int64_t max_face_div = 96;  // per-BRep-edge division cap (at least 1)
  double corner_deg = 32.0;
  std::optional<std::int64_t> quad_limit;  // absent, 0 or negative: none
  bool verbose = true;
  std::optional<double> min_mesh_pitch_cm = 0.0;  // absent or <= 0: none
  std::optional<double> sampling_tol_cm;          // absent: the clamped edge tolerance
  std::optional<std::string> density_mode = "mixed";  // "mixed", "uv" or "tolerance"; exact match
  double max_element_len_cm = 0.0;                 // <= 0: off
};

// The face's tolerance cell (at most `fallback_cell`), the number of measured display-mesh
// triangles and the 35th-percentile triangle edge length (0.0 when nothing was measured). Any
// failure, of the host tessellation too, gives (fallback_cell, 0, 0.0).
std::tuple<double, std::int64_t, double> _face_tolerance_cell_v1751(const platform::Ptr<platform::BRepFace>& face,
                                                                     double surface_tol_cm, double fallback_cell);

// The same measurement without writing to the log: the line the tessellation would have logged
// is in `failure`, for the caller to log where it takes the cell.
struct MeasuredToleranceCell {
  double cell = 0.0;
  std::int64_t triangles = 0;
  double sample = 0.0;
  std::optional<std::string> failure;
};
MeasuredToleranceCell _face_tolerance_cell_unlogged(const platform::Ptr<platform::BRepFace>& face,
                                                    double surface_tol_cm, double fallback_cell);

// The two halves of that measurement. The mesh it measures, fetched from the host (on the
// user-interface thread, like every host call), with the line its tessellation would have logged
// in `failure`; and the cell of a mesh so fetched, from plain data alone, so that it may run on a
// helper thread. Its `failure` stays empty: the mesh's line is the fetch's.
FaceTessellation _face_tolerance_mesh_unlogged(const platform::Ptr<platform::BRepFace>& face, double surface_tol_cm,
                                               std::optional<std::string>& failure);
MeasuredToleranceCell _face_tolerance_cell_of_mesh(const FaceTessellation& mesh, double fallback_cell);

// A face's tolerance cell: the cell, the number of display-mesh triangles (measured, or
// predicted for the surface tolerance when the cell is estimated), the 35th-percentile triangle
// edge length it came from, and whether it was estimated.
struct FaceToleranceCell {
  double cell = 0.0;
  std::int64_t triangles = 0;
  double sample = 0.0;
  bool estimated = false;
};

// The largest mesh on which a run that will stop at the cap measures a face's tolerance cell;
// above it the cell is estimated from a coarser mesh.
inline constexpr std::int64_t ESTIMATED_CELL_TRIANGLES = 150000;

// The tolerances, as multiples of the requested one, of the coarse meshes a face's tolerance
// cell is estimated from.
inline constexpr double COARSE_FACTOR = 256.0;
inline constexpr double COARSEST_FACTOR = 4096.0;

// The face's tolerance cell as `_face_tolerance_cell_v1751` measures it when the mesh at
// `surface_tol_cm` is predicted to hold at most `max_triangles` triangles; otherwise estimated
// from the mesh at COARSE_FACTOR times the tolerance (at COARSEST_FACTOR times when that one is
// predicted above `max_triangles` too): a mesh's edge lengths grow as the square root of its
// tolerance, and its triangle count as the tolerance itself.
FaceToleranceCell _face_tolerance_cell_within(const platform::Ptr<platform::BRepFace>& face, double surface_tol_cm,
                                              double fallback_cell, std::int64_t max_triangles);

// The same choice with the face's measurement at a tolerance given: (cell, triangles, sample) as
// _face_tolerance_cell_v1751 answers them for the face and `fallback_cell`.
using CellMeasure = std::function<std::tuple<double, std::int64_t, double>(double tol_cm)>;
FaceToleranceCell _face_tolerance_cell_within(double surface_tol_cm, double fallback_cell, std::int64_t max_triangles,
                                              const CellMeasure& measure);

// Plans `faces` (lengths in cm). Returns no plan when the engine is not available, when no face
// has a usable outer loop ("BLOCKS 5.25: no usable outer loop") or when the interval solve
// raises ("BLOCKS 5.25: interval solve failed:"); a short plan (`full` false) when no face
// became a block; a full plan otherwise. When a minimum pitch is set and neither the
// pitch-bounded solve nor the solve without pitch caps reaches ok, the plan comes back with
// `interval_solve_failed` set (its tables and blocks, no usable solution). Without a minimum
// pitch a solve that does not reach ok is returned as it is, with the report's ok false.
// Writes "BLOCKS 5.25/5.37/5.39" log lines; the verbose flag adds the per-segment and
// per-face detail lines. Stores 0.0 in the run setting GLOBAL_TARGET_CELL.
std::optional<BlockPlan> _face_block_analysis_v1752(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                                    double edge_tol_cm, double surface_tol_cm, double u_div,
                                                    double v_div, const BlockAnalysisOptions& options = {});

}  // namespace zr_vx_core
