// The rim vertices of a cage built before a face that lie along one of the face's edges, on the
// hub's ring of tubes: the circle the torus (face 1) and the cylinder (face 3) share, and the
// cylinder's seam, which meets that circle at one point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "region_support.hpp"
#include "tests/support/design_faces.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/region/segment_rim_nodes.hpp"

using namespace regiontest;
using namespace zr_vx_core;

namespace {

class RimNodesAlong : public RegionTest {};

// A one-row strip of quads along `edge` from point `from` to point `to` of its `n` divisions,
// its far row drawn a twentieth of the way to `toward`: the strip's near rim lies on the edge.
QuadObjBuilder strip_along(const std::vector<Vec3>& edge, std::size_t from, std::size_t to, const Vec3& toward) {
  QuadObjBuilder cage(1e-9);
  auto id = [&](const Vec3& p) { return cage.add_vertex(CagePoint{p[0], p[1], p[2]}); };
  auto inward = [&](const Vec3& p) {
    return Vec3{p[0] + 0.05 * (toward[0] - p[0]), p[1] + 0.05 * (toward[1] - p[1]), p[2] + 0.05 * (toward[2] - p[2])};
  };
  for (std::size_t i = from; i < to; ++i)
    cage.quads.push_back({"strip", {id(edge[i]), id(edge[i + 1]), id(inward(edge[i + 1])), id(inward(edge[i]))}});
  return cage;
}

// Where along `stretch` (arc length from its start) the point `p` lies nearest it.
double arc_at(const std::vector<Vec3>& stretch, const Vec3& p) {
  double best = 1e300, arc = 0.0, at = 0.0;
  for (std::size_t i = 0; i + 1 < stretch.size(); ++i) {
    const Vec3 q = _closest_point_on_segment3(p, stretch[i], stretch[i + 1]);
    if (dist(p, q) < best) {
      best = dist(p, q);
      at = arc + dist(stretch[i], q);
    }
    arc += dist(stretch[i], stretch[i + 1]);
  }
  return at;
}

}  // namespace

// Along the circle both tubes share, a cage whose rim runs round all of it gives its 48 rim
// vertices as the circle's nodes, in the circle's own order from its start (where the seams meet)
// back to it; a cage round half of it runs along part of it only; the cylinder's seam, which the
// cage touches at the circle's start alone, has no rim along it.
TEST_F(RimNodesAlong, RimVerticesAlongAnEdgeComeInItsOrderWhereTheRimRunsAllAlongIt) {
  const Faces model = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("trj4_pm2-ec-214_body24.stp")));
  const auto& torus = model.at(1);
  const auto& cylinder = model.at(3);
  const auto shared = zrv_test::shared_edges(torus, cylinder);
  ASSERT_EQ(shared.size(), 1u);
  std::vector<Vec3> circle, seam;
  for (const auto& c : _ordered_coedges(_outer_loop(cylinder))) {
    const std::vector<Vec3> pts = _sample_coedge_uv(c, cylinder->evaluator(), 200).pts;
    if (c->edge()->entityToken() == shared.front()->entityToken()) circle = pts;
    else if (seam.empty() && dist(pts.front(), pts.back()) > 0.01) seam = pts;
  }
  ASSERT_GT(circle.size(), 100u);
  ASSERT_LT(dist(circle.front(), circle.back()), 1e-6);  // a closed circle
  ASSERT_FALSE(seam.empty());
  // The cage's own 48 divisions of the circle, from its own start a quarter of the way round.
  std::vector<Vec3> divided;
  const std::size_t n = 48, quarter = circle.size() / 4;
  for (std::size_t k = 0; k <= n; ++k) {
    const std::size_t at = (quarter + k * (circle.size() - 1) / n) % (circle.size() - 1);
    divided.push_back(circle[at]);
  }
  divided.back() = divided.front();
  Vec3 centre{0, 0, 0};
  for (std::size_t i = 0; i + 1 < circle.size(); ++i)
    for (int k = 0; k < 3; ++k) centre[k] += circle[i][k] / static_cast<double>(circle.size() - 1);
  const double tol = 0.004;

  const CageRim whole = _cage_rim(strip_along(divided, 0, n, centre));
  const StretchRimNodes along = _rim_nodes_along(circle, whole, tol);
  ASSERT_EQ(along.cover, RimCover::whole);
  ASSERT_EQ(along.points.size(), n + 1);
  EXPECT_LT(dist(whole.points[along.points.front()], circle.front()), tol);
  EXPECT_EQ(along.points.front(), along.points.back());
  for (std::size_t k = 1; k + 2 < along.points.size(); ++k)
    EXPECT_LT(arc_at(circle, whole.points[along.points[k]]), arc_at(circle, whole.points[along.points[k + 1]]) + 1e-9)
        << "node " << k;

  const CageRim half = _cage_rim(strip_along(divided, 0, n / 2, centre));
  EXPECT_EQ(_rim_nodes_along(circle, half, tol).cover, RimCover::part);
  EXPECT_TRUE(_rim_nodes_along(circle, half, tol).points.empty());

  EXPECT_EQ(_rim_nodes_along(seam, whole, tol).cover, RimCover::none);
}

// The rim of a cage follows the cage, however it was asked before: a strip along the circle the
// tubes share, asked again with one rim vertex moved by the last bit of a coordinate, with a
// quad dropped, and again as it was after another cage in between. Every vertex of a one-row
// strip lies on its rim, each at its own place.
TEST_F(RimNodesAlong, RimOfACageFollowsEachChangeOfTheCage) {
  const Faces model = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("trj4_pm2-ec-214_body24.stp")));
  const auto& cylinder = model.at(3);
  std::vector<Vec3> circle = _sample_coedge_uv(_ordered_coedges(_outer_loop(cylinder)).front(), cylinder->evaluator(), 49).pts;
  ASSERT_GT(circle.size(), 10u);
  Vec3 toward{0.0, 0.0, 0.0};
  for (const Vec3& p : circle)
    for (int k = 0; k < 3; ++k) toward[k] += p[k] / static_cast<double>(circle.size());
  toward[2] += 1.0;
  const QuadObjBuilder strip = strip_along(circle, 0, circle.size() / 2, toward);
  QuadObjBuilder nudged = strip;
  nudged.vertices[3][0] = std::nextafter(nudged.vertices[3][0], 1e300);
  QuadObjBuilder shorter = strip;
  shorter.quads.pop_back();
  const QuadObjBuilder other = strip_along(circle, 0, circle.size() / 4, toward);
  auto holds = [](const CageRim& rim, const CagePoint& v) {
    return std::count(rim.points.begin(), rim.points.end(), Vec3{v[0], v[1], v[2]}) == 1;
  };
  const struct {
    const char* what;
    const QuadObjBuilder& cage;
  } cases[] = {{"as built", strip}, {"one vertex moved", nudged}, {"one quad dropped", shorter},
               {"another cage", other}, {"as built again", strip}};
  for (const auto& c : cases) {
    const CageRim rim = _cage_rim(c.cage);
    std::set<std::int64_t> used;
    for (const auto& q : c.cage.quads) used.insert(q.second.begin(), q.second.end());
    EXPECT_EQ(rim.points.size(), used.size()) << c.what;
    for (const std::int64_t id : used) EXPECT_TRUE(holds(rim, c.cage.vertices[static_cast<std::size_t>(id - 1)])) << c.what;
    EXPECT_EQ(rim.edges.size(), 2 * c.cage.quads.size() + 2) << c.what;
  }
}
