/*
 * Reduces the dialog's facts about faces, plan and region to one step of the neck flow, and keeps
 * the dialog's controls in line with it. The gate finds its state through an ordered chain of
 * tests, then takes the matching texts from a constant table. The conversion scope is worked out
 * separately, from the cut total and the preference. Calls on the dialog's controls run inside
 * absorb_failure, and the last logged state text is kept in the shared state().
 */
#include "zr_vx_core/neck/neck_flow_gate.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

namespace {

struct GateTexts {
  NeckFlowState state;
  const char* code;
  const char* en;
  const char* ja;
};

// Rows are found by their state, not by position, but the first row is also the fallback: a new
// enumerator without a row here would be reported as select_faces.
constexpr GateTexts kGateTexts[] = {
    {NeckFlowState::select_faces, "select_faces", "select one or more target faces", "対象面を1枚以上選択してください"},
    {NeckFlowState::calculate, "calculate", "calculate and display split positions", "分割位置を計算・表示してください"},
    {NeckFlowState::confirm_or_recalculate, "confirm_or_recalculate", "accept the displayed split set or recalculate",
     "表示した分割を承認するか再計算してください"},
    {NeckFlowState::recalculate_stale, "recalculate_stale", "the accepted split plan no longer matches the inputs",
     "選択面または設定が変わったため再計算してください"},
    {NeckFlowState::select_region, "select_region", "choose exactly one candidate region number",
     "「② 残す領域を選択」で領域番号を1つ選んでください"},
    {NeckFlowState::ready, "ready", "all next-step conditions are satisfied", "すべての次工程条件を満たしています"},
};

const GateTexts& gate_texts(NeckFlowState state) {
  for (const auto& t : kGateTexts)
    if (t.state == state) return t;
  return kGateTexts[0];
}

}  // namespace

std::string neck_flow_state_code(NeckFlowState state) { return gate_texts(state).code; }

NeckFlowGate _neck_flow_gate_v1772(double face_count, bool plan_exists, bool plan_accepted, bool plan_matches,
                                   bool requires_region, bool merge_all, double region_count) {
  // Clamped after truncation, so 0.9 and -3 both give 0 and end in select_faces.
  const long long faces = std::max(0LL, zr_vantro_engine::py_int(face_count));
  const long long regions = std::max(0LL, zr_vantro_engine::py_int(region_count));
  NeckFlowGate g;
  g.can_calculate = faces > 0;
  // Leaves the region count out so that the choice can still be corrected: with two regions picked
  // the state is select_region, yet the region input stays enabled.
  g.region_enabled = faces > 0 && plan_exists && plan_accepted && plan_matches && requires_region && !merge_all;
  // The first unmet condition wins, so the order is the order of the user's steps. An accepted
  // plan that no longer matches gives recalculate_stale even with no region chosen; with a
  // matching plan that requires a region, a count of 2 gives select_region, unless merge_all is
  // set, which gives ready.
  if (faces <= 0)
    g.state = NeckFlowState::select_faces;
  else if (!plan_exists)
    g.state = NeckFlowState::calculate;
  else if (!plan_accepted)
    g.state = NeckFlowState::confirm_or_recalculate;
  else if (!plan_matches)
    g.state = NeckFlowState::recalculate_stale;
  else if (requires_region && !merge_all && regions != 1)
    g.state = NeckFlowState::select_region;
  else
    g.state = NeckFlowState::ready;
  const GateTexts& t = gate_texts(g.state);
  g.reason = t.en;
  g.reason_ja = t.ja;
  g.can_execute = g.state == NeckFlowState::ready;
  return g;
}

std::pair<std::string, std::string> _effective_neck_scope_v17109(const std::optional<std::string>& preferred_scope,
                                                                 std::optional<double> total_cuts,
                                                                 bool requires_region) {
  const std::string preferred =
      preferred_scope && !preferred_scope->empty() ? *preferred_scope : std::string("picked_region");
  // Tested before the preference, so a total of 0 overrides even an explicit "picked_region".
  if (zr_vantro_engine::py_int(total_cuts.value_or(0.0)) <= 0) return {"merge_all", "no_split_auto_all_selected_faces"};
  if (preferred == "merge_all") return {"merge_all", "explicit_merge_all"};
  // Replaces any other preferred scope; "merge_all" has already returned above.
  if (requires_region) return {"picked_region", "explicit_region_required"};
  return {preferred, "explicit_scope_retained"};
}

bool _select_merge_all_scope_v17109(const platform::Ptr<platform::DropDownCommandInput>& scope_input) {
  if (!scope_input) return false;
  return absorb_failure(
      [&] {
        const auto items = scope_input->listItems();
        if (!items || items->count() < 2) return false;
        const auto item = items->item(1);
        if (!item) return false;
        item->isSelected(true);
        return true;
      },
      false);
}

std::string _focus_neck_selection_stage_v1776(const platform::Ptr<platform::SelectionCommandInput>& face_pick,
                                              const platform::Ptr<platform::CommandInput>& /*region_pick*/,
                                              const std::string& stage) {
  const bool faces = stage == "faces";
  // The answer depends on the stage alone: "faces" is returned even when the input is null or
  // setting the focus fails.
  if (face_pick) absorb_failure([&] { face_pick->hasFocus(faces); });
  return faces ? "faces" : "none";
}

void _sync_neck_ok_visibility_v1776(const platform::Ptr<platform::Command>& command,
                                    const std::optional<NeckFlowGate>& flow_gate, std::optional<bool> ready) {
  // An explicit `ready` outranks the gate here, but the result only reaches the log text when
  // there is no gate.
  const bool is_ready = ready.has_value() ? *ready : (flow_gate ? flow_gate->can_execute : false);
  if (command) {
    absorb_failure([&] {
      if (!command->isOKButtonVisible()) command->isOKButtonVisible(true);
    });
  }
  const std::string state_text =
      flow_gate ? neck_flow_state_code(flow_gate->state) : std::string(is_ready ? "ready" : "blocked");
  auto& last = state().NECK_OK_LAST_STATE_V1777;
  if (last != state_text) {
    // Stored before logging, so a failed log call is not repeated for the same state.
    last = state_text;
    absorb_failure([&] {
      _log(fmt::format("neck execute UI v1.7.77: state={} / OK=visible (enabled via validateInputs)", state_text));
    });
  }
}

}  // namespace zr_vx_core
