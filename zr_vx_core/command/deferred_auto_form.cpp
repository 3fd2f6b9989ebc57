/*
 * Carries one firing of the automatic Form route from the step named by the pending record to a
 * wait, a fallback or an ending. With no phase stored it starts the host's Create Form command,
 * stores the record and re-fires; with phase "convert" it waits until a Form is ready and then
 * turns the quad meshes into a T-spline. What the first firing learns (Form feature count, design
 * type, whether the command started) travels to the next one in the record. A failed phase first
 * tries the Organic BRep fallback, and when that cannot be scheduled the user gets the manual
 * steps.
 */
#include <fmt/format.h>

#include <set>

#include "platform/api/design.hpp"
#include "platform/api/features.hpp"
#include "platform/api/form.hpp"
#include "zr_vx_core/command/deferred_firing.hpp"
#include "zr_vx_core/host/create_form.hpp"
#include "zr_vx_core/host/direct_tspline.hpp"
#include "zr_vx_core/host/form_handoff.hpp"
#include "zr_vx_core/host/form_session.hpp"
#include "zr_vx_core/host/in_session_tspline.hpp"
#include "zr_vx_core/host/is_valid.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core::deferred {

namespace {

// Filled step by step inside the try block of convert_phase but declared outside it, so that its
// catch block can hand whatever was reached to close_session_for_fallback.
struct FormReadiness {
  Ptr<platform::Design> design;
  Ptr<platform::Component> root;
  // Number of Form features before Create Form was started; -1 stands for a count that could not
  // be read.
  int baseline = -1;
  Ptr<platform::FormFeature> form_feature;
  std::string note;
  // Set when the design's state shows an open Form although no Form feature can be found; it then
  // counts as ready just as a valid form_feature does.
  bool featureless = false;
  // The tokens of the open Form's T-spline bodies before the conversion phase: what a failed
  // phase added is told apart by them.
  std::optional<std::set<std::string>> tsplines_before;
};

// An unknown design type becomes the empty alternative instead of a number, so it cannot be
// mistaken for 0, which is Direct.
DesignTypeValue type_value(const std::optional<int>& code) {
  if (!code) return std::monostate{};
  return static_cast<long long>(*code);
}

std::string code_text(const std::optional<int>& code) { return code ? std::to_string(*code) : "None"; }

// Once the Organic BRep fallback is scheduled: the fallback adds a Form of its own, so the
// session that Create Form opened and the failed attempts left open is closed, with what they
// added taken back (the T-spline bodies they left in its Form, and the run's own Form features
// that are left empty). No events are pumped: the fallback's re-fire gives the host its time.
void close_session_for_fallback(Firing& f, const Ptr<platform::FormFeature>& attempt_form,
                                const std::optional<std::set<std::string>>& attempt_baseline) {
  // An unreadable design gives a null root, and the closing below is still attempted with it.
  const auto root = absorb_failure([&] { return need(active_design(f.app), "design").rootComponent(); },
                                   Ptr<platform::Component>());
  const auto closing = _close_form_session_left_open(f.app, root, attempt_form, attempt_baseline,
                                                     f.pending->auto_form_ffcount.value_or(-1));
  if (closing.any())
    _log(fmt::format("DEFERRED[0d-fallback] Form session closed for the fallback: tSplineBodies removed={} / "
                     "finished={} / own Form features deleted={}",
                     closing.tsplines_removed, py_bool(closing.finished), closing.features_deleted));
}

// The last step whenever the automatic route did not finish: it logs an unmet handoff, shows the
// steps to do by hand and unregisters the event. The notify that led here has already taken the
// record out of the slot, so no later firing continues it.
void manual_finish_ending(Firing& f) {
  auto& p = *f.pending;
  std::string reason = p.auto_form_failure_reason.value_or("");
  const bool automatic = p.auto_form;
  // A reason recorded by a failed phase wins; the two defaults tell an unverified automatic run
  // from one that was never requested.
  if (reason.empty())
    reason = automatic ? "automatic Form result could not be verified" : "automatic Form conversion was not requested";
  _log_form_handoff_contract_v1771(_form_handoff_contract_v1771(automatic, false, false, false, reason));
  // Stays true when the design is missing or cannot be read, so the history-free steps are shown
  // in that case.
  bool is_direct = true;
  absorb_failure([&] {
    auto design = active_design(f.app);
    if (design) is_direct = design->designType() == platform::DesignTypes::DirectDesignType;
  });
  // The Parametric list is one step longer at both ends: Create Form comes before Convert and
  // Finish Form after it, while the Direct list begins by switching to the Form tab.
  const std::string steps =
      is_direct ? _tr("手順（履歴なしモード）:\n1. リボンの「フォーム」タブに切り替え\n2.「ユーティリティ」→「変換」\n3. "
                      "変換タイプ =「クワッド メッシュから T スプライン」\n4. Quadメッシュを選択 → OK",
                      "Steps (history-free / direct mode):\n1. Switch to the Form ribbon tab\n2. Utilities -> Convert\n3. "
                      "Convert type = Quad Mesh to T-Spline\n4. Select the quad mesh, click OK")
                : _tr("手順（履歴ありモード）:\n1. ソリッドタブ「作成」→「フォームを作成」\n2.「ユーティリティ」→「変換」\n3. "
                      "変換タイプ =「クワッド メッシュから T スプライン」\n4. Quadメッシュを選択 → OK\n5.「フォームを終了」",
                      "Steps (parametric mode):\n1. Solid tab Create -> Create Form\n2. Utilities -> Convert\n3. Convert "
                      "type = Quad Mesh to T-Spline\n4. Select the quad mesh, click OK\n5. Finish Form");
  const std::string ready =
      fmt::format(fmt::runtime(_tr("Quadメッシュの作成が完了しました。\n自動T-spline化を完了確認できなかったため、最後のForm変換だけ手動でお願いします。\n理由: {}\n\n",
                                   "The quad mesh is ready.\nThe automatic T-spline result could not be verified, so please "
                                   "finish the Form conversion manually.\nReason: {}\n\n")),
                  reason);
  // A message box that cannot be shown is absorbed, so the event is still unregistered and the
  // result block still logged.
  absorb_failure([&] { need(f.ui, "user interface").messageBox(ready + steps, "ZR Vantro [" + std::string(BUILD_TAG) + "]"); });
  unregister_event(f.app);
  _log("=== DEFERRED T-SPLINE RESULT START ===");
  _log("mode=manual-finish / quad mesh ready / user finishes Form conversion by hand / reason=" + reason);
  _log("=== DEFERRED T-SPLINE RESULT END ===");
}

// The conversion phase; throws on every failure (the caller's conversion failure path).
void conversion_phase(Firing& f, const FormReadiness& ready) {
  auto& p = *f.pending;
  const auto targets = listed_mesh_bodies(ready.root, p.mesh_names);
  if (targets.empty()) throw std::runtime_error("auto-form: target MeshBody not found");
  const auto outcome = _convert_quadmesh_in_open_form_v1733(f.app, f.ui, ready.root, targets, true, 60.0,
                                                             ready.baseline, ready.featureless);
  std::string verified_detail = outcome.detail;
  // The starting value comes from the readiness check; the legacy converter below replaces it with
  // its own answer.
  bool form_editable = _is_valid(ready.form_feature) || ready.featureless;
  if (!outcome.ok) {
    // The legacy converter runs in a Parametric design only. A design type that cannot be read
    // counts as not Parametric, and the in-session error then goes to the caller.
    const bool parametric = absorb_failure(
        [&] { return ready.design && ready.design->designType() == platform::DesignTypes::ParametricDesignType; }, false);
    if (!parametric) throw std::runtime_error("auto-form in-session conversion failed: " + outcome.detail);
    _log("DEFERRED[0d-autoB] in-session conversion failed (" + outcome.detail +
         "); parametric design -> legacy converter");
    const auto legacy = _convert_quadmesh_to_single_tspline_v154(f.app, f.ui, ready.root, targets,
                                                                 p.leave_form_open, std::nullopt, true);
    form_editable = legacy.form_left_open;
    verified_detail = "parametric legacy converter completed its validated result checks";
  }
  // The first three flags can be true here because each earlier failure has thrown; what remains
  // open is whether the Form can still be edited.
  const auto handoff = _form_handoff_contract_v1771(true, true, true, form_editable, verified_detail);
  _log_form_handoff_contract_v1771(handoff);
  if (!handoff.met)
    throw std::runtime_error("automatic Form conversion completed but the editable Form handoff contract was not met");
  _log("DEFERRED[0d-autoB] direct T-spline conversion OK");
  // Leaves no waiting record behind for _deferred_conversion_in_progress; this firing itself still
  // counts as busy through the firing depth until notify returns.
  state()._ts_pending.reset();
  unregister_event(f.app);
  _log("=== DEFERRED T-SPLINE RESULT START ===");
  _log("mode=auto-finish / quad mesh converted to T-spline directly");
  _log("=== DEFERRED T-SPLINE RESULT END ===");
  refresh_viewport(f.app);
}

// Create Form phase. Answers true when the firing ends here (waiting, or the fallback took it).
bool create_form_phase(Firing& f) {
  auto& p = *f.pending;
  try {
    auto design = active_design(f.app);
    // Must be read before Create Form starts: convert_phase compares it with the type found
    // afterwards to recognise a Form without a feature.
    p.auto_form_design_type = absorb_failure([&] { return design_type_code(design); }, std::optional<int>());
    try {
      // Counted before the command runs, as the baseline for finding the new Form feature. Any
      // missing handle on the way throws and ends in -1.
      p.auto_form_ffcount = static_cast<int>(
          need(need(need(need(design, "design").rootComponent(), "root component").features(), "features").formFeatures(),
               "Form features")
              .count());
    } catch (...) {
      rethrow_interrupt();
      p.auto_form_ffcount = -1;
    }
    bool fired = false;
    try {
      // A text command that does not throw counts as started; whether a Form really opened is
      // found out later, in convert_phase.
      f.app->executeTextCommand("Commands.Start TSplineBaseFeatureCreationCommand");
      fired = true;
      _log("DEFERRED[0d-autoA] Create-Form fired (text command)");
    } catch (...) {
      rethrow_interrupt();
      _log("DEFERRED[0d-autoA] text command failed: " + error_message(std::current_exception()));
    }
    if (!fired) {
      // Tries at most the first three candidates and stops at the first that executes: of five
      // found, the last two are never tried. A missing definition or a throwing execute moves on
      // to the next.
      const auto candidates = _find_create_form_cmd_defs_v1713(f.ui);
      for (std::size_t i = 0; i < candidates.size() && i < 3 && !fired; ++i) {
        const auto& c = candidates[i];
        fired = absorb_failure(
            [&] {
              auto def = need(need(f.ui, "user interface").commandDefinitions(), "command definitions").itemById(c.id);
              return def && def->execute();
            },
            false);
        if (fired) _log("DEFERRED[0d-autoA] Create-Form fired: " + c.id + " (" + c.name + ")");
      }
    }
    if (fired) {
      // These fields must be set before the record is stored, since the next firing chooses its
      // phase from them. If the timer cannot start, store_and_refire throws and the catch block
      // below turns to the fallback.
      p.auto_form_create_fired = true;
      p.auto_form_phase = "convert";
      store_and_refire(f.pending, kCreateFormDelay);
      _log("DEFERRED[0d-autoA] convert scheduled in 3.0s (no polling)");
      return true;
    }
    _log("DEFERRED[0d-autoA] Create-Form could not be fired");
    // Kept in the record for manual_finish_ending, which runs when the fallback answers false.
    p.auto_form_failure_reason = "Create Form command could not be started";
    return f.schedule_parametric_organic_fallback(std::string("Create Form command could not be started"));
  } catch (...) {
    rethrow_interrupt();
    _log("DEFERRED[0d-autoA] failed:\n" + traceback_text(std::current_exception()));
    p.auto_form_failure_reason = "Create Form phase failed";
    if (!f.schedule_parametric_organic_fallback(std::string("Create Form phase failed"))) return false;
    // Create Form may already have opened a session, for instance when only the timer failed, so
    // it is closed here. No feature or tokens were looked up in this phase. When the fallback was
    // not scheduled this line is not reached, and the session stays for the manual finish.
    close_session_for_fallback(f, nullptr, std::nullopt);
    return true;
  }
}

// Phase "convert": the readiness check and, once it has settled, the conversion phase. Answers
// true when the firing ends here.
bool convert_phase(Firing& f) {
  auto& p = *f.pending;
  FormReadiness ready;
  try {
    ready.design = active_design(f.app);
    if (!ready.design) throw platform::HostError("Active product is not a Fusion Design.");
    ready.root = ready.design->rootComponent();
    ready.baseline = p.auto_form_ffcount.value_or(-1);
    auto lookup = _resolve_open_form_feature(f.app, ready.root, ready.baseline);
    ready.form_feature = lookup.feature;
    ready.note = lookup.note;
    const auto current = absorb_failure([&] { return design_type_code(ready.design); }, std::optional<int>());
    ready.featureless = _featureless_form_ready_v1760(type_value(p.auto_form_design_type), type_value(current),
                                                      p.auto_form_create_fired.value_or(false));
    // The lookup's own note is replaced just when the state, not a feature, made the Form ready;
    // an unknown type is written as "None".
    if (!_is_valid(ready.form_feature) && ready.featureless)
      ready.note = "featureless Direct/Form state " + code_text(_design_type_code_v1760(type_value(p.auto_form_design_type))) +
                   "->" + code_text(_design_type_code_v1760(type_value(current)));
    // A missing counter means the first check. Attempts 0 to kFormReadyRetries - 1 schedule
    // another check; at attempt kFormReadyRetries the conversion goes ahead even if the Form never
    // became ready, and its own errors decide the outcome.
    const int attempt = p.auto_form_wait_attempt.value_or(0);
    const bool is_ready = _is_valid(ready.form_feature) || ready.featureless;
    if (!is_ready && attempt < kFormReadyRetries) {
      p.auto_form_wait_attempt = attempt + 1;
      p.auto_form_phase = "convert";
      store_and_refire(f.pending, kFormReadyRetryDelay);
      _log(fmt::format("DEFERRED[0d-autoB] Form not ready; retry {}/5 scheduled", attempt + 1));
      return true;
    }
    // Set before converting, so this record no longer leads into the convert phase; a scheduled
    // fallback overwrites it.
    p.auto_form_phase = "done";
    _log(fmt::format("DEFERRED[0d-autoB] Form readiness: {} / attempt={}", ready.note, attempt));
    // Taken directly before the conversion, after all the waiting, so that bodies already in the
    // Form are not counted as leftovers of a failed attempt.
    ready.tsplines_before = _form_tspline_tokens(ready.form_feature);
    conversion_phase(f, ready);
    return true;
  } catch (const zr_vantro_engine::EngineInterrupt& abort) {
    // The user stopped the conversion: no further route runs; the manual finish shows why.
    p.auto_form_failure_reason = abort.what();
    _log("DEFERRED[0d-autoB] direct conversion failed:\n" + traceback_text(std::current_exception()));
    return false;
  } catch (...) {
    const std::string text = error_message(std::current_exception());
    // Recorded before the fallback is tried, because a false answer from it leads straight to the
    // manual finish, which shows this text.
    p.auto_form_failure_reason = text;
    _log("DEFERRED[0d-autoB] direct conversion failed:\n" + traceback_text(std::current_exception()));
    if (!f.schedule_parametric_organic_fallback("Direct Quad Mesh conversion failed: " + text)) return false;
    close_session_for_fallback(f, ready.form_feature, ready.tsplines_before);
    return true;
  }
}

}  // namespace

