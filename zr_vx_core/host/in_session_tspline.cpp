/*
 * Runs the host's mesh-to-T-spline command on the target meshes and judges from the design itself
 * whether it worked. Baselines are read, the meshes selected, preset hooks attached, the command
 * started and committed, and the design is then polled until body growth, used-up meshes, silence
 * or the time limit settles the matter. The baselines must be read before the command starts,
 * because later counts are compared with them. Ordinary failures become outcomes with a reason,
 * while an interrupt or a user's abort passes through to the caller.
 */
#include "zr_vx_core/host/in_session_tspline.hpp"

#include <algorithm>

#include "platform/api/clock.hpp"
#include "platform/api/form.hpp"
#include "platform/api/native_ui.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/conversion_evidence.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/form_convert.hpp"
#include "zr_vx_core/host/form_session.hpp"
#include "zr_vx_core/host/native_commands.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

using platform::Ptr;
using zr_vantro_engine::py_bool_str;

const std::vector<std::string>& quad_convert_ids() {
  static const std::vector<std::string> ids{"TSplineConvertQuadMeshCommand", "TSplineConvertMeshCommand",
                                            "ConvertQuadMeshToTSplineCommand", "TSplineMeshToTSplineCommand",
                                            "TSpline2BRepCommand"};
  return ids;
}

// Keeps a missing number apart from 0 in the log.
std::string text_or_none(const std::optional<int>& n) { return n ? std::to_string(*n) : "None"; }

}  // namespace

bool _featureless_convert_type_is_safe(const std::string& type_status, const std::string& used_id) {
  std::string compact = _norm_text_for_match(used_id);
  compact.erase(std::remove_if(compact.begin(), compact.end(), [](char c) { return c == '_' || c == '-'; }), compact.end());
  // The search words are lower case, so the match relies on _norm_text_for_match folding case.
  // ConvertQuadMeshToTSplineCommand and TSplineMeshToTSplineCommand then pass on the id alone;
  // TSplineConvertMeshCommand holds neither word and needs one of the two accepted type statuses.
  const bool unambiguous = compact.find("quadmesh") != std::string::npos || compact.find("meshtotspline") != std::string::npos;
  return type_status == "explicit" || type_status == "structural-rightmost" || unambiguous;
}

