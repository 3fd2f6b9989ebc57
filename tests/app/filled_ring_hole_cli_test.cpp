// `zrvantro convert` of flat rings whose holes no selected face stands on. The soap box's narrow
// rim ring (face 33) with the walls and skirts that hang from its outer edge: the hole is
// filled, and the cage stays sound: the quads on the faces face out, nothing crosses, and every
// vertex lies on a selected face or on the ring's plane inside its hole. A hub's shoulder ring
// with the bore that passes through its hole: the hole stays open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/cage_on_faces.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/walled_hole_checks.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/region/edge_sampling.hpp"
#include "zr_vx_core/region/hole_rims.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::line_after;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;
using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

// The face's inner loop as a polygon, sampled from its edges in loop order.
std::vector<zve::Vec3> inner_loop(const platform::Ptr<platform::BRepFace>& face) {
  std::vector<zve::Vec3> pts;
  auto loops = face->loops();
  for (std::size_t l = 0; l < loops->count(); ++l) {
    if (loops->item(l)->isOuter()) continue;
    auto edges = loops->item(l)->edges();
    for (std::size_t e = 0; e < edges->count(); ++e)
      for (const auto& p : zr_vx_core::_sample_edge_3d(edges->item(e), 24.0, 1e-4)) pts.push_back(p);
  }
  return pts;
}

// Whether `p` lies within `tol` of the plane of the closed polygon `loop` and inside it (the
// winding of the polygon's edges, segments joined in any order by their nearest ends, about p's
// projection).
bool in_plane_inside(const zve::Vec3& p, const std::vector<zve::Vec3>& loop, double tol) {
  zve::Vec3 centre{0.0, 0.0, 0.0};
  for (const auto& q : loop) centre = zve::_add(centre, zve::_scale(q, 1.0 / static_cast<double>(loop.size())));
  zve::Vec3 n{0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < loop.size(); ++i)
    n = zve::_add(n, zve::_cross(zve::_sub(loop[i], centre), zve::_sub(loop[(i + 1) % loop.size()], centre)));
  n = zve::_normalize(n);
  if (std::abs(zve::_dot(zve::_sub(p, centre), n)) > tol) return false;
  // Angle swept by the polygon about p in its plane: 2 pi inside, 0 outside.
  double swept = 0.0;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const zve::Vec3 a = zve::_sub(loop[i], p), b = zve::_sub(loop[(i + 1) % loop.size()], p);
    swept += std::atan2(zve::_dot(zve::_cross(a, b), n), zve::_dot(a, b));
  }
  return std::abs(swept) > M_PI;
}

}  // namespace

