// The remembered waist decompositions on the faces of a real model: a decomposition answered
// from memory must be the one the engine would give for the region, rules and bounds asked, and
// one whose region, projection, rules or bounds differ must be decomposed again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "neck_shapes.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/neck/neck_plan_calc.hpp"
#include "zr_vx_core/neck/region_build.hpp"
#include "zr_vx_core/neck/waist_memo.hpp"
#include "zr_vx_core/neck/waist_planning.hpp"
#include "zr_vx_core/region/seeded_projection.hpp"

namespace neck_test {
namespace {

namespace zvc = zr_vx_core;
namespace zve = zr_vantro_engine;
using platform::BRepFace;
using platform::Ptr;

// What a decomposition gives, to compare to the bit.
struct Decomposition {
  std::vector<zve::WaistPart> parts;
  std::vector<zve::WaistCut> cuts;
  std::vector<zve::WaistLineage> paths;
  std::vector<zve::WaistDiagnostic> diagnostics;
};

bool same_points(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)) == 0);
}
bool same_points(const std::optional<std::vector<Vec2>>& a, const std::optional<std::vector<Vec2>>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->size() == b->size() && (a->empty() || std::memcmp(a->data(), b->data(), a->size() * sizeof(Vec2)) == 0));
}

void expect_same(const Decomposition& got, const Decomposition& want) {
  ASSERT_EQ(got.parts.size(), want.parts.size());
  for (std::size_t i = 0; i < got.parts.size(); ++i) {
    EXPECT_TRUE(same_points(got.parts[i].points3, want.parts[i].points3)) << "part " << i + 1;
    EXPECT_TRUE(same_points(got.parts[i].points2, want.parts[i].points2)) << "part " << i + 1;
  }
  ASSERT_EQ(got.cuts.size(), want.cuts.size());
  for (std::size_t i = 0; i < got.cuts.size(); ++i)
    EXPECT_TRUE(same_points(got.cuts[i].cut_points, want.cuts[i].cut_points)) << "cut " << i + 1;
  EXPECT_EQ(got.paths, want.paths);
  ASSERT_EQ(got.diagnostics.size(), want.diagnostics.size());
  for (std::size_t i = 0; i < got.diagnostics.size(); ++i) {
    EXPECT_EQ(got.diagnostics[i].path, want.diagnostics[i].path);
    EXPECT_EQ(got.diagnostics[i].preflight.ia, want.diagnostics[i].preflight.ia);
    EXPECT_EQ(got.diagnostics[i].preflight.ib, want.diagnostics[i].preflight.ib);
  }
}

// One way of asking: the region's seeded projection or its own, and the rules and bounds.
struct Asking {
  bool seeded = true;
  double max_regions = 12;
  std::optional<double> max_iterations = 48;
  double min_region_fraction = 0.035;
};

class WaistMemoTest : public NeckShapeTest {
 protected:
  void SetUp() override {
    NeckShapeTest::SetUp();
    open(wb::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("linkrods.step")));
    faces = zrv_test::faces_of(design);
  }

  zvc::RegionPrep prepare(const Ptr<BRepFace>& face, double samples_per_coedge = 48) {
    return zvc::_prepare_neck_region({face}, zvc::NeckRegionSettings{24, 24, samples_per_coedge, 0.001, 0.001, 1024, 512});
  }

  zve::WaistDecomposeOptions options(const zvc::RegionPrep& prep, const Asking& a, Decomposition& out) {
    zve::WaistDecomposeOptions o;
    o.max_regions = a.max_regions;
    o.max_iterations = a.max_iterations;
    o.neck_ratio = 0.18;
    o.min_region_fraction = a.min_region_fraction;
    zvc::_add_perimeter_provenance(o, prep.comp_faces, prep.loop_pts, "test provenance");
    o.cuts_out = &out.cuts;
    o.part_paths_out = &out.paths;
    o.diagnostics_out = &out.diagnostics;
    return o;
  }

  // A projection as the callers make it, fresh for each decomposition (the seeded one learns its
  // feet as it answers), counting the points it is asked.
  zve::SurfaceProjectFn projection(const zvc::RegionPrep& prep, bool seeded) {
    std::shared_ptr<zvc::SeededProjection> s = seeded ? zvc::_seeded_projection_of(prep, false) : nullptr;
    zve::SurfaceProjectFn own = prep.project.fn;
    return [s, own, this](const Vec3& p) {
      ++projected;
      return s ? (*s)(p) : own(p);
    };
  }

  Decomposition remembered(const zvc::RegionPrep& prep, const Asking& a) {
    Decomposition d;
    const zve::WaistDecomposeOptions o = options(prep, a, d);
    d.parts = zvc::_decompose_prepared_region(prep, projection(prep, a.seeded), a.seeded, o);
    return d;
  }

  Decomposition direct(const zvc::RegionPrep& prep, const Asking& a) {
    Decomposition d;
    const zve::WaistDecomposeOptions o = options(prep, a, d);
    std::optional<std::vector<Vec2>> pts2;
    if (prep.mapping) pts2 = prep.mapping->pts2;
    d.parts = zve::decompose_by_waists(prep.loop_pts, pts2, prep.mapping->to3d, prep.mapping->to2d,
                                       projection(prep, a.seeded), o);
    return d;
  }

  std::vector<Ptr<BRepFace>> faces;
  std::size_t projected = 0;
};

