#pragma once
// What the dialog and the command's handlers use of the neck flow: the plan, its gate, scope and
// signature, the preview, and the keep-region chooser with the catalog of an accepted plan.
#include "zr_vx_core/neck/dialog_controls.hpp"
#include "zr_vx_core/neck/neck_flow_gate.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"
#include "zr_vx_core/neck/neck_plan_calc.hpp"
#include "zr_vx_core/neck/neck_plan_display.hpp"
#include "zr_vx_core/neck/neck_preview.hpp"
#include "zr_vx_core/neck/neck_signature.hpp"
#include "zr_vx_core/neck/region_catalog.hpp"

namespace zr_vx_core {

// True for a plan the user has accepted.
inline bool neck_plan_accepted(const NeckPlan* plan) { return plan && plan->accepted; }

}  // namespace zr_vx_core