TEST(ZrvantroFilledRingHole, ARingFaceWithWallsOnItsOuterEdgeKeepsItsHoleFilledInItsPlane) {
  const std::vector<int> numbers{33, 40, 42, 56, 58};
  const auto all = zrv_test::faces_of(
      platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("ec_soapbox-A.stp")));
  Faces faces;
  for (int f : numbers) faces.push_back(all.at(static_cast<std::size_t>(f)));
  const platform::Ptr<platform::BRepFace> ring = faces.front();
  ASSERT_EQ(ring->loops()->count(), 2u);

  // The walls 40 and 42 share edges with the ring, all on its outer loop: the hole check sees no
  // selected face on the ring's hole.
  EXPECT_TRUE(zr_vx_core::_hole_loops_on_other_faces({ring}, Faces(faces.begin() + 1, faces.end()), 48, 0.001).empty());

  const PrivateRun run(fmt::format("convert '{}' --faces 0:33,0:40,0:42,0:56,0:58 --all-regions --output obj --quiet "
                                   "--language en",
                                   zrv_test::step_model_path("ec_soapbox-A.stp")));
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  const zve::QuadMesh cage = quad_mesh_of(obj);

  const zrv_test::CageOnFaces on = zrv_test::measure_cage_on_faces(cage, zrv_test::FacesProbe(faces));
  EXPECT_EQ(on.crossing_pairs + on.self_crossing, 0u);
  EXPECT_FALSE(on.truncated);

  // Each vertex lies on a selected face within 0.1 mm (the run's tolerance of 0.01 mm and the
  // follow compensation, which moves the skirts' cage up to some 0.07 mm off their surfaces), or
  // over the filled hole: on the ring's plane, inside its inner loop. Every quad on a face faces
  // out as the face does; the filled hole's quads lie on no face.
  const zrv_test::FacesProbe probe(faces);
  const std::vector<zve::Vec3> hole = inner_loop(ring);
  ASSERT_GE(hole.size(), 8u);
  // A vertex on a face's edge may have its foot placed just off the face: the nearest edge
  // measures it.
  std::vector<platform::Ptr<platform::BRepEdge>> edges;
  for (const auto& f : faces) {
    auto es = f->edges();
    for (std::size_t i = 0; i < es->count(); ++i) edges.push_back(es->item(i));
  }
  auto off_faces = [&](const zve::Vec3& v) {
    double d = probe.distance(v);
    for (const auto& e : edges) d = std::min(d, zrv_test::walled_detail::distance_to_edge(e, v));
    return d;
  };
  int stray = 0, filled = 0;
  for (const auto& v : cage.verts) {
    if (off_faces(v) <= 0.01) continue;
    if (in_plane_inside(v, hole, 0.005)) ++filled;
    else ++stray;
  }
  EXPECT_EQ(stray, 0);
  EXPECT_GT(filled, 0);
  int on_face = 0, facing_in = 0;
  for (const auto& q : cage.quads) {
    zve::Vec3 centre{0.0, 0.0, 0.0};
    for (int v : q) centre = zve::_add(centre, zve::_scale(cage.verts[static_cast<std::size_t>(v)], 0.25));
    const auto foot = probe.foot(centre);
    if (!foot || zve::_dist(centre, foot->point) > 0.01) continue;
    ++on_face;
    if (zve::_dot(cage.quad_normal(q), foot->outward) < 0.0) ++facing_in;
  }
  EXPECT_GT(on_face, 0);
  EXPECT_EQ(facing_in, 0);
}

// `zrvantro convert` of a hub's flat shoulder ring (face 24), the boss's wall on its outer edge
// (face 2) and half the bore (face 27), which passes through the ring's hole 11 mm inside its
// inner edge: no selected face stands on the hole's edge, but a disk filling the hole would
// cut across the bore's cage. The hole stays open, and the cage is sound and lies on the faces.
TEST(ZrvantroFilledRingHole, ARingWhoseHoleASelectedBorePassesThroughLeavesItOpen) {
  const std::string model = zrv_test::step_model_path("trj2_io1-ac-214.stp");
  const auto all = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  const platform::Ptr<platform::BRepFace> ring = all.at(24);
  ASSERT_EQ(ring->loops()->count(), 2u);
  // The hole check names the bore on the ring's hole, and the boss's wall, on its outer loop,
  // on none.
  const std::vector<zr_vx_core::HoleRimContact> holes =
      zr_vx_core::_hole_loops_on_other_faces({ring}, Faces{all.at(2), all.at(27)}, 48, 0.001);
  ASSERT_EQ(holes.size(), 1u);
  EXPECT_EQ(holes.front().loop_number, 2u);
  EXPECT_EQ(holes.front().faces, std::vector<std::size_t>{1});

  const PrivateRun run(fmt::format("convert '{}' --faces 0:2,0:24,0:27 --all-regions --all-parts --output obj --quiet "
                                   "--language en",
                                   model));
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  const zrv_test::SelectedFaces faces(model, {2, 24, 27});
  const cli_test::ConvertedCage c = cli_test::expect_sound_cage_of(run, faces);
  // Every vertex lies on a selected face (within the follow compensation's 0.02 mm and the
  // run's tolerance): none over the hole, whose edge stands 11 mm off the bore's wall.
  EXPECT_LT(c.farthest_vertex, 0.005);
  cli_test::expect_a_sheet_per_region(run, c.cage);
}
