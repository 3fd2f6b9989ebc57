// The normals a corner search reads along a face's outer loop, found from the foot of the sample
// before: on the free-form faces of real models they are the host's normals at the feet its own
// search finds, on loops that run along the sides of the parameter box (the fuselage patches,
// untrimmed) and on loops trimmed inside it (the handset's faces), and the host's search is
// asked for only a few of the samples.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/face_geometry_support.hpp"
#include "zr_vx_core/host/face_normal_sampler.hpp"
#include "zr_vx_core/host/outer_loop.hpp"

using namespace fgtest;
using platform::workbench::Faults;

namespace {

bool free_form(const Ptr<platform::BRepFace>& face) {
  const auto surface = face->geometry();
  return surface && surface->surfaceType() == platform::SurfaceTypes::NurbsSurfaceType;
}

double angle_between(const Vec3& a, const Vec3& b) { return std::atan2(_length(_cross(a, b)), _dot(a, b)); }

}  // namespace

TEST_F(FaceGeometryTest, LoopSampleNormalsAreTheHostsOnFreeFormFaces) {
  struct Case {
    std::string model;
    std::vector<std::size_t> faces;  // positions among the model's faces
  };
  // Fuselage faces 0 (three edges) and 4 (four edges) lie on their whole surfaces; the handset's
  // are trimmed.
  const std::vector<Case> cases = {{"bug28366_fuselage.stp", {0, 4}}, {"bug27693_cornetta-step.stp", {}}};
  for (const Case& c : cases) {
    auto design = platform::workbench::WorkbenchDesign::fromStepFile(step_path(c.model));
    auto all = faces_of(design);
    std::vector<Ptr<platform::BRepFace>> picked;
    for (std::size_t i : c.faces) picked.push_back(all.at(i));
    for (std::size_t i = 0; c.faces.empty() && i < all.size() && picked.size() < 4; ++i) {
      const auto ev = all[i]->evaluator();
      if (free_form(all[i]) && !ev->isClosedInU() && !ev->isClosedInV()) picked.push_back(all[i]);
    }
    ASSERT_FALSE(picked.empty()) << c.model;
    RunRead run(picked, 0.01);
    for (std::size_t f = 0; f < picked.size(); ++f) {
      SCOPED_TRACE(c.model + " face " + std::to_string(f));
      ASSERT_TRUE(free_form(picked[f]));
      const FaceCornerLoop loop = _face_corner_loop_v1752(run.loops[f], run.cache);
      ASSERT_TRUE(loop.usable);
      const NormalAtFn host = _face_normal_sampler_v161({picked[f]});
      const NormalAtFn seeded = _seeded_face_normal_sampler(picked[f], 1e-4 * _estimate_outer_diag_cm(loop.points));
      const int asked_before = Faults::instance().calls("SurfaceEvaluator.getParameterAtPoint");
      std::vector<std::optional<Vec3>> got;
      for (const Vec3& p : loop.points) got.push_back(seeded(p));
      const int asked = Faults::instance().calls("SurfaceEvaluator.getParameterAtPoint") - asked_before;
      // Newton answers nearly every sample; the host's search, the first and a few more.
      EXPECT_LT(asked, static_cast<int>(loop.points.size()) / 10 + 4) << loop.points.size() << " samples";
      double worst = 0.0;
      for (std::size_t i = 0; i < loop.points.size(); ++i) {
        const std::optional<Vec3> want = host(loop.points[i]);
        ASSERT_EQ(got[i].has_value(), want.has_value()) << "sample " << i;
        if (want) worst = std::max(worst, angle_between(*got[i], *want));
      }
      EXPECT_LT(worst, 1e-8) << "radians";
    }
  }
}
