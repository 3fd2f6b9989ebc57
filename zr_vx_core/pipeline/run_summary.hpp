#pragma once
// The run summary (stage_summary in handoff_summary.cpp): the figures it quotes, the full
// report that goes to the log and the short summary the user sees; the lines are made in
// run_summary.cpp. Internal to the pipeline.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zr_vx_core/pipeline/build_run.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core::summary_steps {

class RunSummary {
 public:
  // The figures of the run that both texts quote (millimetres, verdicts, exceptions, limits).
  explicit RunSummary(const BuildRunState& run);
  // The full report, one line per entry, then the run's report lines.
  std::vector<std::string> report_lines() const;
  // The summary shown to the user.
  std::vector<std::string> user_lines() const;

 private:
  const BuildRunState& s;
  const AddinState& st;
  const MeshAccuracyInfo& info;
  const BuildRequest& r;

  double pitch_actual_mm = 0.0;
  ToleranceState tol = ToleranceState::NotRecorded;
  bool tol_recorded = false;
  bool tol_not_met = false;
  std::optional<ReachabilityEstimate> reach;  // at the quad limit when known, else at the cap
  std::optional<AccuracyFormSupport> form;
  bool form_has_keys = false;
  std::vector<PitchCapException> topo_ex;
  std::vector<PitchCapException> direct_ex;
  std::size_t coupled = 0;  // topology exceptions that are no direct boundary exception
  double max_len_mm = 0.0;
  bool max_on = false;
  std::string max_a, max_b, max_c;  // the maximum element length as each line writes it
  std::string quad_limit_text;
  double min_mm = 0.0;
  double surf_dev_mm = 0.0;
  double edge_dev_mm = 0.0;
  std::int64_t contract_components = 0;
  std::size_t nfaces = 0;
};

}  // namespace zr_vx_core::summary_steps
