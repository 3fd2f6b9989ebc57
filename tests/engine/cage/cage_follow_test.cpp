// Surface-follow compensation on cages built on real shapes, its fold tests, and the boundary
// and minimum-pitch passes that follow it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/support/cage_reference.hpp"
#include "zr_vantro_engine/cage_enforce.hpp"
#include "zr_vantro_engine/cage_follow.hpp"

namespace zve = zr_vantro_engine;
using zve::Vec3;

namespace {

// Shortest incident quad edge of every vertex.
std::vector<double> shortest_incident_edges(const zve::QuadMesh& m) {
  std::vector<double> e(m.verts.size(), 1e300);
  for (const auto& q : m.quads)
    for (int k = 0; k < 4; ++k) {
      const int a = q[k], b = q[(k + 1) % 4];
      const double d = zve::_dist(m.verts[a], m.verts[b]);
      e[a] = std::min(e[a], d);
      e[b] = std::min(e[b], d);
    }
  return e;
}

struct Residuals {
  double stencil = 0.0;     // limit of the cage's own stencil vs targets
  double subdivided = 0.0;  // limit by explicit subdivision vs targets
  double surface = 0.0;     // limit by explicit subdivision vs the analytic surface
};

Residuals residuals(const zve::QuadMesh& cage, const std::vector<Vec3>& targets,
                    const std::function<double(const Vec3&)>& surface_distance) {
  Residuals r;
  const zve::CageLimitStencil stencil(cage);
  const auto subdiv = cage_ref::from_cage(cage);
  for (int v = 0; v < static_cast<int>(cage.verts.size()); ++v) {
    r.stencil = std::max(r.stencil, zve::_dist(stencil._limit_of(v, cage.verts), targets[v]));
    const Vec3 lim = cage_ref::subdivision_limit(subdiv, v, 30);
    r.subdivided = std::max(r.subdivided, zve::_dist(lim, targets[v]));
    r.surface = std::max(r.surface, surface_distance(lim));
  }
  return r;
}

void expect_moves_within_clamp(const zve::QuadMesh& before, const zve::QuadMesh& after, double factor) {
  const auto min_edge = shortest_incident_edges(before);
  for (std::size_t i = 0; i < before.verts.size(); ++i)
    EXPECT_LE(zve::_dist(after.verts[i], before.verts[i]), factor * min_edge[i] * (1 + 1e-12)) << "vertex " << i;
}

// The part of every move in the tangent plane of the cage (the mean quad normal at the targets)
// stays within 0.4 of the shortest incident edge.
void expect_tangential_moves_limited(const zve::QuadMesh& before, const zve::QuadMesh& after) {
  const auto min_edge = shortest_incident_edges(before);
  std::vector<Vec3> acc(before.verts.size(), Vec3{0, 0, 0});
  for (const auto& q : before.quads) {
    const Vec3 n = before.quad_normal(q);
    for (int v : q) acc[v] = zve::_add(acc[v], n);
  }
  for (std::size_t i = 0; i < before.verts.size(); ++i) {
    const Vec3 n = zve::_normalize(acc[i]);
    const Vec3 d = zve::_sub(after.verts[i], before.verts[i]);
    const double dn = zve::_dot(d, n);
    const Vec3 tangential{d[0] - dn * n[0], d[1] - dn * n[1], d[2] - dn * n[2]};
    EXPECT_LE(zve::_length(tangential), 0.4 * min_edge[i] + 1e-12) << "vertex " << i;
  }
}

zve::QuadMesh cage_of(std::vector<Vec3> verts, std::vector<zve::Quad> quads) {
  zve::QuadMesh m;
  m.verts = std::move(verts);
  m.locked.assign(m.verts.size(), false);
  m.quads = std::move(quads);
  return m;
}

}  // namespace

