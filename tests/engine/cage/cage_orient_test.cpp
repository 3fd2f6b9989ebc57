// Quad normals, folds, edge statistics and cage orientation on real and hand-made cages.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/support/cage_reference.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"

namespace zve = zr_vantro_engine;
using zve::Vec3;

namespace {

zve::QuadMesh cage_of(std::vector<Vec3> verts, std::vector<zve::Quad> quads) {
  zve::QuadMesh m;
  m.verts = std::move(verts);
  m.locked.assign(m.verts.size(), false);
  m.quads = std::move(quads);
  return m;
}

Vec3 centre(const zve::QuadMesh& m, const zve::Quad& q) {
  Vec3 s{0, 0, 0};
  for (int i : q)
    for (int k = 0; k < 3; ++k) s[k] += m.verts[i][k] / 4;
  return s;
}

// Reverses every third quad and every quad whose index is a multiple of 7.
void scramble(zve::QuadMesh& m) {
  for (std::size_t i = 0; i < m.quads.size(); ++i)
    if (i % 3 == 1 || i % 7 == 0) m.quads[i] = zve::reversed_quad(m.quads[i]);
}

struct Interrupt : zve::EngineInterrupt {};

}  // namespace

TEST(CageMeasures, NormalsFoldsAndEdgeStatistics) {
  auto sq = cage_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
  EXPECT_EQ(sq.quad_normal({0, 1, 2, 3}), (Vec3{0, 0, 2}));
  EXPECT_EQ(sq.quad_normal({0, 3, 2, 1}), (Vec3{0, 0, -2}));
  EXPECT_EQ(sq.quad_normal({0, 1, 0, 1}), (Vec3{0, 0, 0}));
  auto skew = cage_of({{0, 0, 0}, {2, 0, 0}, {2, 1, 1}, {0, 1, 0}}, {{0, 1, 2, 3}});
  EXPECT_EQ(skew.quad_normal({0, 1, 2, 3}), (Vec3{-1, -2, 4}));

  std::vector<Vec3> asked;
  auto up = [&](const Vec3& p) { asked.push_back(p); return Vec3{0, 0, 1}; };
  EXPECT_EQ(sq.fold_count(up), 0);
  EXPECT_EQ(asked, (std::vector<Vec3>{{0.5, 0.5, 0.0}}));
  EXPECT_EQ(sq.fold_count([](const Vec3&) { return Vec3{0, 0, -1}; }), 1);
  EXPECT_EQ(sq.fold_count([](const Vec3&) { return Vec3{1, 0, 0}; }), 0);  // zero dot: no fold
  auto sq_stats = sq.edge_stats();
  EXPECT_EQ(sq_stats.shortest, 1.0);
  EXPECT_EQ(sq_stats.longest, 1.0);
  EXPECT_EQ(sq_stats.mean, 1.0);

  // Two 1 x 2 rectangles sharing a long side: the shared side counts once per quad.
  auto two = cage_of({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}},
                     {{0, 1, 4, 3}, {1, 2, 5, 4}});
  auto s = two.edge_stats();
  EXPECT_EQ(s.shortest, 1.0);
  EXPECT_EQ(s.longest, 2.0);
  EXPECT_EQ(s.mean, 1.5);
  auto none = cage_of({{0, 0, 0}}, {});
  EXPECT_EQ(none.edge_stats().longest, 0.0);
  EXPECT_EQ(cage_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 1, 2}}).edge_stats().shortest, 0.0);
  EXPECT_THROW(cage_of({{0, 0, 0}}, {{0, 1, 2, 3}}).edge_stats(), std::out_of_range);
}

