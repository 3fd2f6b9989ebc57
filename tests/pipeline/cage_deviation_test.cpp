// How far an item's cage lies from its faces when a face's tessellation at a quarter of the fit
// tolerance would be too large to hold: measured on a coarser one, whose tolerance bounds how far
// the figures may stray, and the run's verdict settled only as far as that allows.
#include "tests/pipeline/pipeline_fixture.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/blocks/face_grid.hpp"
#include "zr_vx_core/host/boundary_grids.hpp"
#include "zr_vx_core/host/grid_output.hpp"
#include "zr_vx_core/host/uv_grid.hpp"
#include "zr_vx_core/pipeline/build_run.hpp"
#include "zr_vx_core/pipeline/cage_deviation.hpp"

namespace {

using namespace pipeline_test;
using zr_vx_core::BuildRequest;
using zr_vx_core::BuildRunState;
using zr_vx_core::CageDeviation;
using zr_vx_core::DeviationProjection;
using zr_vx_core::ToleranceState;

class CageDeviationBound : public PipelineTest {};

TEST_F(CageDeviationBound, ACoarserTessellationStraysFromTheFineMeasureByNoMoreThanItsTolerance) {
  const auto design =
      platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("bug27693_cornetta-step.stp"));
  const auto face = zrv_test::faces_of(design).at(8);  // a B-spline face of the handset
  const double fit_tol = 0.001;                         // the default 0.01 mm
  // A cage over the face: its 12 x 12 lattice of parameter-box nodes, evaluated on the face.
  const auto [uv, box] = zr_vx_core::_fallback_bbox_uv_grid(face, 12.0, 12.0, 8.0, fit_tol);
  zr_vx_core::QuadObjBuilder cage(fit_tol);
  zr_vx_core::_builder_add_complete_grid_checked(cage, "lattice", zr_vx_core::_eval_uv_coons_grid(face, uv).grid);
  ASSERT_EQ(cage.quads.size(), 144u);

  const DeviationProjection fine = zr_vx_core::_item_deviation_projection({face}, fit_tol);
  ASSERT_TRUE(fine.projection);
  EXPECT_EQ(fine.uncertainty_cm, 0.0) << "the handset's face keeps within the budget at a quarter of the tolerance";
  const CageDeviation f = zr_vx_core::_added_cage_deviation(cage, 0, fine.projection);
  ASSERT_GT(f.surface, fit_tol) << "the coarse lattice sags off the curved face";

  // With a budget of a few hundred triangles the face is measured on a mesh of 64x or 256x the
  // asked tolerance, and the figures stay within that tolerance (and the asked one) of the fine ones.
  const double asked = zr_vx_core::_face_grid_projection_tolerance(fit_tol);
  const DeviationProjection coarse = zr_vx_core::_item_deviation_projection({face}, fit_tol, 400);
  ASSERT_TRUE(coarse.projection);
  EXPECT_GE(coarse.uncertainty_cm, 64.0 * asked * (1.0 - 1e-12));
  const CageDeviation c = zr_vx_core::_added_cage_deviation(cage, 0, coarse.projection);
  EXPECT_NE(c.surface, f.surface);
  EXPECT_LE(std::abs(c.surface - f.surface), coarse.uncertainty_cm + asked);
  EXPECT_LE(std::abs(c.rim - f.rim), coarse.uncertainty_cm + asked);
  EXPECT_EQ(c.samples, f.samples);
}

TEST_F(CageDeviationBound, TheVerdictIsOpenWhereTheUncertaintyReachesAcrossTheLimit) {
  BuildRequest r;
  r.fit_tol_cm = 0.001;
  BuildRunState s(r);  // the request's settings: the default shared-edge tolerance lies below the fit one
  const double limit = 0.001 * 1.02;  // the fit tolerance with the block strategy's margin
  struct Case {
    double surface, uncertainty;
    std::int64_t unmeasured;
    ToleranceState verdict;
    bool raw_met;
  };
  const std::vector<Case> cases = {
      {0.9 * limit, 0.0, 0, ToleranceState::Met, true},
      {0.9 * limit, 0.05 * limit, 0, ToleranceState::Met, true},         // within by more than it strays
      {0.9 * limit, 0.5 * limit, 0, ToleranceState::Undetermined, false},  // may pass the limit
      {1.2 * limit, 0.0, 0, ToleranceState::NotMet, false},
      {1.2 * limit, 0.5 * limit, 0, ToleranceState::Undetermined, false},  // may keep within it
      {3.0 * limit, 0.5 * limit, 0, ToleranceState::NotMet, false},        // misses however it strays
      {0.9 * limit, 0.0, 1, ToleranceState::Undetermined, true},           // an item left unmeasured
      {3.0 * limit, 0.5 * limit, 1, ToleranceState::NotMet, false},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(n);
    const Case& c = cases[n];
    s.item_deviation = {};
    s.item_deviation.surface = s.item_deviation.raw_surface = c.surface;
    s.item_deviation.uncertainty = c.uncertainty;
    s.item_deviation.measured = 1;
    s.item_deviation.unmeasured = c.unmeasured;
    zr_vx_core::_record_cage_deviation(s);
    EXPECT_EQ(s.mesh_accuracy_info.requested_tolerance_met, c.verdict);
    EXPECT_EQ(s.mesh_accuracy_info.raw_cage_tolerance_met, c.raw_met);
    EXPECT_EQ(s.mesh_accuracy_info.max_surface_deviation, c.surface);
  }
  // A cage is far off its faces only where it is so however far its figures may stray.
  CageDeviation d;
  d.surface = 5.0 * limit;
  EXPECT_TRUE(zr_vx_core::_cage_far_off_faces(s, d));
  d.uncertainty = 2.0 * limit;
  EXPECT_FALSE(zr_vx_core::_cage_far_off_faces(s, d));
}

}  // namespace