TEST(SurfaceFollowCompensation, CylinderCageLimitComesBackOntoTheSurface) {
  const double R = 5.0;
  const auto original = cage_ref::cylinder_band(R, 0.0, 6.0, 16, 7);
  auto radial = [R](const Vec3& p) { return std::fabs(std::hypot(p[0], p[1]) - R); };
  const Residuals before = residuals(original, original.verts, radial);
  auto cage = original;
  const auto res = zve::compensate_surface_follow(cage, 30.0, 30, 0.7, 0.75, true);
  const Residuals after = residuals(cage, original.verts, radial);

  EXPECT_NEAR(before.stencil, R * (1 - std::cos(std::numbers::pi / 8)) / 3, 1e-9);  // the boundary ring
  EXPECT_LT(res.max_residual, before.stencil / 100);
  EXPECT_NEAR(res.max_residual, after.stencil, 1e-15);
  // Measured by explicit subdivision, the true limit follows the cylinder.
  EXPECT_LT(after.subdivided, before.subdivided / 50);
  EXPECT_LT(after.surface, before.surface / 50);
  EXPECT_EQ(res.global_fold_scale, 1.0);
  EXPECT_EQ(res.locally_retreated_vertex_count, 0);
  expect_moves_within_clamp(original, cage, 0.75);
  EXPECT_EQ(cage.quads, original.quads);
}

TEST(SurfaceFollowCompensation, SphereCageLimitComesBackOntoTheSurface) {
  const double R = 4.0;
  const auto original = cage_ref::cube_sphere(R, 4);
  auto radial = [R](const Vec3& p) { return std::fabs(zve::_length(p) - R); };
  const Residuals before = residuals(original, original.verts, radial);
  auto cage = original;
  const auto res = zve::compensate_surface_follow(cage);
  const Residuals after = residuals(cage, original.verts, radial);
  EXPECT_GT(before.stencil, 0.05);
  EXPECT_LT(res.max_residual, before.stencil / 50);
  EXPECT_LT(after.subdivided, before.subdivided / 50);
  EXPECT_LT(after.surface, before.surface / 50);
  expect_moves_within_clamp(original, cage, 0.75);
  expect_tangential_moves_limited(original, cage);
  // Every vertex moved outward: the limit shrinks a convex cage.
  for (std::size_t i = 0; i < cage.verts.size(); ++i) EXPECT_GT(zve::_length(cage.verts[i]), R);

  // A tight clamp holds every move to its radius.
  auto tight = original;
  const auto tres = zve::compensate_surface_follow(tight, 30.0, 30, 0.7, 0.01, true);
  expect_moves_within_clamp(original, tight, 0.01);
  EXPECT_GT(tres.max_residual, res.max_residual);
}

TEST(SurfaceFollowCompensation, CornersStayAndBoundaryOnlyModeMovesOnlyLoops) {
  const auto sheet = cage_ref::grid_cage(6, 6, [](int r, int c) {
    const double x = c * 1.0, y = r * 1.0;
    return Vec3{x, y, 0.08 * (x * x + y * y)};
  });
  const int corners[] = {0, 5, 30, 35};
  auto a = sheet;
  a.locked.assign(a.verts.size(), true);  // locked flags are not consulted
  const auto ra = zve::compensate_surface_follow(a);
  for (int c : corners) EXPECT_EQ(a.verts[c], sheet.verts[c]);
  EXPECT_NE(a.verts[14], sheet.verts[14]);  // interior vertices move
  double before = 0.0;
  const zve::CageLimitStencil st0(sheet);
  for (int v = 0; v < 36; ++v)
    if (std::find(std::begin(corners), std::end(corners), v) == std::end(corners))
      before = std::max(before, zve::_dist(st0._limit_of(v, sheet.verts), sheet.verts[v]));
  // Along the sides every vertex is within two steps of a corner and may not slide along its
  // chord, so part of the boundary residual stays; the rest follows.
  EXPECT_LT(ra.max_residual, before / 3);

  auto b = sheet;
  const auto rb = zve::compensate_boundary_follow(b);
  auto c = sheet;
  const auto rc = zve::compensate_surface_follow(c, 30.0, 15, 0.7, 0.75, false);
  EXPECT_EQ(b.verts, c.verts);
  EXPECT_EQ(rb.max_residual, rc.max_residual);
  const zve::CageLimitStencil st(sheet);
  bool boundary_moved = false;
  for (int v = 0; v < 36; ++v) {
    if (!st.on_boundary(v)) EXPECT_EQ(b.verts[v], sheet.verts[v]);
    else boundary_moved = boundary_moved || b.verts[v] != sheet.verts[v];
  }
  EXPECT_TRUE(boundary_moved);
  // Every side vertex lies within two steps of a corner: it moves across its chord only.
  for (const auto& loop : zve::mesh_boundary_loops(sheet))
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const int v = loop[i];
      const Vec3 chord = zve::_normalize(zve::_sub(sheet.verts[loop[(i + 1) % loop.size()]],
                                                   sheet.verts[loop[(i + loop.size() - 1) % loop.size()]]));
      EXPECT_NEAR(zve::_dot(zve::_sub(a.verts[v], sheet.verts[v]), chord), 0.0, 1e-12) << "vertex " << v;
    }

  // A closed cage has nothing to do in boundary-only mode.
  auto closed = cage_ref::cube_sphere(1.0, 2);
  const auto closed_before = closed.verts;
  const auto rd = zve::compensate_surface_follow(closed, 30.0, 30, 0.7, 0.75, false);
  EXPECT_EQ(closed.verts, closed_before);
  EXPECT_EQ(rd.max_shift, 0.0);
  EXPECT_EQ(rd.global_fold_scale, 1.0);
}

