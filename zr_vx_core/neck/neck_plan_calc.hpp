#pragma once
// The dialog's neck calculation: every waist cut of the selected faces, planned without any
// change to the design and returned as one signed NeckPlan, which keeps each candidate's
// prepared region, cuts and parts so that the conversion run reuses them as they are.
#include <memory>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"

namespace zr_vx_core {

// Raises (in the display language): the engine cannot be loaded; no face is selected; a face
// has no entity token; the decomposition of a candidate fails (at once); one or more candidate
// regions could not be prepared (after every candidate was tried). A closed region, whose
// preparation finds no perimeter, is no such failure: it is planned without cuts or parts.
// Other errors pass through.
// The numeric arguments are the dialog's values; the signature is made of them unchanged.
std::shared_ptr<NeckPlan> _calculate_neck_preview_plan_v1772(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                                             double u_div, double v_div, double samples_per_coedge,
                                                             double fit_tol_cm, double boundary_tol_cm,
                                                             double boundary_auto_max_div, double max_face_div,
                                                             const RunSettings& run = {});

}  // namespace zr_vx_core
