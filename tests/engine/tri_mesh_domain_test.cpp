// TriMeshDomain on small hand-made meshes: the point primitives, welding, stitching, winding
// and topology, the disk solve and polish, the grids, and the query and lift rules.
#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vantro_engine/tri_mesh_domain.hpp"

using namespace zr_vantro_engine;

namespace {

constexpr double kPi = 3.141592653589793;

void expect_vec3(const Vec3& got, const Vec3& want, double tol = 0.0) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

// Runs `f` and returns the runtime error's text ("" when nothing was thrown).
template <class F>
std::string error_text(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A square of side 1 (corners 0..3 counter-clockwise in z = 0) split into four triangles
// around its centre vertex 4.
std::vector<Vec3> square_verts() { return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0}}; }
std::vector<TriIndices> square_tris() { return {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}; }

// A planar regular fan: centre 0 at the origin, `k` rim vertices on the circle of `radius`.
void fan(int k, double radius, std::vector<Vec3>& vs, std::vector<TriIndices>& ts) {
  vs = {{0, 0, 0}};
  ts.clear();
  for (int i = 0; i < k; ++i) {
    const double a = 2.0 * kPi * i / k;
    vs.push_back({radius * std::cos(a), radius * std::sin(a), 0.0});
  }
  for (int i = 0; i < k; ++i) ts.push_back({0, 1 + i, 1 + (i + 1) % k});
}

// A flat lattice of nx x ny unit cells in z = 0, two triangles per cell.
void lattice(int nx, int ny, std::vector<Vec3>& vs, std::vector<TriIndices>& ts) {
  vs.clear();
  ts.clear();
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) vs.push_back({double(i), double(j), 0.0});
  auto id = [&](int j, int i) { return static_cast<long long>(j * (nx + 1) + i); };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      ts.push_back({id(j, i), id(j, i + 1), id(j + 1, i + 1)});
      ts.push_back({id(j, i), id(j + 1, i + 1), id(j + 1, i)});
    }
}

DomainSolveOptions no_polish() {
  DomainSolveOptions o;
  o.polish_iters = 0;
  return o;
}
DomainSolveOptions with_progress(std::function<void()> f) {
  DomainSolveOptions o;
  o.progress = std::move(f);
  return o;
}

double area2(const Vec2& a, const Vec2& b, const Vec2& c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
}

}  // namespace

// ---- triangle point primitives -------------------------------------------------------------------

TEST(TriPointPrimitives, ClosestOnTriangleBranches) {
  const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  struct Case {
    Vec3 p, want;
  };
  const Case cases[] = {
      {{0.25, 0.25, 1.0}, {0.25, 0.25, 0.0}},  // face
      {{1.0, 1.0, 0.0}, {0.5, 0.5, 0.0}},      // edge bc
      {{2.0, -1.0, 0.0}, b},                   // corner b
      {{0.5, -1.0, 0.0}, {0.5, 0.0, 0.0}},     // edge ab
      {{-1.0, 0.5, 0.0}, {0.0, 0.5, 0.0}},     // edge ac
      {{-1.0, -1.0, 3.0}, a},                  // corner a
      {{-0.5, 2.0, 0.0}, c},                   // corner c
  };
  for (const Case& k : cases) expect_vec3(_closest_on_tri(k.p, a, b, c), k.want, 1e-15);
  // A query at a corner returns that corner itself, bit for bit.
  const Vec3 odd_b{0.3, 0.1, 0.7};
  EXPECT_EQ(_closest_on_tri(odd_b, a, odd_b, c), odd_b);
}

TEST(TriPointPrimitives, ClosestOnZeroAreaAndCollapsedTriangles) {
  const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{2, 0, 0};
  expect_vec3(_closest_on_tri({0.5, 1, 0}, a, b, c), {0.5, 0, 0}, 1e-15);  // edge ab
  expect_vec3(_closest_on_tri({1.5, 1, 0}, a, b, c), {1.5, 0, 0}, 1e-15);  // edge ac
  // Corners a and b at one position: 0 / 0 on edge ab is a failure, not a NaN point.
  EXPECT_THROW(_closest_on_tri({0.5, 1, 0}, a, a, b), ZeroDivisionError);
}

TEST(TriPointPrimitives, BarycentricWeights) {
  const Vec3 a{0, 0, 0}, b{2, 0, 0}, c{0, 3, 0};
  EXPECT_EQ(_bary3(a, a, b, c), (Vec3{1, 0, 0}));
  EXPECT_EQ(_bary3(b, a, b, c), (Vec3{0, 1, 0}));
  EXPECT_EQ(_bary3(c, a, b, c), (Vec3{0, 0, 1}));
  // Raised off the plane: the weights of the foot.
  expect_vec3(_bary3({0.5, 1.5, 7.0}, a, b, c), _bary3({0.5, 1.5, 0.0}, a, b, c), 1e-15);
  // Outside the triangle the weights are not clamped.
  const Vec3 w = _bary3({3, 0, 0}, a, b, c);
  EXPECT_NEAR(w[0], -0.5, 1e-15);
  EXPECT_NEAR(w[1], 1.5, 1e-15);
  // Below the absolute threshold: all weight on a.
  EXPECT_EQ(_bary3({5, 5, 5}, a, {1, 0, 0}, {2, 0, 0}), (Vec3{1, 0, 0}));
  EXPECT_EQ(_bary3({5, 5, 5}, a, a, a), (Vec3{1, 0, 0}));
}

