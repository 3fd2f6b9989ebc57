// One BRep edge as an ordered model-space polyline from its start vertex to its end vertex.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/tolerances.hpp"

namespace zr_vx_core {

// Samples `edge` at max(2, trunc(n)) + 1 evenly spaced parameters of its curve, each evaluated
// on its own; the exact vertex points stand in for the two end parameters. A parameter the
// evaluator rejects is skipped and counted; when samples were lost (or fewer than two were
// gathered) the curve's strokes (at max(0.25 tol, 1e-6) cm) replace the samples when they hold
// more points. Missing end vertices farther than tol from the ends are added, and points within
// max(0.05 tol, 1e-10) cm of their predecessor dropped. tol_cm is raised to at least 1e-7.
// Answers at least two points, or none (logged as "edge 3D sample failed after endpoint/stroke
// recovery: ..."); a recovered edge is logged as "edge 3D sample recovered: ...". No host error
// leaves it; a non-finite n throws std::invalid_argument.
std::vector<Vec3> _sample_edge_3d(const platform::Ptr<platform::BRepEdge>& edge, double n,
                                  double tol_cm = DEFAULT_EDGE_SAMPLE_TOL);

// Moves each of `points` onto the nearest point of the curves of the region's outline edges (the
// edges exactly one of `comp_faces` uses) where that lies within `within_cm`: an outline drawn
// through samples of those curves leaves them along its chords, and so does a rim laid on it.
// A point farther from every outline curve, or whose nearest curve point the host cannot give,
// stays. Returns how many points moved. Failures of the edge census reach the caller.
std::size_t _onto_outline_curves(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                 std::vector<Vec3>& points, double within_cm);

}  // namespace zr_vx_core
