#pragma once
// The one verdict of a Form hand-off: a route succeeded only when the automatic Form step was
// asked for, the T-spline conversion was seen, the result was mapped to its target and the Form
// session was left open for editing. The record is written to the log before a caller decides.
#include <optional>
#include <string>

namespace zr_vx_core {

struct FormHandoffContract {
  bool met = false;
  bool automatic_requested = false;
  bool conversion_verified = false;
  bool target_resolution_verified = false;
  bool form_editable = false;
  std::string reason;
  bool operator==(const FormHandoffContract&) const = default;
};

// The contract of what a route verified; `met` holds exactly when all four flags hold.
FormHandoffContract _form_handoff_contract_v1771(bool automatic_requested, bool conversion_verified,
                                                 bool target_resolution_verified, bool form_editable,
                                                 const std::string& reason = "");

// Logs "FORM HANDOFF CONTRACT OK|NOT MET / automaticRequested=... / reason=..."; the verdict
// word is the record's own `met`. No record logs NOT MET with every flag False.
void _log_form_handoff_contract_v1771(const std::optional<FormHandoffContract>& contract);

}  // namespace zr_vx_core