TEST(TriPointPrimitives, PointToSegment) {
  const Vec3 a{0, 0, 0}, b{2, 0, 0};
  struct Case {
    Vec3 p;
    double d, t;
  };
  const Case cases[] = {{{1, 1, 0}, 1.0, 0.5}, {{-3, 4, 0}, 5.0, 0.0}, {{5, 0, 4}, 5.0, 1.0}};
  for (const Case& k : cases) {
    const auto [d, t] = _pt_seg_dist3(k.p, a, b);
    EXPECT_DOUBLE_EQ(d, k.d);
    EXPECT_EQ(t, k.t);
  }
  const auto [d0, t0] = _pt_seg_dist3({3, 4, 0}, a, a);
  EXPECT_DOUBLE_EQ(d0, 5.0);
  EXPECT_EQ(t0, 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto [dn, tn] = _pt_seg_dist3({nan, 0, 0}, a, b);
  EXPECT_TRUE(std::isnan(dn));
  EXPECT_EQ(tn, 1.0);
}

TEST(CompensatedSum, RecoversCancelledTermsAndIgnoresABadCompensation) {
  EXPECT_EQ(neumaier_sum({1e100, 1.0, -1e100}), 1.0);
  EXPECT_EQ(neumaier_sum({0.1, 0.2, 0.3}), 0.6);  // plain addition gives 0.6000000000000001
  EXPECT_EQ(neumaier_sum({}), 0.0);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(neumaier_sum({inf, 1.0}), inf);  // the compensation is NaN and left out
}

// ---- welding ---------------------------------------------------------------------------------------

TEST(DomainWeld, WeldIsNotTransitive) {
  const double tol = 0.1;
  const auto [vs, ts] = TriMeshDomain::_weld({{0, 0, 0}, {0.9 * tol, 0, 0}, {1.8 * tol, 0, 0}}, {{0, 1, 2}}, tol);
  // q joins p, r is compared with p alone and stays; the triangle collapses.
  ASSERT_EQ(vs.size(), 2u);
  EXPECT_EQ(vs[0], (Vec3{0, 0, 0}));
  EXPECT_EQ(vs[1], (Vec3{1.8 * tol, 0, 0}));
  EXPECT_TRUE(ts.empty());
}

TEST(DomainWeld, ToleranceBoundsAndSigns) {
  const std::vector<Vec3> pts{{0, 0, 0}, {0.5, 0, 0}, {0.5, 0, 0}, {1.0, 0, 0}};
  EXPECT_EQ(TriMeshDomain::_weld(pts, {}, 0.5).first.size(), 2u);   // bound included
  EXPECT_EQ(TriMeshDomain::_weld(pts, {}, 0.0).first.size(), 3u);   // exact duplicates only
  EXPECT_EQ(TriMeshDomain::_weld(pts, {}, -1.0).first.size(), 4u);  // nothing merges
}

TEST(DomainWeld, RepeatedAndCollapsedTriangles) {
  const std::vector<Vec3> vs{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 5}};
  const auto [wv, wt] = TriMeshDomain::_weld(vs, {{0, 1, 2}, {2, 1, 0}, {1, 3, 2}, {0, 0, 3}}, 1e-6);
  EXPECT_EQ(wv.size(), 5u);  // the unused vertex stays
  ASSERT_EQ(wt.size(), 2u);
  EXPECT_EQ(wt[0], (TriIndices{0, 1, 2}));  // first of the repeats, with its own winding
  EXPECT_EQ(wt[1], (TriIndices{1, 3, 2}));
}

TEST(DomainWeld, BadInputRaises) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_THROW(TriMeshDomain::_weld({{0, 0, 0}, {inf, 0, 0}}, {}, 0.1), NonFiniteInputError);
  // A cell index that does not fit 64 bits.
  EXPECT_THROW(TriMeshDomain::_weld({{1e300, 0, 0}}, {}, 1e-9), std::overflow_error);
  EXPECT_THROW(TriMeshDomain::_weld({{0, 0, 0}, {1, 0, 0}}, {{0, 1, 2}}, 0.1), std::out_of_range);
  EXPECT_THROW(TriMeshDomain::_weld({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, -1}}, 0.1), std::out_of_range);
  EXPECT_THROW(index_triples({0, 1, 2, 3}), std::invalid_argument);
}

TEST(DomainWeld, ANaNToleranceIsNamedAsSuch) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(error_text([&] { TriMeshDomain::_weld(square_verts(), square_tris(), nan); }), "weld tolerance is NaN");
  EXPECT_EQ(error_text([&] { TriMeshDomain::_weld({}, {}, nan); }), "weld tolerance is NaN");
  EXPECT_EQ(error_text([&] { TriMeshDomain d(square_verts(), square_tris(), nan); }), "weld tolerance is NaN");
  EXPECT_THROW(TriMeshDomain(square_verts(), square_tris(), nan), NonFiniteInputError);
  // A vertex that is not finite is named before the tolerance it spoils.
  EXPECT_EQ(error_text([&] { TriMeshDomain::_weld({{0, 0, 0}, {nan, 0, 0}}, {}, nan); }), "non-finite vertex coordinate");
  EXPECT_EQ(error_text([&] { TriMeshDomain d({{0, 0, 0}, {1, 0, 0}, {inf, 1, 0}}, {{0, 1, 2}}); }),
            "non-finite vertex coordinate");
}

TEST(DomainWeld, AutomaticTolerance) {
  EXPECT_DOUBLE_EQ(TriMeshDomain::_auto_weld_tol({}, {}), 0.00005);
  // Triangle s (s = 1, 2, ...) has the edge lengths s, s and 2s.
  auto soup = [](int count, std::vector<Vec3>& vs, std::vector<TriIndices>& ts) {
    vs.clear();
    ts.clear();
    for (int s = 1; s <= count; ++s) {
      const long long b = static_cast<long long>(vs.size());
      vs.push_back({0, double(10 * s), 0});
      vs.push_back({double(s), double(10 * s), 0});
      vs.push_back({double(2 * s), double(10 * s), 0});
      ts.push_back({b, b + 1, b + 2});
    }
  };
  std::vector<Vec3> vs;
  std::vector<TriIndices> ts;
  soup(500, vs, ts);
  // All 1500 lengths: the element at index 750 of the sorted list.
  std::multiset<double> all;
  for (int s = 1; s <= 500; ++s) all.insert({double(s), double(s), double(2 * s)});
  EXPECT_DOUBLE_EQ(TriMeshDomain::_auto_weld_tol(vs, ts), 0.05 * *std::next(all.begin(), 750));

  soup(501, vs, ts);
  const double sampled = TriMeshDomain::_auto_weld_tol(vs, ts);
  EXPECT_EQ(sampled, TriMeshDomain::_auto_weld_tol(vs, ts));  // same input, same draw
  const double median = sampled / 0.05;
  EXPECT_NEAR(median, std::round(median), 1e-9);  // one of the measured lengths
  EXPECT_GE(median, 1.0);
  EXPECT_LE(median, 1002.0);
  // Two identical triangles: six lengths, the median is the fourth smallest.
  EXPECT_DOUBLE_EQ(TriMeshDomain::_auto_weld_tol({{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}, {{0, 1, 2}, {0, 1, 2}}), 0.05 * 4.0);
  // A tiny mesh never goes below the floor.
  EXPECT_EQ(TriMeshDomain::_auto_weld_tol({{0, 0, 0}, {1e-12, 0, 0}, {0, 1e-12, 0}}, {{0, 1, 2}}), 1e-9);
}

TEST(DomainConstruction, EmptyAndCollapsedInput) {
  TriMeshDomain empty({}, {});
  EXPECT_DOUBLE_EQ(empty.weld_tol, 0.00005);
  EXPECT_EQ(empty.stats, (DomainStats{{"verts", 0}, {"tris", 0}, {"boundary_loops", 0}, {"components", 0}}));
  EXPECT_FALSE(empty.uv.has_value());
  EXPECT_EQ(error_text([&] { empty.solve(); }), "domain mesh has no boundary loop");

  TriMeshDomain collapsed({{0, 0, 0}, {1e-4, 0, 0}, {0, 1e-4, 0}, {7, 7, 7}}, {{0, 1, 2}}, 0.01);
  EXPECT_EQ(collapsed.stats, (DomainStats{{"verts", 2}, {"tris", 0}, {"boundary_loops", 0}, {"components", 0}}));
  EXPECT_EQ(collapsed.stat("components"), 0);
  EXPECT_EQ(collapsed.stat("missing"), 0);
  // A given tolerance is used unchanged, a negative one included.
  TriMeshDomain negative(square_verts(), square_tris(), -1.0);
  EXPECT_EQ(negative.weld_tol, -1.0);
  EXPECT_EQ(negative.stat("verts"), 5);
}

TEST(DomainConstruction, BoundaryEdgesSkipSharedOnes) {
  TriMeshDomain d({{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}, {0.5, 0, 1}}, {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}},
                  1e-9, false);
  const std::vector<EdgeKey> be = d._boundary_edges();
  EXPECT_EQ(be.size(), 6u);
  for (const EdgeKey& e : be) {
    EXPECT_LT(e.first, e.second);
    EXPECT_NE(e, (EdgeKey{0, 1}));
  }
}

