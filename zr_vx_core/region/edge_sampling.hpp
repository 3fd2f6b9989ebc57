// One BRep edge as an ordered model-space polyline from its start vertex to its end vertex.
#pragma once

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

}  // namespace zr_vx_core
