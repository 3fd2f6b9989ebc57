// A region converted in part after its neck split: the region strategy's job for the one kept
// part, taken through the output stages, trims the source along the part's outline and opens it
// exactly there.
#include "tests/pipeline/pipeline_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/pipeline/build_run.hpp"
#include "zr_vx_core/pipeline/stages.hpp"

namespace {

using namespace pipeline_test;
namespace fx = platform::workbench::fixtures;

class NeckPartialRemoval : public PipelineTest {
 protected:
  // The faces of the first body whose lowest point is at `z` or higher.
  std::vector<platform::Ptr<platform::BRepFace>> faces_from(double z) const {
    std::vector<platform::Ptr<platform::BRepFace>> out;
    for (const auto& f : faces_of_body())
      if (f->boundingBox()->minPoint()->z() > z - 1e-6) out.push_back(f);
    return out;
  }
  static bool has_line_starting(const std::vector<std::string>& report, const std::string& prefix) {
    return std::any_of(report.begin(), report.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
};

// The dog-bone outline (pads x 0..6 and 12..18, a neck 1 wide between them) as a sheet and as the
// top of a prism 2 high. The neck split is confirmed (OK) and part 1, a pad, kept ("1"): the run
// converts that pad only, trims the outline face along the cut across the neck and opens the
// source exactly at the pad's piece; the other pad and the neck (42 of 78 cm2) stay on the source,
// the pad (36 cm2) goes to the detached support body.
TEST_F(NeckPartialRemoval, OneKeptPartOfTheDogBoneOpensTheSourceAtThatPart) {
  const struct {
    std::string name;
    platform::Ptr<platform::workbench::WorkbenchDesign> design;
    double top_z;
  } cases[] = {{"plate", fx::dogBonePlate(), 0.0}, {"prism_top", fx::dogBonePrism(false, 1.0, 2.0), 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zr_vx_core::state().NECK_SPLIT_ANSWER.clear();
    use(c.design);
    const auto top = faces_from(c.top_z);
    ASSERT_EQ(top.size(), 1u);
    const std::size_t faces_before = faces_of_body().size();
    zr_vx_core::BuildRequest r;
    r.faces = top;
    r.region_mode = true;
    r.confirm_neck_split = true;
    r.output_mode = zr_vx_core::OutputMode::obj;
    auto s = std::make_unique<zr_vx_core::BuildRunState>(r);
    zr_vx_core::stage_setup(*s);
    app->ui()->scriptAnswer(platform::DialogResults::DialogOK);
    app->ui()->scriptInput("1");
    zr_vx_core::stage_other_strategies(*s);
    EXPECT_TRUE(has_line_starting(s->report, "Region 1 neck: split confirmed / selected=1/3 / indices=[1] /"));
    ASSERT_EQ(s->partial_source_topology_jobs.size(), 1u);
    EXPECT_TRUE(s->partial_region_selection);
    EXPECT_TRUE(s->converted_full_face_tokens.empty());
    const auto& job = s->partial_source_topology_jobs[0];
    ASSERT_EQ(job.cut_polylines3.size(), 1u);
    const double cut_x = job.cut_polylines3[0].front()[0];
    ASSERT_TRUE(std::fabs(cut_x - 6.0) < 1e-6 || std::fabs(cut_x - 12.0) < 1e-6) << cut_x;
    const double pad_sign = cut_x > 9.0 ? 1.0 : -1.0;  // the kept pad lies beyond the cut, away from the middle
    zr_vx_core::stage_generation_gates(*s);
    zr_vx_core::stage_obj_output(*s);
    zr_vx_core::stage_mesh_import(*s);
    zr_vx_core::stage_source_removal(*s);
    EXPECT_TRUE(has_line_starting(s->report, "Source outline trim: Region 1 cut 1/1 Split Face OK: "));
    EXPECT_TRUE(
        has_line_starting(s->report, "Source outline trim: Region 1 outline classification OK: detach=1 / keep=1"));
    EXPECT_TRUE(s->source_outline_prepared);
    EXPECT_EQ(s->topology_note, "Outline trim + verified source-face removal OK");
    EXPECT_EQ(s->faces_to_unstitch.size(), 1u);
    ASSERT_EQ(s->open_bodies.size(), 1u);
    // The source keeps every face but the pad's piece; of the outline face only the far side of
    // the cut stays.
    const auto open = s->open_bodies[0]->faces();
    EXPECT_EQ(open->count(), faces_before);
    double kept = 0.0;
    for (std::size_t i = 0; i < open->count(); ++i) {
      const auto f = open->item(i);
      const auto box = f->boundingBox();
      if (box->minPoint()->z() < c.top_z - 1e-6) continue;
      kept += f->area();
      EXPECT_LE(pad_sign * ((pad_sign > 0 ? box->maxPoint()->x() : box->minPoint()->x()) - cut_x), 1e-6);
    }
    EXPECT_NEAR(kept, 42.0, 1e-3);
    // The pad's piece is the detached support body's one face.
    double detached = 0.0;
    int supports = 0;
    const auto bodies = design->rootComponent()->bRepBodies();
    for (std::size_t b = 0; b < bodies->count(); ++b) {
      const auto body = bodies->item(b);
      if (body->name().rfind("ZR_変換元面_", 0) != 0) continue;
      ++supports;
      for (std::size_t i = 0; i < body->faces()->count(); ++i) {
        const auto f = body->faces()->item(i);
        detached += f->area();
        const auto box = f->boundingBox();
        EXPECT_GE(pad_sign * ((pad_sign > 0 ? box->minPoint()->x() : box->maxPoint()->x()) - cut_x), -1e-6);
      }
    }
    EXPECT_EQ(supports, 1);
    EXPECT_NEAR(detached, 36.0, 1e-3);
  }
}

}  // namespace