// ---- stitching ---------------------------------------------------------------------------------------

TEST(DomainStitch, FiveVertexSeam) {
  TriMeshDomain d({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, -1, 0}}, {{0, 4, 2}, {0, 1, 3}, {1, 2, 3}}, 1e-9,
                  false);
  d.tris = {{0, 4, 2}, {0, 1, 3}, {1, 2, 3}};
  d._stitch_tjunctions(0.01);
  EXPECT_EQ(d.tris, (std::vector<TriIndices>{{2, 1, 4}, {0, 1, 3}, {1, 2, 3}, {1, 0, 4}}));
  // The seam is closed: only the outer edges are boundary edges, and a further stitch is a
  // no-op.
  EXPECT_EQ(d._boundary_edges().size(), 4u);
  const auto before = d.tris;
  d._stitch_tjunctions(0.01);
  EXPECT_EQ(d.tris, before);
}

TEST(DomainStitch, ParameterWindowAndDistanceBound) {
  // Lower face (0, 2, 3) with the seam 0-2; an upper face's vertex 1 lies above the seam.
  auto stitched = [](double x, double y) {
    TriMeshDomain d({{0, 0, 0}, {x, y, 0}, {1, 0, 0}, {0.5, -1, 0}, {0.5, 1, 0}}, {{0, 3, 2}, {0, 1, 4}, {1, 2, 4}},
                    1e-9, false);
    d._stitch_tjunctions(0.01);
    return d.tris.size();
  };
  EXPECT_EQ(stitched(0.5, 0.01), 4u);   // distance exactly tol: splits
  EXPECT_EQ(stitched(0.5, 0.011), 3u);  // beyond tol
  EXPECT_EQ(stitched(0.02, 0.0), 3u);   // parameter exactly 0.02
  EXPECT_EQ(stitched(0.98, 0.0), 3u);   // parameter exactly 0.98
  EXPECT_EQ(stitched(0.021, 0.0), 4u);
}

TEST(DomainStitch, SliverApexIsNotASplitVertex) {
  // The apex 2 of the sliver lies within tol of its own base edge 0-1.
  TriMeshDomain d({{0, 0, 0}, {1, 0, 0}, {0.5, 0.001, 0}}, {{0, 1, 2}}, 1e-9, false);
  d._stitch_tjunctions(0.01);
  ASSERT_EQ(d.tris.size(), 1u);
  EXPECT_EQ(d.tris[0], (TriIndices{0, 1, 2}));
}

TEST(DomainStitch, FlatFlapOnACrowdedSeamIsDropped) {
  // The upper face ends in a sliver (0, 2, 1) whose apex lies just below its base 0-1; the
  // lower face's edge 0-1 coincides with that base, so three triangles share it.
  const std::vector<Vec3> vs{{0, 0, 0}, {1, 0, 0}, {0.5, -0.004, 0}, {0.5, 1, 0}, {0.5, -1, 0}};
  TriMeshDomain d(vs, {{0, 2, 1}, {0, 1, 3}, {1, 0, 4}}, 0.001, true);
  EXPECT_EQ(d.tris, (std::vector<TriIndices>{{0, 1, 3}, {1, 0, 4}}));
  EXPECT_EQ(d.stats, (DomainStats{{"verts", 5}, {"tris", 2}, {"boundary_loops", 1}, {"components", 1}}));
  d.solve();
  for (const TriIndices& t : d.tris) EXPECT_GT(area2((*d.uv)[t[0]], (*d.uv)[t[1]], (*d.uv)[t[2]]), 0.0);
  // Without stitching the flap stays.
  TriMeshDomain raw(vs, {{0, 2, 1}, {0, 1, 3}, {1, 0, 4}}, 0.001, false);
  EXPECT_EQ(raw.stat("tris"), 3);
}

TEST(DomainStitch, PinholeBesideTheSeamSamplesIsClosed) {
  // One seam 0-1 sampled at x = 0.5 by the upper face (vertex 2) and at x = 0.503 by the lower
  // one (vertex 4): farther apart than the weld tolerance, and each too near an end of the
  // other's edge to split it.
  const std::vector<Vec3> vs{{0, 0, 0}, {1, 0, 0}, {0.5, 0, 0}, {0.5, 1, 0}, {0.503, 0, 0}, {0.5, -1, 0}};
  const std::vector<TriIndices> ts{{0, 2, 3}, {2, 1, 3}, {0, 5, 4}, {4, 5, 1}};
  TriMeshDomain open(vs, ts, 0.001, false);
  EXPECT_EQ(open.stat("boundary_loops"), 2);
  TriMeshDomain d(vs, ts, 0.001, true);
  EXPECT_EQ(d.stat("boundary_loops"), 1);
  EXPECT_EQ(d.stat("verts"), 6);
  // One of the two samples is merged into the other (the first edge visited, 0-2, takes 4) and
  // stays behind, in no triangle.
  EXPECT_TRUE(d.nbrs[4].empty());
  EXPECT_EQ(d.nbrs[2], (std::vector<long long>{0, 1, 3, 5}));
  EXPECT_EQ(d.tris.size(), 4u);
  d.solve();
  for (const TriIndices& t : d.tris) EXPECT_GT(area2((*d.uv)[t[0]], (*d.uv)[t[1]], (*d.uv)[t[2]]), 0.0);
  EXPECT_EQ((*d.uv)[4], (Vec2{0.0, 0.0}));
}

