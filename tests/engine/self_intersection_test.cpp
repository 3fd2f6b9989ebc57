#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/predicates.hpp"
#include "zr_vantro_engine/self_intersection.hpp"
#include "tests/support/self_intersection_reports.hpp"

using namespace zr_vantro_engine;

namespace {

using Quad = std::array<long long, 4>;

// An nx-by-ny grid of unit cells in the plane z = 0, vertices row by row.
struct Grid {
  std::vector<Vec3> verts;
  std::vector<Quad> quads;
};
Grid planar_grid(int nx, int ny) {
  Grid g;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) g.verts.push_back({double(i), double(j), 0.0});
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const long long a = j * (nx + 1) + i;
      g.quads.push_back({a, a + 1, a + nx + 2, a + nx + 1});
    }
  return g;
}

// Two unit squares in z = 0 and z = dz, no shared vertices.
Grid two_squares(double dz, double dx = 0.0) {
  Grid g;
  g.verts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
             {dx, 0, dz}, {dx + 1, 0, dz}, {dx + 1, 1, dz}, {dx, 1, dz}};
  g.quads = {{0, 1, 2, 3}, {4, 5, 6, 7}};
  return g;
}

// The search as a literal sort-and-sweep along x with an active list: the reference whose
// counts and stops the search must reproduce exactly.
SelfIntersectionReport reference_sweep(const std::vector<Vec3>& verts,
                                       const std::vector<Quad>& quads, double eps,
                                       long long hit_limit, long long pair_limit) {
  struct Rec {
    Box3 box;
    long long q;
  };
  std::vector<Rec> recs;
  SelfIntersectionReport rep;
  for (std::size_t i = 0; i < quads.size(); ++i) {
    std::array<Vec3, 4> p;
    for (int k = 0; k < 4; ++k) p[k] = verts[static_cast<std::size_t>(quads[i][k])];
    if (_quad_self_crosses(p, eps)) rep.self_crossing_quads.push_back(static_cast<long long>(i));
    Box3 b;
    for (int a = 0; a < 3; ++a) {
      b[a] = std::min({p[0][a], p[1][a], p[2][a], p[3][a]});
      b[a + 3] = std::max({p[0][a], p[1][a], p[2][a], p[3][a]});
    }
    recs.push_back({b, static_cast<long long>(i)});
  }
  std::sort(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) {
    return std::tie(a.box[0], a.box[3], a.q) < std::tie(b.box[0], b.box[3], b.q);
  });
  std::vector<Rec> active;
  auto tri = [&](long long q, int w) {
    const Quad& c = quads[static_cast<std::size_t>(q)];
    const auto& V = verts;
    return w == 0 ? Triangle3{V[c[0]], V[c[1]], V[c[2]]} : Triangle3{V[c[0]], V[c[2]], V[c[3]]};
  };
  for (const Rec& cur : recs) {
    std::vector<Rec> kept;
    for (const Rec& r : active)
      if (r.box[3] >= cur.box[0] - eps) kept.push_back(r);
    active = kept;
    for (const Rec& o : active) {
      if (!_aabb_overlap3(cur.box, o.box, eps)) continue;
      bool share = false;
      for (long long x : quads[static_cast<std::size_t>(cur.q)])
        for (long long y : quads[static_cast<std::size_t>(o.q)]) share = share || x == y;
      if (share) continue;
      if (++rep.candidate_pairs > pair_limit) {
        rep.truncated = true;
        break;
      }
      ++rep.tested_pairs;
      bool hit = false;
      for (int a = 0; a < 2 && !hit; ++a)
        for (int b = 0; b < 2 && !hit; ++b)
          hit = _triangles_intersect3d(tri(cur.q, a), tri(o.q, b), eps);
      if (hit) {
        rep.intersections.emplace_back(std::min(cur.q, o.q), std::max(cur.q, o.q));
        if (static_cast<long long>(rep.intersections.size()) >= hit_limit) {
          rep.early_exit = true;
          break;
        }
      }
    }
    if (rep.truncated || rep.early_exit) break;
    active.push_back(cur);
  }
  std::sort(rep.intersections.begin(), rep.intersections.end());
  rep.epsilon = eps;
  return rep;
}

// Random small cages: a jittered, folded sheet plus random loose quads, so that box overlaps,
// shared vertices, collisions and bow-ties all occur.
Grid random_cage(std::mt19937& rng, bool snap_x) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Grid g = planar_grid(4, 3);
  for (Vec3& p : g.verts) {
    p[0] += 0.3 * u(rng);
    p[1] += 0.3 * u(rng);
    p[2] = 0.8 * u(rng);
  }
  const long long base = static_cast<long long>(g.verts.size());
  std::uniform_int_distribution<int> nloose(2, 8);
  const int loose = nloose(rng);
  for (int k = 0; k < loose; ++k) {
    const Vec3 c{2 + 2 * u(rng), 1.5 + 1.5 * u(rng), 0.5 * u(rng)};
    for (int m = 0; m < 4; ++m) g.verts.push_back({c[0] + u(rng), c[1] + u(rng), c[2] + u(rng)});
    const long long b = base + 4 * k;
    g.quads.push_back({b, b + 1, b + 2, b + 3});
  }
  // Snapped x coordinates make many boxes share their minimum and maximum x, so the visiting
  // order falls back to the quad index.
  if (snap_x)
    for (Vec3& p : g.verts) p[0] = std::round(p[0] * 2.0) / 2.0;
  return g;
}

}  // namespace

TEST(SelfIntersection, EmptyInputGivesTheEmptyRecord) {
  const Grid g = planar_grid(1, 1);
  for (const auto& r : {quad_mesh_self_intersections({}, g.quads),
                        quad_mesh_self_intersections(g.verts, std::vector<Quad>{})}) {
    EXPECT_TRUE(r.intersections.empty());
    EXPECT_TRUE(r.self_crossing_quads.empty());
    EXPECT_EQ(r.candidate_pairs, 0);
    EXPECT_EQ(r.tested_pairs, 0);
    EXPECT_FALSE(r.truncated);
    EXPECT_FALSE(r.early_exit);
    EXPECT_FALSE(r.epsilon.has_value());
  }
}

