// A face that wraps round its period between two rims, cut along its seam into a strip: the grid
// closes round the period, its two open ends lie on the face's rims, every node on the face, its
// chords within the tolerance of the surface, no cell folded and every cell facing out of the
// face. Faces that do not wrap get no strip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/region/region_support.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/grid_output.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/hole_rims.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"
#include "zr_vx_core/region/tube_strip.hpp"

namespace {

using namespace regiontest;

class TubeStrip : public RegionTest {};

// The distance from p to the nearest edge of `face`.
double to_rims(const Vec3& p, const Ptr<platform::BRepFace>& face) {
  double best = 1e30;
  const auto edges = face->edges();
  for (std::size_t e = 0; e < edges->count(); ++e) best = std::min(best, dist_to_edge(p, edges->item(e)));
  return best;
}

TEST_F(TubeStrip, WrappedFacesBecomeClosedStripsOnTheirRims) {
  constexpr double tol = 0.001;
  const struct {
    const char* name;
    Ptr<platform::workbench::WorkbenchDesign> design;
    platform::SurfaceTypes type;
  } cases[] = {
      {"the wall of a cylinder", fx::cylinder(3.0, 8.0), platform::SurfaceTypes::CylinderSurfaceType},
      {"a band of a sphere", fx::sphericalBand(), platform::SurfaceTypes::SphereSurfaceType},
      {"the wall of a box's through hole", fx::boxWithHole(), platform::SurfaceTypes::CylinderSurfaceType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Faces faces = faces_of_type(faces_of(c.design), c.type);
    ASSERT_EQ(faces.size(), 1u);
    const auto& face = faces.front();
    const std::optional<zr_vx_core::FallbackGrid> strip = zr_vx_core::_tube_strip_grid(face, 8, 8, 1024, tol);
    ASSERT_TRUE(strip.has_value());
    const zr_vx_core::PointGrid& g = strip->grid;
    ASSERT_GE(g.size(), 2u);
    ASSERT_GE(g.front().size(), 4u);
    // Which way it closes: every row's ends meet, or every column's.
    bool rows_close = true, columns_close = true;
    for (const auto& row : g) rows_close = rows_close && dist(row.front(), row.back()) < 1e-9;
    for (std::size_t i = 0; i < g.front().size(); ++i) columns_close = columns_close && dist(g.front()[i], g.back()[i]) < 1e-9;
    ASSERT_NE(rows_close, columns_close);
    // Its open ends lie on the face's rims, and every node on the face.
    for (std::size_t j = 0; j < g.size(); ++j)
      for (std::size_t i = 0; i < g[j].size(); ++i) {
        const Vec3& p = g[j][i];
        EXPECT_LT(dist_to_surface(p, face), 1e-7);
        const bool end = rows_close ? (j == 0 || j + 1 == g.size()) : (i == 0 || i + 1 == g[j].size());
        if (end) {
          EXPECT_LT(to_rims(p, face), 1e-5) << j << "," << i;
        }
      }
    // No cell folds; each lies within the tolerance it was made to (four fit tolerances) of the
    // surface at its centre and faces out of the face as the cage builder winds it.
    EXPECT_EQ(zr_vx_core::_grid_fold_count(g, tol).first, 0);
    int facing_in = 0;
    double worst_sag = 0.0;
    for (std::size_t j = 0; j + 1 < g.size(); ++j)
      for (std::size_t i = 0; i + 1 < g[j].size(); ++i) {
        const Vec3 centre{(g[j][i][0] + g[j][i + 1][0] + g[j + 1][i + 1][0] + g[j + 1][i][0]) / 4.0,
                          (g[j][i][1] + g[j][i + 1][1] + g[j + 1][i + 1][1] + g[j + 1][i][1]) / 4.0,
                          (g[j][i][2] + g[j][i + 1][2] + g[j + 1][i + 1][2] + g[j + 1][i][2]) / 4.0};
        worst_sag = std::max(worst_sag, dist_to_surface(centre, face));
        const std::optional<Vec3> n = zr_vx_core::_cell_normal(g, j, i, tol);
        ASSERT_TRUE(n.has_value()) << j << "," << i;
        const double facing = dot3(*n, flag_outward(face, centre)) * (strip->reverse ? -1.0 : 1.0);
        if (!(facing > 0.0)) ++facing_in;
      }
    EXPECT_EQ(facing_in, 0);
    EXPECT_LE(worst_sag, 2.0 * 4.0 * tol);
  }
}

TEST_F(TubeStrip, FacesThatDoNotWrapRoundGetNone) {
  const struct {
    const char* name;
    Ptr<platform::workbench::WorkbenchDesign> design;
  } cases[] = {
      {"a flat square", fx::unitSquarePatch()},
      {"a cylinder wrapped over 340 degrees", fx::cylinderNotchedWrap()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Faces faces = faces_of(c.design);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_FALSE(zr_vx_core::_tube_strip_grid(faces.front(), 8, 8, 1024, 0.001).has_value());
  }
}

// The end rows of a strip's grid: its nodes on the face's two rims.
std::vector<Vec3> rim_nodes(const zr_vx_core::FallbackGrid& strip) {
  const zr_vx_core::PointGrid& g = strip.grid;
  bool rows_close = true;
  for (const auto& row : g) rows_close = rows_close && dist(row.front(), row.back()) < 1e-9;
  std::vector<Vec3> out;
  for (std::size_t j = 0; j < g.size(); ++j)
    for (std::size_t i = 0; i < g[j].size(); ++i)
      if (rows_close ? (j == 0 || j + 1 == g.size()) : (i == 0 || i + 1 == g[j].size())) out.push_back(g[j][i]);
  return out;
}

// Three bores crossing at a cube's middle: each is cut into two stubs, each ending on the saddle
// it shares with the other two bores' stubs. A stub's strip laid after another's, through the
// rim of that one's cage, meets it vertex for vertex along the edges they share: every node of
// either strip's rim on such an edge is a node of the other's (each strip dividing the saddle its
// own way left both rims open there).
TEST_F(TubeStrip, AStubLaidOnTheRimOfACrossingBoresStubMeetsItVertexForVertex) {
  constexpr double tol = 0.001, on_rim = 4.0 * tol;
  const Faces cube = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("cube_three_bores.stp")));
  const Faces stubs = faces_of_type(cube, platform::SurfaceTypes::CylinderSurfaceType);
  ASSERT_EQ(stubs.size(), 6u);
  // The first stub and the first one after it that shares an edge with it.
  const std::vector<std::string> first_keys = zr_vx_core::_face_edge_keys(stubs[0]);
  std::vector<Ptr<platform::BRepEdge>> shared;
  std::size_t other = 0;
  for (std::size_t k = 1; k < stubs.size() && shared.empty(); ++k) {
    const auto edges = stubs[k]->edges();
    for (std::size_t e = 0; e < edges->count(); ++e) {
      const std::string key = zr_vx_core::_edge_key(edges->item(e));
      if (std::find(first_keys.begin(), first_keys.end(), key) != first_keys.end()) shared.push_back(edges->item(e));
    }
    other = k;
  }
  ASSERT_FALSE(shared.empty());
  const auto on_shared = [&](const Vec3& p) {
    return std::any_of(shared.begin(), shared.end(), [&](const Ptr<platform::BRepEdge>& e) { return dist_to_edge(p, e) < on_rim; });
  };

  const std::optional<zr_vx_core::FallbackGrid> first = zr_vx_core::_tube_strip_grid(stubs[0], 8, 8, 1024, tol);
  ASSERT_TRUE(first.has_value());
  zr_vx_core::QuadObjBuilder built;
  zr_vx_core::_builder_add_complete_grid_checked(built, "Region_001_FaceFallback_001", first->grid, first->reverse, tol);
  const zr_vx_core::CageRim rim = zr_vx_core::_cage_rim(built);
  const std::optional<zr_vx_core::FallbackGrid> second =
      zr_vx_core::_tube_strip_grid(stubs[other], 8, 8, 1024, tol, &rim, on_rim);
  ASSERT_TRUE(second.has_value());

  const std::vector<Vec3> a = rim_nodes(*first), b = rim_nodes(*second);
  const auto node_of = [](const std::vector<Vec3>& nodes, const Vec3& p) {
    return std::any_of(nodes.begin(), nodes.end(), [&](const Vec3& q) { return dist(p, q) < 1e-9; });
  };
  std::size_t along = 0;
  for (const Vec3& p : a)
    if (on_shared(p)) {
      ++along;
      EXPECT_TRUE(node_of(b, p)) << p[0] << "," << p[1] << "," << p[2];
    }
  for (const Vec3& p : b) {
    if (on_shared(p)) {
      EXPECT_TRUE(node_of(a, p)) << p[0] << "," << p[1] << "," << p[2];
    }
  }
  EXPECT_GT(along, 2u);
  // Without the first one's rim, the second strip divides the saddle its own way.
  const std::optional<zr_vx_core::FallbackGrid> alone = zr_vx_core::_tube_strip_grid(stubs[other], 8, 8, 1024, tol);
  ASSERT_TRUE(alone.has_value());
  const std::vector<Vec3> c = rim_nodes(*alone);
  EXPECT_FALSE(std::all_of(a.begin(), a.end(), [&](const Vec3& p) { return !on_shared(p) || node_of(c, p); }));
}

// While the faces keep their shape (an EdgeSamplesKept lives), each face's column spans are kept
// and its strips asked for again are laid from them: two stubs of three crossing bores, each laid
// alone and on the rim of the first one's cage (the first one's own strip among them), in turn and again, get the very grids they get
// with nothing kept, whichever face was asked about before.
TEST_F(TubeStrip, StripsLaidFromKeptSpansAreTheStripsTheFacesGive) {
  constexpr double tol = 0.001, on_rim = 4.0 * tol;
  const Faces cube = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("cube_three_bores.stp")));
  const Faces stubs = faces_of_type(cube, platform::SurfaceTypes::CylinderSurfaceType);
  ASSERT_EQ(stubs.size(), 6u);
  const std::optional<zr_vx_core::FallbackGrid> first = zr_vx_core::_tube_strip_grid(stubs[0], 8, 8, 1024, tol);
  ASSERT_TRUE(first.has_value());
  zr_vx_core::QuadObjBuilder built;
  zr_vx_core::_builder_add_complete_grid_checked(built, "Region_001_FaceFallback_001", first->grid, first->reverse, tol);
  const zr_vx_core::CageRim rim = zr_vx_core::_cage_rim(built);
  // The two stubs' strips alone and on that rim, in the order given.
  const auto strips = [&](std::size_t a, std::size_t b) {
    std::vector<std::optional<zr_vx_core::FallbackGrid>> out;
    for (const std::size_t k : {a, b}) {
      out.push_back(zr_vx_core::_tube_strip_grid(stubs[k], 8, 8, 1024, tol));
      out.push_back(zr_vx_core::_tube_strip_grid(stubs[k], 8, 8, 1024, tol, &rim, on_rim));
    }
    return out;
  };
  const auto same = [](const std::vector<std::optional<zr_vx_core::FallbackGrid>>& a,
                       const std::vector<std::optional<zr_vx_core::FallbackGrid>>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(a[k].has_value(), b[k].has_value());
      if (a[k]) {
        EXPECT_EQ(a[k]->grid, b[k]->grid);
        EXPECT_EQ(a[k]->reverse, b[k]->reverse);
      }
    }
  };
  const auto given = strips(0, 1);
  ASSERT_TRUE(given[0].has_value());
  ASSERT_TRUE(given[3].has_value());
  const auto swapped = [](std::vector<std::optional<zr_vx_core::FallbackGrid>> v) {
    std::swap(v[0], v[2]);
    std::swap(v[1], v[3]);
    return v;
  };
  {
    const zr_vx_core::EdgeSamplesKept kept;
    same(strips(0, 1), given);
    same(strips(1, 0), swapped(given));
  }
  same(strips(0, 1), given);
}

}  // namespace
