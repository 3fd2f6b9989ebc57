// The run's set-up and its bookkeeping helpers.
#include "tests/pipeline/pipeline_fixture.hpp"

#include <fmt/format.h>

#include <set>

#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/pipeline/stages.hpp"

namespace {

using namespace pipeline_test;
using zr_vx_core::BuildPitchFacts;
using zr_vx_core::BuildRequest;
using zr_vx_core::BuildRunState;
using zr_vx_core::state;

// Runs stage_setup on a BuildRunState and checks what it leaves in two places: the run's own
// record and the shared state() that one run hands on to the next. Without an active design the
// stage has to throw and leave the shared values checked here alone; with one it resets them,
// works out the limits and logs them. The later tests merge pitch facts into the record that
// set-up prepared, and check small helpers over face tokens, shared edges and stitched bodies.
class RunSetup : public PipelineTest {};

TEST_F(RunSetup, WithoutADesignNothingChanges) {
  app->setActiveProduct(nullptr);
  auto& st = state();
  // The planted values differ from what a completed set-up writes (false and 0.0), so finding them
  // unchanged afterwards shows that the refusal came before the reset.
  st.BLOCK_CLEAN = true;
  st.GLOBAL_TARGET_CELL = 0.7;
  st.run_settings.MIN_MESH_PITCH_CM = 0.3;
  st.LAST_EDGE_DEVIATION_BOUND_CM_V1785 = 0.02;
  BuildRunState s(BuildRequest{});
  try {
    zr_vx_core::stage_setup(s);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Active product is not a Fusion Design.");
  }
  EXPECT_TRUE(st.BLOCK_CLEAN);
  EXPECT_EQ(st.GLOBAL_TARGET_CELL, 0.7);
  EXPECT_EQ(st.run_settings.MIN_MESH_PITCH_CM, 0.3);
  EXPECT_EQ(st.LAST_EDGE_DEVIATION_BOUND_CM_V1785, 0.02);
}

TEST_F(RunSetup, ResetsTheRunSettingsAndLogsTheResourceLimits) {
  use(platform::workbench::fixtures::box());
  struct Case {
    std::int64_t max_face_div, quad_limit;
    std::optional<double> min_len;
    double max_len;
    std::int64_t configured, effective;
    // The log line adds "mm" after min_text itself, while max_text brings its own unit because
    // "off" has none. Lengths go in as cm and come out as mm: 0.1 gives "1" and 0.25 gives
    // "2.5mm".
    std::string min_text, max_text;
  };
  // A face division of 4 is raised to 8. The effective cap stays at or below 1024: a quad limit of
  // 500 over a configured 96 gives 500, 20000 comes down to 1024, and a configured 2000 ends at
  // 1024 although its quad limit is 500. A quad limit of 0 also ends at 1024.
  const std::vector<Case> cases = {
      {4, 0, 0.1, 0.0, 8, 1024, "1", "off"},
      {96, 500, 0.0, 0.25, 96, 500, "0", "2.5mm"},
      {96, 20000, std::nullopt, 0.0, 96, 1024, "0", "off"},
      {2000, 500, -1.0, 0.0, 2000, 1024, "0", "off"},
  };
  for (const auto& c : cases) {
    auto& st = state();
    // Dirtied again for each row, since the row before left these values reset and a set-up that
    // did nothing would otherwise pass from the second row on.
    st.BLOCK_CLEAN = true;
    st.GLOBAL_TARGET_CELL = 0.5;
    st.LAST_EDGE_DEVIATION_BOUND_CM_V1785 = 0.02;
    st.LAST_BOUNDARY_FIT_TOL_CM_V1785 = 0.03;
    st.NECK_PARTS_ALL_ANSWERED = {"cut|a part box of the run before"};
    BuildRequest r;
    r.run.MAX_ELEMENT_LEN_CM = c.max_len;
    r.max_face_div = c.max_face_div;
    r.tspline_quad_limit = c.quad_limit;
    r.min_element_len_cm = c.min_len;
    r.weld_tol_cm = 0.0;
    BuildRunState s(r);
    zr_vx_core::stage_setup(s);
    EXPECT_FALSE(st.BLOCK_CLEAN);
    EXPECT_EQ(st.GLOBAL_TARGET_CELL, 0.0);
    EXPECT_EQ(st.LAST_EDGE_DEVIATION_BOUND_CM_V1785, 0.0);
    EXPECT_EQ(st.LAST_BOUNDARY_FIT_TOL_CM_V1785, 0.0);
    EXPECT_TRUE(st.NECK_PARTS_ALL_ANSWERED.empty());
    // The run keeps the request's minimum element length, and the dialog's record of it too.
    EXPECT_EQ(s.run->MIN_MESH_PITCH_CM, std::max(0.0, c.min_len.value_or(0.0)));
    EXPECT_EQ(st.run_settings.MIN_MESH_PITCH_CM, s.run->MIN_MESH_PITCH_CM);
    EXPECT_EQ(s.configured_max_face_div, c.configured);
    EXPECT_EQ(s.max_face_div, c.effective);
    EXPECT_EQ(s.mesh_accuracy_info.requested_min_mesh_pitch, s.run->MIN_MESH_PITCH_CM);
    EXPECT_EQ(s.mesh_accuracy_info.maximum_element_length, c.max_len);
    // Compared as an optional, so a start that was never recorded fails here, while a recorded
    // start at 0 passes.
    EXPECT_EQ(state().TIMELINE_GROUP_START, std::optional<int>(0));
    const std::string line = fmt::format(
        "Resource limits v1.7.73: configuredEdgeCap={} / effectiveTechnicalEdgeCap={} / generationQuadLimit={} / "
        "autoTsplineQuadLimit={} / minElementLen={}mm / maxElementLen={} / minimumPriority=ON",
        c.configured, c.effective, c.quad_limit, c.quad_limit, c.min_text, c.max_text);
    // The four rows differ in their caps and limits, so a line logged for an earlier row cannot
    // satisfy a later one.
    EXPECT_NE(log_text().find(line), std::string::npos) << line;
  }
}

TEST_F(RunSetup, PitchFactsMergeIntoTheAccuracyRecord) {
  use(platform::workbench::fixtures::box());
  BuildRunState s(BuildRequest{});
  zr_vx_core::stage_setup(s);
  auto& info = s.mesh_accuracy_info;
  s.merge_fallback_pitch_info(nullptr);
  EXPECT_FALSE(info.actual_min_mesh_pitch.has_value());
  EXPECT_EQ(info.requested_tolerance_met, zr_vx_core::ToleranceState::NotRecorded);
  // The record keeps the smallest pitch seen: 0.55 does not raise 0.30, and neither a missing
  // value nor 0.0 counts as a measurement, though 0.0 would win a plain minimum.
  const std::vector<std::pair<std::optional<double>, double>> steps = {
      {0.42, 0.42}, {0.30, 0.30}, {0.55, 0.30}, {std::nullopt, 0.30}, {0.0, 0.30}};
  // Set after stage_setup, so each merge has to bring the run's minimum into the record anew.
  s.run->MIN_MESH_PITCH_CM = 0.2;
  for (const auto& [actual, want] : steps) {
    BuildPitchFacts f;
    f.actual_min_mesh_pitch = actual;
    s.merge_fallback_pitch_info(&f);
    EXPECT_EQ(info.actual_min_mesh_pitch, std::optional<double>(want));
    EXPECT_EQ(info.requested_min_mesh_pitch, 0.2);
    EXPECT_EQ(info.pitch_limit_active, std::optional<bool>(false));
  }
  EXPECT_EQ(info.requested_tolerance_met, zr_vx_core::ToleranceState::Undetermined);
  BuildPitchFacts limited;
  limited.pitch_limit_active = true;
  s.merge_fallback_pitch_info(&limited);
  BuildPitchFacts plain;
  s.merge_fallback_pitch_info(&plain);
  EXPECT_EQ(info.pitch_limit_active, std::optional<bool>(true));  // once true it stays true
}

TEST_F(RunSetup, FaceTokensSharedEdgesAndStitchedBodies) {
  use(platform::workbench::fixtures::box());
  const auto faces = faces_of_body();
  const auto tokens = zr_vx_core::collect_face_tokens(faces);
  ASSERT_EQ(tokens.size(), 6u);
  EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()).size(), 6u);
  EXPECT_EQ(tokens[2], faces[2]->entityToken());

  zr_vx_core::SegmentMap<std::int64_t> share;
  EXPECT_FALSE(zr_vx_core::any_edge_shared(nullptr));
  EXPECT_FALSE(zr_vx_core::any_edge_shared(&share));
  // The map holds a count per edge: 1 is an edge of a single user, and sharing starts at 2. A null
  // map and an empty one both answer false.
  share.set(zr_vx_core::SegmentKey("e1"), 1);
  EXPECT_FALSE(zr_vx_core::any_edge_shared(&share));
  share.set(zr_vx_core::SegmentKey("e2"), 2);
  EXPECT_TRUE(zr_vx_core::any_edge_shared(&share));

  auto box_body = design->rootComponent()->bRepBodies()->item(0);
  auto other = platform::workbench::fixtures::cylinder()->rootComponent()->bRepBodies()->item(0);
  // The match stands second in the list, so the search has to go on past a body that differs.
  EXPECT_FALSE(zr_vx_core::matches_no_stitched_body(box_body, {other, box_body}));
  EXPECT_TRUE(zr_vx_core::matches_no_stitched_body(box_body, {other}));

  // Key "a" comes twice with different numbers, 3 and 5; the keys alone decide, so three entries
  // give two keys.
  const std::vector<zr_vx_core::PitchCapException> direct = {
      {zr_vx_core::SegmentKey("a"), 3, 2}, {zr_vx_core::SegmentKey("b"), 4, 2}, {zr_vx_core::SegmentKey("a"), 5, 2}};
  const auto keys = zr_vx_core::direct_exception_keys(direct);
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys.count(zr_vx_core::SegmentKey("b")));
}

}  // namespace
