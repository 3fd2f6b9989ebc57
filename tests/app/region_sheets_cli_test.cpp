// `zrvantro convert` of a whole part whose smooth regions are built of several pieces: the holed
// plate's bores are tubes (each two cylinder halves, one smooth region with no outer perimeter),
// built as one patch per face. Each region comes out as one sheet, one vertex per node where its
// patches meet, and the cage stays sound on the part's faces.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/sheet_checks.hpp"
#include "tests/support/step_models.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::expect_sound_cage;
using cli_test::line_after;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;

TEST(ZrvantroRegionSheets, EachSmoothRegionOfTheHoledPlateIsOneSheetWhereItsFacesArePatches) {
  const std::string model = zrv_test::step_model_path("bug3883_xr2-ct-214_plate.stp");
  const PrivateRun run("convert '" + model + "' --faces all --all-regions --all-parts --output obj --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  // The bores' regions have no outer perimeter and are built one patch per face.
  EXPECT_TRUE(run.logged("rung 4 the closed region's patches: kept")) << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  ASSERT_FALSE(obj.empty()) << run.r.out;
  const zve::QuadMesh m = quad_mesh_of(obj);

  std::vector<int> all(18);
  std::iota(all.begin(), all.end(), 0);
  const zrv_test::SelectedFaces faces(model, all);
  expect_sound_cage(obj, m, faces);

  // No more sheets than smooth regions: every region's patches are one piece.
  const zrv_test::SheetAllowance allowed = zrv_test::sheet_allowance(run.log);
  ASSERT_TRUE(allowed.groups.has_value()) << run.log;
  EXPECT_EQ(zrv_test::sheets_fault(zrv_test::quad_components(m), allowed, 1), "");
  EXPECT_EQ(zrv_test::quad_components(m), *allowed.groups);
  // Every patch that met another of its region on a node was joined to it.
  EXPECT_TRUE(run.logged("keptApart=0")) << run.log;
}

}  // namespace
