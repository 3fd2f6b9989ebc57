// The coverage measure on a real shape: a cage laid over a face on the face's own evaluator
// covers it, and the same cage with a band of its quads taken away leaves exactly that part of
// the face bare, as far off as the band is wide.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vantro_engine/vec.hpp"
#include "zr_vx_core/host/cage_coverage.hpp"

namespace {

namespace zve = zr_vantro_engine;
using zr_vx_core::CoverageGap;

// The run's default tolerance (cm).
constexpr double REACH_CM = 0.001;

struct GridCage {
  zve::QuadMesh mesh;
  int n = 0;                   // cells each way
  std::vector<double> u_at;    // the parameter of each node column
  double u0 = 0.0, u1 = 0.0;   // the face's parameter box in u
};

// An n x n grid of quads over the parameter box of `face`, its nodes on the face's surface.
GridCage grid_over(const platform::Ptr<platform::BRepFace>& face, int n) {
  GridCage g;
  g.n = n;
  const auto ev = face->evaluator();
  const auto box = ev->parametricRange();
  g.u0 = box->minPoint()->x();
  g.u1 = box->maxPoint()->x();
  const double v0 = box->minPoint()->y(), v1 = box->maxPoint()->y();
  for (int i = 0; i <= n; ++i) {
    g.u_at.push_back(g.u0 + (g.u1 - g.u0) * i / n);
    for (int j = 0; j <= n; ++j) {
      platform::Ptr<platform::Point3D> p;
      EXPECT_TRUE(ev->getPointAtParameter(platform::Point2D::create(g.u_at.back(), v0 + (v1 - v0) * j / n), p));
      g.mesh.verts.push_back({p->x(), p->y(), p->z()});
    }
  }
  const auto at = [n](int i, int j) { return i * (n + 1) + j; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) g.mesh.quads.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  return g;
}

// The quads of `g` whose columns lie below `columns`.
zve::QuadMesh first_columns(const GridCage& g, int columns) {
  zve::QuadMesh out = g.mesh;
  out.quads.resize(static_cast<std::size_t>(columns * g.n));
  return out;
}

struct Trj3Faces {
  platform::Ptr<platform::workbench::WorkbenchDesign> design =
      platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("trj3_t2-db-214.stp"));
  std::vector<platform::Ptr<platform::BRepBody>> bodies = zrv_test::bodies_of(design);
  // Half of a cylinder 50 mm across and 180 mm long (B-spline), and a 200 x 180 mm plane.
  platform::Ptr<platform::BRepFace> half_cylinder = zrv_test::faces_of(bodies.at(1)).at(2);
  platform::Ptr<platform::BRepFace> plane = zrv_test::faces_of(bodies.at(0)).at(0);
};

TEST(CageCoverage, AGridOnTheFaceCoversItAndABandTakenAwayLeavesThatBandBare) {
  const Trj3Faces m;
  const GridCage g = grid_over(m.half_cylinder, 12);
  const std::vector<zve::Vec3> samples = zr_vx_core::_face_sample_points(m.half_cylinder, zr_vx_core::COVER_LATTICE);
  ASSERT_EQ(samples.size(), 64u);

  // The whole grid: its chords across the curve sag within the sag share of the quads' size.
  const CoverageGap whole = zr_vx_core::_cage_coverage_gap(g.mesh, {m.half_cylinder}, REACH_CM);
  EXPECT_EQ(whole.points, 64u);
  EXPECT_EQ(whole.uncovered, 0u) << whole.farthest;
  EXPECT_EQ(whole.first_face, -1);
  // Without the sag share the same chords leave points between the grid's nodes off it.
  EXPECT_GT(zr_vx_core::_cage_coverage_gap(g.mesh, {m.half_cylinder}, REACH_CM, 0.0).uncovered, 0u);

  // The last third of the grid's columns taken away (u from 8/12 of the box on): the lattice's
  // columns at 11/16, 13/16 and 15/16 of the box lie under no quad, those before it under the rest.
  const CoverageGap band = zr_vx_core::_cage_coverage_gap(first_columns(g, 8), {m.half_cylinder}, REACH_CM);
  EXPECT_EQ(band.points, 64u);
  EXPECT_EQ(band.first_face, 0);
  ASSERT_EQ(band.faces.size(), 1u);
  EXPECT_EQ(band.faces[0].uncovered, band.uncovered);
  // The last two lattice columns lie a sixteenth and more of the box past the cut, beyond any
  // sag share; the one just past the cut may lie within it.
  EXPECT_GE(band.uncovered, 16u);
  EXPECT_LE(band.uncovered, 24u);
  // The farthest point, in the last lattice column, lies as far from the cut as the lattice's
  // last column stands from the grid's column at 8/12 (the straight line between them is a
  // lower bound on the surface distance; less than the band's whole width).
  const auto ev = m.half_cylinder->evaluator();
  const auto v_mid = 0.5 * (ev->parametricRange()->minPoint()->y() + ev->parametricRange()->maxPoint()->y());
  platform::Ptr<platform::Point3D> cut, last, end;
  ASSERT_TRUE(ev->getPointAtParameter(platform::Point2D::create(g.u_at[8], v_mid), cut));
  ASSERT_TRUE(ev->getPointAtParameter(platform::Point2D::create(g.u0 + (g.u1 - g.u0) * 15.0 / 16.0, v_mid), last));
  ASSERT_TRUE(ev->getPointAtParameter(platform::Point2D::create(g.u1, v_mid), end));
  const double to_last = zve::_dist({cut->x(), cut->y(), cut->z()}, {last->x(), last->y(), last->z()});
  const double to_end = zve::_dist({cut->x(), cut->y(), cut->z()}, {end->x(), end->y(), end->z()});
  EXPECT_GE(band.farthest, 0.9 * to_last);
  EXPECT_LE(band.farthest, to_end);
}

TEST(CageCoverage, AFaceNoQuadLiesOverIsBareWholeAndNamedAsTheFacesCommandListsIt) {
  const Trj3Faces m;
  const GridCage g = grid_over(m.half_cylinder, 12);
  // The plane lies 25 mm and more from the half cylinder's cage: every point of it is off.
  const CoverageGap gap = zr_vx_core::_cage_coverage_gap(g.mesh, {m.half_cylinder, m.plane}, REACH_CM);
  ASSERT_EQ(gap.faces.size(), 2u);
  EXPECT_EQ(gap.faces[0].uncovered, 0u);
  EXPECT_GT(gap.faces[1].points, 0u);
  EXPECT_EQ(gap.faces[1].uncovered, gap.faces[1].points);
  EXPECT_EQ(gap.first_face, 1);
  EXPECT_GT(gap.farthest, 2.5);
  EXPECT_EQ(zr_vx_core::_face_place_label(m.half_cylinder, m.design->rootComponent()), "1:2");
  EXPECT_EQ(zr_vx_core::_face_place_label(m.plane, m.design->rootComponent()), "0:0");

  // The output contract names the first face it finds bare, with its own count and distance.
  try {
    zr_vx_core::_cage_coverage_contract(g.mesh, {m.half_cylinder, m.plane}, REACH_CM, m.design->rootComponent());
    ADD_FAILURE() << "a bare face passed the coverage contract";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    // In either display language.
    EXPECT_NE(text.find(" 0:0 "), std::string::npos) << text;
    EXPECT_NE(text.find(": " + std::to_string(gap.faces[1].uncovered) + " / "), std::string::npos) << text;
  }
  EXPECT_NO_THROW(zr_vx_core::_cage_coverage_contract(g.mesh, {m.half_cylinder}, REACH_CM, m.design->rootComponent()));
}

}  // namespace
