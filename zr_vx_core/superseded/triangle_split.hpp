#pragma once
// The earlier cage of one face made from its display triangulation: every usable triangle split
// into three quads meeting at its centroid, corners and edge midpoints shared between triangles.
#include <string>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace zr_vx_core {

struct TriangleSplitReport {
  std::string method = "trimmed face triangle mesh split into 3 quads/triangle";
  long long nodes = 0;
  long long source_triangles = 0;
  long long used_triangles = 0;
  long long skipped_triangles = 0;
  long long quads = 0;
  long long bad_quads = 0;
  double mesh_tol_cm = 0.0;
};

// A new, unwelded vertex; a point that is not finite is refused (std::invalid_argument).
inline std::int64_t _append_obj_vertex_raw(QuadObjBuilder& builder, const CagePoint& p) {
  return builder.append_vertex(p);
}

// Failure texts (std::runtime_error): "trimmed face mesh extraction failed" (no display mesh,
// or fewer than 3 nodes or indices; nothing appended), "trimmed face mesh has a non-finite
// node" (a triangle of valid, distinct indices has a node that is not finite; nothing
// appended), "triangle-
// to-quad produced no usable quads" (the vertices already appended stay).
TriangleSplitReport _face_triangle_mesh_to_three_quad_obj(QuadObjBuilder& builder,
                                                          const platform::Ptr<platform::BRepFace>& face,
                                                          const std::string& group, double mesh_tol_cm,
                                                          double geom_tol_cm);

}  // namespace zr_vx_core