FormConversionOutcome _convert_quadmesh_in_open_form_v1733(const Ptr<platform::Application>& app,
                                                           const Ptr<platform::UserInterface>& ui,
                                                           const Ptr<platform::Component>& root_comp,
                                                           const std::vector<Ptr<platform::MeshBody>>& mesh_bodies,
                                                           bool attach_preset, double timeout_sec,
                                                           std::optional<int> baseline_form_count,
                                                           bool allow_featureless_direct) {
  // ---- targets, Form session and baselines ----
  const QuadMeshTargetSet targets = _prepare_quad_mesh_targets(mesh_bodies);
  if (targets.valid.empty()) return {false, "no valid MeshBody"};
  const int target_count = static_cast<int>(targets.valid.size());
  const OpenFormLookup lookup = _resolve_open_form_feature(app, root_comp, baseline_form_count);
  QuadMeshConversionEvidence evidence(app, root_comp, baseline_form_count, targets, lookup.feature);
  // A valid feature takes precedence: the featureless route opens only when the caller allows it
  // and the lookup found none.
  const bool featureless_direct = allow_featureless_direct && !_is_valid(lookup.feature);
  if (!_is_valid(lookup.feature) && !featureless_direct) {
    _log("AUTOB[1] no observable open FormFeature / baseline=" + text_or_none(baseline_form_count));
    return {false, "Form session is not ready (no observable FormFeature)"};
  }
  const auto design_now = absorb_failure([&] { return platform::Design::cast(app->activeProduct()); }, Ptr<platform::Design>());
  // The type is read anew on each call, because the polling loop tests it again; without a design
  // the value is an empty variant.
  auto design_type_now = [&]() -> DesignTypeValue {
    if (!design_now) return std::monostate{};
    return design_now->designType();
  };
  if (featureless_direct) {
    const auto code = _design_type_code_v1760(design_type_now());
    // An empty optional also compares unequal to 0, so a type without a code is refused just as a
    // nonzero code is.
    if (code != 0) return {false, "featureless Form route rejected because active product is not DirectDesignType"};
    _log("AUTOB[1] featureless Direct/Form session accepted for command attempt / designType=" + text_or_none(code) +
         " / activeEdit=" + _active_edit_signature_v1760(design_now));
  }
  const int before_meshes = evidence._mesh_count();
  const int before_ts = evidence._ts_bodies_now();
  // The Form feature whose T-spline bodies a failed attempt takes back, with what it held; when
  // that cannot be read, nothing is taken back.
  const Ptr<platform::FormFeature> baseline_form = evidence.form_feat();
  auto baseline_tokens = _form_tspline_tokens(baseline_form);
  _log("AUTOB[1] before: formSource=" + lookup.note + " / meshBodies=" + std::to_string(before_meshes) +
       " / tSplineBodies=" + std::to_string(before_ts) + " / featurelessDirect=" + py_bool_str(featureless_direct));

  // What a failed attempt made is deleted, newest first, before the caller tries another route;
  // the Form session, its earlier bodies and the targets stay.
  auto remove_added_tsplines = [&] {
    const auto added = _form_tsplines_added_since(baseline_form, baseline_tokens);
    int removed = 0;
    for (auto it = added.rbegin(); it != added.rend(); ++it) {
      // A body whose deletion fails or throws is not counted, and the loop goes on with the rest.
      if (absorb_failure([&] { return (*it)->deleteMe(); }, false)) ++removed;
    }
    if (removed > 0) _log("AUTOB[6] T-spline bodies of the failed attempt deleted: " + std::to_string(removed));
  };

  // ---- selection ----
  absorb_failure([&] { _active_selections(ui)->clear(); });
  _pump(app);
  const int selected = _add_meshes_to_selection(ui, targets.valid, "AUTOB[2] MeshBody selection failed: ", true);
  _pump(app);
  const std::string selection = std::to_string(selected) + "/" + std::to_string(target_count);
  _log("AUTOB[2] selection " + selection);
  // A partial selection stops here, since the growth check needs one new body per target: 2
  // selected of 3 could not be expected to meet it.
  if (selected != target_count) return {false, "selection " + selection + " inside form session"};
  // Nothing of the conversion is in the Form yet: a baseline that could not be read is read again.
  if (!baseline_tokens) baseline_tokens = _form_tspline_tokens(baseline_form);

  // ---- preset, start, readiness, commit ----
  // The preset hooks this call connects live until it returns, however it returns; hooks a
  // caller connected itself (attach_preset false) are the caller's to remove.
  std::optional<PresetHookScope> hooks;
  if (attach_preset) {
    // The scope opens before the attach call, so hooks connected before a failure midway are still
    // released.
    hooks.emplace(kFormConvertHookKind);
    try {
      _attach_tspline_convert_preset_handlers(app, ui, false, "quad_mesh");
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      // Interrupts are rethrown first, since the catch-all that follows would reduce them to a log
      // line.
      throw;
    } catch (...) {
      // A missing preset does not stop the conversion; in the featureless route the type check
      // further down still decides whether used-up meshes count as success.
      _log("AUTOB[3] preset handler attach failed: " + error_message(std::current_exception()));
    }
  }
  std::string used_id;
  try {
    used_id = _start_command_with_fallback(app, quad_convert_ids(), {"tspline"},
                                           std::vector<std::string>{"convert", "quad", "mesh"})
                  .used_id;
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    const std::string err = error_message(std::current_exception());
    _log("AUTOB[4] convert command launch failed: " + err);
    return {false, "convert command not started: " + err};
  }
  // The wait's answer goes only to the log: the commit is sent whatever it reports.
  const std::string ready_detail = _wait_form_convert_command_ready(app, ui, used_id, 3.0);
  _log("AUTOB[4] convert command launched: " + used_id + " / " + ready_detail);
  // A reference and not a copy, so that the polling loop sees what changes in the probe after the
  // commit.
  const auto& probe = state()._form_convert_probe;
  try {
    // The throw lands in the catch-all below, so a null app ends as a failed outcome.
    if (!app) throw platform::HostError("no application");
    app->executeTextCommand("NuCommands.CommitCmd");
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    const std::string err = error_message(std::current_exception());
    _log("AUTOB[5] CommitCmd failed: " + err);
    return {false, "commit failed: " + err};
  }
  _log("AUTOB[5] CommitCmd sent / type=" + probe.type_status + " / applied=" + probe.type_applied);

  // ---- verification ----
  const double started = platform::monotonic_seconds();
  // The wait may last at least 5 s, and one without any sign of activity is cut at 8 s or less: a
  // timeout of 60 gives 60 and 8, a timeout of 2 gives 5 and 5.
  const double budget = std::max(5.0, timeout_sec);
  const double quiet_timeout_sec = std::min(budget, 8.0);
  bool unverified_execution_logged = false;
  // Empty until growth is first seen; an empty optional equals no count, so the first poll that
  // sees growth cannot be accepted.
  std::optional<int> previous_ts;
  // Several bodies are accepted when there were as many targets; oneBodyContract is only logged
  // and does not affect the outcome.
  auto accept_growth = [&](int ts_now) -> FormConversionOutcome {
    const int added = ts_now - before_ts;
    evidence._hide_source_meshes();
    _log("AUTOB[6] OK tSplineBodies " + std::to_string(before_ts) + " -> " + std::to_string(ts_now) +
         " / added=" + std::to_string(added) + " / oneBodyContract=" + py_bool_str(added == 1));
    return {true, "tSplineBodies=" + std::to_string(ts_now) + " / added=" + std::to_string(added)};
  };
  auto reject_growth = [&](int ts_now) -> FormConversionOutcome {
    const std::string detail = "observable Form conversion created an unexpected T-spline body count: added=" +
                               std::to_string(ts_now - before_ts) + " / input MeshBodies=" + std::to_string(target_count) +
                               ". The one-body contract is not verified.";
    _log("AUTOB[6] REJECTED " + detail);
    remove_added_tsplines();
    return {false, detail};
  };
  while (platform::monotonic_seconds() - started <= budget) {
    _pump(app);
    // UserAbort and interrupts leave the loop; any other failure of the check is dropped, so that
    // it cannot end the wait.
    try {
      _check_abort(app);
    } catch (const UserAbort&) {
      // The abort check has cancelled the command; the attempt's own bodies go, the session stays.
      remove_added_tsplines();
      throw;
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
    }
    const int ts_now = evidence._ts_bodies_now();
    const int mesh_now = evidence._mesh_count();
    if (ts_now > before_ts) {
      // Bodies may arrive over several pumps: the count is taken once two polls agree and the
      // command has ended; more bodies than targets reject at once.
      if (ts_now - before_ts > target_count) return reject_growth(ts_now);
      // With 2 bodies before and 3 targets, a count of 4 keeps waiting and 6 has been rejected
      // above; 5 is accepted once the last growth seen was also 5 and the command is no longer
      // active.
      if (ts_now - before_ts == target_count && previous_ts == ts_now && !_command_is_active(ui, used_id)) {
        return accept_growth(ts_now);
      }
      previous_ts = ts_now;
    }
    // Without an observable Form feature new bodies may not show up in the count, so used-up
    // target meshes serve as evidence instead.
    if (featureless_direct) {
      const TargetMeshStatus status = evidence._target_mesh_status();
      const auto current_type = _design_type_code_v1760(design_type_now());
      const std::string type_status = probe.type_status;
      const bool executed_safe_convert = probe.executed && _featureless_convert_type_is_safe(type_status, used_id);
      const std::string meshes = std::to_string(before_meshes) + "->" + std::to_string(mesh_now);
      // All three must hold. An empty remaining count or type compares unequal to 0, so a value
      // that could not be read is not taken as proof.
      if (status.remaining == 0 && current_type == 0 && executed_safe_convert) {
        evidence._hide_source_meshes();
        absorb_failure([&] { _active_selections(ui)->clear(); });
        _log("AUTOB[6] OK featureless Direct/Form conversion: exact target MeshBody consumed / meshBodies " + meshes + " / " +
             status.detail + " / type=" + probe.type_status + " / applied=" + probe.type_applied);
        return {true, "featureless Direct/Form target consumed; " + status.detail};
      }
      // Logged once, after the first second; the wait itself goes on unchanged.
      if (!unverified_execution_logged && platform::monotonic_seconds() - started >= 1.0 && executed_safe_convert &&
          current_type == 0) {
        unverified_execution_logged = true;
        _log("AUTOB[6] UNVERIFIED featureless Direct/Form native execution: no observable T-spline result and source "
             "MeshBody remains. Waiting for target consumption or public tSplineBodies growth / meshBodies " +
             meshes + " / " + status.detail + " / type=" + type_status + " / command=" + used_id +
             " / applied=" + probe.type_applied);
      }
    }
    const double elapsed = platform::monotonic_seconds() - started;
    // Gives up early only when neither probe flag is set, no body was added and the mesh count is
    // unchanged. If any of these shows activity, the wait may use the full budget.
    if (elapsed >= quiet_timeout_sec && !probe.created && !probe.executed && evidence._ts_bodies_now() <= before_ts &&
        evidence._mesh_count() == before_meshes) {
      const std::string active = absorb_failure([&] { return ui ? ui->activeCommand() : std::string(); }, std::string());
      _log("AUTOB[6] evidence-free conversion wait stopped after " + zr_vantro_engine::py_format_fixed(elapsed, 1) +
           "s / command=" + used_id + " / active=" + (active.empty() ? std::string("(none)") : active) +
           " / created=False / executed=False");
      break;
    }
    _sleep_quietly(0.05);
  }

  // ---- no verified result within the wait ----
  const int mesh_now = evidence._mesh_count();
  _send_text_command_quietly(app, "NuCommands.CancelCmd");
  // Growth the wait saw but could not settle is judged on what stays after the cancel.
  if (evidence._ts_bodies_now() > before_ts) {
    _pump(app);
    const int ts_end = evidence._ts_bodies_now();
    // A single count decides here, as no further poll follows. With 2 bodies before and 3 targets,
    // 5 is accepted, 3 or 6 is rejected and the clean-up runs, and 2 falls through to the report.
    if (ts_end - before_ts == target_count) return accept_growth(ts_end);
    if (ts_end > before_ts) return reject_growth(ts_end);
  }
  // Read for the report only: targets found used up at this point no longer turn the outcome into
  // a success.
  const TargetMeshStatus status = evidence._target_mesh_status();
  const double waited = platform::monotonic_seconds() - started;
  const std::string detail =
      "no verified T-spline result within " + zr_vantro_engine::py_repr(zr_vantro_engine::py_round(waited, 1)) +
      "s / tSplineBodies=" + std::to_string(evidence._ts_bodies_now()) + " / meshBodies " + std::to_string(before_meshes) +
      "->" + std::to_string(mesh_now) + " / targetRemaining=" + text_or_none(status.remaining) + " (" + status.detail +
      ") / featurelessDirect=" + py_bool_str(featureless_direct) + " / executed=" + py_bool_str(probe.executed) +
      " / type=" + probe.type_status + " / applied=" + probe.type_applied;
  _log("AUTOB[6] " + detail);
  return {false, detail};
}

}  // namespace zr_vx_core
