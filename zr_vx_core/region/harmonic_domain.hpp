// The harmonic disk domain of a region: its faces' tessellations, joined and with the holes
// capped, welded and mapped onto the unit disk.
#pragma once

#include <optional>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/region/region_domain.hpp"

namespace zr_vx_core {

// "Build the combined, capped triangle domain and Tutte embedding." Tessellates the faces at
// max(mesh_tol_cm, 1e-5) cm (coarsened by 2.5 up to four times while faces and caps exceed
// 12000 triangles), caps the hole loops, builds the engine's disk domain at the weld tolerance
// max(0.35 tess_tol, 1e-8 diag_cm, 1e-9) times 1, 2 or 4 until it is one piece, and maps the
// outer perimeter into the disk. Normals are turned to agree with the first face's outward
// normal. The solve pumps host events on every progress call. Throws std::runtime_error
// "Geometry engine is unavailable: {}", "combined tessellation extraction failed", "harmonic
// domain is not connected: {}", "harmonic perimeter mapping degenerated" or "harmonic
// perimeter mapping self-intersects"; failures of the tessellation, capping and mapping pass
// through.
RegionDomain _harmonic_domain_v50(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                  const std::vector<Vec3>& loop_pts,
                                  const std::optional<std::vector<std::vector<Vec3>>>& inner_loops,
                                  double mesh_tol_cm, double diag_cm);

}  // namespace zr_vx_core
