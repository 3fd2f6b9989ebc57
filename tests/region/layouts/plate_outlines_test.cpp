// Decomposition and midpoint layout on the outlines of real plate tops built by the workbench:
// the L-shaped plate whose top is three rectangles (the outline of the three together) and the
// dog-bone plate. The outline is the chain of the top faces' outer-loop coedges whose edges
// belong to one top face only, each sampled about every 0.25 cm, mapped to 2-D by the loop's
// best-fit plane.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/workbench/fixtures.hpp"
#include "tests/support/host_test_util.hpp"
#include "tests/support/loop_outlines.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "zr_vantro_engine/neck_search.hpp"
#include "zr_vantro_engine/plane_mapping.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/region_topology.hpp"

namespace fx = platform::workbench::fixtures;
namespace zve = zr_vantro_engine;
using platform::Ptr;

namespace {

constexpr double kSpacing = 0.25;

// The faces of the design whose normal at their point on face is +z at the top height `z`.
std::vector<Ptr<platform::BRepFace>> top_faces(const Ptr<platform::Design>& design, double z) {
  std::vector<Ptr<platform::BRepFace>> out;
  for (const auto& f : hostaccess_test::faces_of(design)) {
    auto p = f->pointOnFace();
    auto bb = f->boundingBox();
    if (std::fabs(bb->minPoint()->z() - z) < 1e-9 && std::fabs(bb->maxPoint()->z() - z) < 1e-9 &&
        std::fabs(p->z() - z) < 1e-9)
      out.push_back(f);
  }
  return out;
}

// The closed outline of the faces taken together, in model space, without a closing duplicate.
std::vector<zve::Vec3> region_outline(const std::vector<Ptr<platform::BRepFace>>& faces) {
  std::map<std::string, int> uses;
  for (const auto& f : faces)
    for (const auto& e : zr_vx_core::_face_edges(f)) ++uses[zr_vx_core::_edge_key(e)];
  std::vector<std::vector<zve::Vec3>> runs;
  for (const auto& f : faces) {
    for (const auto& ce : zr_vx_core::_ordered_coedges(zr_vx_core::_outer_loop(f))) {
      if (uses[zr_vx_core::_edge_key(ce->edge())] != 1) continue;
      const double n = std::max(2.0, std::ceil(ce->edge()->length() / kSpacing));
      const auto s = zr_vx_core::_sample_coedge_uv(ce, f->evaluator(), n);
      std::vector<zve::Vec3> run;
      for (const auto& p : s.pts) run.push_back({p[0], p[1], p[2]});
      runs.push_back(run);
    }
  }
  std::vector<zve::Vec3> out = runs.front();
  runs.erase(runs.begin());
  while (!runs.empty()) {
    bool joined = false;
    for (std::size_t r = 0; r < runs.size() && !joined; ++r) {
      auto run = runs[r];
      if (zve::_dist(run.back(), out.back()) < 1e-6) std::reverse(run.begin(), run.end());
      if (zve::_dist(run.front(), out.back()) < 1e-6) {
        out.insert(out.end(), run.begin() + 1, run.end());
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(r));
        joined = true;
      }
    }
    if (!joined) throw std::runtime_error("outline runs do not chain");
  }
  if (zve::_dist(out.front(), out.back()) < 1e-6) out.pop_back();
  return out;
}

struct PlateLoop {
  std::vector<zve::Vec3> pts3;
  zve::PlaneMapping mapping;
  zve::ItemLoop loop() const { return zve::make_loop(pts3, mapping.to2d_fn()); }
  zve::Vec3 project(const zve::Vec3& p) const { return mapping.to3d(mapping.to2d(p)); }
};

PlateLoop plate_loop(const Ptr<platform::Design>& design, double z) {
  PlateLoop p;
  p.pts3 = region_outline(top_faces(design, z));
  p.mapping = zve::make_plane_mapping(p.pts3);
  return p;
}

double area3(const std::vector<zve::Vec3>& pts) {
  std::vector<zve::Vec2> xy;
  for (const auto& p : pts) xy.push_back({p[0], p[1]});
  return std::abs(zve::polygon_signed_area2(xy));
}

}  // namespace