// Linkrods' faces 21 and 22 (the two flanks of a rod's waist) each decompose into four parts with
// three cuts; face 21's surface is found in closed form, so its seeded projection and its own
// answer the faired chords apart; face 35 is another such flank.
TEST_F(WaistMemoTest, ARememberedDecompositionAnswersOnlyWhatItWouldBe) {
  const Asking calculation{};                                          // the neck calculation's bounds
  const Asking build{.max_regions = 8, .max_iterations = std::nullopt};  // the build's
  const struct {
    const char* name;
    std::size_t first_face;
    double first_samples;
    Asking first;
    std::size_t second_face;
    double second_samples;
    Asking second;
    bool reused;
  } cases[] = {
      {"the same asking again", 22, 48, calculation, 22, 48, calculation, true},
      {"the build's bounds after the calculation's", 22, 48, calculation, 22, 48, build, true},
      {"a region bound the first run went past", 22, 48, calculation, 22, 48, {.max_regions = 2}, false},
      {"an iteration bound the first run went past", 22, 48, calculation, 22, 48, {.max_iterations = 4}, false},
      {"a run its region bound stopped, asked the same", 22, 48, {.max_regions = 2}, 22, 48, {.max_regions = 2}, true},
      {"a run its region bound stopped, asked wider", 22, 48, {.max_regions = 2}, 22, 48, calculation, false},
      {"the face's own projection after the seeded one", 21, 48, calculation, 21, 48, {.seeded = false}, false},
      {"a larger smallest region", 22, 48, calculation, 22, 48, {.min_region_fraction = 0.3}, false},
      {"another face", 22, 48, calculation, 35, 48, calculation, false},
      {"the face sampled more sparsely", 22, 48, calculation, 22, 12, calculation, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvc::_forget_waist_decompositions();
    const zvc::RegionPrep first = prepare(faces.at(c.first_face), c.first_samples);
    const zvc::RegionPrep second = prepare(faces.at(c.second_face), c.second_samples);
    const Decomposition made = remembered(first, c.first);
    expect_same(made, direct(first, c.first));
    const Decomposition want = direct(second, c.second);
    projected = 0;
    expect_same(remembered(second, c.second), want);
    EXPECT_EQ(projected == 0, c.reused) << projected << " points projected";
    if (!c.reused) {
      // The case shows its rule: the first decomposition is not the one asked for second.
      const bool same_parts = made.parts.size() == want.parts.size() &&
                              std::equal(made.parts.begin(), made.parts.end(), want.parts.begin(),
                                         [](const zve::WaistPart& a, const zve::WaistPart& b) {
                                           return same_points(a.points3, b.points3);
                                         });
      EXPECT_FALSE(same_parts);
    }
  }
}

// The run's flow: the neck calculation decomposes each face it plans, and the build's split of
// the face, prepared by the build with the command's settings, finds its parts without
// projecting a point; a later calculation, or a fresh add-in, decomposes afresh.
TEST_F(WaistMemoTest, TheBuildFindsTheCalculationsDecompositionUntilTheNextCalculation) {
  const Ptr<BRepFace> face = faces.at(22);
  (void)zvc::_calculate_neck_preview_plan_v1772({face}, 24, 24, 48, 0.001, 0.001, 1024, 512);
  zvc::RegionBuildSettings s;
  s.u_div = 24;
  s.v_div = 24;
  s.samples_per_coedge = 48;
  s.fit_tol_cm = 0.001;
  s.boundary_tol_cm = 0.001;
  s.boundary_auto_max_div = 1024;
  s.max_face_div = 512;
  const zvc::RegionPrep prep = zvc::_region_stage_prepare_v52({face}, s, "Face 23");
  const Asking build{.max_regions = 8, .max_iterations = std::nullopt};
  const Decomposition want = direct(prep, build);
  ASSERT_EQ(want.parts.size(), 4u);
  projected = 0;
  expect_same(remembered(prep, build), want);
  EXPECT_EQ(projected, 0u);

  (void)zvc::_calculate_neck_preview_plan_v1772({faces.at(13)}, 24, 24, 48, 0.001, 0.001, 1024, 512);
  expect_same(remembered(prep, build), want);
  EXPECT_GT(projected, 0u);

  projected = 0;
  (void)remembered(prep, build);
  EXPECT_EQ(projected, 0u);
  zvc::reset_addin_state_for_tests();
  expect_same(remembered(prep, build), want);
  EXPECT_GT(projected, 0u);
}

}  // namespace
}  // namespace neck_test
