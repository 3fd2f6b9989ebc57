/*
 * Runs the conversion when the dialog is confirmed, after testing again that the accepted split
 * plan still fits the dialog. The main function compares the selected faces with the plan, settles
 * scope and kept region, applies the flow gate and compares the plan's signature with the current
 * settings; only then does it clear the preview and build. A gate that fails throws, and the event
 * entry point passes the exception on to the failure handling. A successful run forgets its split
 * features, then either hands over a pending record or shows the summary.
 */
#include "zr_vx_core/command/execute_handler.hpp"
#include "zr_vx_core/command/deferred_handler.hpp"

#include <fmt/format.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/brep.hpp"
#include "platform/api/ui.hpp"
#include "zr_vx_core/blocks/reachability.hpp"
#include "zr_vx_core/command/deferred_handoff.hpp"
#include "zr_vx_core/command/execute_failure.hpp"
#include "zr_vx_core/shell/input_lookup.hpp"
#include "zr_vx_core/command/neck_flow.hpp"
#include "zr_vx_core/command/run_settings.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/pipeline/execute_build.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

// A function-local static is created on first use, so the setter works whatever the order of
// start-up. An empty function means that the pipeline's own build runs.
ExecuteBuildFn& build_fn() {
  static ExecuteBuildFn fn;
  return fn;
}

const char* truth(bool v) { return v ? "True" : "False"; }

// Throws the text in the language _tr picks. Because it never returns, code after a call may rely
// on the tested condition.
[[noreturn]] void stop(const std::string& ja, const std::string& en) { throw std::runtime_error(_tr(ja, en)); }

// The BRep faces of the selection, in selection order; other entities are skipped.
std::vector<platform::Ptr<platform::BRepFace>> selected_faces(const platform::Ptr<platform::CommandInputs>& inputs) {
  auto sel = platform::cast<platform::SelectionCommandInput>(_input_by_id(inputs, "faces"));
  if (!sel) throw std::runtime_error("the dialog input faces is missing");
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  const int count = sel->selectionCount();
  for (int i = 0; i < count; ++i) {
    auto s = sel->selection(i);
    // A null selection entry is passed over like an entity of another type, so the list can be
    // shorter than the selection count.
    if (auto face = s ? platform::cast<platform::BRepFace>(s->entity()) : nullptr) faces.push_back(face);
  }
  return faces;
}

bool all_bodies_solid(const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  // One missing or open body is enough for false, and so is a failure of the host while asking. An
  // empty list would answer true, but the caller has already refused an empty selection.
  return absorb_failure(
      [&] {
        for (const auto& f : faces) {
          auto body = f->body();
          if (!body || !body->isSolid()) return false;
        }
        return true;
      },
      false);
}

