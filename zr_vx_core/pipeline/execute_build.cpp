#include "zr_vx_core/pipeline/execute_build.hpp"

#include "zr_vx_core/pipeline/stages.hpp"

namespace zr_vx_core {

BuildOutcome _execute_build(const BuildRequest& request) {
  BuildRunState s(request);
  stage_setup(s);
  stage_presplit(s);
  stage_block_analysis(s);
  stage_synchronized_blocks(s);
  stage_other_strategies(s);
  s.stage("generation gates");
  stage_generation_gates(s);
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
