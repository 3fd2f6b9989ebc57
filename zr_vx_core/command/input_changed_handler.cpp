/*
 * Reacts to each changed dialog input and keeps plan, preview, region chooser, status text and OK
 * state in step. The event entry point collects the inputs in one context and branches on the
 * changed id: reset and a new face selection drop the plan, the calculate button makes and
 * confirms a new one, and the other inputs share a tail that may invalidate the plan and then
 * works out the flow gate afresh. Plan and busy flag live in the shared state, where nested events
 * and the execute handler see them. Standard exceptions from the branches end in one place, which
 * lifts the busy state and shows the reason.
 */
#include "zr_vx_core/command/input_changed_handler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/design.hpp"
#include "platform/api/ui.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/command/dialog_settings.hpp"
#include "zr_vx_core/shell/input_lookup.hpp"
#include "zr_vx_core/neck/input_registry.hpp"
#include "zr_vx_core/command/neck_flow.hpp"
#include "zr_vx_core/command/plan_confirmation.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/dialog_values.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

using platform::Ptr;

// The scan compares text, as one side is a std::string. The same id list drives the snapshot taken
// on acceptance, so an input that can invalidate a plan also has an entry to be compared with.
bool is_geometry_input(const std::string& id) {
  return std::any_of(std::begin(NECK_GEOMETRY_INPUT_IDS), std::end(NECK_GEOMETRY_INPUT_IDS),
                     [&](const char* g) { return id == g; });
}

// The inputs and the bound operations of one input-changed event.
struct EventContext {
  // Only a reference to the running handler is held, so a context must not outlive the notify call
  // that built it.
  const BoundaryDivInputHandler& handler;
  Ptr<platform::CommandInputs> ins;
  // These pointers come from lookups and casts and can be null, for an absent input or one of
  // another type. Code that calls through them has to test them first.
  Ptr<platform::DropDownCommandInput> scope;
  Ptr<platform::CommandInput> region_index_input;
  Ptr<platform::SelectionCommandInput> face_pick;
  Ptr<platform::BoolValueCommandInput> confirmed_input;
  Ptr<platform::CommandInput> calculate_input;
  Ptr<platform::CommandInput> reset_input;
  // Filled in after construction and not refreshed, so it is the count at the start of the event;
  // 0 without a face input.
  int face_count = 0;

  void status(const std::string& ja, const std::string& en) const { _set_neck_preview_status_v1772(ins, _tr(ja, en)); }
  void focus(const std::string& stage) const { _focus_neck_selection_stage_v1776(face_pick, nullptr, stage); }

  // The chosen keep-region number, 0 for none.
  int region_choice() const { return _neck_region_index_value_v1783(ins); }
  // A chosen region counts as exactly one region for the gate.
  int region_choice_count() const { return region_choice() >= 1 ? 1 : 0; }
  // Rebuilds the chooser from `catalog` (empty and disabled without one); answers its items.
  int reset_region_choice(const std::optional<std::vector<NeckRegionEntry>>& catalog = std::nullopt,
                          int select_index = 0) const {
    return _reset_neck_region_index_v1783(ins, catalog, select_index);
  }

  // Drops the plan and returns the dialog to the face selection (the selection itself stays).
  void return_to_face_selection() const {
    // The plan is dropped first, so an event that the writes below may raise finds no plan to act
    // on.
    state().ACTIVE_NECK_PREVIEW_PLAN_V1772.reset();
    _clear_neck_preview_v52();
    _sync_neck_ok_visibility_v1776(handler.command(), std::nullopt, false);
    // The tick marks that a calculation has been confirmed or is under way. Once it is cleared,
    // the common tail keeps the chooser empty and the focus on the faces.
    if (confirmed_input) confirmed_input->value(false);
    reset_region_choice();
    if (reset_input) reset_input->isEnabled(false);
    status("対象面を1枚以上選択し、「① 分割位置を計算・表示」を押してください。\n計算前は領域選択とOKを使用できません。",
           "Select one or more target faces, then press \"1. Calculate and show split positions\".\nRegion picking "
           "and OK remain disabled until calculation.");
    focus("faces");
  }
};

void set_enabled_quietly(const Ptr<platform::CommandInput>& input, bool on) {
  if (input) absorb_failure([&] { input->isEnabled(on); });
}