TEST(SelfIntersection, ToleranceDefaults) {
  const Grid g = planar_grid(1, 1);
  EXPECT_EQ(*quad_mesh_self_intersections(g.verts, g.quads, 0.0).epsilon, 1e-12);
  EXPECT_EQ(*quad_mesh_self_intersections(g.verts, g.quads, -5.0).epsilon, 1e-12);
  EXPECT_EQ(*quad_mesh_self_intersections(g.verts, g.quads, 0.25).epsilon, 0.25);
  std::vector<Vec3> same(4, Vec3{3, 3, 3});
  EXPECT_EQ(*quad_mesh_self_intersections(same, g.quads).epsilon, 1e-09);
  // Diagonal 100 (an unused vertex counts for the extent).
  const std::vector<Vec3> v{{0, 0, 0}, {60, 0, 0}, {60, 80, 0}, {0, 80, 0}};
  EXPECT_DOUBLE_EQ(*quad_mesh_self_intersections(v, g.quads).epsilon, 1e-08);
  // An unused vertex counts for the extent too.
  std::vector<Vec3> w(4, Vec3{0, 0, 0});
  w.push_back({0, 600, 800});
  EXPECT_DOUBLE_EQ(*quad_mesh_self_intersections(w, g.quads).epsilon, 1e-07);
}

TEST(SelfIntersection, NonFiniteVertexRaises) {
  Grid g = planar_grid(2, 2);
  g.verts.push_back({std::nan(""), 0, 0});  // unused, still rejected
  EXPECT_THROW(quad_mesh_self_intersections(g.verts, g.quads), NonFiniteInputError);
  g.verts.back() = {0, INFINITY, 0};
  EXPECT_THROW(quad_mesh_self_intersections(g.verts, g.quads), NonFiniteInputError);
}

TEST(SelfIntersection, CleanGridHasNoHitsAndFoldedGridHas) {
  Grid g = planar_grid(4, 4);
  auto r = quad_mesh_self_intersections(g.verts, g.quads);
  EXPECT_TRUE(r.intersections.empty());
  EXPECT_TRUE(r.self_crossing_quads.empty());
  EXPECT_EQ(r.candidate_pairs, 0);  // planar grid: overlapping boxes always share a vertex
  EXPECT_FALSE(r.truncated);
  EXPECT_FALSE(r.early_exit);
  // Push interior vertex (1,1) through the cells on the far side of (2,2): the quads around
  // (1,1) now cross quads they share no vertex with.
  g.verts[6] = {2.6, 2.6, 0.0};
  r = quad_mesh_self_intersections(g.verts, g.quads, std::nullopt, 100);
  EXPECT_FALSE(r.intersections.empty());
  for (auto [i, j] : r.intersections) {
    EXPECT_LT(i, j);
    const bool touches_moved = std::count(g.quads[i].begin(), g.quads[i].end(), 6) +
                                   std::count(g.quads[j].begin(), g.quads[j].end(), 6) >
                               0;
    EXPECT_TRUE(touches_moved) << i << "," << j;
  }
  // Quad 0 (cell (0,0), corner (1,1) moved) and quad 10 (cell (2,2)) overlap in the plane.
  EXPECT_TRUE(std::count(r.intersections.begin(), r.intersections.end(),
                         std::pair<long long, long long>{0, 10}));
}

TEST(SelfIntersection, CoincidentUnweldedQuadsAreReported) {
  const Grid g = two_squares(0.0);
  const auto r = quad_mesh_self_intersections(g.verts, g.quads);
  ASSERT_EQ(r.intersections.size(), 1u);
  EXPECT_EQ(r.intersections[0], (std::pair<long long, long long>{0, 1}));
  EXPECT_EQ(r.candidate_pairs, 1);
  EXPECT_EQ(r.tested_pairs, 1);
}

TEST(SelfIntersection, TouchingCountsOnlyWithinTheTolerance) {
  // Side by side in one plane: a gap of half the tolerance touches, twice the tolerance not.
  const double eps = 1e-3;
  EXPECT_EQ(quad_mesh_self_intersections(two_squares(0.0, 1.0 + 0.5 * eps).verts,
                                         two_squares(0.0).quads, eps)
                .intersections.size(),
            1u);
  const auto apart = quad_mesh_self_intersections(two_squares(0.0, 1.0 + 2 * eps).verts,
                                                  two_squares(0.0).quads, eps);
  EXPECT_TRUE(apart.intersections.empty());
  EXPECT_EQ(apart.candidate_pairs, 0);  // boxes apart beyond the tolerance
  // Stacked parallel quads: 0.5 eps apart touch, 2 eps apart are not even candidates.
  EXPECT_EQ(
      quad_mesh_self_intersections(two_squares(0.5 * eps).verts, two_squares(0).quads, eps)
          .intersections.size(),
      1u);
  const auto stacked =
      quad_mesh_self_intersections(two_squares(2 * eps).verts, two_squares(0).quads, eps);
  EXPECT_TRUE(stacked.intersections.empty());
  EXPECT_EQ(stacked.candidate_pairs, 0);
  // Boxes that touch at a corner while the quads stay 0.07 apart: tested, no collision.
  const std::vector<Vec3> v{{0, 0, 0},     {1, 0, 0},     {1, 1, 0},   {0, 1, 0},
                            {1.1, 1.0, -1}, {1.0, 1.1, -1}, {1.0, 1.1, 1}, {1.1, 1.0, 1}};
  const auto near = quad_mesh_self_intersections(v, two_squares(0).quads, eps);
  EXPECT_TRUE(near.intersections.empty());
  EXPECT_EQ(near.tested_pairs, 1);
}