TEST(CageMeasures, FoldsOnHandMadeCages) {
  // A 2 x 2 grid in the xy plane with one quad wound the wrong way.
  auto grid = cage_ref::grid_cage(3, 3, [](int r, int c) { return Vec3{double(c), double(r), 0.0}; });
  auto up = [](const Vec3&) { return Vec3{0, 0, 1}; };
  EXPECT_EQ(grid.fold_count(up), 0);
  grid.quads[2] = zve::reversed_quad(grid.quads[2]);
  EXPECT_EQ(grid.fold_count(up), 1);
  // A bow-tie: the top edge of a square crossed over, c and d swapped past each other.
  auto bow = cage_of({{0, 0, 0}, {1, 0, 0}, {-0.2, 1, 0}, {1.2, 1, 0}}, {{0, 1, 2, 3}});
  EXPECT_LT(bow.quad_normal(bow.quads[0])[2], 0.0);
  EXPECT_EQ(bow.fold_count(up), 1);
  // The symmetric bow-tie has parallel diagonals: a zero normal, never a fold.
  auto flat_bow = cage_of({{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
  EXPECT_EQ(flat_bow.quad_normal(flat_bow.quads[0]), (Vec3{0, 0, 0}));
  EXPECT_EQ(flat_bow.fold_count(up), 0);
}

TEST(CageOrientation, ClosedSphereCageEndsConsistentAndOutward) {
  auto m = cage_ref::cube_sphere(3.0, 5);
  ASSERT_TRUE(cage_ref::consistently_wound(m));
  scramble(m);
  ASSERT_FALSE(cage_ref::consistently_wound(m));
  int calls = 0;
  // Inward reference: the whole closed cage must turn to face the centre.
  auto rep = m.orient_topologically([&](const Vec3& p) -> std::optional<Vec3> {
    ++calls;
    return Vec3{-p[0], -p[1], -p[2]};
  });
  EXPECT_EQ(rep.components, 1);
  EXPECT_EQ(rep.orientation_conflicts, 0);
  EXPECT_EQ(rep.nonmanifold_edges, 0);
  EXPECT_EQ(rep.shared_edges, static_cast<int>(m.quads.size() * 2));  // closed: 4 sides / 2
  EXPECT_EQ(rep.reference_calls, 1);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(cage_ref::consistently_wound(m));
  for (const auto& q : m.quads) EXPECT_LT(zve::_dot(m.quad_normal(q), centre(m, q)), 0.0);

  // The per-quad variant, with the outward reference, turns every quad outward again.
  m.orient_consistently([](const Vec3& p) { return p; });
  EXPECT_TRUE(cage_ref::consistently_wound(m));
  for (const auto& q : m.quads) EXPECT_GT(zve::_dot(m.quad_normal(q), centre(m, q)), 0.0);
}

TEST(CageOrientation, OpenSheetsAndSeparatePatchesFollowTheirReferences) {
  // A curved open sheet and, beside it, a second patch whose reference points the other way.
  auto sheet = cage_ref::grid_cage(7, 9, [](int r, int c) {
    const double x = c * 0.5, y = r * 0.5;
    return Vec3{x, y, 0.2 * x * x - 0.1 * y * y};
  });
  const int offset = static_cast<int>(sheet.verts.size());
  auto other = cage_ref::grid_cage(3, 3, [](int r, int c) { return Vec3{20.0 + c, double(r), 0.0}; });
  for (auto& v : other.verts) sheet.verts.push_back(v);
  for (auto q : other.quads) sheet.quads.push_back({q[0] + offset, q[1] + offset, q[2] + offset, q[3] + offset});
  sheet.locked.assign(sheet.verts.size(), false);
  scramble(sheet);
  auto ref = [](const Vec3& p) -> std::optional<Vec3> {
    if (p[0] > 15.0) return Vec3{0, 0, -1};
    return Vec3{-0.4 * p[0], 0.2 * p[1], 1.0};  // the sheet's upward normal direction
  };
  auto rep = sheet.orient_topologically(ref);
  EXPECT_EQ(rep.components, 2);
  EXPECT_EQ(rep.reference_calls, 2);
  EXPECT_EQ(rep.orientation_conflicts, 0);
  EXPECT_TRUE(cage_ref::consistently_wound(sheet));
  for (const auto& q : sheet.quads) EXPECT_GT(zve::_dot(sheet.quad_normal(q), *ref(centre(sheet, q))), 0.0);
}

TEST(CageOrientation, MoebiusRingAndNonManifoldEdge) {
  auto ring = cage_ref::moebius_ring(12);
  auto rep = ring.orient_topologically();
  EXPECT_EQ(rep.components, 1);
  EXPECT_EQ(rep.orientation_conflicts, 2);
  EXPECT_EQ(rep.nonmanifold_edges, 0);
  EXPECT_EQ(rep.shared_edges, 12);
  EXPECT_EQ(rep.reference_calls, 0);
  EXPECT_EQ(rep.component_reversals, 0);

  // Three quads on the edge (0, 1): that edge links none of them.
  auto fan = cage_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1, 0}, {1, -1, 0}, {0, 0, 1}, {1, 0, 1}},
                     {{0, 1, 2, 3}, {1, 0, 4, 5}, {0, 1, 7, 6}});
  int calls = 0;
  auto rep3 = fan.orient_topologically([&](const Vec3&) -> std::optional<Vec3> { ++calls; return Vec3{0, 0, 1}; });
  EXPECT_EQ(rep3.nonmanifold_edges, 1);
  EXPECT_EQ(rep3.shared_edges, 0);
  EXPECT_EQ(rep3.components, 3);
  EXPECT_EQ(rep3.reference_calls, 3);
  EXPECT_EQ(calls, 3);
}