TEST(SurfaceFollowCompensation, DegenerateInputs) {
  zve::QuadMesh empty;
  const auto r = zve::compensate_surface_follow(empty);
  EXPECT_EQ(r.max_shift, 0.0);
  EXPECT_EQ(r.max_residual, 0.0);
  EXPECT_EQ(r.global_fold_scale, 1.0);
  EXPECT_EQ(r.locally_retreated_vertex_count, 0);

  // Zero or negative iteration counts still make one iteration.
  const auto sphere = cage_ref::cube_sphere(2.0, 3);
  auto one = sphere, zero = sphere, neg = sphere;
  zve::compensate_surface_follow(one, 30.0, 1);
  zve::compensate_surface_follow(zero, 30.0, 0);
  zve::compensate_surface_follow(neg, 30.0, -4);
  EXPECT_EQ(one.verts, zero.verts);
  EXPECT_EQ(one.verts, neg.verts);
  EXPECT_NE(one.verts, sphere.verts);

  // A bad quad index fails before the cage changes.
  auto bad = sphere;
  bad.quads.push_back({0, 1, 2, 9999});
  EXPECT_THROW(zve::compensate_surface_follow(bad), std::out_of_range);
  EXPECT_EQ(bad.verts, sphere.verts);
}

TEST(CompensationFoldTests, CornerTrianglesAgainstTheTargets) {
  const std::vector<zve::Quad> quads{{0, 1, 2, 3}};
  const std::vector<Vec3> tgt{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const std::vector<int> movable{0, 1, 2, 3};
  const zve::CageFoldTests t(quads, tgt, movable);
  EXPECT_EQ(t.ref_n()[0], (Vec3{0, 0, 2}));
  EXPECT_EQ(t.base_sign()[0], (std::array<double, 4>{1, 1, 1, 1}));
  auto with_c = [&](Vec3 c) {
    auto cur = tgt;
    cur[2] = c;
    return cur;
  };
  EXPECT_EQ(t._flipped_now(with_c({0.2, 0.2, 0})), std::vector<int>{0});
  EXPECT_EQ(t._fold_count_at(1.0, with_c({0.2, 0.2, 0})), 1);
  EXPECT_TRUE(t._flipped_now(with_c({0.5, 0.5, 0})).empty());  // exactly on the diagonal
  EXPECT_EQ(t._fold_count_at(1.0, with_c({-0.5, -0.5, 0})), 1);
  EXPECT_EQ(t._fold_count_at(0.0, with_c({-0.5, -0.5, 0})), 0);
  // A bow-tie: c and d pulled past each other across the top.
  auto bow = tgt;
  bow[2] = {-0.2, 1, 0};
  bow[3] = {1.2, 1, 0};
  EXPECT_EQ(t._flipped_now(bow), std::vector<int>{0});

  // A vertex outside the movable set is taken at its target whatever cur holds.
  const std::vector<int> only_a{0};
  const zve::CageFoldTests ta(quads, tgt, only_a);
  EXPECT_TRUE(ta._flipped_now(with_c({0.2, 0.2, 0})).empty());
  const std::vector<int> none;
  const zve::CageFoldTests tn(quads, tgt, none);
  EXPECT_EQ(tn._fold_count_at(1.0, with_c({-3, -3, 0})), 0);

  // A dart at the targets: turning it convex flips its reflex triangle.
  const std::vector<Vec3> dart{{0, 0, 0}, {4, 0, 0}, {1, 1, 0}, {0, 4, 0}};
  const zve::CageFoldTests td(quads, dart, movable);
  EXPECT_EQ(td.ref_n()[0], (Vec3{0, 0, 8}));
  EXPECT_EQ(td.base_sign()[0], (std::array<double, 4>{1, 1, -1, 1}));
  auto convex = dart;
  convex[2] = {3, 3, 0};
  EXPECT_EQ(td._flipped_now(convex), std::vector<int>{0});

  // A quad with parallel diagonals at the targets is never folded.
  const std::vector<Vec3> flat{{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}};
  const zve::CageFoldTests tz(quads, flat, movable);
  EXPECT_EQ(tz.base_sign()[0], (std::array<double, 4>{0, 0, 0, 0}));
  auto moved = flat;
  moved[2] = {-5, 3, 0};
  EXPECT_TRUE(tz._flipped_now(moved).empty());
}

TEST(CompensationFoldTests, FoldGuardEndsOnFoldFreePositions) {
  // A sharply bent narrow strip: the interior limit pulls hard and the clamp is generous, so
  // that unguarded moves would turn quads over.
  auto strip = cage_ref::grid_cage(3, 12, [](int r, int c) {
    const double t = c * 0.35;
    return Vec3{std::cos(t) * (1.0 + 0.05 * r), std::sin(t) * (1.0 + 0.05 * r), 0.6 * r * std::sin(3 * t)};
  });
  const auto tgt = strip.verts;
  const auto res = zve::compensate_surface_follow(strip, 30.0, 30, 0.7, 5.0, true);
  EXPECT_TRUE(res.locally_retreated_vertex_count > 0 || res.global_fold_scale < 1.0);
  std::vector<int> movable;
  for (int v = 0; v < static_cast<int>(tgt.size()); ++v) movable.push_back(v);
  const zve::CageFoldTests t(strip.quads, tgt, movable);
  EXPECT_TRUE(t._flipped_now(strip.verts).empty());
  EXPECT_GE(res.global_fold_scale, 0.0);
  EXPECT_LE(res.global_fold_scale, 1.0);
  // A scale kept by the search is a multiple of 1/4096 below 1.
  if (res.global_fold_scale < 1.0) {
    const double steps = res.global_fold_scale * 4096.0;
    EXPECT_EQ(steps, std::floor(steps));
  }
}

TEST(CompensationFoldTests, AFoldAtEveryScaleSendsEveryVertexBackToItsTarget) {
  // On a curved sheet, one corner triangle of a quad is made almost flat (c a hair beside the
  // line through a and b): any compensation at all turns it over, so the local retreats cannot
  // clear it and the global scale search keeps no move.
  auto sheet = cage_ref::grid_cage(6, 6, [](int r, int c) {
    const double x = c, y = r;
    return Vec3{x, y, 0.08 * (x * x + y * y)};
  });
  const Vec3 a = sheet.verts[14], b = sheet.verts[15];
  sheet.verts[21] = {2 * b[0] - a[0], 2 * b[1] - a[1] + 1e-13, 2 * b[2] - a[2]};
  const auto tgt = sheet.verts;
  const auto res = zve::compensate_surface_follow(sheet);
  EXPECT_EQ(res.global_fold_scale, 0.0);
  EXPECT_GT(res.locally_retreated_vertex_count, 0);
  EXPECT_EQ(res.max_shift, 0.0);
  EXPECT_EQ(sheet.verts, tgt);
}

TEST(BoundaryLimitEnforcement, DrivesTheBoundaryLimitAcrossItsTangents) {
  // After boundary-only compensation of a cylinder band, the loops still miss a little; the
  // enforcement finishes them without sliding a vertex along its loop.
  const auto original = cage_ref::cylinder_band(5.0, 0.0, 3.0, 20, 4);
  auto cage = original;
  zve::compensate_surface_follow(cage, 30.0, 2, 0.7, 0.75, false);
  const auto compensated = cage.verts;
  const auto r = zve::enforce_boundary_limit_follow(cage, original.verts);
  EXPECT_EQ(r.moved_vertex_count, 40);
  EXPECT_GT(r.max_residual_before, 1e-3);
  EXPECT_LT(r.max_residual_after, 1e-9);
  const auto loops = zve::mesh_boundary_loops(original);
  for (const auto& loop : loops)
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const int v = loop[i], vp = loop[(i + loop.size() - 1) % loop.size()], vn = loop[(i + 1) % loop.size()];
      const Vec3 tangent = zve::_normalize(zve::_add(zve::_normalize(zve::_sub(original.verts[v], original.verts[vp])),
                                                     zve::_normalize(zve::_sub(original.verts[vn], original.verts[v]))));
      EXPECT_NEAR(zve::_dot(zve::_sub(cage.verts[v], compensated[v]), tangent), 0.0, 1e-12);
      // And the boundary limit now sits on the cylinder.
      const zve::CageLimitStencil st(cage);
      EXPECT_NEAR(std::hypot(st._limit_of(v, cage.verts)[0], st._limit_of(v, cage.verts)[1]), 5.0, 1e-9);
    }

  // A closed cage needs no targets at all.
  auto closed = cage_ref::cube_sphere(1.0, 2);
  const auto rc = zve::enforce_boundary_limit_follow(closed, {});
  EXPECT_EQ(rc.moved_vertex_count, 0);
  EXPECT_EQ(rc.max_residual_after, 0.0);
}

