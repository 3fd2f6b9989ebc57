// The run's settings and the build call's tolerances worked out from the dialog's values: the
// one place both the dialog's execution and the command line's direct request take them from.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zr_vx_core/command/run_settings.hpp"

using namespace zr_vx_core;

namespace {

// One table row: the dialog's values and what they should work out to. The rows are filled by
// position, so reordering the members would silently shift the expected tolerances.
struct ToleranceCase {
  std::string name;
  DialogToleranceValues values;
  // Expected.
  int mode;
  double shared, density, fit, boundary;
};

// The three tolerances differ, so a result shows where it came from: 0.001 is the shared one,
// 0.002 the separate surface one and 0.005 the boundary one.
DialogToleranceValues defaults() {
  DialogToleranceValues v;
  v.shared_tol_cm = 0.001;
  v.separate_fit_tol_cm = 0.002;
  v.boundary_fit_tol_cm = 0.005;
  v.min_element_len_cm = 0.1;
  return v;
}

// The defaults with one edit.
DialogToleranceValues with(const std::function<void(DialogToleranceValues&)>& edit) {
  DialogToleranceValues v = defaults();
  edit(v);
  return v;
}

TEST(DialogTolerances, WorkOutTheToleranceSettingsAndTheRequestTolerances) {
  const double edge = EDGE_TOLERANCE_FLOOR, surface = SURFACE_TOLERANCE_FLOOR;
  const std::vector<ToleranceCase> table = {
      {"the dialog's defaults", defaults(), 1, 0.001, 0.001, 0.001, 0.001},
      {"no shared tolerance takes the default", with([](DialogToleranceValues& v) { v.shared_tol_cm.reset(); }), 1,
       DEFAULT_BOUNDARY_DIV_TOL_CM, DEFAULT_BOUNDARY_DIV_TOL_CM, DEFAULT_BOUNDARY_DIV_TOL_CM,
       DEFAULT_BOUNDARY_DIV_TOL_CM},
      {"a zero shared tolerance is floored", with([](DialogToleranceValues& v) { v.shared_tol_cm = 0.0; }), 1, edge, edge, edge, edge},
      {"a separate surface tolerance sets only the surface",
       with([](DialogToleranceValues& v) { v.use_separate_fit_tol = true; }), 1, 0.001, 0.001, 0.002, 0.001},
      {"a zero separate surface tolerance is floored", with([](DialogToleranceValues& v) {
         v.use_separate_fit_tol = true;
         v.separate_fit_tol_cm = 0.0;
       }),
       1, 0.001, 0.001, surface, 0.001},
      {"uniform divisions follow the boundary tolerance", with([](DialogToleranceValues& v) {
         // The boundary value 0.008 feeds both the density and the boundary tolerance, while the
         // surface keeps the shared 0.001.
         v.boundary_div_mode = 0;
         v.boundary_fit_tol_cm = 0.008;
       }),
       0, 0.001, 0.008, 0.001, 0.008},
      {"uniform divisions floor only the follow tolerance", with([](DialogToleranceValues& v) {
         // One zero gives two results: the density tolerance is raised to the edge floor, but the
         // boundary tolerance is passed on as 0.0.
         v.boundary_div_mode = 0;
         v.boundary_fit_tol_cm = 0.0;
       }),
       0, 0.001, edge, 0.001, 0.0},
      {"uniform divisions without a boundary tolerance", with([](DialogToleranceValues& v) {
         // The 0.005 expected for the density is a fallback, not the value from defaults(), which
         // reset() has removed. The boundary tolerance becomes 0.0.
         v.boundary_div_mode = 0;
         v.boundary_fit_tol_cm.reset();
       }),
       0, 0.001, 0.005, 0.001, 0.0},
      {"a method index above the list is the tolerance method", with([](DialogToleranceValues& v) { v.boundary_div_mode = 5; }), 1,
       0.001, 0.001, 0.001, 0.001},
      {"a negative method index is uniform divisions", with([](DialogToleranceValues& v) { v.boundary_div_mode = -3; }), 0, 0.001,
       0.005, 0.001, 0.005},
  };
  for (const auto& c : table) {
    // The trace puts the row's name into a failure message, and EXPECT lets the remaining rows
    // run.
    SCOPED_TRACE(c.name);
    const DialogTolerances t = _tolerances_from_dialog_values(c.values);
    // The method index is held to the two known methods, so 5 becomes 1 and -3 becomes 0.
    EXPECT_EQ(t.run.BOUNDARY_DIV_MODE, c.mode);
    EXPECT_DOUBLE_EQ(t.run.BOUNDARY_DIV_TOL_CM, c.shared);
    EXPECT_DOUBLE_EQ(t.run.DENSITY_TOL_CM, c.density);
    EXPECT_DOUBLE_EQ(t.fit_tol_cm, c.fit);
    EXPECT_DOUBLE_EQ(t.boundary_tol_cm, c.boundary);
  }
}

// legacy_removal is stored inverted, as UNSTITCH_REMOVAL, while the other switches set here carry
// over unchanged. Negative lengths become 0.0, which means off.
TEST(DialogTolerances, SwitchesAndElementLengths) {
  DialogToleranceValues v = defaults();
  v.use_block_loop = false;
  v.keep_source_solid = true;
  v.legacy_removal = true;
  v.block_analysis = true;
  v.min_element_len_cm = -0.5;
  v.max_element_len_cm = 0.3;
  RunSettings run = _tolerances_from_dialog_values(v).run;
  EXPECT_FALSE(run.USE_BLOCK_LOOP);
  EXPECT_TRUE(run.KEEP_SOURCE_SOLID);
  EXPECT_FALSE(run.UNSTITCH_REMOVAL) << "the compatibility removal does not unstitch";
  EXPECT_TRUE(run.BLOCK_ANALYSIS);
  EXPECT_FALSE(run.UNIFY_TARGET_CELL);
  EXPECT_DOUBLE_EQ(run.MIN_MESH_PITCH_CM, 0.0) << "a negative minimum is off";
  EXPECT_DOUBLE_EQ(run.MAX_ELEMENT_LEN_CM, 0.3);

  // Starting again from an untouched value shows the switches' own defaults: block loop and
  // unstitching on, keeping the source solid off.
  v = DialogToleranceValues{};
  v.max_element_len_cm = -1.0;
  run = _tolerances_from_dialog_values(v).run;
  EXPECT_TRUE(run.USE_BLOCK_LOOP);
  EXPECT_TRUE(run.UNSTITCH_REMOVAL);
  EXPECT_FALSE(run.KEEP_SOURCE_SOLID);
  EXPECT_DOUBLE_EQ(run.MAX_ELEMENT_LEN_CM, 0.0) << "a negative maximum is off";
}

// A maximum is refused when it is above zero and below the minimum. So 0.05 against 0.1 throws, an
// equal 0.1 passes, and 0.0 passes because it means there is no maximum.
TEST(DialogTolerances, TheElementLengthOrder) {
  struct Row {
    double min_cm, max_cm;
    bool refused;
  };
  const Row rows[] = {{0.1, 0.05, true}, {0.1, 0.1, false}, {0.1, 0.2, false}, {0.1, 0.0, false}, {0.0, 0.05, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.min_cm) + " / " + std::to_string(row.max_cm));
    RunSettings run;
    run.MIN_MESH_PITCH_CM = row.min_cm;
    run.MAX_ELEMENT_LEN_CM = row.max_cm;
    if (row.refused)
      EXPECT_THROW(_check_element_length_order(run), std::runtime_error);
    else
      EXPECT_NO_THROW(_check_element_length_order(run));
  }
}

}  // namespace