TEST(SelfIntersection, QuadsSharingACornerAreNeverACollision) {
  // Two quads share vertex 0 and fold through each other.
  std::vector<Vec3> v{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                      {1, 0.5, -0.5}, {1, 0.5, 0.5}, {0, 1, 1}};
  std::vector<Quad> q{{0, 1, 2, 3}, {0, 4, 5, 6}};
  std::array<Vec3, 4> t{v[0], v[4], v[5], v[6]};
  EXPECT_FALSE(_quad_self_crosses(t, 1e-9));
  const auto r = quad_mesh_self_intersections(v, q);
  EXPECT_TRUE(r.intersections.empty());
  EXPECT_EQ(r.candidate_pairs, 0);
  // The same shapes without the shared index do collide.
  v.push_back(v[0]);
  q[1] = {7, 4, 5, 6};
  EXPECT_EQ(quad_mesh_self_intersections(v, q).intersections.size(), 1u);
}

TEST(SelfIntersection, BowTieIsListedAndStillSwept) {
  // Quad 0 is a planar bow-tie (corners in crossing order), quad 1 a square lying on it.
  std::vector<Vec3> v{{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0},
                      {0.25, 0.25, 0}, {0.75, 0.25, 0}, {0.75, 0.75, 0}, {0.25, 0.75, 0}};
  std::vector<Quad> q{{0, 1, 2, 3}, {4, 5, 6, 7}};
  const auto r = quad_mesh_self_intersections(v, q, std::nullopt, 1);
  EXPECT_EQ(r.self_crossing_quads, (std::vector<long long>{0}));
  EXPECT_EQ(r.intersections.size(), 1u);
  EXPECT_EQ(r.tested_pairs, 1);
  // The bow-tie alone does not count toward the collision limit.
  const auto alone = quad_mesh_self_intersections(v, std::vector<Quad>{q[0]}, std::nullopt, 1);
  EXPECT_EQ(alone.self_crossing_quads, (std::vector<long long>{0}));
  EXPECT_FALSE(alone.early_exit);
}

