// A face's display tessellation as a plain triangle mesh: the host's mesh calculator run at a
// requested surface tolerance, read into model points and a flat list of node indices.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// Node points (cm) in the host's order and the flat index list, three entries per triangle,
// also in the host's order. The indices are not checked against the nodes.
struct FaceTessellation {
  std::vector<Vec3> nodes;
  std::vector<long long> indices;
};

// Tessellates `face` with a new mesh calculator at the surface tolerance max(mesh_tol_cm,
// MIN_MESH_TOLERANCE_CM) cm (no value, or a refused value, keeps the calculator's default). No mesh gives two
// empty lists; a mesh without indices and at least three nodes gives the indices 0..n-1. Never
// fails: an unexpected error is logged as "triangle mesh extraction failed: {}" and gives two
// empty lists.
FaceTessellation _triangle_mesh_nodes_and_indices(const platform::Ptr<platform::BRepFace>& face,
                                                  std::optional<double> mesh_tol_cm);

// The same tessellation without writing to the log, for a caller on another thread: the line
// that would have been logged is put in `failure` (left as it is when nothing failed), for the
// caller to log where the tessellation's result is taken.
FaceTessellation _triangle_mesh_nodes_and_indices_unlogged(const platform::Ptr<platform::BRepFace>& face,
                                                           std::optional<double> mesh_tol_cm,
                                                           std::optional<std::string>& failure);

// The same host mesh with each node's surface parameters (the mesh's texture coordinates), for
// callers that start a search on the surface from a node. No mesh or a failure of the host
// gives empty lists; a mesh whose parameters the host does not give, one pair for every node,
// keeps its nodes and indices without parameters.
struct FaceParameterTessellation {
  std::vector<Vec3> nodes;
  std::vector<Vec2> uvs;
  std::vector<long long> indices;
};
FaceParameterTessellation _triangle_mesh_with_parameters(const platform::Ptr<platform::BRepFace>& face,
                                                         double mesh_tol_cm);

}  // namespace zr_vx_core