// The "faces" branch: a new selection forgets the plan.
void face_selection_changed(const EventContext& c) {
  state().ACTIVE_NECK_PREVIEW_PLAN_V1772.reset();
  _clear_neck_preview_v52();
  _sync_neck_ok_visibility_v1776(c.handler.command(), std::nullopt, false);
  if (c.confirmed_input) c.confirmed_input->value(false);
  c.reset_region_choice();
  if (c.reset_input) c.reset_input->isEnabled(false);
  c.focus("faces");
  // The format text is chosen by language at run time, so it needs fmt::runtime; fmt's
  // compile-time check accepts only constant formats.
  _set_neck_preview_status_v1772(
      c.ins, fmt::format(fmt::runtime(_tr("対象面 {}枚を選択中です。選択完了後に「① 分割位置を計算・表示」を押してください。",
                                          "{} target face(s) selected. Press \"1. Calculate and show split positions\" "
                                          "when the selection is complete.")),
                         c.face_count));
  _sync_max_element_len_v1779(c.ins, std::string("auto"));
}

// The catalog's log entry: counts and one fragment per numbered region.
std::string catalog_log_text(const std::vector<NeckRegionEntry>& catalog) {
  std::string fragments;
  std::size_t verified = 0;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const auto& e = catalog[i];
    if (e.verified) ++verified;
    // Regions and parts are logged counting from 1, while the component index is logged as stored.
    // The area goes from square centimetres to square millimetres: 2.5 becomes 250.0.
    fragments += fmt::format(" / r{}=comp{}part{}:{:.1f}mm2:{}", i + 1, e.component_index, e.part_index + 1,
                             e.area_cm2 * 100.0, e.detail);
  }
  return fmt::format("neck region catalog v1.7.83: regions={} / verified={}{}", catalog.size(), verified, fragments);
}