TEST(SelfIntersection, BowTieNeedsCrossingInsideBothEdges) {
  // A square is no bow-tie; nor is a quad whose opposite edges meet only at an end.
  EXPECT_FALSE(_quad_self_crosses({Vec3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1e-9));
  // Corner 2 placed on edge p0-p1's end p1: edges p0p1 and p2p3 meet at parameter s = 1.
  EXPECT_FALSE(_quad_self_crosses({Vec3{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 1, 0}}, 1e-9));
  // Opposite edges crossing in their interiors.
  EXPECT_TRUE(_quad_self_crosses({Vec3{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, 1e-9));
  // A non-planar twisted quad whose opposite edges pass 0.01 apart: a bow-tie only for a
  // tolerance above that.
  const std::array<Vec3, 4> twisted{Vec3{0, 0, 0}, {1, 1, 0}, {1, 0, 0.01}, {0, 1, 0.01}};
  EXPECT_FALSE(_quad_self_crosses(twisted, 0.005));
  EXPECT_TRUE(_quad_self_crosses(twisted, 0.02));
}

TEST(SelfIntersection, NearlyFlatQuadsApartInTheirPlaneDoNotCollide) {
  // Two quads of a cage on the plane y = -10.5 cm, 0.1 cm apart, whose vertices a surface-follow
  // step moved off the plane by up to 3e-10 cm: their boxes overlap, but they do not meet.
  const std::vector<Vec3> verts{
      {21.8386218895, -10.5, 19.1378406644}, {22.0124262676, -10.5, 19.2255497405},
      {21.2273453384, -10.5000000001, 19.3209857988}, {21.0307637756, -10.5000000003, 19.2223825244},
      {22.187922887, -10.5, 19.3096978636}, {22.3670953896, -10.5, 19.3882129412},
      {21.6301280591, -10.4999999999, 19.5046965367}, {21.4262561071, -10.5, 19.4158356643}};
  std::vector<Quad> quads{{0, 1, 2, 3}, {4, 5, 6, 7}};
  auto r = quad_mesh_self_intersections(verts, quads, 1e-9);
  EXPECT_EQ(r.candidate_pairs, 1);
  EXPECT_TRUE(r.intersections.empty());
  // Moved into the first quad within the same plane, the second one collides.
  std::vector<Vec3> overlapping = verts;
  for (std::size_t i = 4; i < 8; ++i) overlapping[i][2] -= 0.15;
  r = quad_mesh_self_intersections(overlapping, quads, 1e-9);
  EXPECT_EQ(r.intersections.size(), 1u);
}

TEST(SelfIntersection, MalformedQuadsAreSkipped) {
  const Grid g = two_squares(0.0);
  std::vector<std::vector<long long>> q{{0, 1, 2, 3}, {4, 5, 6, 7}};
  const std::vector<std::vector<long long>> bad[] = {
      {{4, 5, 6, 4}}, {{4, 5, 6}}, {{-1, 5, 6, 7}}, {{4, 5, 6, 8}}, {{4, 5, 6, 7, 4}}};
  for (const auto& b : bad) {
    std::vector<std::vector<long long>> qq{q[0], b[0]};
    const auto r = quad_mesh_self_intersections(g.verts, qq);
    EXPECT_TRUE(r.intersections.empty());
    EXPECT_EQ(r.candidate_pairs, 0);
    EXPECT_TRUE(r.self_crossing_quads.empty());
  }
  // A skipped quad keeps the positions of the quads after it.
  std::vector<std::vector<long long>> qq{{0, 1, 2}, q[0], q[1]};
  EXPECT_EQ(quad_mesh_self_intersections(g.verts, qq).intersections[0],
            (std::pair<long long, long long>{1, 2}));
}

TEST(SelfIntersection, CollisionLimitAndCandidateBudget) {
  // Two vertex-disjoint coincident pairs far apart.
  Grid g = two_squares(0.0);
  for (int k = 0; k < 8; ++k) g.verts.push_back({g.verts[k][0] + 10, g.verts[k][1], 0});
  g.quads.push_back({8, 9, 10, 11});
  g.quads.push_back({12, 13, 14, 15});
  for (std::optional<long long> mh : {std::optional<long long>(0), std::optional<long long>()}) {
    const auto r = quad_mesh_self_intersections(g.verts, g.quads, std::nullopt, mh);
    EXPECT_TRUE(r.early_exit);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.intersections.size(), 1u);
  }
  const auto all = quad_mesh_self_intersections(g.verts, g.quads);
  EXPECT_EQ(all.intersections.size(), 2u);
  EXPECT_FALSE(all.early_exit);
  const auto cut = quad_mesh_self_intersections(g.verts, g.quads, std::nullopt, 8, 1);
  EXPECT_TRUE(cut.truncated);
  EXPECT_FALSE(cut.early_exit);
  EXPECT_EQ(cut.candidate_pairs, 2);
  EXPECT_EQ(cut.tested_pairs, 1);
  EXPECT_EQ(cut.intersections.size(), 1u);
}

TEST(SelfIntersection, SameAnswersAsBruteForceAndTheSweepOnRandomCages) {
  std::mt19937 rng(20260802);
  int with_hits = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const Grid g = random_cage(rng, trial % 3 == 2);
    const auto r = quad_mesh_self_intersections(g.verts, g.quads, std::nullopt, 1000000, 1000000);
    const double eps = *r.epsilon;
    // Brute force over all pairs.
    std::set<std::pair<long long, long long>> expect;
    long long cand = 0;
    for (std::size_t i = 0; i < g.quads.size(); ++i)
      for (std::size_t j = i + 1; j < g.quads.size(); ++j) {
        const Quad &a = g.quads[i], &b = g.quads[j];
        bool share = false;
        for (long long x : a)
          for (long long y : b) share = share || x == y;
        Box3 ba, bb;
        for (int ax = 0; ax < 3; ++ax) {
          ba[ax] = std::min({g.verts[a[0]][ax], g.verts[a[1]][ax], g.verts[a[2]][ax], g.verts[a[3]][ax]});
          ba[ax + 3] = std::max({g.verts[a[0]][ax], g.verts[a[1]][ax], g.verts[a[2]][ax], g.verts[a[3]][ax]});
          bb[ax] = std::min({g.verts[b[0]][ax], g.verts[b[1]][ax], g.verts[b[2]][ax], g.verts[b[3]][ax]});
          bb[ax + 3] = std::max({g.verts[b[0]][ax], g.verts[b[1]][ax], g.verts[b[2]][ax], g.verts[b[3]][ax]});
        }
        if (share || !_aabb_overlap3(ba, bb, eps)) continue;
        ++cand;
        const Triangle3 ta[2] = {{g.verts[a[0]], g.verts[a[1]], g.verts[a[2]]},
                                 {g.verts[a[0]], g.verts[a[2]], g.verts[a[3]]}};
        const Triangle3 tb[2] = {{g.verts[b[0]], g.verts[b[1]], g.verts[b[2]]},
                                 {g.verts[b[0]], g.verts[b[2]], g.verts[b[3]]}};
        bool hit = false;
        for (const auto& x : ta)
          for (const auto& y : tb) hit = hit || _triangles_intersect3d(x, y, eps) ||
                                         _triangles_intersect3d(y, x, eps);
        if (hit) expect.insert({static_cast<long long>(i), static_cast<long long>(j)});
      }
    const std::set<std::pair<long long, long long>> got_set(r.intersections.begin(),
                                                            r.intersections.end());
    EXPECT_EQ(got_set, expect) << "trial " << trial;
    EXPECT_EQ(r.candidate_pairs, cand);
    EXPECT_EQ(r.tested_pairs, cand);
    // The count of the broad phase alone, and its stop past a limit.
    const QuadBoxIndex index(g.verts, to_quad_indices(g.quads));
    EXPECT_EQ(quad_candidate_pairs(index, eps, 1000000), cand) << "trial " << trial;
    if (cand > 2) {
      EXPECT_EQ(quad_candidate_pairs(index, eps, cand - 2), cand - 1) << "trial " << trial;
    }
    EXPECT_EQ(quad_candidate_pairs(index, eps, cand), cand) << "trial " << trial;
    if (!expect.empty()) ++with_hits;
    // With stops, every field matches the literal sweep.
    for (long long hit_limit : {1LL, 2LL, 5LL})
      for (long long budget : {1LL, 3LL, 10LL, 1000LL}) {
        const auto got = quad_mesh_self_intersections(g.verts, g.quads, eps, hit_limit, budget);
        const auto ref = reference_sweep(g.verts, g.quads, eps, hit_limit, budget);
        EXPECT_EQ(got.intersections, ref.intersections) << trial << " " << hit_limit << " " << budget;
        EXPECT_EQ(got.self_crossing_quads, ref.self_crossing_quads);
        EXPECT_EQ(got.candidate_pairs, ref.candidate_pairs);
        EXPECT_EQ(got.tested_pairs, ref.tested_pairs);
        EXPECT_EQ(got.truncated, ref.truncated);
        EXPECT_EQ(got.early_exit, ref.early_exit);
        EXPECT_FALSE(got.truncated && got.early_exit);
      }
  }
  EXPECT_GT(with_hits, 20);  // the random cages do exercise collisions
}

namespace {

// The closed surface of the cube [0, s]^3 as a welded cage of n x n quads per face, outward
// oriented; vertices are shared between faces.
struct BoxCage {
  std::vector<Vec3> verts;
  std::vector<Quad> quads;
  std::map<std::array<long long, 3>, long long> ids;
  long long id(long long i, long long j, long long k, double step) {
    auto [it, fresh] = ids.try_emplace({i, j, k}, static_cast<long long>(verts.size()));
    if (fresh) verts.push_back({i * step, j * step, k * step});
    return it->second;
  }
};
BoxCage box_cage(int n, double size) {
  BoxCage b;
  const double step = size / n;
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side)
      for (int u = 0; u < n; ++u)
        for (int v = 0; v < n; ++v) {
          std::array<long long, 4> q;
          const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
          for (int c = 0; c < 4; ++c) {
            std::array<long long, 3> g{};
            g[axis] = side * n;
            g[(axis + 1) % 3] = u + du[c];
            g[(axis + 2) % 3] = v + dv[c];
            q[c] = b.id(g[0], g[1], g[2], step);
          }
          if (side == 0) std::swap(q[1], q[3]);
          b.quads.push_back(q);
        }
  return b;
}

// A cylinder of radius r and height h around z, nu quads around and nv along; with
// `unwelded_seam` the seam column gets its own copy of the seam vertices.
Grid cylinder_cage(int nu, int nv, double r, double h, bool unwelded_seam) {
  Grid g;
  const int cols = unwelded_seam ? nu + 1 : nu;
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i < cols; ++i) {
      const double a = 2 * M_PI * (i % nu) / nu;
      g.verts.push_back({r * std::cos(a), r * std::sin(a), h * j / nv});
    }
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const long long a = j * cols + i;
      const long long b = j * cols + (unwelded_seam ? i + 1 : (i + 1) % nu);
      g.quads.push_back({a, b, b + cols, a + cols});
    }
  return g;
}

}  // namespace

