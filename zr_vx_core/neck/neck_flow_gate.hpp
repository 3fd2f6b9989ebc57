#pragma once
// The neck flow of the command dialog: which step the user is at (select faces, calculate,
// accept or recalculate, choose a region, ready) and what may be done next; the conversion
// scope that applies; the dialog's scope drop-down, focus and OK button kept in line with it.
//
// The dialog's input-changed handler reads can_calculate and can_execute; the validate
// handler enables OK by can_execute alone; the execute handler repeats the gate before any
// topology change and stops with reason / reason_ja when can_execute is false.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/api/commands.hpp"

namespace zr_vx_core {

// The step of the neck flow the user is at.
enum class NeckFlowState { select_faces, calculate, confirm_or_recalculate, recalculate_stale, select_region, ready };

// The state's word as the log writes it: "select_faces", "calculate", "confirm_or_recalculate",
// "recalculate_stale", "select_region" or "ready".
std::string neck_flow_state_code(NeckFlowState state);

struct NeckFlowGate {
  NeckFlowState state = NeckFlowState::select_faces;
  std::string reason;
  std::string reason_ja;
  bool can_calculate = false;
  // Faces selected and an accepted, matching plan that requires a region choice, not every
  // region converted. Independent of the region count.
  bool region_enabled = false;
  bool can_execute = false;
};

// Counts are truncated toward zero and negative ones count as 0 (pass whole numbers; a
// fractional count is truncated as the dialog's spinners would).
NeckFlowGate _neck_flow_gate_v1772(double face_count, bool plan_exists = false, bool plan_accepted = false,
                                   bool plan_matches = false, bool requires_region = false, bool merge_all = false,
                                   double region_count = 0);

// (scope, reason code): a plan without cuts converts the whole selection ("merge_all",
// "no_split_auto_all_selected_faces"); else "merge_all" when preferred ("explicit_merge_all");
// else "picked_region" when a region is required ("explicit_region_required"); else the
// preferred scope unchanged ("explicit_scope_retained"). No or empty preferred scope counts as
// "picked_region"; no total counts as 0.
std::pair<std::string, std::string> _effective_neck_scope_v17109(const std::optional<std::string>& preferred_scope,
                                                                 std::optional<double> total_cuts,
                                                                 bool requires_region = false);

// Selects item 1 (the all-regions entry) of the scope drop-down; true when it did. A missing
// input, a list of fewer than two items or a host failure gives false.
bool _select_merge_all_scope_v17109(const platform::Ptr<platform::DropDownCommandInput>& scope_input);

// Gives viewport clicks to the target-face input for the stage "faces" (focus on) and to no
// input otherwise (focus off); answers "faces" or "none". Host failures are ignored.
std::string _focus_neck_selection_stage_v1776(const platform::Ptr<platform::SelectionCommandInput>& face_pick = nullptr,
                                              const platform::Ptr<platform::CommandInput>& region_pick = nullptr,
                                              const std::string& stage = "none");

// Keeps OK visible (never hides it, never enables or disables it) and logs
// "neck execute UI v1.7.77: state={} / OK=visible (enabled via validateInputs)" when the gate's
// state (or "ready"/"blocked" without a gate) differs from the state last logged.
void _sync_neck_ok_visibility_v1776(const platform::Ptr<platform::Command>& command,
                                    const std::optional<NeckFlowGate>& flow_gate = std::nullopt,
                                    std::optional<bool> ready = std::nullopt);

}  // namespace zr_vx_core