TEST(CageOrientation, PropagationRulesAndReferenceAnswers) {
  // Same direction on the shared edge: the second quad is reversed, the seed kept.
  auto same = cage_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1, 0}, {1, -1, 0}}, {{0, 1, 2, 3}, {0, 1, 5, 4}});
  auto rep = same.orient_topologically();
  EXPECT_EQ(same.quads[0], (zve::Quad{0, 1, 2, 3}));
  EXPECT_EQ(same.quads[1], (zve::Quad{0, 4, 5, 1}));
  EXPECT_EQ(rep.shared_edges, 1);
  EXPECT_EQ(rep.orientation_conflicts, 0);

  // Single quad against its reference is reversed as a component.
  auto one = cage_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
  auto r1 = one.orient_topologically([](const Vec3&) -> std::optional<Vec3> { return Vec3{0, 0, -1}; });
  EXPECT_EQ(r1.component_reversals, 1);
  EXPECT_EQ(one.quads[0], (zve::Quad{0, 3, 2, 1}));
  // An empty answer is counted and decides nothing.
  auto r2 = one.orient_topologically([](const Vec3&) -> std::optional<Vec3> { return std::nullopt; });
  EXPECT_EQ(r2.reference_calls, 1);
  EXPECT_EQ(r2.component_reversals, 0);

  // The reference is asked at the centre of the component's largest quad.
  auto sizes = cage_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 0, 0}, {3, 1, 0}}, {{0, 1, 2, 3}, {1, 4, 5, 2}});
  std::vector<Vec3> asked;
  sizes.orient_topologically([&](const Vec3& p) -> std::optional<Vec3> { asked.push_back(p); return Vec3{0, 0, 1}; });
  EXPECT_EQ(asked, (std::vector<Vec3>{{2.0, 0.5, 0.0}}));

  // Collapsed quads are refused before anything changes.
  auto bad = cage_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}, {0, 1, 1, 2}});
  bool called = false;
  try {
    bad.orient_topologically([&](const Vec3&) -> std::optional<Vec3> { called = true; return Vec3{0, 0, -1}; });
    ADD_FAILURE() << "collapsed quad accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "orient_topologically requires non-collapsed quads");
  }
  EXPECT_FALSE(called);
  EXPECT_EQ(bad.quads[0], (zve::Quad{0, 1, 2, 3}));
  // The per-quad variant accepts it (zero normal: left as it is).
  bad.orient_consistently([](const Vec3&) { return Vec3{0, 0, 1}; });
  EXPECT_EQ(bad.quads[1], (zve::Quad{0, 1, 1, 2}));
}

TEST(CageOrientation, OrdinaryCallbackErrorsAreAbsorbedInterruptsPass) {
  // Two separate quads, both facing down against an upward reference.
  auto two = cage_of({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {5, 0, 0}, {5, 1, 0}, {6, 1, 0}, {6, 0, 0}},
                     {{0, 1, 2, 3}, {4, 5, 6, 7}});
  int n = 0;
  auto rep = two.orient_topologically([&](const Vec3&) -> std::optional<Vec3> {
    if (n++ == 0) throw std::runtime_error("lookup failed");
    return Vec3{0, 0, 1};
  });
  EXPECT_EQ(rep.components, 2);
  EXPECT_EQ(rep.reference_calls, 1);
  EXPECT_EQ(rep.component_reversals, 1);
  EXPECT_EQ(two.quads[0], (zve::Quad{0, 1, 2, 3}));  // undecided: kept
  EXPECT_EQ(two.quads[1], (zve::Quad{4, 7, 6, 5}));

  auto again = cage_of(two.verts, {{0, 1, 2, 3}, {4, 5, 6, 7}});
  EXPECT_THROW(again.orient_topologically([](const Vec3&) -> std::optional<Vec3> { throw Interrupt(); }), Interrupt);
}
