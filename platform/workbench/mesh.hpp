#pragma once
// How the workbench's mesh calculator assembled a mesh. The kernel's Delaunay mesher slows down
// with the square of the node count of the face it meshes (its search grids stay coarse while the
// nodes multiply), so a face whose mesh would be large is divided into pieces of bounded area,
// each meshed on its own, and the pieces' meshes are joined along their common edges.
#include <optional>

#include "platform/api/mesh.hpp"

namespace platform::workbench {

// A face whose mesh is estimated at no more than this many nodes is meshed whole.
inline constexpr int kMeshWholeFaceNodes = 12000;
// The node count a piece of a divided face is meant to hold.
inline constexpr int kMeshPieceTargetNodes = 3000;
// No piece of a divided face holds more nodes than this: a piece above it divides the face again
// into more pieces (within a few attempts).
inline constexpr int kMeshPieceMaxNodes = 4 * kMeshPieceTargetNodes;

struct MeshAssembly {
  int pieces = 1;              // 1: the face was meshed whole
  int largestPieceNodes = 0;   // node count of the largest piece's own mesh
};

// The assembly of a mesh made by this host's calculator; nothing for any other mesh.
std::optional<MeshAssembly> meshAssembly(const Ptr<TriangleMesh>& mesh);

}  // namespace platform::workbench