TEST(BoundaryLimitEnforcement, CornersTangentialResidualsAndSingleVertices) {
  // Strip of two quads: loop 0 1 2 5 4 3; vertex 1 sits slightly below the line of its
  // neighbours, which are corners.
  const std::vector<Vec3> tgt{{0, 0, 0}, {1, -0.2, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
  auto m = cage_of(tgt, {{0, 1, 4, 3}, {1, 2, 5, 4}});
  const auto r = zve::enforce_boundary_limit_follow(m, tgt);
  EXPECT_EQ(r.moved_vertex_count, 1);
  EXPECT_NEAR(r.max_residual_before, 0.4 / 6, 1e-15);
  EXPECT_LT(r.max_residual_after, 1e-15);
  for (int v : {0, 2, 3, 4, 5}) EXPECT_EQ(m.verts[v], tgt[v]);
  EXPECT_NEAR(m.verts[1][1], -0.2 - 1.5 * 0.4 / 6, 1e-15);

  // Uneven spacing along straight sides: residuals lie along the tangents; nothing moves.
  const std::vector<Vec3> uneven{{0, 0, 0}, {1, 0, 0}, {1.5, 0, 0}, {3, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1.5, 1, 0}, {3, 1, 0}};
  auto u = cage_of(uneven, {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}});
  const auto ru = zve::enforce_boundary_limit_follow(u, uneven);
  EXPECT_EQ(ru.moved_vertex_count, 0);
  EXPECT_GT(ru.max_residual_before, 0.0);
  EXPECT_EQ(ru.max_residual_after, ru.max_residual_before);

  // Below 0 degrees every vertex is a corner.
  auto all = cage_of(tgt, {{0, 1, 4, 3}, {1, 2, 5, 4}});
  const auto ra = zve::enforce_boundary_limit_follow(all, tgt, -1.0);
  EXPECT_EQ(ra.moved_vertex_count, 0);
  EXPECT_EQ(ra.max_residual_before, 0.0);
  // Targets that miss a boundary vertex fail before anything moves.
  auto short_targets = cage_of(tgt, {{0, 1, 4, 3}, {1, 2, 5, 4}});
  EXPECT_THROW(zve::enforce_boundary_limit_follow(short_targets, {tgt[0], tgt[1]}), std::out_of_range);
  EXPECT_EQ(short_targets.verts, tgt);
}

TEST(MinimumPitchEnforcement, RetreatsOnlyVerticesOnTooShortEdges) {
  // Row of three quads; the compensation has squeezed the middle top edge.
  const std::vector<Vec3> tgt{{0, 0, 0}, {1.2, 0, 0}, {2.4, 0, 0}, {3.6, 0, 0},
                              {0, 1.2, 0}, {1.2, 1.2, 0}, {2.4, 1.2, 0}, {3.6, 1.2, 0}};
  auto m = cage_of(tgt, {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}});
  m.verts[5] = {1.325, 1.2, 0.1};   // top middle edge 5-6 from 1.2 down to 0.95
  m.verts[6] = {2.275, 1.2, 0.1};
  m.verts[0] = {0, 0, 0.05};        // a compensated vertex far from any short edge
  const auto r = zve::enforce_min_pitch_local(m, tgt, 1.0);
  EXPECT_EQ(r.remaining_violation_count, 0);
  EXPECT_EQ(r.retreated_vertex_count, 2);
  EXPECT_GE(zve::_dist(m.verts[5], m.verts[6]), 1.0 - 1e-7);
  EXPECT_EQ(m.verts[0], (Vec3{0, 0, 0.05}));  // keeps its full compensation
  for (int v : {1, 2, 3, 4, 7}) EXPECT_EQ(m.verts[v], tgt[v]);
  EXPECT_NEAR(r.min_pitch_after, zve::_dist(m.verts[5], m.verts[6]), 1e-15);

  // Switched off.
  auto off = cage_of(tgt, m.quads);
  off.verts[5] = {2.3, 1.2, 0};
  const auto before = off.verts;
  const auto ro = zve::enforce_min_pitch_local(off, {}, 0.0);
  EXPECT_EQ(ro.retreated_vertex_count, 0);
  EXPECT_EQ(ro.min_pitch_after, 0.0);
  EXPECT_EQ(off.verts, before);
}

