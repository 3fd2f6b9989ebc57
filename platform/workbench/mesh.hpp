#pragma once
// How the workbench's mesh calculator assembled a mesh. The kernel's Delaunay mesher slows down
// with the square of the node count of the face it meshes (its search grids stay coarse while the
// nodes multiply), so a face whose mesh would be large is divided into pieces of bounded area,
// each meshed on its own, and the pieces' meshes are joined along their common edges.
#include <condition_variable>
#include <mutex>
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

// The meshes of large faces (estimated above kMeshWholeFaceNodes) that callers on several
// threads ask at once are made together while their estimated nodes add up to no more than this
// (MeshesAtOnce). A large mesh takes some hundred bytes a node while it is made (the kernel's
// Delaunay structures, the pieces' meshes and their join), so those under way hold a few GB at most.
inline constexpr double kMeshNodesAtOnce = 3.0e6;

// Work of a known size done on several threads at once within a limit: enter(size) waits while
// the work under way and its own would pass the limit, unless none is under way (work larger
// than the limit goes ahead alone), and the Ticket it gives ends the work when it goes.
class MeshesAtOnce {
 public:
  explicit MeshesAtOnce(double limit) : limit_(limit) {}
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept : gate_(other.gate_), size_(other.size_) { other.gate_ = nullptr; }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();

   private:
    friend class MeshesAtOnce;
    Ticket(MeshesAtOnce* gate, double size) : gate_(gate), size_(size) {}
    MeshesAtOnce* gate_;
    double size_;
  };
  Ticket enter(double size);
  // The largest sum of sizes under way at once so far.
  double peak() const;

 private:
  double limit_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  int count_ = 0;
  double under_way_ = 0.0, peak_ = 0.0;
};

struct MeshAssembly {
  int pieces = 1;              // 1: the face was meshed whole
  int largestPieceNodes = 0;   // node count of the largest piece's own mesh
};

// The assembly of a mesh made by this host's calculator; nothing for any other mesh.
std::optional<MeshAssembly> meshAssembly(const Ptr<TriangleMesh>& mesh);

}  // namespace platform::workbench
