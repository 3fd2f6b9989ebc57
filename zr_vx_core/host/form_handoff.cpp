/*
 * Folds the findings of a Form route into one verdict record and renders that record as a single
 * log line.
 */
#include "zr_vx_core/host/form_handoff.hpp"

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

FormHandoffContract _form_handoff_contract_v1771(bool automatic_requested, bool conversion_verified,
                                                 bool target_resolution_verified, bool form_editable,
                                                 const std::string& reason) {
  FormHandoffContract c;
  c.automatic_requested = automatic_requested;
  c.conversion_verified = conversion_verified;
  c.target_resolution_verified = target_resolution_verified;
  c.form_editable = form_editable;
  // One missing finding fails the whole hand-off: true, true, true, false gives `met` false. The
  // flags are stored beside the verdict so that the log shows which one was missing.
  c.met = automatic_requested && conversion_verified && target_resolution_verified && form_editable;
  c.reason = reason;
  return c;
}

void _log_form_handoff_contract_v1771(const std::optional<FormHandoffContract>& contract) {
  // An absent record is replaced by a default one, so the line keeps its full set of fields and
  // ends in "reason=(none)".
  const FormHandoffContract c = contract.value_or(FormHandoffContract{});
  using zr_vantro_engine::py_bool_str;
  _log(std::string("FORM HANDOFF CONTRACT ") + (c.met ? "OK" : "NOT MET") +
       " / automaticRequested=" + py_bool_str(c.automatic_requested) +
       " / conversionVerified=" + py_bool_str(c.conversion_verified) +
       " / targetResolutionVerified=" + py_bool_str(c.target_resolution_verified) +
       " / formEditable=" + py_bool_str(c.form_editable) + " / reason=" + (c.reason.empty() ? "(none)" : c.reason));
}

}  // namespace zr_vx_core