TEST(MinimumPitchEnforcement, FineCellsKeepAFractionOfTheirOwnLength) {
  const std::vector<Vec3> tgt{{0, 0, 0}, {0.5, 0, 0}, {0.5, 2, 0}, {0, 2, 0}};
  auto check = [&](double squeezed, int rounds, double retreat, double fraction) {
    auto m = cage_of(tgt, {{0, 1, 2, 3}});
    m.verts[1] = {squeezed, 0, 0};
    m.verts[2] = {squeezed, 2, 0};
    const auto r = zve::enforce_min_pitch_local(m, tgt, 1.0, retreat, rounds, fraction);
    return std::pair{r, m};
  };
  EXPECT_EQ(check(0.2, 40, 0.7, 0.3).first.retreated_vertex_count, 0);  // floor 0.15
  auto [r1, m1] = check(0.1, 1, 0.7, 0.3);                                // violates: one round
  EXPECT_EQ(r1.retreated_vertex_count, 2);
  EXPECT_NEAR(m1.verts[1][0], 0.5 + 0.7 * (0.1 - 0.5), 1e-15);
  auto [r2, m2] = check(0.1, 40, 0.0, 0.3);                               // retreat 0: back home
  EXPECT_EQ(m2.verts, tgt);
  EXPECT_EQ(r2.remaining_violation_count, 0);
  EXPECT_EQ(check(0.45, 40, 0.7, 1.5).first.retreated_vertex_count, 2);  // fraction acts as 1.0
  EXPECT_EQ(check(0.01, 40, 0.7, -0.2).first.retreated_vertex_count, 0); // fraction acts as 0.0
}

TEST(MinimumPitchEnforcement, CompensatedSphereCageKeepsItsPitch) {
  const auto original = cage_ref::cube_sphere(3.0, 5);
  auto cage = original;
  zve::compensate_surface_follow(cage);
  const double raw_min = cage.edge_stats().shortest;
  const auto r = zve::enforce_min_pitch_local(cage, original.verts, raw_min * 1.02);
  EXPECT_EQ(r.remaining_violation_count, 0);
  EXPECT_GT(r.retreated_vertex_count, 0);
  EXPECT_LT(r.retreated_vertex_count, static_cast<int>(cage.verts.size()));
  EXPECT_GE(r.min_pitch_after, std::min(raw_min * 1.02 * (1 - 1e-7), original.edge_stats().shortest * 0.3));
}