void auto_form_route(Firing& f) {
  auto& p = *f.pending;
  _log("DEFERRED[0d] manual-finish mode: quad mesh ready + steps");
  // Makes the quad meshes visible and selectable on each firing, since the manual finish asks the
  // user to select them. A failure here does not stop the route.
  absorb_failure([&] {
    auto design = active_design(f.app);
    auto root = need(design, "design").rootComponent();
    const std::set<std::string> names(p.mesh_names.begin(), p.mesh_names.end());
    auto meshes = need(root, "root component").meshBodies();
    const std::size_t n = need(meshes, "mesh bodies").count();
    for (std::size_t i = 0; i < n; ++i) {
      auto mesh = meshes->item(i);
      if (!mesh || !mesh->isValid() || !names.count(mesh->name())) continue;
      // Absorbed one by one, so a mesh that refuses one setting still gets the other and the loop
      // goes on.
      absorb_failure([&] { mesh->isLightBulbOn(true); });
      absorb_failure([&] { mesh->isSelectable(true); });
    }
  });
  refresh_viewport(f.app);
  const std::string type_text = absorb_failure(
      [&] {
        auto design = active_design(f.app);
        return design ? std::to_string(static_cast<int>(design->designType())) : std::string("?");
      },
      std::string("?"));
  const std::string phase = p.auto_form_phase.value_or("");
  _log(fmt::format("DEFERRED[0d] branch decision: auto_form={} / phase={} / designType={} / meshNames={}",
                   py_bool(p.auto_form), phase.empty() ? "(start)" : phase, type_text,
                   p.mesh_names.size()));
  if (!p.auto_form) {
    manual_finish_ending(f);
    return;
  }
  // A phase that answers false, and any phase other than the empty one and "convert", falls
  // through to the manual finish.
  if (phase.empty()) {
    if (create_form_phase(f)) return;
  } else if (phase == "convert") {
    if (convert_phase(f)) return;
  }
  manual_finish_ending(f);
}

}  // namespace zr_vx_core::deferred