TEST(DomainStitch, SeamOfTwoSamplingsIsClosedOverPasses) {
  // Two strips meet along y = 0: the upper one samples the seam every 1/4, the lower one every
  // 1/16, so each upper seam edge holds three of the lower one's samples and is split once in
  // each of three passes.
  std::vector<Vec3> vs;
  std::vector<TriIndices> ts;
  std::vector<long long> low, high, top, bottom;
  for (int i = 0; i <= 16; ++i) {
    low.push_back(static_cast<long long>(vs.size()));
    vs.push_back({i / 16.0, 0.0, 0.0});
  }
  for (int i = 0; i <= 16; ++i) {
    bottom.push_back(static_cast<long long>(vs.size()));
    vs.push_back({i / 16.0, -0.25, 0.0});
  }
  for (int i = 0; i <= 4; ++i) {
    high.push_back(i == 0 ? low.front() : i == 4 ? low.back() : static_cast<long long>(vs.size()));
    if (i > 0 && i < 4) vs.push_back({i / 4.0, 0.0, 0.0});
    top.push_back(static_cast<long long>(vs.size()));
    vs.push_back({i / 4.0, 0.25, 0.0});
  }
  for (std::size_t i = 0; i < 16; ++i) {
    ts.push_back({low[i], bottom[i], bottom[i + 1]});
    ts.push_back({low[i], bottom[i + 1], low[i + 1]});
  }
  for (std::size_t i = 0; i < 4; ++i) {
    ts.push_back({high[i], high[i + 1], top[i + 1]});
    ts.push_back({high[i], top[i + 1], top[i]});
  }
  TriMeshDomain open(vs, ts, 1e-6, false);
  EXPECT_EQ(open.stat("boundary_loops"), 2);
  TriMeshDomain d(vs, ts, 1e-6, true);
  EXPECT_EQ(d.stat("boundary_loops"), 1);
  EXPECT_EQ(d.stat("components"), 1);
  EXPECT_EQ(d.tris.size(), ts.size() + 12);
  // No edge along the seam's inside is left open, and the strips keep their area.
  for (const auto& [a, b] : d._boundary_edges()) {
    const Vec3& pa = d.verts[static_cast<std::size_t>(a)];
    const Vec3& pb = d.verts[static_cast<std::size_t>(b)];
    EXPECT_FALSE(pa[1] == 0.0 && pb[1] == 0.0 && pa[0] > 0.0 && pa[0] < 1.0 && pb[0] > 0.0 && pb[0] < 1.0)
        << "seam edge " << a << "-" << b << " is still open";
  }
  double area = 0.0;
  for (const TriIndices& t : d.tris) {
    const Vec3& p = d.verts[static_cast<std::size_t>(t[0])];
    const Vec3& q = d.verts[static_cast<std::size_t>(t[1])];
    const Vec3& r = d.verts[static_cast<std::size_t>(t[2])];
    area += 0.5 * std::abs((q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1]));
  }
  EXPECT_NEAR(area, 0.5, 1e-12);
  d.solve();
  for (const TriIndices& t : d.tris) EXPECT_GT(area2((*d.uv)[t[0]], (*d.uv)[t[1]], (*d.uv)[t[2]]), 0.0);
}

