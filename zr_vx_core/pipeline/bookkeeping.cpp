#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

BuildRunState::BuildRunState(const BuildRequest& request)
    : req(request), builder(request.weld_tol_cm), raw_builder(request.weld_tol_cm) {}

void report_line(BuildRunState& s, const std::string& line) {
  s.report.push_back(line);
  _log(line);
}

void BuildRunState::stage(const std::string& name) const {
  if (req.on_stage) req.on_stage(name);
}

void BuildRunState::merge_fallback_pitch_info(const BuildPitchFacts* info) {
  if (!info) return;
  const double actual = info->actual_min_mesh_pitch.value_or(0.0);
  const double prior = mesh_accuracy_info.actual_min_mesh_pitch.value_or(0.0);
  if (actual > 0.0) mesh_accuracy_info.actual_min_mesh_pitch = prior > 0.0 ? std::min(prior, actual) : actual;
  mesh_accuracy_info.requested_min_mesh_pitch = state().MIN_MESH_PITCH_CM;
  mesh_accuracy_info.pitch_limit_active =
      mesh_accuracy_info.pitch_limit_active.value_or(false) || info->pitch_limit_active.value_or(false);
  if (mesh_accuracy_info.requested_tolerance_met == ToleranceState::NotRecorded)
    mesh_accuracy_info.requested_tolerance_met = ToleranceState::Undetermined;
}

std::vector<std::string> collect_face_tokens(const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  std::vector<std::string> out;
  for (const auto& f : faces) {
    std::string t = _entity_token(f);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

bool any_edge_shared(const SegmentMap<std::int64_t>* edge_share) {
  if (!edge_share) return false;
  for (const auto& [key, count] : *edge_share)
    if (count > 1) return true;
  return false;
}

bool matches_no_stitched_body(const platform::Ptr<platform::BRepBody>& body,
                              const std::vector<platform::Ptr<platform::BRepBody>>& stitched_detached_bodies) {
  const std::string key = _body_token(body);
  for (const auto& s : stitched_detached_bodies)
    if (_body_token(s) == key) return false;
  return true;
}

std::unordered_set<SegmentKey> direct_exception_keys(const std::vector<PitchCapException>& boundary_direct_exceptions) {
  std::unordered_set<SegmentKey> keys;
  for (const auto& e : boundary_direct_exceptions) keys.insert(std::get<0>(e));
  return keys;
}

}  // namespace zr_vx_core