TEST(SelfIntersection, ClosedBoxCageIsCleanUntilAWallIsPushedThrough) {
  BoxCage b = box_cage(6, 10.0);
  ASSERT_EQ(b.quads.size(), 216u);
  auto r = quad_mesh_self_intersections(b.verts, b.quads, 1e-6);
  EXPECT_TRUE(r.intersections.empty());
  EXPECT_TRUE(r.self_crossing_quads.empty());
  EXPECT_FALSE(r.truncated);
  // Push the centre vertex of the face x = 0 through the box to x = 12: its four quads now
  // pierce the opposite face x = 10, which shares no vertex with them.
  const long long centre = b.ids.at({0, 3, 3});
  b.verts[static_cast<std::size_t>(centre)][0] = 12.0;
  r = quad_mesh_self_intersections(b.verts, b.quads, 1e-6, 1000);
  EXPECT_FALSE(r.intersections.empty());
  std::set<long long> far_face;
  for (auto [i, j] : r.intersections) {
    const Quad& qi = b.quads[static_cast<std::size_t>(i)];
    const Quad& qj = b.quads[static_cast<std::size_t>(j)];
    const bool i_moved = std::count(qi.begin(), qi.end(), centre) > 0;
    const bool j_moved = std::count(qj.begin(), qj.end(), centre) > 0;
    EXPECT_TRUE(i_moved != j_moved) << i << "," << j;
    const Quad& other = i_moved ? qj : qi;
    bool on_far_face = true;
    for (long long v : other) on_far_face = on_far_face && b.verts[static_cast<std::size_t>(v)][0] == 10.0;
    if (on_far_face) far_face.insert(i_moved ? j : i);
  }
  EXPECT_GE(far_face.size(), 1u);  // the opposite wall is hit
}

TEST(SelfIntersection, CylinderSeamWeldedOrNot) {
  const Grid welded = cylinder_cage(24, 5, 3.0, 4.0, false);
  const auto clean = quad_mesh_self_intersections(welded.verts, welded.quads, 1e-6);
  EXPECT_TRUE(clean.intersections.empty());
  EXPECT_EQ(clean.candidate_pairs, 0);
  // An unwelded seam: the first and last columns touch along the seam without sharing
  // indices, and touching counts.
  const Grid open = cylinder_cage(24, 5, 3.0, 4.0, true);
  const auto seam = quad_mesh_self_intersections(open.verts, open.quads, 1e-6, 1000);
  EXPECT_FALSE(seam.intersections.empty());
  for (auto [i, j] : seam.intersections) {
    const long long ci = i % 24, cj = j % 24;
    EXPECT_TRUE((ci == 0 && cj == 23) || (ci == 23 && cj == 0)) << i << "," << j;
  }
  // Every seam row pair and its diagonal neighbours: 5 same-row pairs plus 8 diagonal ones.
  EXPECT_EQ(seam.intersections.size(), 13u);
}

namespace {

// The unit square p0 (0,0,0), p1 (1,0,0), p2 (1,1,0), p3 (0,1,0) with its side p0 p1 (y = 0)
// open, and a second quad whose side q0 q1 lies on the line y = 0, z = 0 over [s, s + w],
// standing on it at `degrees` from the square's plane (90: upright, 180: in the plane beyond it).
std::array<Vec3, 4> unit_square() { return {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}}; }
std::array<Vec3, 4> hinged(double s, double w, double degrees, double lift = 0.0, double inset = 0.0) {
  const double a = degrees * 3.14159265358979323846 / 180.0;
  const Vec3 d{0.0, std::cos(a), std::sin(a)};
  const Vec3 q0{s, inset, lift}, q1{s + w, inset, lift};
  return {q0, q1, Vec3{q1[0], q1[1] + d[1], q1[2] + d[2]}, Vec3{q0[0], q0[1] + d[1], q0[2] + d[2]}};
}

}  // namespace

