// Closest-point projection onto a triangle mesh: the projection interface every user of a face
// projection relies on, and its pure implementation over a bounding-volume tree.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// The point of the solid triangle a-b-c nearest p (Voronoi-region classification; a triangle
// with collinear corners falls back to the nearest of its three edges, ties to the earlier edge
// a-b, then b-c, then c-a). Every edge must be longer than 0.
Vec3 _closest_point_on_triangle3(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

// Answer of `project`: the closest point on the mesh (the query itself when ok is false), whether
// it is a point of the mesh, and the distance in cm (0.0 when ok is false).
struct ProjectionHit {
  Vec3 q{};
  bool ok = false;
  double dist = 0.0;
};

// Answer of `project_ex`: the same three fields and the unit normal of the triangle that holds q
// (right-hand rule over its stored corners), when it has one.
struct ProjectionHitEx {
  Vec3 q{};
  bool ok = false;
  double dist = 0.0;
  std::optional<Vec3> normal;
};

// The projection interface. A projection never changes after construction; queries expect
// finite points.
class Projection {
 public:
  virtual ~Projection() = default;
  virtual bool valid() const = 0;
  virtual ProjectionHit project(const Vec3& p) const = 0;
  virtual ProjectionHitEx project_ex(const Vec3& p) const = 0;
};

using ProjectionPtr = std::shared_ptr<const Projection>;

// The pure closest-point projection. Triangles whose indices are out of range or which have an
// edge of at most 1e-12 cm are dropped; a mesh with a non-finite node is invalid. The search is
// exact: it returns the closest point over all kept triangles, and of several triangles at
// exactly the same squared distance the one of lowest index.
class TriProjection : public Projection {
 public:
  using Tri = std::array<long long, 3>;

  // What one search found: the closest point, its squared distance (cm^2) and the index in
  // `tris` of the triangle that holds it.
  struct Found {
    Vec3 best_q{};
    double best_d2 = 0.0;
    long long best_ti = -1;
  };

  TriProjection(const std::vector<Vec3>& nodes, const std::vector<long long>& indices);
  TriProjection(const std::optional<std::vector<Vec3>>& nodes, const std::vector<long long>& indices);

  bool valid() const override { return valid_; }
  // Throws std::invalid_argument for a non-finite query on a valid projection.
  ProjectionHit project(const Vec3& p) const override;
  ProjectionHitEx project_ex(const Vec3& p) const override;

  // The search itself; only for a valid projection and a finite p.
  Found _project_impl(const Vec3& p) const;

  const std::vector<Vec3>& nodes() const { return nodes_; }
  const std::vector<Tri>& tris() const { return tris_; }
  const Vec3& minp() const { return minp_; }
  const Vec3& maxp() const { return maxp_; }

 private:
  // A node of the bounding-volume tree, in depth-first order: an inner node's left child
  // follows it directly, its right child is at `right`.
  struct BvhNode {
    Vec3 lo{}, hi{};          // axis-aligned box
    std::uint32_t first = 0;  // leaf: first position in order_
    std::uint32_t count = 0;  // leaf: number of triangles; 0 for an inner node
    std::uint32_t right = 0;  // inner: index of the right child
    std::uint32_t frame = 0;  // 1 + index into frames_, or 0 when the node has no frame
  };
  // A box oriented along the mean normal of a nearly flat node: on curved smooth surfaces it is
  // far thinner than the axis-aligned box, which keeps far queries from opening many nodes.
  struct Frame {
    Vec3 axis[3];
    double lo[3], hi[3];
  };

  // What the tree build knows of each triangle: its box, the box's centre and its area vector
  // (the cross product of two edges from the first corner) with that vector's length.
  struct TriBounds {
    std::vector<Vec3> lo, hi, centre, area;
    std::vector<double> area_length;
  };
  // Nodes and frames of a tree or subtree under construction, indices within it.
  struct Subtree {
    std::vector<BvhNode> nodes;
    std::vector<Frame> frames;
  };
  // Builds the node of the positions [first, first + count) of order_ and its subtrees into
  // `out`; `depth` is the node's depth in the whole tree.
  std::uint32_t build_node(std::uint32_t first, std::uint32_t count, const TriBounds& bounds, Subtree& out,
                           int depth);
  void build(const std::vector<long long>& indices);
  void build_tree();
  double lower_bound_d2(const Vec3& p, const BvhNode& nd) const;

  std::vector<Vec3> nodes_;
  std::vector<Tri> tris_;
  bool valid_ = false;
  Vec3 minp_{0.0, 0.0, 0.0};
  Vec3 maxp_{0.0, 0.0, 0.0};
  // Corners of each triangle, in tree order, for cache-friendly leaf tests.
  std::vector<std::array<Vec3, 3>> corners_;
  std::vector<std::uint32_t> order_;  // tree position -> triangle index
  std::vector<BvhNode> tree_;
  std::vector<Frame> frames_;
  double pad_ = 0.0;  // outward padding of every bound, cm
};

}  // namespace zr_vx_core