// The "calculate" branch: plan, draw, ask, and on acceptance the catalog, snapshot and scope.
void calculate(const EventContext& c) {
  auto& st = state();
  // Preparation.
  st.NECK_CALC_BUSY_V1772 = true;
  // The busy flag set above makes notify ignore events that arrive during the calculation or the
  // confirmation. Any step from here on may throw a standard exception: the catch in notify clears
  // the flag and enables the calculate button again.
  _sync_neck_ok_visibility_v1776(c.handler.command(), std::nullopt, false);
  set_enabled_quietly(c.calculate_input, false);
  _validate_neck_input_registry_v1773(c.ins);
  _log("neck input registry v1.7.73: calculate pressed / Basic+Advanced planning inputs=OK");
  const auto faces_for_plan = _selected_faces_from_inputs_v1772(c.ins);
  if (faces_for_plan.empty()) throw std::runtime_error(_tr("対象面を1枚以上選択してください。", "Select one or more target faces."));
  // The settings are read before the chooser and the confirmation tick are touched, so a bad value
  // stops the calculation with both as they were.
  const NeckCalcSettings settings = _neck_calculation_settings_v1772(c.ins);
  c.reset_region_choice();
  if (c.confirmed_input) c.confirmed_input->value(true);
  c.focus("none");
  if (c.reset_input) c.reset_input->isEnabled(true);
  c.status("分割位置を計算しています。元形状は変更しません…", "Calculating split positions. The source remains unchanged...");

  // Calculation and confirmation.
  auto plan = _calculate_neck_preview_plan_v1772(
      faces_for_plan, settings.u_div, settings.v_div, settings.samples, settings.fit_tol_cm, settings.boundary_tol_cm,
      settings.boundary_auto_max_div, static_cast<double>(settings.max_face_div), settings.run);
  plan->accepted = false;
  // The plan is stored while accepted is still false, so it is in the shared state during drawing
  // and confirmation without counting as agreed.
  st.ACTIVE_NECK_PREVIEW_PLAN_V1772 = plan;
  auto app = platform::Application::get();
  auto design_for_preview = platform::cast<platform::Design>(app ? app->activeProduct() : nullptr);
  _display_neck_preview_plan_v1772(design_for_preview, plan);
  const std::string decision = _confirm_calculated_neck_plan_v1772(plan.get());
  _log_neck_gfx_v1783(fmt::format("after-dialog decision={}", decision), design_for_preview);

  // Only the exact text cancelled discards the plan; every other answer goes on to acceptance.
  if (decision == "cancelled") {
    c.return_to_face_selection();
    set_enabled_quietly(c.calculate_input, true);
    // This early return bypasses the completion block at the end, so button and busy flag have to
    // be restored here too.
    st.NECK_CALC_BUSY_V1772 = false;
    _log("neck calculation discarded by user / topologyChanged=NO");
    return;
  }

  // Accepted.
  plan->accepted = true;
  st.ACTIVE_NECK_PREVIEW_PLAN_V1772 = plan;
  plan->region_catalog = _neck_region_catalog_v1783(plan.get());
  GeometryInputSnapshot snapshot;
  // The snapshot records the values the plan was accepted with. Later events are compared with it
  // to tell a real change from a mere echo. An input that cannot be read is stored as an empty
  // value and does not stop the acceptance.
  for (const char* id : NECK_GEOMETRY_INPUT_IDS) {
    std::optional<NeckInputValue> value;
    try {
      value = _required_input_value_v1773(c.ins, id);
    } catch (...) {
      rethrow_interrupt();
    }
    snapshot[id] = value;
  }
  plan->geometry_input_snapshot = snapshot;
  const auto& catalog = *plan->region_catalog;
  _log(catalog_log_text(catalog));

  bool merge_all = false;
  absorb_failure([&] {
    if (auto item = c.scope ? c.scope->selectedItem() : nullptr) merge_all = item->index() == 1;
  });
  const bool needs_region = plan->requires_region_pick;
  const auto [effective_scope, scope_reason] = _effective_neck_scope_v17109(
      merge_all ? "merge_all" : "picked_region", static_cast<double>(plan->total_cuts), needs_region);
  // A plan with 0 cuts arrives here as merge_all even if the drop-down says picked_region. No
  // region is then asked for, the chooser is emptied, and the drop-down is set to match the scope
  // in force.
  if (effective_scope == "merge_all") {
    merge_all = true;
    if (scope_reason == "no_split_auto_all_selected_faces") {
      _select_merge_all_scope_v17109(c.scope);
      plan->zero_cut_auto_scope_v17109 = true;
      _log("neck scope v1.7.109: cuts=0 -> automatic all originally selected faces / stale region ignored");
    }
  }
  const bool choose_region = needs_region && !merge_all;
  int region_total = 0;
  // The chooser is filled before the gate is computed. Select index 1 preselects the first region,
  // so the region count passed to the gate is 1 and not 0.
  if (choose_region) region_total = c.reset_region_choice(plan->region_catalog, 1);
  const auto post_accept_gate =
      _neck_flow_gate_v1772(c.face_count, true, true, true, needs_region, merge_all, c.region_choice_count());
  _sync_neck_ok_visibility_v1776(c.handler.command(), post_accept_gate);
  if (!choose_region) c.reset_region_choice();

  // Next-step guidance.
  if (choose_region) {
    c.focus("region");
    _log_neck_gfx_v1783("after-accept");
    _log_neck_gfx_v1783("after-dropdown-fill");
    // The number is read back from the chooser and not assumed to be 1, so the highlight follows
    // what the dialog holds; without a choice an empty highlight is passed.
    const int chosen = c.region_choice();
    _redraw_neck_highlight_v1783(plan, chosen >= 1 ? NeckHighlight(chosen) : NeckHighlight());
    std::string note_ja, note_en;
    const auto& dropped = plan->region_catalog_dropped;
    if (!dropped.empty()) {
      std::string items;
      for (const auto& d : dropped) {
        // The separator goes in front of every fragment but the first, so two dropped regions read
        // as one list without a trailing slash.
        if (!items.empty()) items += " / ";
        items += zr_vantro_engine::py_format_fixed_grouped(d.area_mm2, 0) + " mm2: " + d.detail;
      }
      note_ja = fmt::format("\nうち{}個は内部点を特定できず一覧から除外しました（{}）。", dropped.size(), items);
      note_en = fmt::format("\n{} of them could not be given an interior point and were left out of the list ({}).",
                            dropped.size(), items);
    }
    _set_neck_preview_status_v1772(
        c.ins,
        _tr(fmt::format(
                "計算・分割確認が完了しました。「② 残す領域を選択」に候補領域{}個を番号・外周色・面積で一覧し、領域1を選択済みにして太線で強調しています。違う領域なら別の番号を選び直してください。選択肢はダイアログ内に並ぶため、切り替えながら画面の強調表示を確認できます。{}",
                region_total, note_ja),
            fmt::format("Calculation and split confirmation are complete. Step 2 lists {} candidate region(s) by "
                        "number, outline colour and area, with region 1 pre-selected and drawn with a heavy outline. "
                        "The choices sit in the dialog itself, so the highlight stays visible while stepping through "
                        "them.{}",
                        region_total, note_en)));
  } else if (plan->total_cuts == 1) {
    c.status("分割線1本を確認済みです。「② 残す領域を選択」で領域番号を選んでください。",
             "One split line is confirmed. Choose the region number to keep in step 2.");
  } else if (plan->total_cuts <= 0) {
    c.status("分割線はありません。変換範囲を「全領域」に自動設定し、最初に選択した対象面をすべて変換します。「② 残す領域」の選択は不要です。OKで実行できます。",
             "There are no split lines. The scope was set automatically to all originally selected faces; no step 2 "
             "region choice is required. You may press OK.");
    c.focus("none");
  } else {
    c.status("分割計画を確認済みです。次の条件を満たしているためOKで実行できます。",
             "The split plan is confirmed and all next-step conditions are satisfied. You may press OK.");
    c.focus("none");
  }

  // Completion.
  set_enabled_quietly(c.calculate_input, true);
  // The flag is cleared last, so events raised by the updates above are still ignored.
  st.NECK_CALC_BUSY_V1772 = false;
}

