#include "zr_vx_core/pipeline/execute_build.hpp"

#include "zr_vantro_engine/neck_search_memo.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"

namespace zr_vx_core {

namespace {

// The cage kept for its next crossing check, and the neck searches kept for a region built
// again, are let go when the build ends, as it ends.
struct ForgetKeptAnswers {
  ForgetKeptAnswers() = default;
  ForgetKeptAnswers(const ForgetKeptAnswers&) = delete;
  ForgetKeptAnswers& operator=(const ForgetKeptAnswers&) = delete;
  ~ForgetKeptAnswers() {
    _forget_crossing_indexes();
    zr_vantro_engine::forget_neck_searches();
  }
};

}  // namespace

BuildOutcome _execute_build(const BuildRequest& request) {
  const ForgetKeptAnswers forget;
  BuildRunState s(request);
  stage_setup(s);
  stage_presplit(s);
  stage_block_analysis(s);
  stage_synchronized_blocks(s);
  {
    // The region builds ask about the same faces' edges again and again; no face changes its
    // shape until the source faces are removed.
    const EdgeSamplesKept kept_edges;
    stage_other_strategies(s);
  }
  s.stage("generation gates");
  stage_generation_gates(s);
  // The output contract was the last check of the cage.
  _forget_crossing_indexes();
  s.stage("OBJ output");
  stage_obj_output(s);
  s.stage("mesh-body import");
  stage_mesh_import(s);
  stage_source_removal(s);
  stage_detached_stitching(s);
  s.stage("Form hand-off gate");
  stage_form_handoff_gate(s);
  s.stage("summary");
  return stage_summary(s);
}

}  // namespace zr_vx_core
