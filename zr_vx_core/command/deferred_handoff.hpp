#pragma once
// Handing a finished run's imported mesh to the deferred T-spline step.
#include "zr_vx_core/command/pending_conversion.hpp"
#include "zr_vx_core/command/run_settings.hpp"

namespace zr_vx_core {

// The pending record of a run: its outcome and the dialog's values. `source_is_solid` is whether
// the body of every selected face is solid; the automatic Form also needs an undamaged source.
PendingConversion _pending_conversion_from_run(const BuildOutcome& outcome, const DialogRunSettings& settings,
                                               bool source_is_solid);

// Stores `pending` as the one waiting record, registers the deferred event anew with a fresh
// handler and fires it. While a conversion is in progress nothing changes: the refusal is logged
// and shown. A failure to register or fire empties the slot, is logged and shown
// with the manual-conversion message; it never raises (the run itself stays a success).
void _handoff_deferred_conversion(PendingConversion pending);

}  // namespace zr_vx_core