TEST(SelfIntersection, QuadsMeetingOnlyAlongOpenRimsAreContact) {
  const double eps = 1e-9, band = 1e-7;
  const QuadRim side0{1U, 3U};  // side p0 p1 and its corners
  const QuadRim none{};
  struct Case {
    const char* name;
    std::array<Vec3, 4> other;
    QuadRim square_rim, other_rim;
    bool meet, contact;
  };
  const std::vector<Case> cases = {
      // A crease: the other quad stands on the square's open side, its corners off the square's.
      {"upright, offset corners", hinged(0.3, 0.5, 90), side0, side0, true, true},
      {"upright, past the square's end", hinged(0.6, 0.9, 90), side0, side0, true, true},
      {"shallow crease", hinged(0.3, 0.5, 160), side0, side0, true, true},
      {"flat continuation", hinged(0.3, 0.5, 180), side0, side0, true, true},
      {"sharp crease", hinged(0.3, 0.5, 30), side0, side0, true, true},
      // The same contacts on sides that are not open: a third sheet at the line.
      {"square's side not open", hinged(0.3, 0.5, 90), none, side0, true, false},
      {"other's side not open", hinged(0.3, 0.5, 90), side0, none, true, false},
      // Across the inside of a quad.
      {"passing through the square", hinged(0.3, 0.5, 90, -0.2, 0.4), side0, side0, true, false},
      {"passing through near the open side", hinged(0.3, 0.5, 90, -0.2, 1e-3), side0, side0, true, false},
      {"standing on the square's inside", hinged(0.3, 0.5, 90, 0.0, 0.4), side0, side0, true, false},
      {"folded back onto the square", hinged(0.3, 0.5, 0), side0, side0, true, false},
      {"overlapping in the plane", hinged(0.3, 0.5, 180, 0.0, 0.2), side0, side0, true, false},
      // Apart: no contact to judge.
      {"upright, 1e-6 off the side", hinged(0.3, 0.5, 90, 0.0, -1e-6), side0, side0, false, true},
  };
  const auto square = unit_square();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_quads_meet(square, c.other, eps), c.meet);
    EXPECT_EQ(_quads_touch_only_at_rims(square, c.square_rim, c.other, c.other_rim, eps, band), c.contact);
    EXPECT_EQ(_quads_touch_only_at_rims(c.other, c.other_rim, square, c.square_rim, eps, band), c.contact);
  }
  // A quad whose corner touches the square's open side at one point.
  const std::array<Vec3, 4> corner_down{Vec3{0.5, 0, 0}, Vec3{0.9, -0.3, 0.5}, Vec3{0.5, -0.6, 1.0},
                                        Vec3{0.1, -0.3, 0.5}};
  ASSERT_TRUE(_quads_meet(square, corner_down, eps));
  EXPECT_TRUE(_quads_touch_only_at_rims(square, side0, corner_down, QuadRim{0U, 1U}, eps, band));
  EXPECT_FALSE(_quads_touch_only_at_rims(square, side0, corner_down, none, eps, band));
}

TEST(SelfIntersection, PullingInTheRimMovesOnlyItsCorners) {
  const auto square = unit_square();
  // Side p1 p2 (x = 1) open: p1 and p2 move to x = 1 - band.
  auto p = _quad_rim_pulled_in(square, QuadRim{2U, 6U}, 0.01);
  EXPECT_EQ(p[0], square[0]);
  EXPECT_EQ(p[3], square[3]);
  EXPECT_NEAR(p[1][0], 0.99, 1e-15);
  EXPECT_NEAR(p[1][1], 0.0, 1e-15);
  EXPECT_NEAR(p[2][0], 0.99, 1e-15);
  EXPECT_NEAR(p[2][1], 1.0, 1e-15);
  // A lone corner moves in along both sides; the band never takes more than a quarter.
  p = _quad_rim_pulled_in(square, QuadRim{0U, 8U}, 0.01);
  EXPECT_NEAR(p[3][0], 0.01, 1e-15);
  EXPECT_NEAR(p[3][1], 0.99, 1e-15);
  p = _quad_rim_pulled_in(square, QuadRim{15U, 15U}, 5.0);
  EXPECT_NEAR(p[0][0], 0.25, 1e-15);
  EXPECT_NEAR(p[2][1], 0.75, 1e-15);
}

TEST(SelfIntersection, ContactFilterDismissesPairsOutsideTheHitLimit) {
  // Two unwelded sheets meeting at a right angle along y = 0, z = 0 with different spacing
  // (4 and 7 cells over 0..1): their seam quads touch without sharing a vertex.
  std::vector<Vec3> v;
  std::vector<Quad> q;
  auto sheet = [&](int n, bool upright) {
    const long long base = static_cast<long long>(v.size());
    for (int j = 0; j <= 2; ++j)
      for (int i = 0; i <= n; ++i) {
        const double x = static_cast<double>(i) / n, t = 0.5 * j;
        v.push_back(upright ? Vec3{x, 0.0, t} : Vec3{x, t, 0.0});
      }
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < n; ++i) {
        const long long a = base + j * (n + 1) + i;
        q.push_back({a, a + 1, a + n + 2, a + n + 1});
      }
  };
  sheet(4, false);
  sheet(7, true);
  const auto raw = quad_mesh_self_intersections(v, q, 1e-9, 1000);
  ASSERT_GE(raw.intersections.size(), 8u);
  for (auto [i, j] : raw.intersections) EXPECT_TRUE(i < 8 && j >= 8) << i << "," << j;
  // Dismissing every seam pair leaves nothing and does not stop at the hit limit.
  std::vector<std::pair<long long, long long>> asked;
  const ContactFilter all = [&](long long i, long long j) {
    asked.emplace_back(i, j);
    return true;
  };
  const auto none = quad_mesh_self_intersections(v, q, 1e-9, 1, 600000, all);
  EXPECT_TRUE(none.intersections.empty());
  EXPECT_FALSE(none.early_exit);
  EXPECT_EQ(none.tested_pairs, raw.tested_pairs);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, raw.intersections);  // asked exactly about the colliding pairs, each once
  // Dismissing all but quad 0's pairs keeps those, up to the limit.
  const ContactFilter some = [](long long i, long long) { return i != 0; };
  const auto kept = quad_mesh_self_intersections(v, q, 1e-9, 1000, 600000, some);
  ASSERT_FALSE(kept.intersections.empty());
  for (auto [i, j] : kept.intersections) EXPECT_EQ(i, 0) << j;
}