TEST(PlateOutlines, TopsOfTheLPlateAndTheDogBoneGiveWatertightCages) {
  struct Case {
    const char* name;
    Ptr<platform::Design> design;
    double z;
    std::size_t faces;
    double area;
  };
  const Case cases[] = {{"L plate", fx::lPlateSplitTop(), 1.0, 3, 16 + 24 + 24},
                        {"dog-bone plate", fx::dogBonePlate(1.0), 0.0, 1, 2 * 36 + 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(top_faces(c.design, c.z).size(), c.faces);
    const PlateLoop plate = plate_loop(c.design, c.z);
    EXPECT_NEAR(area3(plate.pts3), c.area, 1e-9);
    for (bool necks : {true, false}) {
      zve::ItemLoop loop = plate.loop();
      auto project = [&](const zve::Vec3& p) { return plate.project(p); };
      const zrv_test::RegionCage cage = zrv_test::build_region_cage(
          loop, 3, project, plate.mapping.to3d_fn(), plate.mapping.to2d_fn(), necks);
      EXPECT_LE(cage.budget.calls, 96);
      EXPECT_LE(cage.budget.leaves, 32);
      EXPECT_EQ(static_cast<long long>(cage.mesh.quads.size()), cage.expected_quads);
      const zrv_test::CageTopology topo = zrv_test::cage_topology(cage.mesh);
      EXPECT_EQ(topo.nonmanifold_edges, 0);
      EXPECT_EQ(topo.same_direction_edges, 0);
      EXPECT_EQ(topo.boundary_loops, 1);
      EXPECT_EQ(topo.coincident_vertex_pairs, 0);
      EXPECT_NEAR(topo.boundary_length, zve::polyline_length3(plate.pts3) +
                                            zve::_dist(plate.pts3.back(), plate.pts3.front()),
                  1e-6);
      // Every vertex on the plate's top plane; the cells tile the top exactly, none folded.
      for (const auto& v : cage.mesh.verts) EXPECT_NEAR(v[2], c.z, 1e-9);
      EXPECT_EQ(zrv_test::folded_quads_2d(cage.mesh), 0);
      EXPECT_NEAR(std::abs(zrv_test::quad_area_2d(cage.mesh)), c.area, 1e-6);
    }
  }
}

TEST(PlateOutlines, NeckOfTheDogBonePlateIsFoundAcrossItsWidth) {
  for (double neck_w : {1.0, 2.0}) {
    const PlateLoop plate = plate_loop(fx::dogBonePlate(neck_w), 0.0);
    const zve::ItemLoop loop = plate.loop();
    const auto neck = zve::_find_neck(loop, zrv_test::loop_points2(loop));
    ASSERT_TRUE(neck.has_value()) << neck_w;
    const zve::Vec3 a = loop[neck->first]->p3, b = loop[neck->second]->p3;
    EXPECT_NEAR(zve::_dist(a, b), neck_w, kSpacing) << neck_w;
    EXPECT_GE(std::min(a[0], b[0]), 6.0);
    EXPECT_LE(std::max(a[0], b[0]), 12.0);
  }
}

TEST(PlateOutlines, LPlateWithoutNecksIsThreePiecesAlongItsRectangles) {
  const PlateLoop plate = plate_loop(fx::lPlateSplitTop(), 1.0);
  zve::ItemLoop loop = plate.loop();
  zve::DecomposeOptions opt;
  opt.split_necks = false;
  opt.to2d = plate.mapping.to2d_fn();
  const auto pieces = zve::decompose_convex(
      loop, [&](const zve::Vec3& p) { return plate.project(p); }, plate.mapping.to3d_fn(), opt);
  ASSERT_EQ(pieces.size(), 3u);
  // The pieces are the three rectangles of the top: areas 24, 16, 24 in the fan's order.
  std::vector<double> areas;
  for (const auto& p : pieces) {
    std::vector<zve::Vec3> pts;
    for (const auto& it : p.loop) pts.push_back(it->p3);
    areas.push_back(area3(pts));
    EXPECT_EQ(p.corners.size(), 4u);
  }
  EXPECT_NEAR(areas[0], 24.0, 1e-9);
  EXPECT_NEAR(areas[1], 16.0, 1e-9);
  EXPECT_NEAR(areas[2], 24.0, 1e-9);
}
