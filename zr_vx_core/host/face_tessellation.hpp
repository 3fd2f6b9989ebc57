// A face's display tessellation as a plain triangle mesh: the host's mesh calculator run at a
// requested surface tolerance, read into model points and a flat list of node indices.
#pragma once

#include <cstdint>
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

// A face's tessellation for a measure that asks the surface tolerance `mesh_tol_cm` of a face
// whose mesh at that tolerance may be too large to hold: the tessellation
// `_triangle_mesh_nodes_and_indices(face, mesh_tol_cm)` gives, unless a mesh of the face at a
// coarser tolerance already holds more than `max_triangles` triangles (a finer mesh never holds
// fewer). Then it is the finest of the meshes tried whose triangles stay within
// `max_triangles` (the coarsest tried where none does), made at `tolerance_cm`, and `coarser`
// is set. The meshes tried are made at BOUNDED_MESH_COARSEST_FACTOR times the asked tolerance
// (at least MIN_MESH_TOLERANCE_CM), then at each BOUNDED_MESH_STEP-th of the one before; none
// is tried further once one holds few enough triangles that the asked mesh, at most
// (factor ^ BOUNDED_MESH_GROWTH) times as many, keeps within `max_triangles`, or once one gives
// no triangles. The meshes tried log nothing.
struct BoundedFaceTessellation {
  FaceTessellation tessellation;
  double tolerance_cm = 0.0;  // the calculator's tolerance it was made at
  bool coarser = false;
};
inline constexpr double BOUNDED_MESH_COARSEST_FACTOR = 256.0;
inline constexpr double BOUNDED_MESH_STEP = 4.0;
// A mesh's triangles grow about as its tolerance shrinks (its cells' sides as the root of the
// tolerance, both ways on a doubly curved face); the host's pieces of a large face add a little.
inline constexpr double BOUNDED_MESH_GROWTH = 1.25;
BoundedFaceTessellation _triangle_mesh_within(const platform::Ptr<platform::BRepFace>& face, double mesh_tol_cm,
                                              std::int64_t max_triangles);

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
