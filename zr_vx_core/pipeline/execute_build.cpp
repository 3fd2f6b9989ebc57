#include "zr_vx_core/pipeline/execute_build.hpp"

#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/pipeline/stages.hpp"

namespace zr_vx_core {

namespace {

// The cage kept for its next crossing check is let go when the build ends, as it ends.
struct ForgetCrossingIndexes {
  ForgetCrossingIndexes() = default;
  ForgetCrossingIndexes(const ForgetCrossingIndexes&) = delete;
  ForgetCrossingIndexes& operator=(const ForgetCrossingIndexes&) = delete;
  ~ForgetCrossingIndexes() { _forget_crossing_indexes(); }
};

}  // namespace

BuildOutcome _execute_build(const BuildRequest& request) {
  const ForgetCrossingIndexes forget;
  BuildRunState s(request);
  stage_setup(s);
  stage_presplit(s);
  stage_block_analysis(s);
  stage_synchronized_blocks(s);
  stage_other_strategies(s);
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
