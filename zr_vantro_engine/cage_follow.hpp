// Surface-follow compensation: offsets cage vertices so that the Catmull-Clark limit surface of
// the cage passes through the positions the vertices had before the call (their targets).
//
// The limit evaluation and the fold tests that the compensation uses are exposed as small
// objects over its working data, so that they can be checked on their own.
#pragma once

#include <array>
#include <vector>

#include "zr_vantro_engine/cage_boundary.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"

namespace zr_vantro_engine {

struct FollowCompensationResult {
  double max_shift = 0.0;        // largest distance of a movable vertex from its target
  double max_residual = 0.0;     // largest distance of a movable vertex's limit from its target
  double global_fold_scale = 1.0;  // 1.0 unless the global scale search of the fold guard ran
  int locally_retreated_vertex_count = 0;
};

// Limit positions of cage vertices under Catmull-Clark rules.
//   * A vertex of a boundary loop: (previous + 4 vertex + next) / 6 over its loop alone.
//   * Any other vertex with n >= 3 distinct edge neighbours and exactly n diagonal entries
//     (one per quad around it): (n^2 v + 4 sum(edge neighbours) + sum(diagonals)) / (n (n + 5)).
//   * Every other vertex (fewer than three edge neighbours, or a number of quads around it that
//     differs from its number of edge neighbours) yields its own position.
// Only quads enter the neighbourhoods; positions are passed at each evaluation.
class CageLimitStencil {
 public:
  CageLimitStencil(const QuadMesh& mesh, const std::vector<BoundaryLoop>& loops);
  explicit CageLimitStencil(const QuadMesh& mesh);  // with mesh_boundary_loops(mesh)

  Vec3 _limit_of(int i, const std::vector<Vec3>& cur) const;

  // True when _limit_of(i) is the interior stencil (not the boundary rule and not the guard).
  bool interior_stencil_applies(int i) const;
  bool on_boundary(int i) const { return on_boundary_[static_cast<std::size_t>(i)] != 0; }
  int bprev(int i) const { return bprev_[static_cast<std::size_t>(i)]; }
  int bnext(int i) const { return bnext_[static_cast<std::size_t>(i)]; }
  const std::vector<int>& enbr(int i) const { return enbr_[static_cast<std::size_t>(i)]; }
  const std::vector<int>& diag(int i) const { return diag_[static_cast<std::size_t>(i)]; }
  std::size_t vertex_count() const { return enbr_.size(); }

 private:
  std::vector<std::vector<int>> enbr_;
  std::vector<std::vector<int>> diag_;
  std::vector<char> on_boundary_;
  std::vector<int> bprev_, bnext_;
};

// Steps between loop positions i and c on a loop of n positions, the shorter way round.
int corner_step_distance(int i, int n, int c);

// Fold tests of the compensation. The reference normal of each quad and the signs of its four
// corner triangles, (a,b,c), (a,c,d), (b,c,d), (a,b,d), are taken at the targets. A quad is
// folded when one of its triangles had a definite side at the targets and now lies strictly on
// the other side. Vertices outside `movable` are always taken at their targets.
class CageFoldTests {
 public:
  CageFoldTests(const std::vector<Quad>& quads, const std::vector<Vec3>& tgt,
                const std::vector<int>& movable);

  static Vec3 _qnormal(const std::vector<Vec3>& pts, const Quad& q);
  template <class Get>
  std::array<double, 4> _tri_dots(const Get& get, std::size_t qi, const Quad& q) const;
  // Quads folded with movable vertices at `cur`, ascending.
  std::vector<int> _flipped_now(const std::vector<Vec3>& cur) const;
  // Quads folded with every movable vertex at tgt + (cur - tgt) * scale.
  int _fold_count_at(double scale, const std::vector<Vec3>& cur) const;

  const std::vector<Vec3>& ref_n() const { return ref_n_; }
  const std::vector<std::array<double, 4>>& base_sign() const { return base_sign_; }

 private:
  bool any_flipped(const std::array<double, 4>& values, std::size_t qi) const;

  const std::vector<Quad>& quads_;
  const std::vector<Vec3>& tgt_;
  const std::vector<int>& movable_;
  std::vector<char> movable_set_;
  std::vector<Vec3> ref_n_;
  std::vector<std::array<double, 4>> base_sign_;
};

// Damped Jacobi inversion of the limit rule (iters >= 1 iterations), then a tangential limit
// (0.4 x shortest incident edge; none along the boundary within two steps of a corner), a clamp
// of every move to max_shift_factor x shortest incident edge, and a fold guard (up to 40 local
// retreats to 70%, then a global scale search). Corners of the boundary loops (turning angle
// strictly above corner_deg) never move; with interior false only boundary vertices move.
// `locked` is not consulted. verts is written once, at the end.
FollowCompensationResult compensate_surface_follow(QuadMesh& mesh, double corner_deg = 30.0,
                                                   int iters = 30, double damp = 0.7,
                                                   double max_shift_factor = 0.75,
                                                   bool interior = true);

// Boundary-only compensation: compensate_surface_follow with damp 0.7 and interior false.
FollowCompensationResult compensate_boundary_follow(QuadMesh& mesh, double corner_deg = 30.0,
                                                    int iters = 15,
                                                    double max_shift_factor = 0.75);

// Turning angle in degrees at a loop vertex from the unit incoming and outgoing directions.
double loop_turning_angle_deg(const Vec3& prev, const Vec3& at, const Vec3& next);

// ---------------------------------------------------------------------------------------------

template <class Get>
std::array<double, 4> CageFoldTests::_tri_dots(const Get& get, std::size_t qi, const Quad& q) const {
  const Vec3 a = get(q[0]);
  const Vec3 b = get(q[1]);
  const Vec3 c = get(q[2]);
  const Vec3 d = get(q[3]);
  const Vec3& rn = ref_n_[qi];
  auto tri = [&rn](const Vec3& t0, const Vec3& t1, const Vec3& t2) {
    return _dot(_cross(_sub(t1, t0), _sub(t2, t0)), rn);
  };
  return {tri(a, b, c), tri(a, c, d), tri(b, c, d), tri(a, b, d)};
}

}  // namespace zr_vantro_engine
