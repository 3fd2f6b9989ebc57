/*
 * Condenses the faces and settings behind a neck calculation into plain values that can be
 * compared later. Counts become integers and tolerances are rounded, so floating-point noise does
 * not read as a change: 0.1 + 0.2 and 0.3 give the same value at 12 decimals.
 */
#include "zr_vx_core/neck/neck_signature.hpp"

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

NeckPreviewSignature _neck_preview_signature_v1772(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                                   double u_div, double v_div, double samples_per_coedge,
                                                   double fit_tol_cm, double boundary_tol_cm,
                                                   double boundary_auto_max_div, double max_face_div,
                                                   const RunSettings& run,
                                                   std::optional<double> shared_tol_cm,
                                                   std::optional<double> boundary_div_mode,
                                                   std::optional<double> /*max_element_len_cm*/) {
  using zr_vantro_engine::py_int;
  using zr_vantro_engine::py_round;
  NeckPreviewSignature s;
  for (const auto& face : faces) {
    std::string token = _entity_token(face);
    // Faces without a token are left out, and the others keep the order given, so the same faces
    // in another order give a different list.
    if (!token.empty()) s.face_tokens.push_back(std::move(token));
  }
  s.u_div = py_int(u_div);
  s.v_div = py_int(v_div);
  s.samples_per_coedge = py_int(samples_per_coedge);
  s.fit_tol_cm = py_round(fit_tol_cm, 12);
  // The fallback is resolved before signing, so leaving the value out and passing the run's own
  // value sign alike.
  s.shared_tol_cm = py_round(shared_tol_cm.value_or(run.BOUNDARY_DIV_TOL_CM), 12);
  s.boundary_div_mode = py_int(boundary_div_mode.value_or(static_cast<double>(run.BOUNDARY_DIV_MODE)));
  s.boundary_tol_cm = py_round(boundary_tol_cm, 12);
  s.boundary_auto_max_div = py_int(boundary_auto_max_div);
  s.max_face_div = py_int(max_face_div);
  return s;
}

}  // namespace zr_vx_core