TEST(SelfIntersection, OneIndexAnswersEachSearchInTurnAsTheLiteralSweepDoes) {
  // One index searched again and again with other tolerances, limits and budgets, in an order
  // that goes back and forth: no search may leave anything behind for the next.
  std::mt19937 rng(20261229);
  struct Ask {
    double eps_scale;
    long long hit_limit, budget;
  };
  const std::vector<Ask> asks = {{1.0, 1, 1000}, {50.0, 1000, 1000}, {1.0, 1000, 1000}, {1.0, 2, 3},
                                 {50.0, 1, 10},  {1.0, 1, 1000},    {0.01, 5, 1000}};
  int with_hits = 0;
  for (int trial = 0; trial < 30; ++trial) {
    const Grid g = random_cage(rng, trial % 3 == 2);
    const QuadBoxIndex index(g.verts, to_quad_indices(g.quads));
    const double eps = *quad_mesh_self_intersections(g.verts, g.quads).epsilon;
    for (const Ask& a : asks) {
      const auto got = quad_mesh_self_intersections(index, a.eps_scale * eps, a.hit_limit, a.budget);
      const auto ref = reference_sweep(g.verts, g.quads, a.eps_scale * eps, a.hit_limit, a.budget);
      EXPECT_EQ(got.intersections, ref.intersections) << trial << " " << a.eps_scale << " " << a.hit_limit;
      EXPECT_EQ(got.self_crossing_quads, ref.self_crossing_quads);
      EXPECT_EQ(got.candidate_pairs, ref.candidate_pairs);
      EXPECT_EQ(got.tested_pairs, ref.tested_pairs);
      EXPECT_EQ(got.truncated, ref.truncated);
      EXPECT_EQ(got.early_exit, ref.early_exit);
      if (!got.intersections.empty()) ++with_hits;
    }
  }
  EXPECT_GT(with_hits, 30);
}

TEST(SelfIntersection, IndexKeepsItsOwnVerticesAndRaisesOnNonFiniteOnes) {
  Grid g = two_squares(0.0);
  const QuadBoxIndex index(g.verts, to_quad_indices(g.quads));
  // The cage it was made from may change afterwards: the index searches what it was given.
  g.verts[4][2] = 5.0;
  const auto rep = quad_mesh_self_intersections(index, 1e-9, 8, 100);
  EXPECT_EQ(rep.intersections, (std::vector<std::pair<long long, long long>>{{0, 1}}));
  EXPECT_EQ(index.quad_count(), 2u);
  g.verts[1][0] = std::nan("");
  EXPECT_THROW(QuadBoxIndex(g.verts, to_quad_indices(g.quads)), NonFiniteInputError);
}

TEST(SelfIntersection, PairsAmongChangedQuadsCarryAWholeSearchOverToTheChangedCage) {
  // A cage changed at a few quads (corners moved, quads added) keeps the answers of the pairs of
  // its other quads: the whole search of the changed cage is the first one's, less the pairs of
  // the changed quads there, plus their pairs in the changed cage. Snapped x coordinates make
  // the sorted order, which tells which quad of a pair is tested first, fall back to the index.
  std::mt19937 rng(20261230);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const auto whole = [](const Grid& g, double eps, const ContactFilter& contact) {
    return quad_mesh_self_intersections(g.verts, g.quads, eps, 1000000, 1000000, contact);
  };
  int changed_hits = 0, kept_hits = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const Grid before = random_cage(rng, trial % 3 == 2);
    Grid after = before;
    // One corner of a loose quad moves, and two loose quads are added, one on the moved corner and
    // one of its own, which may meet the moved quad: a pair of two changed quads.
    const std::size_t moved = after.verts.size() - 1 - static_cast<std::size_t>(trial % 4);
    after.verts[moved] = {2 + 2 * u(rng), 1.5 + 1.5 * u(rng), 0.5 * u(rng)};
    if (trial % 3 == 2) after.verts[moved][0] = std::round(after.verts[moved][0] * 2.0) / 2.0;
    const long long first = static_cast<long long>(after.verts.size());
    for (int m = 0; m < 7; ++m) after.verts.push_back({2 + 2 * u(rng), 1.5 + 1.5 * u(rng), 0.5 * u(rng)});
    after.quads.push_back({static_cast<long long>(moved), first, first + 1, first + 2});
    after.quads.push_back({first + 3, first + 4, first + 5, first + 6});
    std::vector<long long> changed;
    for (std::size_t q = 0; q < after.quads.size(); ++q)
      if (q >= before.quads.size() || std::count(after.quads[q].begin(), after.quads[q].end(), moved) > 0)
        changed.push_back(static_cast<long long>(q));
    std::vector<long long> changed_before;
    for (const long long q : changed)
      if (static_cast<std::size_t>(q) < before.quads.size()) changed_before.push_back(q);
    // A contact rule of its own, dismissing the pairs of quads whose indices add up to a multiple
    // of three, must be asked alike in the pairs of the changed quads.
    const ContactFilter every_third = [](long long a, long long b) { return (a + b) % 3 == 0; };
    for (const ContactFilter& contact : {ContactFilter{}, every_third}) {
      const double eps = 1e-6;
      const SelfIntersectionReport was = whole(before, eps, contact);
      const SelfIntersectionReport now = whole(after, eps, contact);
      ASSERT_FALSE(now.early_exit || now.truncated);
      const QuadBoxIndex before_index(before.verts, to_quad_indices(before.quads));
      const QuadBoxIndex after_index(after.verts, to_quad_indices(after.quads));
      const QuadPairsAmong gone = quad_pairs_among(before_index, changed_before, eps, contact);
      const QuadPairsAmong come = quad_pairs_among(after_index, changed, eps, contact);
      // The count of the pairs alone, as a carried answer takes that of the pairs that go.
      const long long gone_count = quad_candidate_pairs_among(before_index, changed_before, eps);
      EXPECT_EQ(gone_count, gone.candidate_pairs) << trial;
      EXPECT_EQ(quad_candidate_pairs_among(after_index, changed, eps), come.candidate_pairs) << trial;
      const auto is_changed = [&](long long q) { return std::count(changed.begin(), changed.end(), q) > 0; };
      std::vector<std::pair<long long, long long>> hits = come.intersections;
      for (const auto& pair : was.intersections)
        if (!is_changed(pair.first) && !is_changed(pair.second)) {
          hits.push_back(pair);
          ++kept_hits;
        }
      std::sort(hits.begin(), hits.end());
      EXPECT_EQ(hits, now.intersections) << trial;
      EXPECT_EQ(was.candidate_pairs - gone_count + come.candidate_pairs, now.candidate_pairs) << trial;
      std::vector<long long> crossing = come.self_crossing_quads;
      for (const long long q : was.self_crossing_quads)
        if (!is_changed(q)) crossing.push_back(q);
      std::sort(crossing.begin(), crossing.end());
      EXPECT_EQ(crossing, now.self_crossing_quads) << trial;
      // Every pair found has a changed quad, and each is listed once.
      for (const auto& [a, b] : come.intersections) EXPECT_TRUE(is_changed(a) || is_changed(b));
      EXPECT_EQ(std::adjacent_find(come.intersections.begin(), come.intersections.end()), come.intersections.end());
      changed_hits += static_cast<int>(come.intersections.size());
    }
  }
  EXPECT_GT(changed_hits, 20);
  EXPECT_GT(kept_hits, 20);
}

