// A face's tessellation cut into quads, three a triangle: the cage of faces no four-sided grid
// follows. On real faces of a rotor (trj4_pm2-ec-214) the cage is made, quad-only and manifold,
// its quads running one way round every edge they share, every quad facing out of the face, and
// every vertex on the trimmed face as the host's evaluators measure it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>

#include "tests/region/region_support.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "zr_vx_core/region/split_triangle_cage.hpp"

namespace {

using namespace regiontest;

class SplitTriangleCage : public RegionTest {};

// The distance from p to the nearest edge of `face`.
double to_rims(const Vec3& p, const Ptr<platform::BRepFace>& face) {
  double best = 1e30;
  const auto edges = face->edges();
  for (std::size_t e = 0; e < edges->count(); ++e) best = std::min(best, dist_to_edge(p, edges->item(e)));
  return best;
}

TEST_F(SplitTriangleCage, FacesNoGridFollowsAreCutIntoSoundQuads) {
  constexpr double tol = 0.001;  // the run's fit tolerance, cm
  const struct {
    const char* what;
    const char* model;
    int face;
    bool tube;
  } cases[] = {
      // A plate (58 x 76 mm) whose outline of 22 edges turns back round a deep notch from its top
      // and a slot from its bottom, its walls 7 mm wide and 1.7 mm at the slot: no four-sided
      // grid follows its outline.
      {"the notched plate", "trj4_pm2-ec-214_body31.stp", 26, false},
      // A tube 30 mm across whose rim is a crown of five fingers 34 mm long, 36 edges in all. Its
      // short B-spline edges (0.34 mm) lie up to 0.036 mm from where their parameters put them on
      // the cylinder: the triangles along them, narrower than that, turned over when cut with their
      // middles on the surface at their parameters.
      {"the crown of fingers", "trj4_pm2-ec-214_body32.stp", 228, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto design = platform::workbench::WorkbenchDesign::fromStepFile(step_path(c.model));
    const Faces faces = zrv_test::faces_of(zrv_test::bodies_of(design).front());
    ASSERT_GT(faces.size(), static_cast<std::size_t>(c.face));
    const auto& face = faces[static_cast<std::size_t>(c.face)];
    EXPECT_EQ(zr_vx_core::_face_wraps_one_way(face, tol), c.tube);

    const std::optional<zr_vantro_engine::QuadMesh> cage = zr_vx_core::_split_triangle_cage(face, 24, 24, tol);
    ASSERT_TRUE(cage.has_value());
    ASSERT_FALSE(cage->quads.empty());
    const zrv_test::CageTopology topo = zrv_test::cage_topology(*cage);
    EXPECT_EQ(topo.nonmanifold_edges, 0);
    EXPECT_EQ(topo.same_direction_edges, 0);

    // On the face's surface within the tessellation it was cut from (four fit tolerances), and
    // on the trimmed face or its rim: the edges' own offsets from the surface stay within it.
    int off_face = 0;
    for (const Vec3& v : cage->verts)
      off_face += dist_to_surface(v, face) <= 4.0 * tol && (on_face(v, face, 4.0 * tol) || to_rims(v, face) <= 4.0 * tol)
                      ? 0
                      : 1;
    EXPECT_EQ(off_face, 0);

    int facing_in = 0;
    for (const auto& q : cage->quads) {
      Vec3 centre{0.0, 0.0, 0.0};
      for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 3; ++a) centre[a] += 0.25 * cage->verts[static_cast<std::size_t>(q[k])][a];
      facing_in += dot3(cage->quad_normal(q), flag_outward(face, centre)) > 0.0 ? 0 : 1;
    }
    EXPECT_EQ(facing_in, 0);
  }
}

}  // namespace