void run(const platform::Ptr<platform::CommandEventArgs>& args) {
  auto& st = state();
  // One conversion at a time: while the previous run's deferred Form step is still waiting or
  // running, a new run is refused before it changes anything.
  if (_deferred_conversion_in_progress()) throw std::runtime_error(_deferred_conversion_busy_message());
  // 1-2. The inputs and the selected faces.
  auto command = args ? args->command() : nullptr;
  auto inputs = command ? command->commandInputs() : nullptr;
  if (!inputs) throw std::runtime_error("the execute event carries no dialog inputs");
  const auto faces = selected_faces(inputs);
  if (faces.empty()) stop("BRepFace が選択されていません。", "No BRep faces are selected.");

  // 3. The accepted plan must be the one of exactly these faces, in this order.
  auto plan = st.ACTIVE_NECK_PREVIEW_PLAN_V1772;
  // A face whose token is empty is left out here, so this list can be shorter than the list of
  // faces.
  std::vector<std::string> selected_face_tokens;
  for (const auto& f : faces)
    if (auto t = _entity_token(f); !t.empty()) selected_face_tokens.push_back(t);
  const bool accepted = neck_plan_accepted(plan.get());
  // The short circuit keeps the plan from being read unless it counts as accepted. The stop below
  // ends every other case, so the later steps use the plan without testing it again.
  const bool matches = accepted && plan->face_tokens == selected_face_tokens;
  if (!matches)
    stop("分割位置の計算・確認が完了していないか、計算後に対象面または設定が変わりました。「① 分割位置を計算・表示」を再実行してください。",
         "The split calculation/confirmation is incomplete, or the target faces/settings changed afterward. Run \"1. "
         "Calculate and show split positions\" again.");
  _log(fmt::format(
      "target-face calculation gate confirmed: faces={} / selectionLimit=1..unlimited / planAccepted=YES / "
      "secondaryInputsOwnNoTargets=ON",
      faces.size()));

  // 4. The scope: a plan without cuts converts every selected face, whatever the drop-down shows.
  auto scope_input = platform::cast<platform::DropDownCommandInput>(_input_by_id(inputs, "multiNeckScope"));
  // This default stands when the drop-down is missing, has no selected item or cannot be read.
  // Only the item with index 1 means merge_all.
  std::string preferred = "picked_region";
  absorb_failure([&] {
    if (!scope_input) return;
    if (auto item = scope_input->selectedItem()) preferred = item->index() == 1 ? "merge_all" : "picked_region";
  });
  const auto [scope, scope_reason] =
      _effective_neck_scope_v17109(preferred, static_cast<double>(plan->total_cuts), plan->requires_region_pick);
  // The reason text separates a scope forced by a plan without cuts from one the user chose. It is
  // compared literally, so it has to stay equal to what the scope function answers.
  if (scope_reason == "no_split_auto_all_selected_faces") {
    _select_merge_all_scope_v17109(scope_input);
    _log("neck scope v1.7.109 execute: cuts=0 -> all originally selected faces / stale step-2 choice ignored");
  }

  // 5. The kept region, resolved against the accepted plan's catalog.
  std::shared_ptr<NeckRegionPick> pick;
  const int region_number = _neck_region_index_value_v1783(inputs);
  const std::set<std::string> selected_tokens(selected_face_tokens.begin(), selected_face_tokens.end());
  if (scope == "picked_region" && region_number > 0) {
    pick = _neck_region_pick_from_index_v1783(plan.get(), region_number);
    // The number comes from the dialog and the catalog from the plan, so a number that finds no
    // entry means the two no longer belong together.
    if (!pick)
      stop("「② 残す領域を選択」の選択が、確認済みの計算結果と一致しません。「① 分割位置を計算・表示」を再実行してください。",
           "The step 2 region number does not match the confirmed calculation. Run \"1. Calculate and show split "
           "positions\" again.");
    const std::string pick_token = pick->face_token;
    if (pick_token.empty() || !selected_tokens.count(pick_token))
      stop("選択した領域の面が、最初に選択した対象面に含まれていません。「① 分割位置を計算・表示」を再実行してください。",
           "The chosen region belongs to a face that is not in the original target selection. Run \"1. Calculate "
           "and show split positions\" again.");
    const Vec3 p = pick->point.value_or(Vec3{0.0, 0.0, 0.0});
    _log(fmt::format(
        "multiple-neck region chosen by number v1.7.83: region={} / faceToken={} / tokenMatchesTarget={} / "
        "point=({:.6g},{:.6g},{:.6g})",
        region_number, pick_token, "True", p[0], p[1], p[2]));
  } else if (scope == "merge_all" && region_number > 0) {
    // A number left over from an earlier choice is only logged here. The pick stays null, so the
    // build gets no region together with the merge_all scope.
    _log(fmt::format(
        "multiple-neck dedicated region number ignored because effective pre-run scope is merge_all ({})",
        scope_reason));
  }
  _log(fmt::format("multiple-neck pre-run scope captured: {} / explicitRegionPick={}", scope, truth(pick != nullptr)));

  // 6. The flow gate, as the dialog and validation apply it.
  const auto gate = _neck_flow_gate_v1772(static_cast<double>(faces.size()), true, accepted, matches,
                                          plan->requires_region_pick, scope == "merge_all", region_number > 0 ? 1 : 0);
  // A missing region number raised no error in step 5. Whether that is acceptable is decided here,
  // from the plan's need for a region, the scope and a region count of 0 or 1.
  if (!gate.can_execute)
    throw std::runtime_error(fmt::format(
        fmt::runtime(_tr("次の処理条件を満たしていません: {}。元形状は変更していません。",
                         "The next-step condition is not satisfied: {}. The source geometry is unchanged.")),
        _tr(gate.reason_ja, gate.reason)));

  // 7-8. The source's solidity (for the automatic Form) and the dialog's values.
  const bool source_is_solid = all_bodies_solid(faces);
  const DialogRunSettings settings = _run_settings_from_dialog(inputs);

  // 9. Nothing that can move a cut may have changed since the plan was calculated.
  const auto cap = _effective_brep_edge_cap_v1760(static_cast<double>(settings.max_face_div),
                                                  static_cast<double>(settings.tspline_quad_limit));
  // These arguments have to be derived as they were for the calculation, or an unchanged dialog
  // would be refused. That is why the effective cap goes in and not the dialog's division limit:
  // _neck_calculation_settings_v1772 also hands on the value computed from division limit and quad
  // limit.
  const auto signature = _neck_preview_signature_v1772(
      faces, static_cast<double>(settings.u_div), static_cast<double>(settings.v_div),
      static_cast<double>(settings.samples), settings.fit_tol_cm, settings.boundary_tol_cm,
      static_cast<double>(settings.boundary_auto_max_div), static_cast<double>(cap), settings.run);
  if (!(plan->signature == signature))
    stop("実行直前の検証で、表示済み分割計画と現在の選択面・計算条件が一致しませんでした。元形状は変更していません。再計算してください。",
         "The final pre-execution check found that the displayed split plan does not match the selected "
         "faces/settings. The source is unchanged. Recalculate the split plan.");
  _log(fmt::format(
      "pre-execution neck-plan gate: signatureMatch=YES / accepted=YES / cuts={} / regionRequired={} / "
      "regionPicked={} / topologyChanged=NO",
      plan->total_cuts, truth(plan->requires_region_pick && scope == "picked_region"), truth(pick != nullptr)));

  // 10. The cut preview leaves the screen; the selection and the accepted plan stay.
  plan->_preview_suppressed_after_execute_v201 = true;
  _clear_neck_preview_v52(nullptr, false);
  // Redrawing the screen is a courtesy; without an application or viewport, or when the host
  // fails, the conversion goes on.
  absorb_failure([&] {
    auto app = platform::Application::get();
    if (auto viewport = app ? app->activeViewport() : nullptr) viewport->refresh();
  });
  _log_neck_gfx_v1783("execute-start cut preview cleared; face selection and accepted plan retained");

  // 11. The conversion.
  BuildRequest request = _build_request_from_dialog(settings, faces);
  request.min_element_len_cm = settings.run.MIN_MESH_PITCH_CM;
  request.strict_min_pitch = false;
  // Pick, scope and plan are the results of the gates above. Handing over the plan object itself
  // gives the build the same cuts whose signature was just compared.
  request.neck_region_pick = pick;
  request.multi_neck_scope = scope;
  request.precomputed_neck_plan = plan;
  // An exception from here skips the line that empties the split record, so the failure handling
  // still finds the features recorded by the run and can delete them.
  const BuildOutcome outcome = build_fn() ? build_fn()(request) : _execute_build(request);

  // 12. The split features of a successful run stay in the design.
  st.SOURCE_NECK_SPLIT_FEATURES_V1775 = {};

  // 13. The deferred step takes the summary along; otherwise it is shown now.
  if (outcome.do_deferred_tspline) {
    _handoff_deferred_conversion(_pending_conversion_from_run(outcome, settings, source_is_solid));
  } else if (st._ui) {
    st._ui->messageBox(outcome.summary, std::string(CMD_NAME));
  }
}

}  // namespace

void set_execute_build_for_tests(ExecuteBuildFn fn) { build_fn() = std::move(fn); }

void CommandExecuteHandler::notify(const platform::Ptr<platform::CommandEventArgs>& args) {
  try {
    run(args);
  } catch (...) {  // interrupt ends here: a cancellation is reported and rolled back
    // Refused gates and build errors arrive here alike. std::current_exception keeps the original
    // type, which the failure handling needs to choose its message.
    _handle_execute_failure_v1754(args, std::current_exception());
  }
}

}  // namespace zr_vx_core