// The invalidation rules of a split-relevant input (the first that applies).
void geometry_input_changed(const EventContext& c, const std::string& changed_id) {
  auto& st = state();
  // A value the command wrote itself raises an event like a user's edit. This test stands ahead of
  // the snapshot comparison, so the plan is kept even when the written value differs from the
  // snapshot.
  if (_consume_self_write_v1782(changed_id)) {
    _log(fmt::format("neck plan v1.7.82: self-write echo for {} ignored / plan kept", changed_id));
    return;
  }
  auto plan = st.ACTIVE_NECK_PREVIEW_PLAN_V1772;
  // An event can arrive although the value is the one the plan was accepted with, and then the
  // plan stays. Plan, snapshot and entry are tested in this order because each is needed to reach
  // the next; if one is absent, the event counts as a change.
  if (plan && plan->geometry_input_snapshot && plan->geometry_input_snapshot->count(changed_id) &&
      _neck_snapshot_value_matches_v1787(c.ins, changed_id, &*plan->geometry_input_snapshot)) {
    _log(fmt::format("neck plan v1.7.87: display-echo for {} ignored (value unchanged) / plan kept", changed_id));
    return;
  }
  _log(fmt::format("neck plan invalidated by {} (value changed)", changed_id));
  const bool confirmed = c.confirmed_input && c.confirmed_input->value();
  // With neither plan nor tick there is nothing to invalidate, and the status text on display is
  // left as it is.
  if (!plan && !confirmed) return;
  st.ACTIVE_NECK_PREVIEW_PLAN_V1772.reset();
  _clear_neck_preview_v52();
  _sync_neck_ok_visibility_v1776(c.handler.command(), std::nullopt, false);
  if (c.confirmed_input) absorb_failure([&] { c.confirmed_input->value(false); });
  c.reset_region_choice();
  c.focus("faces");
  c.status("分割位置に関係する設定を変更したため、計算結果を失効しました。対象面は保持しています。再計算してください。\nOKは無効です。",
           "A split-related setting changed, so the calculation was invalidated. The target faces are retained. "
           "Recalculate before pressing OK.");
}

