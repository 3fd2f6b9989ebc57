/*
 * Turns the result of a finished run into a PendingConversion record and starts its deferred
 * conversion. The record goes into the shared state's slot, the custom event is registered with a
 * fresh handler, and one firing sets the chain going. Failures raised as exceptions after the slot
 * is filled empty it again, and the user is told to convert by hand.
 */
#include "zr_vx_core/command/deferred_handoff.hpp"

#include <memory>

#include "platform/api/application.hpp"
#include "platform/api/ui.hpp"
#include "zr_vx_core/command/deferred_handler.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

PendingConversion _pending_conversion_from_run(const BuildOutcome& outcome, const DialogRunSettings& settings,
                                               bool source_is_solid) {
  PendingConversion p;
  p.mesh_names = outcome.mesh_body_names;
  p.summary = outcome.summary;
  p.obj_path = outcome.obj_path;
  p.raw_obj_path = outcome.raw_obj_path;
  p.obj_unit = settings.obj_unit;
  p.open_merge_dialog = settings.open_merge_dialog;
  p.deferred_mode = settings.output_mode;
  p.leave_form_open = settings.output_mode == OutputMode::organic_form;
  p.brep_face_limit = settings.brep_face_limit;
  // Both conditions must hold: with open_internal_freeze set but another output mode, the action
  // is still "none".
  p.internal_seam_action = settings.open_internal_freeze && settings.output_mode == OutputMode::organic_form ? "freeze" : "none";
  // The tokens here and the damage flag below come from the shared state, not from outcome, so
  // build the record before another run changes them.
  p.open_body_tokens = state()._last_open_body_tokens;
  p.auto_form = settings.auto_form_finish && source_is_solid && !state().LAST_RUN_DAMAGED;
  return p;
}

void _handoff_deferred_conversion(PendingConversion pending) {
  auto& st = state();
  // One conversion at a time: a record still waiting for its timer is never replaced (the run
  // is refused before it starts; this guards the hand-off itself).
  if (_deferred_conversion_in_progress()) {
    _log("deferred conversion not started: the previous conversion is still in progress");
    if (st._ui)
      absorb_failure([&] { st._ui->messageBox(_status_message(_deferred_conversion_busy_message()), std::string(CMD_NAME)); });
    return;
  }
  // Fill the slot before firing, since a firing takes its record from there.
  st._ts_pending = std::make_shared<PendingConversion>(std::move(pending));
  try {
    auto app = platform::Application::get();
    if (!app) throw platform::HostError("no running application");
    const std::string id(TS_EVENT_ID);
    // An earlier conversion may have left the id registered; having nothing to unregister is no
    // reason to stop.
    absorb_failure([&] { app->unregisterCustomEvent(id); });
    auto event = app->registerCustomEvent(id);
    if (!event) throw platform::HostError("the deferred event could not be registered");
    auto handler = std::make_shared<TSplineDeferredHandler>();
    if (!event->add(handler)) throw platform::HostError("the deferred handler could not be connected");
    // The state's list shares ownership, so the handler outlives this function.
    st._handlers.push_back(handler);
    if (!app->fireCustomEvent(id, "")) throw platform::HostError("the deferred event could not be fired");
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (const std::exception& e) {
    // A record left in the slot would count as a conversion in progress and make later runs be
    // refused.
    st._ts_pending.reset();
    _log("deferred event registration failed:\n" + traceback_text(e));
    if (st._ui)
      absorb_failure([&] {
        st._ui->messageBox(_status_message(_tr("遅延変換の登録に失敗しました。", "Failed to register the deferred conversion."),
                                           _tr("Quad MeshBodyから手動で 有機BRep化→Form変換 を行ってください。",
                                               "Convert manually from the Quad MeshBody: Organic BRep -> Form.")),
                           std::string(CMD_NAME));
      });
  }
}

}  // namespace zr_vx_core
