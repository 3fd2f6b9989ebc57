// `zrvantro convert` of a connected selection of the handset round its two mirrored crescent
// faces (2 and 96): long free-form slivers whose tips close to a point sharper than a cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::domain_tolerance;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;
using cli_test::read_objs;

// The quads of `m` that face into the part by the nearest point of `faces` on its face, which lie
// on none of the surfaces of `selected` (within `tolerance`) facing out as that surface does.
// At a crescent's tip, the quad closing the tip lies on the crescent's surface but its centre
// falls a hair off the crescent, so the nearest point on a face is the neighbour's, across the
// tip's edge: such a quad faces out as the crescent's surface does.
int facing_into_the_part(const zve::QuadMesh& m, const zrv_test::SelectedFaces& faces,
                         const std::vector<platform::Ptr<platform::BRepFace>>& selected, double tolerance) {
  int in = 0;
  for (const auto& q : m.quads) {
    zve::Vec3 c{0.0, 0.0, 0.0};
    for (int v : q)
      for (int a = 0; a < 3; ++a) c[a] += m.verts[static_cast<std::size_t>(v)][a] / 4.0;
    const zve::Vec3 n = m.quad_normal(q);
    const auto foot = faces.foot_and_normal(c);
    if (!foot || zve::_dot(n, foot->second) >= 0.0) continue;
    bool on_own_surface = false;
    for (const auto& f : selected) {
      const auto ev = f->evaluator();
      platform::Ptr<platform::Point2D> uv;
      platform::Ptr<platform::Point3D> at;
      platform::Ptr<platform::Vector3D> normal;
      if (!ev->getParameterAtPoint(platform::Point3D::create(c[0], c[1], c[2]), uv) || !uv ||
          !ev->getPointAtParameter(uv, at) || !at || !ev->getNormalAtParameter(uv, normal) || !normal)
        continue;
      if (zve::_dist(c, zve::Vec3{at->x(), at->y(), at->z()}) > tolerance) continue;
      const double side = f->isParamReversed() ? -1.0 : 1.0;
      on_own_surface = on_own_surface ||
                       zve::_dot(n, zve::Vec3{side * normal->x(), side * normal->y(), side * normal->z()}) > 0.0;
    }
    in += on_own_surface ? 0 : 1;
  }
  return in;
}

// Two regions that fold in every layout, built face by face (the second holds crescent 96 or 2),
// and the other crescent alone as a third region. Each crescent is built again on the rims of the
// cages before it, at twice and four times the cells, every build laying out several folding
// layouts of thousands of quads before the whole four-cornered one. The run ends with one sound
// cage on the selected faces.
TEST(ZrvantroCrescentTips, RegionsRoundBothCrescentsConvertToASoundCage) {
  const char* model = "bug27693_cornetta-step.stp";
  const std::vector<int> numbers{2, 10, 11, 29, 96, 101};
  const PrivateRun run("convert '" + zrv_test::step_model_path(model) +
                       "' --faces 0:2,0:10,0:11,0:29,0:96,0:101 --output obj --quiet --language en --all-regions"
                       // The neck plan's box; each region's neck split with all of its parts;
                       // a face's split in a region built face by face asks no part box.
                       " --answer OK --answer OK --answer all --answer OK --answer OK --answer all"
                       " --answer OK --answer OK --answer all");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_TRUE(run.logged("Region 1: VANTRO and legacy fallback failed (")) << run.log;
  EXPECT_TRUE(run.logged("Region 2: VANTRO and legacy fallback failed (")) << run.log;
  EXPECT_TRUE(run.logged("Region 3: VANTRO OK")) << run.log;
  // The crescents' faces in the regions built face by face keep every part of their neck splits.
  EXPECT_TRUE(run.logged("stage 4/6: every part kept, the faces of its region built one by one (Face 4)")) << run.log;
  EXPECT_TRUE(run.logged("stage 4/6: every part kept, the faces of its region built one by one (Face 5)")) << run.log;
  EXPECT_FALSE(run.logged("LEGACY FALLBACK OK")) << run.log;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(read_objs(run.r.out, obj, raw));
  const zrv_test::SelectedFaces faces(zrv_test::step_model_path(model), numbers);
  const auto all = zrv_test::design_faces(platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path(model)));
  std::vector<platform::Ptr<platform::BRepFace>> selected;
  for (int n : numbers) selected.push_back(all.at(static_cast<std::size_t>(n)));
  const double tolerance = domain_tolerance(run);

  // Quad-only, manifold, consistently oriented, no quad crossing another, every quad facing out.
  const zve::QuadMesh cage = quad_mesh_of(obj);
  const zrv_test::CageOnFaces on = cli_test::expect_sound_cage(obj, cage, faces);
  EXPECT_LE(on.unplaced, static_cast<int>(cage.quads.size()) / 100);
  EXPECT_EQ(facing_into_the_part(cage, faces, selected, tolerance), 0);
  // The raw cage has the same quads, faces out too and lies on the selected faces.
  const zve::QuadMesh raw_cage = quad_mesh_of(raw);
  EXPECT_EQ(raw_cage.quads.size(), cage.quads.size());
  EXPECT_EQ(facing_into_the_part(raw_cage, faces, selected, tolerance), 0);
  double worst = 0.0;
  for (const auto& v : raw_cage.verts) worst = std::max(worst, faces.distance_to_faces(v));
  EXPECT_LE(worst, tolerance);
}

}  // namespace