// The common tail of every other event.
void common_tail(const EventContext& c, const std::string& changed_id) {
  auto& st = state();
  // T1-T2.
  if (is_geometry_input(changed_id)) geometry_input_changed(c, changed_id);
  // The method decides which density inputs apply, so they are switched here, independently of
  // whether the plan survived the step before.
  if (changed_id == "boundaryDivMode") _sync_density_inputs_enabled_v1778(c.ins);

  // T3. The state this event derives.
  const bool confirmed = c.confirmed_input && c.confirmed_input->value();
  bool merge_all = false;
  if (c.scope)
    if (auto item = c.scope->selectedItem()) merge_all = item->index() == 1;
  // The plan is fetched after the invalidation step, which may have dropped it. A pointer taken
  // earlier would keep the old plan alive, and the gate would still count it.
  auto plan = st.ACTIVE_NECK_PREVIEW_PLAN_V1772;
  const bool accepted_plan = neck_plan_accepted(plan.get());
  std::vector<std::string> current_face_tokens;
  // Tokens are gathered as in the execute handler, with faces lacking one left out, so both places
  // compare the plan with a list made by the same rule.
  for (const auto& f : _selected_faces_from_inputs_v1772(c.ins))
    if (auto t = _entity_token(f); !t.empty()) current_face_tokens.push_back(t);
  const bool plan_matches = accepted_plan && plan->face_tokens == current_face_tokens;
  const bool needs_region = accepted_plan && plan->requires_region_pick;
  // Without an accepted plan the drop-down alone decides. With one, merge_all can become true
  // although the drop-down shows the other item, as for a plan without cuts.
  if (accepted_plan) {
    const auto effective = _effective_neck_scope_v17109(merge_all ? "merge_all" : "picked_region",
                                                        static_cast<double>(plan->total_cuts), needs_region);
    merge_all = effective.first == "merge_all";
  }
  const int region_count = c.region_choice_count();

  // T4. OK stays visible; validation enables it from the same gate.
  const auto flow_gate =
      _neck_flow_gate_v1772(c.face_count, plan != nullptr, accepted_plan, plan_matches, needs_region, merge_all, region_count);
  _sync_neck_ok_visibility_v1776(c.handler.command(), flow_gate);

  // T5. The preview of an accepted, matching plan is drawn again when its groups are gone.
  if (accepted_plan && plan_matches) {
    absorb_failure([&] {
      const auto& groups = st.NECK_PREVIEW_GROUPS_V52;
      // std::all_of answers true for an empty list, so emptiness is tested separately below. One
      // invalid group is enough to have the whole preview drawn again.
      const bool alive = std::all_of(groups.begin(), groups.end(), [](const auto& g) { return g && g->isValid(); });
      if (groups.empty() || !alive) {
        const int chosen = c.region_choice();
        _redraw_neck_highlight_v1783(plan, chosen >= 1 ? NeckHighlight(chosen) : NeckHighlight());
      }
    });
  }

  // T6. The scope and the region chooser.
  const std::string chooser_id(NECK_REGION_INDEX_ID_V1783);
  // The first matching branch wins, and the gate above was computed before any of them touches the
  // chooser. Changing to all regions empties the chooser and redraws without naming a region.
  if (changed_id == "multiNeckScope" && c.region_index_input && merge_all) {
    c.reset_region_choice();
    _redraw_neck_highlight_v1783(plan);
    if (accepted_plan)
      c.status("「全領域を変換」が選択されているため、領域クリックは不要です。OKで実行できます。",
               "\"Convert all regions\" is selected, so no region click is required. You may press OK.");
  } else if (changed_id == "multiNeckScope" && accepted_plan && needs_region && !merge_all) {
    // The default select index 0 is used here, so unlike after a calculation no region is
    // preselected and the user has to pick one.
    c.reset_region_choice(plan ? plan->region_catalog : std::nullopt);
    _redraw_neck_highlight_v1783(plan);
    c.status("「選択した1領域のみ」です。「② 残す領域を選択」で領域番号を選んでください。",
             "\"Chosen region only\" is selected. Pick a region number in step 2.");
  } else if (changed_id == chooser_id && region_count > 0 && !(accepted_plan && plan_matches)) {
    // A region number means something only against the catalog of an accepted plan for the current
    // faces, so the choice is taken back.
    c.reset_region_choice();
    c.status("分割計画が未確定または失効しています。「① 分割位置を計算・表示」を実行し、「はい」で承認した後に、残す領域の番号を選んでください。",
             "The split plan is not accepted or was invalidated. Run \"1. Calculate and show split positions\", "
             "accept it with Yes, then choose the number of the region to keep.");
  } else if (changed_id == chooser_id && flow_gate.can_execute) {
    // This point is reached only when the gate allows execution. A chooser event that fails the
    // gate but has a matching plan changes neither highlight nor status.
    const int chosen = c.region_choice();
    _log_neck_gfx_v1783(fmt::format("before-region-redraw choice={}", chosen));
    _redraw_neck_highlight_v1783(plan, chosen);
    _set_neck_preview_status_v1772(
        c.ins,
        fmt::format(
            fmt::runtime(_tr("残す領域「領域{}」を選択しました。画面ではその領域だけを太線で強調しています。違う領域なら別の番号を選び直してください。すべての次工程条件を満たしたためOKで実行できます。",
                             "Keep-region \"Region {}\" is selected and is now drawn with a heavy outline. Choose a "
                             "different number if that is the wrong region. All next-step conditions are satisfied; "
                             "you may press OK.")),
            chosen));
  }

  // T7. The focus.
  if (confirmed) {
    // The focus moves to the region step only while one has to be chosen; in the other confirmed
    // cases it stays where it is.
    if (accepted_plan && needs_region && !merge_all) c.focus("region");
  } else {
    // A plan invalidated earlier in this same event also ends here, since its tick was cleared
    // before it was read.
    c.reset_region_choice();
    c.focus("faces");
  }
}

}  // namespace

