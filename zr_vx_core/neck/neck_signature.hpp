#pragma once
// The signature of a neck plan's inputs: the selected faces' tokens and the settings that can
// move a proposed cut. A plan may drive a split on the source only while the signature of the
// current inputs equals the one it was signed with.
#include <optional>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"

namespace zr_vx_core {

// Counts are truncated toward zero, tolerances rounded to 12 decimals (ties to even). A shared
// tolerance or boundary-division mode without a value takes the one of the run's settings `run`.
// The maximum element length is accepted and ignored: it cannot move a cut.
NeckPreviewSignature _neck_preview_signature_v1772(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                                   double u_div, double v_div, double samples_per_coedge,
                                                   double fit_tol_cm, double boundary_tol_cm,
                                                   double boundary_auto_max_div, double max_face_div,
                                                   const RunSettings& run = {},
                                                   std::optional<double> shared_tol_cm = std::nullopt,
                                                   std::optional<double> boundary_div_mode = std::nullopt,
                                                   std::optional<double> max_element_len_cm = std::nullopt);

}  // namespace zr_vx_core
