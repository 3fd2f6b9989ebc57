/*
 * Decides on each validate event whether OK may be pressed, from the dialog's inputs and the neck
 * plan held in the shared state. The plan is first compared with the selected faces, then the
 * scope and region are worked out, and the flow gate judges them together. Number inputs are read
 * only after the gate agrees. An error on the way goes to the catch, which sets the answer for a
 * failed check and reports each new error text once.
 */
#include "zr_vx_core/command/validate_handler.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zr_vx_core/shell/dialog_reader.hpp"
#include "zr_vx_core/shell/input_lookup.hpp"
#include "zr_vx_core/neck/input_registry.hpp"
#include "zr_vx_core/command/neck_flow.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/dialog_values.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

// The value of a division spinner that must be there.
int required_spinner(const platform::Ptr<platform::CommandInputs>& inputs, const char* id) {
  const std::optional<std::int64_t> value = _dialog_integer(inputs, id);
  // A missing input raises instead of counting as zero, so it ends in the handler's catch and is
  // reported, not just refused.
  if (!value) throw std::runtime_error(std::string("the dialog input ") + id + " is missing");
  return static_cast<int>(*value);
}

}  // namespace

void ValidateInputsHandler::notify(const platform::Ptr<platform::ValidateInputsEventArgs>& args) {
  auto& st = state();
  auto inputs = _root_inputs;
  try {
    // 1-4.
    if (!inputs) {
      auto command = args->command();
      inputs = command ? command->commandInputs() : nullptr;
    }
    auto sel = platform::cast<platform::SelectionCommandInput>(_input_by_id(inputs, "faces"));
    auto plan = st.ACTIVE_NECK_PREVIEW_PLAN_V1772;
    const bool plan_exists = plan != nullptr;
    const bool plan_accepted = neck_plan_accepted(plan.get());
    // 5-6. The accepted plan must belong to exactly the selected faces, in their order.
    std::vector<std::string> selected_tokens;
    for (const auto& f : _selected_faces_from_inputs_v1772(inputs))
      if (auto t = _entity_token(f); !t.empty()) selected_tokens.push_back(t);
    // The vectors are compared element by element: a plan for faces A, B does not match a
    // selection of B, A.
    const bool plan_matches_faces = plan_accepted && plan->face_tokens == selected_tokens;
    // 7-10. The scope; an accepted, matching plan without cuts converts every region.
    bool merge_all = false;
    // Item index 1 is the merge-all choice. With no scope input or no selected item, merge_all
    // stays false.
    if (auto scope = platform::cast<platform::ListCommandInput>(_input_by_id(inputs, "multiNeckScope")))
      if (auto item = scope->selectedItem()) merge_all = item->index() == 1;
    // This is a flag, not a count: region index 3 gives 1, and an index below 1 gives 0.
    const int region_count = _neck_region_index_value_v1783(inputs) >= 1 ? 1 : 0;
    const bool requires_region = plan_matches_faces && plan->requires_region_pick;
    if (plan_matches_faces) {
      // The scope shown in the dialog is only a proposal here; the plan's cut count and its need
      // for a region pick can change it before the gate sees it.
      const auto scope = _effective_neck_scope_v17109(merge_all ? "merge_all" : "picked_region",
                                                      static_cast<double>(plan->total_cuts), requires_region);
      merge_all = scope.first == "merge_all";
    }
    // 11-12.
    const int face_count = sel ? sel->selectionCount() : 0;
    const auto gate = _neck_flow_gate_v1772(face_count, plan_exists, plan_accepted, plan_matches_faces,
                                            requires_region, merge_all, region_count);
    // 13. The gate first; the numbers are read only when it is ready.
    bool gate_ok = gate.can_execute;
    if (gate_ok) gate_ok = required_spinner(inputs, "uDiv") >= 1;
    if (gate_ok) gate_ok = required_spinner(inputs, "vDiv") >= 1;
    if (gate_ok) {
      const double min_len = _read_min_element_len_cm_v17108(inputs);
      const double max_len = _read_max_element_len_cm_v1779(inputs);
      // Zero switches a limit off, so the order is checked only when both are on. Minimum 0.5 with
      // maximum 0.2 is refused; minimum 0.5 with maximum 0 passes.
      gate_ok = min_len >= 0.0 && max_len >= 0.0 && (max_len <= 0.0 || min_len <= 0.0 || max_len >= min_len);
    }
    // 14.
    _log_validate_state_v1782(neck_flow_state_code(gate.state), gate_ok);
    // 15. The host may have dropped the highlight drawn during the last input change.
    absorb_failure([&] {
      // Index 0 or below means no region is chosen, so nothing is repainted. A failure in this
      // block does not change the answer already worked out in gate_ok.
      if (plan_accepted && region_count >= 1 && !plan->_preview_suppressed_after_execute_v201) {
        const int wanted = _neck_region_index_value_v1783(inputs);
        if (wanted >= 1) _validate_repaint_neck_highlight_v17106(plan, wanted);
      }
    });
    // 16-17.
    args->areInputsValid(NECK_GATE_ENFORCE_V1782 ? gate_ok : true);
    // A pass without an error forgets the last error text, so the same error is reported again if
    // it returns later.
    st.LAST_VALIDATE_ERROR_V1775.clear();
  } catch (const std::exception& e) {  // interrupt ends here: the host's event; OK stays disabled
    absorb_failure([&] { args->areInputsValid(!NECK_GATE_ENFORCE_V1782); });
    _log_validate_state_v1782("exception", false, "handler raised");
    const std::string error_text = traceback_text(e);
    // The host can raise this event repeatedly, so an unchanged error text skips the status
    // message and the full log entry.
    if (error_text == st.LAST_VALIDATE_ERROR_V1775) return;
    st.LAST_VALIDATE_ERROR_V1775 = error_text;
    // This already runs inside the catch, so a failure to report must not raise a new error from
    // here.
    absorb_failure([&] {
      _set_neck_preview_status_v1772(
          inputs, _tr("入力内容を確認できなかったためOKを無効化しました。詳細はTempのZRVantro.logを確認してください。",
                      "OK was disabled because input validation raised an error. See ZRVantro.log in Temp for "
                      "details."));
      _log("ValidateInputs failed (deduplicated):\n" + error_text);
    });
  }
}

}  // namespace zr_vx_core
