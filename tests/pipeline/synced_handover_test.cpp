// A clean block plan whose synchronized build fails: the selection goes to the region strategy,
// or to the per-face strategy when its smooth regions share no edge; otherwise the failure ends
// the run.
#include "tests/pipeline/pipeline_fixture.hpp"

#include <functional>
#include <set>
#include <string>
#include <stdexcept>

#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/blocks/synced_build.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace {

using namespace pipeline_test;
namespace fx = platform::workbench::fixtures;
using zr_vx_core::BuildRequest;
using zr_vx_core::BuildRunState;

const char* const kNoMapping = "synchronized block has no unfolded mapping (best folds 3)";

class SyncedHandover : public PipelineTest {
 protected:
  // The run through block analysis on the given faces of the box, its plan clean.
  BuildRunState analysed(const std::vector<std::size_t>& picks, bool region_mode = true) {
    use(fx::box());
    BuildRequest r;
    const auto all = faces_of_body();
    for (std::size_t i : picks) r.faces.push_back(all.at(i));
    r.confirm_neck_split = false;
    r.region_mode = region_mode;
    BuildRunState s(r);
    zr_vx_core::stage_setup(s);
    zr_vx_core::stage_block_analysis(s);
    EXPECT_TRUE(zr_vx_core::state().BLOCK_CLEAN);
    return s;
  }
  // The build's passes with the face grid failing as `fail` does.
  static zr_vx_core::SyncedBuildPasses failing(std::function<void()> fail) {
    zr_vx_core::SyncedBuildPasses p = zr_vx_core::default_synced_build_passes();
    p.face_grid = [fail](auto&&...) -> zr_vx_core::FaceGridResult {
      fail();
      throw std::logic_error("unreachable");
    };
    return p;
  }
};

TEST_F(SyncedHandover, AFailingBuildOfOneSmoothRegionGoesToTheRegionStrategy) {
  for (bool region_mode : {true, false}) {
    SCOPED_TRACE(region_mode);
    BuildRunState s = analysed({0}, region_mode);
    ASSERT_NO_THROW(zr_vx_core::stage_synchronized_blocks(s, failing([] { throw std::runtime_error(kNoMapping); })));
    EXPECT_FALSE(s.synchronized_done);
    EXPECT_TRUE(s.builder.quads.empty());
    EXPECT_TRUE(s.report.empty());
    EXPECT_NE(log_text().find(std::string("SYNC BLOCKS 5.25 build failed; the selection goes to the ") +
                              (region_mode ? "region" : "per-face") + " strategy"),
              std::string::npos);
    EXPECT_NE(log_text().find(kNoMapping), std::string::npos);
    // The other strategy builds the face.
    ASSERT_NO_THROW(zr_vx_core::stage_other_strategies(s));
    EXPECT_EQ(s.ok_faces, 1);
    ASSERT_FALSE(s.builder.quads.empty());
    EXPECT_EQ(s.builder.quads.front().first.rfind(region_mode ? "Region_001" : "Face_001", 0), 0u)
        << s.builder.quads.front().first;
  }
}

TEST_F(SyncedHandover, TheRegionStrategyTakesAFailingBuildOfRegionsThatShareAnEdge) {
  // Two box faces meet at 90 degrees: two smooth regions sharing an edge, each built on its own.
  BuildRunState s = analysed({0, 2});
  ASSERT_NO_THROW(zr_vx_core::stage_synchronized_blocks(s, failing([] { throw std::runtime_error(kNoMapping); })));
  EXPECT_FALSE(s.synchronized_done);
  EXPECT_TRUE(s.builder.quads.empty());
  EXPECT_NE(log_text().find("SYNC BLOCKS 5.25 build failed; the selection goes to the region strategy (it builds "
                            "each smooth region on its own):"),
            std::string::npos);
  ASSERT_NO_THROW(zr_vx_core::stage_other_strategies(s));
  EXPECT_EQ(s.ok_faces, 2);
  std::set<std::string> groups;
  for (const auto& q : s.builder.quads) groups.insert(q.first.substr(0, 10));
  EXPECT_EQ(groups, (std::set<std::string>{"Region_001", "Region_002"}));
}

TEST_F(SyncedHandover, OnlyAPlainFailureOfSeparateRegionsIsHandedOver) {
  struct Case {
    const char* name;
    std::vector<std::size_t> faces;
    bool region_mode;
    std::function<void()> fail;
    std::function<bool(const std::exception&)> expected;
  };
  const auto is_runtime = [](const std::exception& e) {
    return std::string(e.what()) == kNoMapping && !dynamic_cast<const zr_vx_core::ReachabilityStop*>(&e);
  };
  const std::vector<Case> cases = {
      // Two box faces meet at 90 degrees: two smooth regions sharing an edge, which the per-face
      // strategy cannot take.
      {"regions sharing an edge, region mode off", {0, 2}, false, [] { throw std::runtime_error(kNoMapping); },
       is_runtime},
      {"reachability stop", {0}, true, [] { throw zr_vx_core::ReachabilityStop("tolerance unreachable"); },
       [](const std::exception& e) {
         return dynamic_cast<const zr_vx_core::ReachabilityStop*>(&e) && std::string(e.what()) == "tolerance unreachable";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildRunState s = analysed(c.faces, c.region_mode);
    try {
      zr_vx_core::stage_synchronized_blocks(s, failing(c.fail));
      ADD_FAILURE() << "the failure was absorbed";
    } catch (const std::exception& e) {
      EXPECT_TRUE(c.expected(e)) << e.what();
    }
    EXPECT_FALSE(s.synchronized_done);
    EXPECT_EQ(log_text().find("SYNC BLOCKS 5.25 build failed"), std::string::npos);
  }
  // A cancellation always passes.
  BuildRunState s = analysed({0});
  EXPECT_THROW(zr_vx_core::stage_synchronized_blocks(s, failing([] { throw zr_vx_core::OperationCancelled("stop"); })),
               zr_vx_core::OperationCancelled);
}

}  // namespace