TEST(DomainStitch, ClosedMeshUntouched) {
  const std::vector<Vec3> tet{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const std::vector<TriIndices> faces{{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
  TriMeshDomain d(tet, faces, 1e-9, true);
  EXPECT_EQ(d.tris, faces);
  EXPECT_TRUE(d._loops.empty());
  EXPECT_EQ(d.stat("components"), 1);
  EXPECT_EQ(error_text([&] { d.solve(); }), "domain mesh has no boundary loop");
  EXPECT_FALSE(d.uv.has_value());
}

// ---- winding and topology ---------------------------------------------------------------------------

TEST(DomainTopology, WindingSpreadsFromTheLowestTriangle) {
  const std::vector<Vec3> vs{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  TriMeshDomain a(vs, {{0, 1, 2}, {1, 2, 3}}, 1e-9, false);
  EXPECT_EQ(a.tris, (std::vector<TriIndices>{{0, 1, 2}, {1, 3, 2}}));
  TriMeshDomain b(vs, {{0, 1, 2}, {2, 1, 3}}, 1e-9, false);
  EXPECT_EQ(b.tris, (std::vector<TriIndices>{{0, 1, 2}, {2, 1, 3}}));
  // The seed keeps its winding even when every neighbour disagrees with it.
  TriMeshDomain c(square_verts(), {{0, 4, 1}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}, 1e-9, false);
  EXPECT_EQ(c.tris, (std::vector<TriIndices>{{0, 4, 1}, {1, 4, 2}, {2, 4, 3}, {3, 4, 0}}));
}

TEST(DomainTopology, ThreeTrianglesOnOneEdge) {
  TriMeshDomain d({{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}, {0.5, 0, 1}}, {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}},
                  1e-9, false);
  EXPECT_EQ(d.tris, (std::vector<TriIndices>{{0, 1, 2}, {0, 3, 1}, {0, 4, 1}}));
  ASSERT_EQ(d._loops.size(), 1u);
  EXPECT_EQ(d._loops[0].size(), 4u);
  EXPECT_EQ(d.stat("components"), 1);
}

TEST(DomainTopology, SingleTriangleAndVertexContact) {
  TriMeshDomain one({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 1e-9, false);
  EXPECT_EQ(one.nbrs, (std::vector<std::vector<long long>>{{1, 2}, {0, 2}, {0, 1}}));
  EXPECT_EQ(one._loops, (std::vector<std::vector<long long>>{{0, 1, 2}}));

  // Two triangles sharing only vertex 0, plus an unused vertex 5.
  TriMeshDomain two({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}, {9, 9, 9}}, {{0, 1, 2}, {0, 3, 4}},
                    1e-9, false);
  EXPECT_EQ(two.stat("components"), 1);
  EXPECT_EQ(two.tris, (std::vector<TriIndices>{{0, 1, 2}, {0, 3, 4}}));
  EXPECT_TRUE(two.nbrs[5].empty());
  // Walks start on the first unused boundary edge, (0, 1) and then (0, 3); each closes on its
  // own triangle, and the two loops of equal length stay in the order they closed.
  EXPECT_EQ(two._loops, (std::vector<std::vector<long long>>{{0, 1, 2}, {0, 3, 4}}));
}

TEST(DomainTopology, AnnulusLoopsLongestFirst) {
  // Outer square of side 4 and inner square of side 2, joined by eight triangles.
  const std::vector<Vec3> vs{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}};
  std::vector<TriIndices> ts;
  for (long long i = 0; i < 4; ++i) {
    const long long j = (i + 1) % 4;
    ts.push_back({i, j, 4 + j});
    ts.push_back({i, 4 + j, 4 + i});
  }
  TriMeshDomain d(vs, ts, 1e-9, false);
  ASSERT_EQ(d._loops.size(), 2u);
  EXPECT_EQ(std::set<long long>(d._loops[0].begin(), d._loops[0].end()), (std::set<long long>{0, 1, 2, 3}));
  EXPECT_EQ(std::set<long long>(d._loops[1].begin(), d._loops[1].end()), (std::set<long long>{4, 5, 6, 7}));
  // The inner rim is free: it floats off the circle.
  d.solve();
  for (long long v : d._loops[1]) EXPECT_LT(std::hypot((*d.uv)[v][0], (*d.uv)[v][1]), 0.9);
}

// ---- disk solve ------------------------------------------------------------------------------------

TEST(DomainSolve, SingleTriangle) {
  TriMeshDomain d({{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {{0, 1, 2}}, 1e-9, false);
  ASSERT_EQ(d._loops[0], (std::vector<long long>{0, 1, 2}));
  d.solve();
  const double p = 12.0, a1 = 2.0 * kPi * 3.0 / p, a2 = 2.0 * kPi * 8.0 / p;
  const auto& uv = *d.uv;
  EXPECT_EQ(uv[0], (Vec2{1.0, 0.0}));
  EXPECT_NEAR(uv[1][0], std::cos(a1), 1e-15);
  EXPECT_NEAR(uv[1][1], std::sin(a1), 1e-15);
  EXPECT_NEAR(uv[2][0], std::cos(a2), 1e-15);
  EXPECT_NEAR(uv[2][1], std::sin(a2), 1e-15);
  EXPECT_DOUBLE_EQ(d._g2cell, 0.5);
}

TEST(DomainSolve, SquareWithCentreVertex) {
  TriMeshDomain d(square_verts(), square_tris(), 1e-9, false);
  d.solve();
  const auto& uv = *d.uv;
  // Corners at angles 0, pi/2, pi, 3pi/2 from the loop's first vertex, counter-clockwise.
  const long long first = d._loops[0][0];
  EXPECT_EQ(uv[static_cast<std::size_t>(first)], (Vec2{1.0, 0.0}));
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(std::hypot(uv[c][0], uv[c][1]), 1.0, 1e-15);
  EXPECT_NEAR(uv[4][0], 0.0, 1e-15);
  EXPECT_NEAR(uv[4][1], 0.0, 1e-15);
  for (const TriIndices& t : d.tris) EXPECT_GT(area2(uv[t[0]], uv[t[1]], uv[t[2]]), 0.0);
}

TEST(DomainSolve, IterationBudget) {
  const std::pair<long long, long long> cases[] = {{1, 72}, {100, 360}, {1000, 1048}, {8556, 2992}, {8557, 3000}};
  for (const auto& [m, iters] : cases) EXPECT_EQ(TriMeshDomain::_cg_auto_iters(m), iters) << "m = " << m;
}

TEST(DomainSolve, ProgressErrorsAreSwallowedInterruptsPass) {
  std::vector<Vec3> vs;
  std::vector<TriIndices> ts;
  lattice(6, 5, vs, ts);
  TriMeshDomain plain(vs, ts, 1e-9, false);
  plain.solve();
  TriMeshDomain noisy(vs, ts, 1e-9, false);
  int calls = 0;
  noisy.solve(with_progress([&] {
    ++calls;
    throw std::runtime_error("ui refresh failed");
  }));
  EXPECT_GT(calls, 2);
  EXPECT_EQ(*noisy.uv, *plain.uv);

  TriMeshDomain aborted(vs, ts, 1e-9, false);
  EXPECT_THROW(aborted.solve(with_progress([] { throw EngineInterrupt("user abort"); })), EngineInterrupt);
  EXPECT_FALSE(aborted.uv.has_value());
  EXPECT_EQ(error_text([&] { aborted.project(Vec3{1, 1, 0}); }), "domain has no disk embedding: solve it first");
}

TEST(DomainSolve, SecondSolveIsBitForBit) {
  std::vector<Vec3> vs;
  std::vector<TriIndices> ts;
  lattice(7, 4, vs, ts);
  for (Vec3& p : vs) p[2] = 0.1 * p[0] * p[0] - 0.05 * p[1] * p[0];
  TriMeshDomain d(vs, ts, 1e-9, false);
  d.solve();
  const std::vector<Vec2> first = *d.uv;
  d.solve();
  EXPECT_EQ(*d.uv, first);
  TriMeshDomain again(vs, ts, 1e-9, false);
  again.solve();
  EXPECT_EQ(*again.uv, first);
}

TEST(DomainSolve, DisconnectedPieceStaysAtTheCentre) {
  // A fan and a far triangle: the triangle has no outer-loop vertex, so it stays at (0, 0).
  std::vector<Vec3> vs;
  std::vector<TriIndices> ts;
  fan(8, 1.0, vs, ts);
  const long long b = static_cast<long long>(vs.size());
  vs.insert(vs.end(), {{5, 5, 0}, {5.1, 5, 0}, {5, 5.1, 0}});
  ts.push_back({b, b + 1, b + 2});
  TriMeshDomain d(vs, ts, 1e-9, false);
  EXPECT_EQ(d.stat("components"), 2);
  d.solve();
  for (long long v = b; v < b + 3; ++v) EXPECT_EQ((*d.uv)[static_cast<std::size_t>(v)], (Vec2{0.0, 0.0}));
}

// ---- mean-value polish --------------------------------------------------------------------------------

TEST(DomainPolish, ProgressCallsAndWholeRevert) {
  // Square corners 0..3 and centre 4, plus vertex 5 beyond edge 0-1: triangle (0, 5, 1) has
  // only outer-loop corners.
  std::vector<Vec3> vs = square_verts();
  vs.push_back({0.5, -0.5, 0});
  TriMeshDomain d(vs, {{0, 5, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}, 1e-9, false);
  d.solve(no_polish());
  const std::vector<long long> interior{4};
  const std::vector<long long> idx{-1, -1, -1, -1, 0, -1};
  const std::vector<char> bset{1, 1, 1, 1, 0, 1};

  // The centre moved off its place: the polish brings it back to its weighted average.
  std::vector<Vec2> handed = *d.uv;
  handed[4] = {0.3, 0.1};
  d.uv = handed;
  int calls = 0;
  d._progress = [&] { ++calls; };
  d._mean_value_polish(interior, idx, bset, 25);
  EXPECT_EQ(calls, 3);  // before sweeps 0, 10 and 20
  EXPECT_NE((*d.uv)[4], handed[4]);

  // Flatten the all-boundary triangle: the result folds, and every vertex returns to where it
  // was before the first sweep.
  handed[5] = {0.5 * (handed[0][0] + handed[1][0]), 0.5 * (handed[0][1] + handed[1][1])};
  d.uv = handed;
  d._progress = [] { throw std::runtime_error("ignored"); };
  d._mean_value_polish(interior, idx, bset, 25);
  EXPECT_EQ(*d.uv, handed);

  // No sweep: nothing moves, whatever the flip test would find.
  d._mean_value_polish(interior, idx, bset, 0);
  EXPECT_EQ(*d.uv, handed);
}

TEST(DomainPolish, InterruptEndsThePolishAndTheSolve) {
  std::vector<Vec3> vs;
  std::vector<TriIndices> ts;
  fan(9, 1.0, vs, ts);
  TriMeshDomain d(vs, ts, 1e-9, false);
  // The centre is the only free vertex: the conjugate-gradient solves call the callback once
  // each, the polish next; the third call interrupts.
  int calls = 0;
  DomainSolveOptions o;
  o.progress = [&] {
    if (++calls == 3) throw EngineInterrupt("cancelled");
  };
  EXPECT_THROW(d.solve(o), EngineInterrupt);
  EXPECT_EQ(calls, 3);
  ASSERT_TRUE(d.uv.has_value());  // the embedding was stored before the polish began
  EXPECT_FALSE(d.solved());
  EXPECT_EQ(error_text([&] { d.to3d(Vec2{0, 0}); }), "domain has no disk embedding: solve it first");
}

TEST(DomainPolish, RegularFanCentreGoesToTheCentre) {
  std::vector<Vec3> vs;
  std::vector<TriIndices> ts;
  fan(7, 2.0, vs, ts);
  TriMeshDomain d(vs, ts, 1e-9, false);
  d.solve(no_polish());
  std::vector<Vec2> moved = *d.uv;
  moved[0] = {0.2, -0.3};
  d.uv = moved;
  d._mean_value_polish({0}, {0, -1, -1, -1, -1, -1, -1, -1}, {0, 1, 1, 1, 1, 1, 1, 1}, 3);
  EXPECT_NEAR((*d.uv)[0][0], 0.0, 1e-15);
  EXPECT_NEAR((*d.uv)[0][1], 0.0, 1e-15);
}

// ---- search grids -----------------------------------------------------------------------------------

TEST(DomainGrids, CellSizes) {
  struct Case {
    int nx, ny;
    double n, g2;
  };
  // 16, 100 and 10000 triangles.
  const Case cases[] = {{4, 2, 4.0, 0.5}, {10, 5, 10.0, 0.2}, {100, 50, 100.0, 0.02}};
  for (const Case& c : cases) {
    std::vector<Vec3> vs;
    std::vector<TriIndices> ts;
    lattice(c.nx, c.ny, vs, ts);
    TriMeshDomain d(vs, ts, 1e-9, false);
    d.solve(no_polish());
    const double diag = std::hypot(double(c.nx), double(c.ny));
    EXPECT_DOUBLE_EQ(d._g3cell, diag / c.n) << c.nx;
    EXPECT_DOUBLE_EQ(d._g3coarse_cell, diag / 16.0) << c.nx;
    EXPECT_DOUBLE_EQ(d._g2cell, c.g2) << c.nx;
    // Flat mesh: every model-space key has kz = 0, and lists ascend without repeats.
    for (const auto& [key, list] : d._g3) {
      EXPECT_EQ(key[2], 0);
      for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1], list[i]);
    }
  }
}

TEST(DomainGrids, KeysAndEmptyMesh) {
  TriMeshDomain d(square_verts(), square_tris(), 1e-9, false);
  d.solve();
  // The box is [0, 1]^2 x {0}, coarse cell sqrt(2) / 16: the vertex at the box minimum has key
  // 0, the far corner floor(16 / sqrt(2)) = 11 on both axes.
  EXPECT_TRUE(d._g3coarse.count(CellKey3{0, 0, 0}));
  EXPECT_TRUE(d._g3coarse.count(CellKey3{11, 11, 0}));
  for (const auto& [key, list] : d._g3coarse) EXPECT_LE(std::max(key[0], key[1]), 11);
  // The disk: (1, 0) has key (2, 0) and (-1, 0) has key (-2, 0) with cell 0.5.
  EXPECT_TRUE(d._g2.count(CellKey2{2, 0}));
  EXPECT_TRUE(d._g2.count(CellKey2{-2, 0}));
  const double cell = d._g3cell;
  d.tris.clear();
  EXPECT_EQ(error_text([&] { d._build_grids(); }), "domain mesh is empty");
  EXPECT_EQ(d._g3cell, cell);
}

// ---- closest-point queries ---------------------------------------------------------------------------

TEST(DomainQueries, RingZeroAcceptsTheHomeCell) {
  // Two triangles in the plane x = 0; unused vertices fix the box to [0, 2] x [0, 4] x [0, 4],
  // so the fine cell is 6 / 4 = 1.5. Triangle A lies in the query's home cell, B nearer but only
  // in the neighbouring cells above it.
  const std::vector<Vec3> vs{{0, 0.1, 0.2}, {0, 0.15, 0.2}, {0, 0.1, 0.25},
                             {0, 1.2, 1.6}, {0, 1.6, 1.6},  {0, 1.4, 2.0},
                             {0, 0, 0},     {2, 4, 4}};
  TriMeshDomain d(vs, {{0, 1, 2}, {3, 4, 5}}, 1e-9, false);
  d.solve();
  ASSERT_DOUBLE_EQ(d._g3cell, 1.5);
  const Vec3 q{1.2, 1.4, 1.4};
  const DomainHit hit = d._closest(q);
  EXPECT_EQ(hit.ti, 0);
  EXPECT_LE(hit.d, 1.5 * d._g3cell);
  const double to_b = _dist(q, _closest_on_tri(q, vs[3], vs[4], vs[5]));
  EXPECT_LT(to_b, hit.d);
}

TEST(DomainQueries, ErrorsAndPointForms) {
  TriMeshDomain empty({}, {});
  EXPECT_EQ(error_text([&] { empty.project(std::vector<double>{1.0}); }), "domain mesh has no triangles");
  EXPECT_EQ(error_text([&] { empty.to3d(std::vector<double>{}); }), "domain mesh has no triangles");

  TriMeshDomain d(square_verts(), square_tris(), 1e-9, false);
  EXPECT_EQ(error_text([&] { d.uv_of_point(Vec3{0.5, 0.5, 0}); }), "domain has no disk embedding: solve it first");
  EXPECT_EQ(error_text([&] { d.to3d(Vec2{0, 0}); }), "domain has no disk embedding: solve it first");
  d.solve();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(error_text([&] { d.project(std::vector<double>{1.0, 2.0}); }), "invalid 3-D projection point");
  EXPECT_EQ(error_text([&] { d.normal_at(Vec3{nan, 0, 0}); }), "non-finite 3-D projection point");
  EXPECT_EQ(error_text([&] { d.uv_of_point(Vec3{0, inf, 0}); }), "non-finite 3-D projection point");
  EXPECT_EQ(error_text([&] { d.to3d(std::vector<double>{0.5}); }), "invalid 2-D domain point");
  EXPECT_EQ(error_text([&] { d.to3d(Vec2{nan, 0}); }), "non-finite 2-D domain point");
  EXPECT_EQ(error_text([&] { d.to3d(Vec2{inf, 0}); }), "non-finite 2-D domain point");
  // Further components are ignored.
  EXPECT_EQ(d.project(std::vector<double>{0.2, 0.3, 1.0, 99.0}), d.project(Vec3{0.2, 0.3, 1.0}));
  EXPECT_EQ(d.to3d(std::vector<double>{0.1, 0.2, 7.0}), d.to3d(Vec2{0.1, 0.2}));
  // Far from the mesh: the fine pass meets no cell, the coarse pass answers.
  expect_vec3(d.project(Vec3{1e6, 0.5, 0}), {1, 0.5, 0}, 1e-12);
  // Beyond any 64-bit cell index: the cells count as empty and a mesh point still comes back.
  const Vec3 far = d.project(Vec3{1e25, 0.5, 0});
  EXPECT_GE(far[0], 0.0);
  EXPECT_LE(far[0], 1.0);
  EXPECT_EQ(far[2], 0.0);
}

TEST(DomainQueries, NormalsAndDiskCoordinates) {
  TriMeshDomain d(square_verts(), square_tris(), 1e-9, false);
  d.solve();
  expect_vec3(d.normal_at(Vec3{0.5, 0.2, 3.0}), {0, 0, 1});
  expect_vec3(d.project(Vec3{0.5, 0.2, 3.0}), {0.5, 0.2, 0}, 1e-15);
  for (std::size_t v = 0; v < 5; ++v) {
    const Vec2 got = d.uv_of_point(d.verts[v]);
    EXPECT_NEAR(got[0], (*d.uv)[v][0], 1e-15);
    EXPECT_NEAR(got[1], (*d.uv)[v][1], 1e-15);
  }
  // Without the accelerator the fast projection is the domain's own.
  EXPECT_FALSE(d._native_proj);
  EXPECT_FALSE(d.project_fast._zrvx_native_proj);
  EXPECT_EQ(d.project_fast(Vec3{0.9, 0.1, -2.0}), d.project(Vec3{0.9, 0.1, -2.0}));
}

TEST(DomainQueries, AnswersDoNotDependOnTheQueriesBeforeThem) {
  // Two domains of different sizes asked in turn on one thread give each question the answer it
  // gets as the first question of a thread of its own.
  auto wavy = [](int n, double wave) {
    std::vector<Vec3> vs;
    std::vector<TriIndices> ts;
    lattice(n, n, vs, ts);
    for (Vec3& v : vs) {
      v = {v[0] / n, v[1] / n, 0.0};
      v[2] = wave * std::sin(3.0 * v[0]) * std::cos(2.0 * v[1]);
    }
    return std::make_unique<TriMeshDomain>(vs, ts, 1e-9, false);
  };
  const auto big = wavy(30, 0.2), small = wavy(3, 0.05);
  big->solve();
  small->solve();
  ASSERT_GT(big->tris.size(), 10 * small->tris.size());
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> in_box(-0.2, 1.2);
  std::vector<Vec3> points;
  for (int i = 0; i < 40; ++i) points.push_back({in_box(rng), in_box(rng), 0.5 * in_box(rng) - 0.25});
  struct Answer {
    DomainHit hit;
    Vec3 lifted;
  };
  auto ask = [](const TriMeshDomain& d, const Vec3& p) {
    const DomainHit hit = d._closest(p);
    return Answer{hit, d.to3d(d.uv_of_point(p))};
  };
  auto alone = [&](const TriMeshDomain& d, const Vec3& p) {
    Answer a;
    std::thread t([&] { a = ask(d, p); });
    t.join();
    return a;
  };
  for (const Vec3& p : points) {
    for (const TriMeshDomain* d : {big.get(), small.get()}) {
      const Answer in_turn = ask(*d, p);
      const Answer first = alone(*d, p);
      EXPECT_EQ(in_turn.hit.ti, first.hit.ti);
      EXPECT_EQ(in_turn.hit.d, first.hit.d);
      EXPECT_EQ(in_turn.hit.q, first.hit.q);
      EXPECT_EQ(in_turn.lifted, first.lifted);
      EXPECT_NEAR(_dist(p, in_turn.hit.q), in_turn.hit.d, 1e-15);
    }
  }
}

// The closest-point search as its rules read, over the grids' own cell lists: rings of cells
// round the query's home cell in ascending (dx, dy, dz) order, each triangle looked at once, a
// hit replaced only by a strictly nearer one; the ring-0 and ring-r stops; the coarse grid about
// the query clamped into the box when the fine one finds nothing within 5 cells; then every
// triangle.
namespace {
DomainHit closest_by_the_rules(const TriMeshDomain& d, const Vec3& p) {
  std::optional<DomainHit> best;
  std::set<long long> seen;
  auto consider = [&](long long ti) {
    const TriIndices& t = d.tris[static_cast<std::size_t>(ti)];
    const Vec3 q = _closest_on_tri(p, d.verts[static_cast<std::size_t>(t[0])], d.verts[static_cast<std::size_t>(t[1])],
                                   d.verts[static_cast<std::size_t>(t[2])]);
    const double dist = _dist(p, q);
    if (!best || dist < best->d) best = DomainHit{dist, q, ti};
  };
  auto shells = [&](const DomainGrid3& grid, double cell, const Vec3& centre, long long max_r) {
    std::int64_t home[3];
    for (std::size_t i = 0; i < 3; ++i) home[i] = static_cast<std::int64_t>(std::floor((centre[i] - d._g3lo[i]) / cell));
    for (long long r = 0; r <= max_r; ++r) {
      for (long long dx = -r; dx <= r; ++dx)
        for (long long dy = -r; dy <= r; ++dy)
          for (long long dz = -r; dz <= r; ++dz) {
            if (std::max({std::llabs(dx), std::llabs(dy), std::llabs(dz)}) != r) continue;
            const auto it = grid.find(CellKey3{home[0] + dx, home[1] + dy, home[2] + dz});
            if (it == grid.end()) continue;
            for (long long ti : it->second)
              if (seen.insert(ti).second) consider(ti);
          }
      if (best && r == 0 && best->d <= 1.5 * cell) return;
      if (best && r >= 2 && best->d <= static_cast<double>(r - 1) * cell) return;
    }
  };
  shells(d._g3, d._g3cell, p, 6);
  if (best && best->d <= 5.0 * d._g3cell) return *best;
  Vec3 clamped{};
  for (std::size_t i = 0; i < 3; ++i) clamped[i] = std::max(d._g3lo[i], std::min(d._g3hi[i], p[i]));
  shells(d._g3coarse, d._g3coarse_cell, clamped, 20);
  if (best) return *best;
  for (std::size_t ti = 0; ti < d.tris.size(); ++ti) consider(static_cast<long long>(ti));
  return *best;
}
}  // namespace

TEST(DomainQueries, TheSearchAnswersAsItsRulesRead) {
  // A wavy sheet fills most cells of its flat box; a strip along the box's space diagonal
  // leaves nearly every cell of its box empty. Points on, near and far from each.
  std::vector<Vec3> sheet_vs;
  std::vector<TriIndices> sheet_ts;
  lattice(24, 18, sheet_vs, sheet_ts);
  for (Vec3& v : sheet_vs) v[2] = 0.3 * std::sin(0.7 * v[0]) * std::cos(0.5 * v[1]);
  std::vector<Vec3> strip_vs;
  std::vector<TriIndices> strip_ts;
  for (int i = 0; i <= 120; ++i) {
    const double t = i / 12.0;
    strip_vs.push_back({t, t + 0.02 * std::sin(3.0 * t), t});
    strip_vs.push_back({t + 0.05, t, t + 0.01});
  }
  for (long long i = 0; i < 120; ++i) {
    strip_ts.push_back({2 * i, 2 * i + 1, 2 * i + 3});
    strip_ts.push_back({2 * i, 2 * i + 3, 2 * i + 2});
  }
  for (const auto& [vs, ts] : {std::pair{sheet_vs, sheet_ts}, std::pair{strip_vs, strip_ts}}) {
    TriMeshDomain d(vs, ts, 1e-9, false);
    d.solve();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Vec3> points = d.verts;
    for (int i = 0; i < 400; ++i) {
      const Vec3& v = d.verts[static_cast<std::size_t>(rng() % d.verts.size())];
      const double reach = i < 300 ? 0.3 : 30.0;
      points.push_back({v[0] + reach * (unit(rng) - 0.5), v[1] + reach * (unit(rng) - 0.5), v[2] + reach * (unit(rng) - 0.5)});
    }
    for (const Vec3& p : points) {
      const DomainHit got = d._closest(p), want = closest_by_the_rules(d, p);
      ASSERT_EQ(got.ti, want.ti) << p[0] << " " << p[1] << " " << p[2];
      ASSERT_EQ(got.d, want.d);
      ASSERT_EQ(got.q, want.q);
    }
  }
}

TEST(DomainQueries, AnAnswerAskedAgainIsTheSearchOfTheDomainAsked) {
  // Two sheets, the second lifted, built one after the other in the same place: the second's
  // answers are its own, though the same points were asked of the first a moment before, and
  // a point asked again after many others gets the search's answer again.
  std::vector<Vec3> vs;
  std::vector<TriIndices> ts;
  lattice(12, 9, vs, ts);
  std::vector<Vec3> lifted = vs;
  for (Vec3& v : lifted) v[2] += 0.25 + 0.1 * std::sin(v[0]);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(-1.0, 14.0);
  std::vector<Vec3> points;
  for (int i = 0; i < 300; ++i) points.push_back({unit(rng), unit(rng), 0.2 * unit(rng)});
  std::optional<TriMeshDomain> d;
  const TriMeshDomain* first_place = nullptr;
  for (const std::vector<Vec3>* sheet : {&vs, &lifted}) {
    d.reset();
    d.emplace(*sheet, ts, 1e-9, false);
    d->solve();
    if (!first_place) first_place = &*d;
    ASSERT_EQ(&*d, first_place);
    for (int round = 0; round < 2; ++round)
      for (const Vec3& p : points) {
        const DomainHit got = d->_closest(p), want = closest_by_the_rules(*d, p);
        ASSERT_EQ(got.ti, want.ti) << round << ": " << p[0] << " " << p[1] << " " << p[2];
        ASSERT_EQ(got.d, want.d);
        ASSERT_EQ(got.q, want.q);
      }
  }
}

// ---- lift from the disk -------------------------------------------------------------------------------

TEST(DomainLift, InsideOnTheRimAndBeyond) {
  TriMeshDomain sq(square_verts(), square_tris(), 1e-9, false);
  sq.solve();
  const auto& uv = *sq.uv;
  for (std::size_t v = 0; v < 5; ++v) expect_vec3(sq.to3d(uv[v]), sq.verts[v], 1e-15);
  // Between two corners on the circle, outside every disk triangle: the lift lands on the
  // boundary of the least-outside triangle, the midpoint of that square side.
  const Vec2 c0 = uv[0], c1 = uv[1];
  Vec2 mid{c0[0] + c1[0], c0[1] + c1[1]};
  const double r = std::hypot(mid[0], mid[1]);
  mid = {mid[0] / r, mid[1] / r};
  expect_vec3(sq.to3d(mid), {0.5, 0.0, 0.0}, 1e-12);

  std::vector<Vec3> vs;
  std::vector<TriIndices> ts;
  fan(64, 3.0, vs, ts);
  TriMeshDomain d(vs, ts, 1e-9, false);
  d.solve();
  const long long rim = d._loops[0][0];
  const Vec2 at = (*d.uv)[static_cast<std::size_t>(rim)];
  // At radius 0.999 or less nothing is clamped; farther out, when the point lies outside
  // every triangle, it is lifted at radius 0.999.
  expect_vec3(d.to3d(Vec2{at[0] * 1.0005, at[1] * 1.0005}), _scale(d.verts[static_cast<std::size_t>(rim)], 0.999),
              1e-12);
  expect_vec3(d.to3d(Vec2{at[0] * 0.999, at[1] * 0.999}), _scale(d.verts[static_cast<std::size_t>(rim)], 0.999),
              1e-12);
  expect_vec3(d.to3d(Vec2{at[0] * 0.5, at[1] * 0.5}), _scale(d.verts[static_cast<std::size_t>(rim)], 0.5), 1e-12);
  // Far away, in the direction of a rim chord's middle: the clamped point lies outside the
  // chord too, and the lift lands on the rim.
  const double half_step = kPi / 64;
  const Vec3 far = d.to3d(Vec2{40.0 * std::cos(half_step), 40.0 * std::sin(half_step)});
  EXPECT_NEAR(far[2], 0.0, 1e-15);
  EXPECT_LE(std::hypot(far[0], far[1]), 3.0 + 1e-12);
  EXPECT_GT(std::hypot(far[0], far[1]), 3.0 * std::cos(kPi / 64) - 1e-12);
}

// ---- the accelerator's projection ---------------------------------------------------------------

namespace {

// An accelerator that records what it was given and answers every projection with (7, 8, 9).
struct RecordingAccelerator : NativeAccelerator {
  struct Projection : NativeTriProjection {
    bool valid() const override { return true; }
    long long tri_count() const override { return 0; }
    ProjectionHit project(const Vec3&) const override { return {Vec3{7, 8, 9}, true, 1.0}; }
  };
  mutable std::vector<Vec3> nodes;
  mutable std::vector<long long> indices;
  std::shared_ptr<NativeTriProjection> TriProjection(const std::vector<Vec3>& n,
                                                     const std::vector<long long>& i) const override {
    nodes = n;
    indices = i;
    return std::make_shared<Projection>();
  }
  NativeRelaxResult relax_native(const std::vector<Vec3>& v, const std::vector<bool>&,
                                 const std::vector<std::array<long long, 4>>&,
                                 const std::shared_ptr<NativeTriProjection>&, long long, double,
                                 std::optional<long long>, const ProgressFn&) const override {
    return {v, 0};
  }
};

}  // namespace

TEST(DomainConstruction, NativeProjectionBecomesTheFastProjection) {
  auto acc = std::make_shared<RecordingAccelerator>();
  load_engine([acc] { return acc; });
  {
    TriMeshDomain d(square_verts(), square_tris(), 1e-9, false);
    ASSERT_TRUE(d._native_proj);
    // Built over the final mesh: the welded vertices and three indices per wound triangle.
    EXPECT_EQ(acc->nodes, d.verts);
    std::vector<long long> flat;
    for (const TriIndices& t : d.tris) flat.insert(flat.end(), t.begin(), t.end());
    EXPECT_EQ(acc->indices, flat);
    EXPECT_EQ(d.project_fast._zrvx_native_proj, d._native_proj);
    EXPECT_EQ(d.project_fast(Vec3{0.5, 0.5, 1.0}), (Vec3{7, 8, 9}));
    // Handed to the cage relaxation, the projection is still recognised as the accelerator's.
    const RelaxProjection relax = d.project_fast;
    EXPECT_EQ(relax._zrvx_native_proj, d._native_proj);
    // The domain's own query is unaffected.
    d.solve();
    EXPECT_EQ(d.project(Vec3{0.5, 0.25, 1.0}), (Vec3{0.5, 0.25, 0.0}));
  }
  reset_engine_state();
}
