// The per-face patch that a closed region's faces get, on faces of revolution whose outer loop
// runs along a seam there and back: the sphere (two poles), the cone's side (an apex), the
// cylinder's side and the torus (no pole). The patch lies on its face and covers all of it;
// where the loop turns back on itself at a pole or apex, the grid's corner must wrap the whole
// way round that point, so the cells there are the only ones that fold (and the closed road
// then refuses the patch).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "platform/workbench/faults.hpp"
#include "tests/region/boundarygrids/grid_truth.hpp"
#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/host/closed_face_box.hpp"
#include "zr_vx_core/region/component_fallback.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/grid_output.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/surface_eval.hpp"

namespace {

using namespace boundarygrids_test;
using namespace zr_vx_core;
namespace fx = platform::workbench::fixtures;
using platform::SurfaceTypes;

class PoleFaces : public HostTest {};

struct PatchTruth {
  long long quads = 0;
  double interior_off_surface = 0.0;  // largest distance of an inner grid node from the surface
  double border_off_loop = 0.0;       // largest distance of a border node from the outer loop
  double coverage_gap = 0.0;          // largest distance from a point of the face to the nearest node
  double max_edge = 0.0;
  long long folds = 0;
  std::vector<std::array<Vec3, 4>> outward, defective;  // defective: facing in or self-crossing
};

// The face's patch as the closed-region road builds it (its grid call, then the checked add),
// measured against the face.
PatchTruth closed_road_patch(const Ptr<platform::BRepFace>& face, std::int64_t div = 24) {
  const FallbackGrid g = default_perimeter_grid_call()(face, div, div, 48, 0.001, 512, false);
  QuadObjBuilder b(0.0);
  _builder_add_complete_grid_checked(b, "Region_001_FaceFallback_001", g.grid, g.reverse, 0.001);
  PatchTruth t;
  t.quads = static_cast<long long>(b.quads.size());
  auto ev = face->evaluator();
  const std::size_t rows = g.grid.size(), cols = g.grid[0].size();
  for (std::size_t j = 0; j < rows; ++j)
    for (std::size_t i = 0; i < cols; ++i) {
      if (j == 0 || i == 0 || j + 1 == rows || i + 1 == cols)
        t.border_off_loop = std::max(t.border_off_loop, distance_to_outer_loop(face, g.grid[j][i]));
      else
        t.interior_off_surface = std::max(t.interior_off_surface, distance_to_surface(ev, g.grid[j][i]));
    }
  // A lattice of points over the face's parameter range, on the face.
  const SurfaceParamRange range = _surface_param_range(ev);
  EXPECT_TRUE(range.ok);
  for (int i = 0; i <= 20; ++i)
    for (int j = 0; j <= 20; ++j) {
      const Vec2 uv{range.u_min + (range.u_max - range.u_min) * i / 20.0, range.v_min + (range.v_max - range.v_min) * j / 20.0};
      const FacePointEval q = _eval_face_point(ev, uv);
      if (!q.ok) continue;
      double nearest = INFINITY;
      for (const auto& row : g.grid)
        for (const Vec3& p : row) nearest = std::min(nearest, norm3(sub3(p, q.point)));
      t.coverage_gap = std::max(t.coverage_gap, nearest);
    }
  t.folds = _grid_fold_count(g.grid, 0.001).first;
  for (const auto& [group, q] : b.quads) {
    std::array<Vec3, 4> c;
    for (int k = 0; k < 4; ++k) {
      const auto& p = b.vertices[static_cast<std::size_t>(q[k] - 1)];
      c[k] = Vec3{p[0], p[1], p[2]};
    }
    for (int k = 0; k < 4; ++k) t.max_edge = std::max(t.max_edge, norm3(sub3(c[(k + 1) % 4], c[k])));
    // The contract's own test, at the epsilon it uses for an unwelded cage.
    const bool crosses = zr_vantro_engine::_quad_self_crosses({c[0], c[1], c[2], c[3]}, 1e-9);
    const Vec3 n = cross3(sub3(c[2], c[0]), sub3(c[3], c[1]));
    const Vec3 mid{(c[0][0] + c[1][0] + c[2][0] + c[3][0]) / 4, (c[0][1] + c[1][1] + c[2][1] + c[3][1]) / 4,
                   (c[0][2] + c[1][2] + c[2][2] + c[3][2]) / 4};
    const auto out = outward_normal(face, mid);
    const bool facing_out = out && norm3(n) > 1e-14 && dot3(n, *out) > 0.0;
    (crosses || !facing_out ? t.defective : t.outward).push_back(c);
  }
  return t;
}

// Whether a corner of the quad lies within `reach` of one of `points`.
bool touches(const std::array<Vec3, 4>& q, const std::vector<Vec3>& points, double reach) {
  for (const Vec3& c : q)
    for (const Vec3& p : points)
      if (norm3(sub3(c, p)) <= reach) return true;
  return false;
}

TEST_F(PoleFaces, TheSphereAndTheConeSideArePatchedOverTheirWholeSurface) {
  auto sphere = fx::sphere(5.0);
  auto cone = fx::cone(3.0, 6.0);
  const struct {
    const char* name;
    Ptr<platform::BRepFace> face;
    std::vector<Vec3> poles;
  } cases[] = {{"sphere", first_face(sphere, SurfaceTypes::SphereSurfaceType), {{0, 0, 5}, {0, 0, -5}}},
               {"cone side", first_face(cone, SurfaceTypes::ConeSurfaceType), {{0, 0, 6}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.face);
    const PatchTruth t = closed_road_patch(c.face);
    RecordProperty(std::string(c.name) + " quads/defective",
                   std::to_string(t.quads) + "/" + std::to_string(t.defective.size()));
    EXPECT_GE(t.quads, 9);
    EXPECT_LT(t.interior_off_surface, 1e-6);
    EXPECT_LT(t.border_off_loop, 0.02);  // the chord sag of the loop's samples
    // Every point of the face is within one cell of the patch: it covers the face instead of
    // lying folded on the seam's half-plane.
    EXPECT_LT(t.coverage_gap, t.max_edge);
    EXPECT_GE(t.outward.size(), 4 * t.defective.size());
    // The fold the closed road refuses such a patch for.
    EXPECT_GT(t.folds, 0);
    // Only cells at a pole or the apex fold or cross themselves.
    EXPECT_EQ(std::count_if(t.defective.begin(), t.defective.end(),
                            [&](const std::array<Vec3, 4>& q) { return !touches(q, c.poles, 1.01 * t.max_edge); }),
              0);
  }
}

TEST_F(PoleFaces, TheCylinderSideAndTheTorusGetSoundPatches) {
  auto cylinder = fx::cylinder(3.0, 8.0);
  auto torus = fx::torus(6.0, 2.0);
  const struct {
    const char* name;
    Ptr<platform::BRepFace> face;
  } cases[] = {{"cylinder side", first_face(cylinder, SurfaceTypes::CylinderSurfaceType)},
               {"torus", first_face(torus, SurfaceTypes::TorusSurfaceType)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.face);
    const PatchTruth t = closed_road_patch(c.face);
    EXPECT_EQ(t.quads, 24 * 24);
    EXPECT_LT(t.interior_off_surface, 1e-6);
    EXPECT_LT(t.border_off_loop, 0.02);  // the chord sag of the loop's samples
    EXPECT_LT(t.coverage_gap, t.max_edge);
    EXPECT_TRUE(t.defective.empty()) << t.defective.size();
    EXPECT_EQ(t.folds, 0);
  }
}

// With at least as many divisions per side as boundary samples per side, a node of the side
// running into a pole falls on the loop's step round the pole, and the grid fans round it: the
// sphere's patch is whole, outward and unfolded, open only along its seam.
TEST_F(PoleFaces, FineDivisionsGiveTheSphereASoundPatch) {
  auto sphere = fx::sphere(5.0);
  const auto face = first_face(sphere, SurfaceTypes::SphereSurfaceType);
  for (std::int64_t div : {48, 64}) {
    SCOPED_TRACE(div);
    const PatchTruth t = closed_road_patch(face, div);
    EXPECT_EQ(t.quads, div * div);
    EXPECT_LT(t.interior_off_surface, 1e-6);
    EXPECT_LT(t.border_off_loop, 0.02);
    EXPECT_LT(t.coverage_gap, t.max_edge);
    EXPECT_TRUE(t.defective.empty()) << t.defective.size();
    EXPECT_EQ(t.folds, 0);
  }
}


// A face that closes on itself (only seams and pole edges) gets the six sides of a box round it,
// projected onto it: one closed sheet of the sphere's topology on the surface, facing out, with
// no pole. A face the box does not see whole from its centre (the torus) gets none, and a face
// with an edge of its own is not closed.
TEST_F(PoleFaces, TheBoxCageWrapsAFaceThatClosesOnItselfOrNone) {
  auto sphere = fx::sphere(5.0);
  auto torus = fx::torus(6.0, 2.0);
  auto cone = fx::cone(3.0, 6.0);
  auto cylinder = fx::cylinder(3.0, 8.0);
  const auto ball = first_face(sphere, SurfaceTypes::SphereSurfaceType);
  const auto ring = first_face(torus, SurfaceTypes::TorusSurfaceType);
  EXPECT_TRUE(_face_closes_on_itself(ball));
  EXPECT_TRUE(_face_closes_on_itself(ring));
  EXPECT_FALSE(_face_closes_on_itself(first_face(cone, SurfaceTypes::ConeSurfaceType)));
  EXPECT_FALSE(_face_closes_on_itself(first_face(cylinder, SurfaceTypes::CylinderSurfaceType)));
  EXPECT_FALSE(_face_closes_on_itself(nullptr));
  // A loop, coedge or edge the host does not give: the face is not known to close.
  for (const char* member : {"BRepLoops.item", "BRepCoEdges.item", "BRepCoEdge.edge"}) {
    platform::workbench::Faults::instance().arm(member, platform::workbench::FaultKind::Empty, 1000);
    EXPECT_FALSE(_face_closes_on_itself(ball)) << member;
    platform::workbench::Faults::instance().clear();
  }
  EXPECT_TRUE(_face_closes_on_itself(ball));

  const auto cage = _closed_face_box_cage(ball, 12, 0.001);
  ASSERT_TRUE(cage);
  EXPECT_EQ(cage->quads.size(), 6u * 12 * 12);
  EXPECT_EQ(static_cast<long>(cage->verts.size()) - static_cast<long>(cage->quads.size()), 2);
  std::map<std::pair<int, int>, int> edge_use;
  for (const auto& q : cage->quads)
    for (int k = 0; k < 4; ++k) ++edge_use[{std::min(q[k], q[(k + 1) % 4]), std::max(q[k], q[(k + 1) % 4])}];
  EXPECT_TRUE(std::all_of(edge_use.begin(), edge_use.end(), [](const auto& e) { return e.second == 2; }));
  auto ev = ball->evaluator();
  double off = 0.0;
  for (const Vec3& v : cage->verts) off = std::max(off, distance_to_surface(ev, v));
  EXPECT_LT(off, 1e-6);
  int facing_in = 0;
  for (const auto& q : cage->quads) {
    Vec3 mid{0, 0, 0};
    for (int v : q)
      for (int a = 0; a < 3; ++a) mid[a] += cage->verts[static_cast<std::size_t>(v)][a] / 4.0;
    const auto out = outward_normal(ball, mid);
    facing_in += !out || dot3(cage->quad_normal(q), *out) <= 0.0;
  }
  EXPECT_EQ(facing_in, 0);
  const auto crossing = zr_vantro_engine::quad_mesh_self_intersections(cage->verts, cage->quads, 1e-9, 8, 4000000);
  EXPECT_TRUE(crossing.intersections.empty());
  EXPECT_TRUE(crossing.self_crossing_quads.empty());

  EXPECT_FALSE(_closed_face_box_cage(ring, 12, 0.001));
}

}  // namespace