void BoundaryDivInputHandler::notify(const Ptr<platform::InputChangedEventArgs>& args) {
  auto& st = state();
  // Declared outside the try so that the catch can still reach the inputs. The stored root
  // collection is preferred, and the event's own collection is used only when none is stored.
  Ptr<platform::CommandInputs> ins = _root_inputs;
  try {
    if (!ins && args) ins = args->inputs();
    std::string changed_id;
    // An event without an input leaves the id empty. It matches none of the named branches and
    // goes through the common tail, which still refreshes the gate.
    if (auto input = args ? args->input() : nullptr) changed_id = input->id();
    // Events that arrive while a calculation pumps host events change nothing.
    if (st.NECK_CALC_BUSY_V1772) return;

    // Preamble.
    if (auto tolin = _input_by_id(ins, "boundaryDivTol")) tolin->isEnabled(true);
    if (auto surface = _input_by_id(ins, "fitTol")) {
      // The surface tolerance can be edited only with the separate option ticked, in line with the
      // settings reader, which uses the shared tolerance for both otherwise.
      auto separate = platform::cast<platform::BoolValueCommandInput>(_input_by_id(ins, "separateSurfaceTolerance"));
      surface->isEnabled(separate && separate->value());
    }
    // The values are matched to the members by position, so this list has to follow the order of
    // declaration. The face count is left at its default and set next.
    EventContext c{*this,
                   ins,
                   platform::cast<platform::DropDownCommandInput>(_input_by_id(ins, "multiNeckScope")),
                   _input_by_id(ins, std::string(NECK_REGION_INDEX_ID_V1783)),
                   platform::cast<platform::SelectionCommandInput>(_input_by_id(ins, "faces")),
                   platform::cast<platform::BoolValueCommandInput>(_input_by_id(ins, "targetSelectionConfirmed")),
                   _input_by_id(ins, "calculateNeckPreview"),
                   _input_by_id(ins, "resetNeckPreview")};
    c.face_count = c.face_pick ? c.face_pick->selectionCount() : 0;
    // Only the face count is known at this point, which is enough to decide whether a calculation
    // may start. This runs before the dispatch, so each branch begins with the button matching the
    // selection.
    const auto preliminary = _neck_flow_gate_v1772(c.face_count);
    if (c.calculate_input) c.calculate_input->isEnabled(preliminary.can_calculate);

    // Dispatch.
    if (changed_id == "resetNeckPreview") {
      c.return_to_face_selection();
      _log("neck calculation reset: target selection unlocked / topologyChanged=NO");
    } else if (changed_id == "faces") {
      face_selection_changed(c);
    } else if (changed_id == "calculateNeckPreview") {
      calculate(c);
    } else {
      common_tail(c, changed_id);
    }
  } catch (const std::exception& e) {  // interrupt ends here: the host's event
    // The context may not have been built when the exception came, so the handler's own command
    // and the collection found above are used.
    _sync_neck_ok_visibility_v1776(_command, std::nullopt, false);
    // A host failure here is absorbed so that the busy flag below is still cleared; if it stayed
    // set, every later event would be ignored.
    absorb_failure([&] {
      if (auto calculate_input = _input_by_id(ins, "calculateNeckPreview")) calculate_input->isEnabled(true);
    });
    st.NECK_CALC_BUSY_V1772 = false;
    _log("neck calculation/input transition failed:\n" + traceback_text(e));
    const std::string text = e.what();
    _set_neck_preview_status_v1772(
        ins, fmt::format(fmt::runtime(_tr("次の処理条件を満たせません: {}\n元形状は変更していません。",
                                          "The next-step condition is not satisfied: {}\nThe source geometry is "
                                          "unchanged.")),
                         text));
    // The box comes last, when the status text already gives the reason, so a missing or failing
    // user interface costs only the box.
    if (auto ui = st._ui)
      absorb_failure([&] {
        ui->messageBox(text, _tr("ZR Vantro - 計算", "ZR Vantro - Calculation") + " [" + std::string(BUILD_TAG) + "]");
      });
  }
}

}  // namespace zr_vx_core
