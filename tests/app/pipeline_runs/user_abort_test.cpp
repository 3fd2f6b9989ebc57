// The user's abort (a held Esc inside a host call) raised in each long pass of a run: it reaches
// the run's caller as the abort it is, the caller's rollback leaves the design as it was, and
// no step on the way treats it as an ordinary failure with a fallback.
#include "tests/pipeline/pipeline_fixture.hpp"

#include <cctype>

#include "apps/zrvantro/convert_command.hpp"
#include "platform/api/features.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/transaction.hpp"
#include "zr_vx_core/pipeline/execute_build.hpp"
#include "zr_vx_core/shell/errors.hpp"

namespace {

using namespace pipeline_test;
namespace fx = platform::workbench::fixtures;
using platform::workbench::Faults;

struct AbortCase {
  const char* pass;    // where the abort is raised
  const char* stage;   // the run's stage that the pass belongs to
  const char* member;  // the host member that raises it, on its first call in the stage
};

void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.pass << " (" << c.member << ")"; }

class UserAbortPasses : public PipelineTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(UserAbortPasses, ReachesTheCallerAndTheDesignIsRolledBack) {
  const AbortCase& c = GetParam();
  use(fx::boxFilletedVerticalEdges());
  const std::size_t faces_before = faces_of_body().size();
  const std::size_t bodies_before = design->rootComponent()->bRepBodies()->count();

  zr_vx_core::BuildRequest r = zrvantro::dialog_request({}, faces_of_body());
  const std::string esc = "held Esc during the test's host call";
  int calls_at_arming = -1;
  r.on_stage = [&](const std::string& stage) {
    if (stage != c.stage) return;
    calls_at_arming = Faults::instance().calls(c.member);
    Faults::instance().arm_error(c.member, std::make_exception_ptr(zr_vx_core::UserAbort(esc)), 1000);
  };

  // The caller's part, as the command and the command line do it: a transaction around the run.
  std::string caught;
  {
    platform::workbench::DesignTransaction transaction(design);
    try {
      zr_vx_core::_execute_build(r);
      ADD_FAILURE() << c.pass << ": the run did not stop";
    } catch (const zr_vx_core::UserAbort& e) {
      caught = e.what();
      transaction.rollback();
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.pass << ": the abort arrived as another error: " << zr_vx_core::traceback_text(e);
      transaction.rollback();
    }
  }
  EXPECT_EQ(caught, esc);
  ASSERT_GE(calls_at_arming, 0) << "the run never reached the stage " << c.stage;
  EXPECT_GT(Faults::instance().calls(c.member), calls_at_arming) << c.member << " was not called in " << c.pass;

  // Rolled back: the source as it was, no mesh body, no base feature.
  EXPECT_EQ(design->rootComponent()->bRepBodies()->count(), bodies_before);
  EXPECT_EQ(faces_of_body().size(), faces_before);
  EXPECT_EQ(design->rootComponent()->meshBodies()->count(), 0u);
  EXPECT_EQ(design->rootComponent()->features()->baseFeatures()->count(), 0u);

  // No step logged the abort as a failure it went on from.
  const std::string log = log_text();
  EXPECT_EQ(log.find(esc), std::string::npos) << log;
  EXPECT_EQ(log.find("UserAbort"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    EachLongPass, UserAbortPasses,
    ::testing::Values(AbortCase{"planner", "block analysis", "BRepEdge.startVertex"},
                      AbortCase{"face-grid pass", "synchronized block build", "SurfaceEvaluator.getParameterAtPoint"},
                      AbortCase{"synchronized build", "synchronized block build", "BRepFace.pointOnFace"},
                      AbortCase{"import stage", "mesh-body import", "MeshBodies.add"}),
    [](const ::testing::TestParamInfo<AbortCase>& info) {
      std::string name;
      for (const char* p = info.param.pass; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

}  // namespace