TEST(SelfIntersection, IndexMadeFromAnotherSearchesAsOneMadeAfresh) {
  // A sheet grown face by face, as a run's cage grows: each step moves corners (of the first
  // quads and of those added since), collapses a quad and restores it, and adds loose quads that
  // cross the sheet. The index made from the one before answers every search as the index made
  // afresh does, while it keeps the first tree and after it makes its own again.
  std::mt19937 rng(20261231);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const bool snap_x : {false, true}) {
    Grid g = planar_grid(30, 20);
    for (Vec3& p : g.verts) p[2] = 0.3 * std::sin(0.7 * p[0]) * std::cos(0.5 * p[1]);
    auto snapped = [&](Vec3 p) {
      if (snap_x) p[0] = std::round(p[0] * 2.0) / 2.0;
      return p;
    };
    for (Vec3& p : g.verts) p = snapped(p);
    std::vector<QuadIndices> quads = to_quad_indices(g.quads);
    std::optional<QuadBoxIndex> chained;
    chained.emplace(g.verts, quads);
    int hits = 0;
    for (int step = 0; step < 24; ++step) {
      std::vector<long long> changed;
      std::uniform_int_distribution<std::size_t> pick(0, g.verts.size() - 1);
      for (int m = 0; m < 3; ++m) {
        const std::size_t v = pick(rng);
        g.verts[v] = snapped({g.verts[v][0] + 0.4 * u(rng), g.verts[v][1] + 0.4 * u(rng), g.verts[v][2] + 0.4 * u(rng)});
        for (std::size_t q = 0; q < quads.size(); ++q)
          if (std::count(quads[q].idx.begin(), quads[q].idx.end(), static_cast<long long>(v)) > 0)
            changed.push_back(static_cast<long long>(q));
      }
      // A quad collapsed on one step comes back on the next.
      const std::size_t folded = static_cast<std::size_t>(7 * (step / 2));
      quads[folded].idx[1] = step % 2 == 0 ? quads[folded].idx[0] : g.quads[folded][1];
      changed.push_back(static_cast<long long>(folded));
      for (int k = 0; k < 6; ++k) {
        const Vec3 c{15 + 14 * u(rng), 10 + 9 * u(rng), 0.2 * u(rng)};
        const long long b = static_cast<long long>(g.verts.size());
        for (int m = 0; m < 4; ++m) g.verts.push_back(snapped({c[0] + u(rng), c[1] + u(rng), c[2] + 0.5 * u(rng)}));
        g.quads.push_back({b, b + 1, b + 2, b + 3});
        quads.push_back(to_quad_indices(std::vector<Quad>{g.quads.back()}).front());
      }
      chained.emplace(QuadBoxIndex(*chained, g.verts, quads, changed));
      const QuadBoxIndex fresh(g.verts, quads);
      for (const auto& [eps, hit_limit, budget] :
           std::vector<std::tuple<double, long long, long long>>{{1e-6, 1000000, 1000000}, {1e-6, 3, 1000000},
                                                                {0.05, 1000000, 2000}, {1e-9, 1, 1000000}}) {
        const auto a = quad_mesh_self_intersections(*chained, eps, hit_limit, budget);
        const auto b = quad_mesh_self_intersections(fresh, eps, hit_limit, budget);
        zrv_test::expect_same_report(a, b, std::to_string(step));
        EXPECT_EQ(quad_candidate_pairs(*chained, eps, 500), quad_candidate_pairs(fresh, eps, 500)) << step;
        hits += static_cast<int>(a.intersections.size());
      }
      const QuadPairsAmong a = quad_pairs_among(*chained, changed, 1e-6);
      const QuadPairsAmong b = quad_pairs_among(fresh, changed, 1e-6);
      EXPECT_EQ(a.intersections, b.intersections) << step;
      EXPECT_EQ(a.candidate_pairs, b.candidate_pairs) << step;
      EXPECT_EQ(a.self_crossing_quads, b.self_crossing_quads) << step;
    }
    EXPECT_GT(hits, 100);
  }
}
