/*
 * Turns the faces of BRep bodies into T-spline bodies by driving the host's own Convert command
 * inside a new Form feature. The route selects the faces, attaches the preset handlers, starts and
 * commits the command, then polls the Form's T-spline count until it grows. From there it either
 * returns with the Form open, perhaps with a seam or Merge Edge tool started, or finishes the Form
 * and collects the new bodies. The body tokens and the T-spline count must be read before the
 * conversion, because success is judged by the difference.
 */
#include "zr_vx_core/host/brep_tspline.hpp"

#include <cstdio>

#include "platform/api/clock.hpp"
#include "platform/api/features.hpp"
#include "zr_vx_core/host/body_inventory.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/form_convert.hpp"
#include "zr_vx_core/host/form_session.hpp"
#include "zr_vx_core/host/native_commands.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/list_text.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {
namespace {

using platform::Ptr;

// An empty action counts as off. The preset handlers and the choice of the seam tool both ask
// this, so they agree on whether a seam action is wanted.
bool switched_off(const std::string& action) {
  const std::string a = _norm_text_for_match(action);
  return a.empty() || a == "none" || a == "off" || a == "false" || a == "0";
}

// One command to try: the label goes into the log and back to the caller, and the three lists are
// handed to _start_command_with_fallback.
struct SeamAttempt {
  const char* label;
  std::vector<std::string> ids;
  std::vector<std::string> all;
  std::vector<std::string> any;
};

}  // namespace

// Tries the attempts in order and returns the label and command id of the first that starts. Each
// failure is logged and collected, and the joined list is thrown only when every attempt has
// failed.
std::pair<std::string, std::string> _start_tspline_internal_seam_tool(const Ptr<platform::Application>& app,
                                                                     const std::string& action) {
  if (switched_off(action)) return {"", ""};
  const std::string a = _norm_text_for_match(action);
  const SeamAttempt freeze{"固定 / Freeze",
                           {"TSplineFreezeCommand", "TSplineFixCommand", "TSplineFreezeSelectionCommand", "FreezeCommand",
                            "FixCommand", "TSplineFreezeFacesCommand", "TSplineFreezeEdgeCommand"},
                           {"freeze"},
                           {"tspline", "t-spline", "form"}};
  const SeamAttempt fix{"固定 / Fix", {"TSplineFixCommand", "FixCommand", "TSplineFixedCommand"}, {"fix"}, {"tspline", "t-spline", "form"}};
  const std::vector<std::string> crease_ids{"TSplineCreaseCommand", "CreaseCommand", "TSplineAddCreaseCommand"};
  const std::vector<std::string> crease_any{"tspline", "t-spline", "edge", "form"};
  std::vector<SeamAttempt> attempts;
  if (a == "freeze" || a == "fix" || a == "fixed" || a == "固定") {
    // Freeze comes first even when the action says fix; Crease is the last resort. A crease
    // action, by contrast, has no fallback to the other two.
    attempts = {freeze, fix, SeamAttempt{"折り目 / Crease fallback", crease_ids, {"crease"}, crease_any}};
  } else if (a == "crease" || a == "hard" || a == "折り目") {
    attempts = {SeamAttempt{"折り目 / Crease", crease_ids, {"crease"}, crease_any}};
  } else {
    // An unknown action starts nothing and is not an error, so the caller gets empty strings just
    // as for a switched-off one.
    return {"", ""};
  }
  std::vector<std::string> errors;
  for (const auto& at : attempts) {
    try {
      const auto started = _start_command_with_fallback(app, at.ids, at.all, at.any);
      const std::vector<std::string> tried(started.tried.begin(),
                                           started.tried.begin() + std::min<std::size_t>(started.tried.size(), 8));
      _log(std::string("Internal seam tool opened: ") + at.label + " / id=" + started.used_id + " / tried=" + list_text(tried));
      return {at.label, started.used_id};
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      // An interrupt must stop the whole run, not count as a failed attempt that moves on to the
      // next command.
      throw;
    } catch (...) {
      const std::string err = error_message(std::current_exception());
      errors.push_back(std::string(at.label) + ": " + err);
      _log(std::string("Internal seam tool failed: ") + at.label + " / " + err);
      _pump(app);
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < errors.size(); ++i) joined += (i ? " | " : "") + errors[i];
  throw std::runtime_error(_tr("内部継ぎ目処理コマンドを開始できません: ", "Could not start the internal-seam command: ") + joined);
}

// Has two kinds of result. With the Form left open, result_bodies is empty and manual_step names
// the tool opened or the step left to the user, or is empty. With the Form finished, the bodies
// are listed and manual_step is empty.
BrepFacesFormResult _convert_brepfaces_to_tspline(const Ptr<platform::Application>& app, const Ptr<platform::UserInterface>& ui,
                                                  const Ptr<platform::Component>& root_comp,
                                                  const std::vector<Ptr<platform::BRepBody>>& brep_bodies,
                                                  bool open_merge_dialog, bool leave_form_open, bool stay_in_form_edit,
                                                  const std::string& internal_seam_action) {
  if (stay_in_form_edit) leave_form_open = true;
  std::vector<Ptr<platform::BRepBody>> bodies;
  for (const auto& b : brep_bodies) {
    if (_is_valid(b)) bodies.push_back(b);
  }
  if (bodies.empty()) throw std::runtime_error(_tr("T-spline化する対象BRepボディがありません", "No BRep body to convert to T-spline."));
  auto forms = absorb_failure([&] { return member_or_empty(root_comp->features(), &platform::Features::formFeatures); }, Ptr<platform::FormFeatures>());
  if (!forms) throw std::runtime_error("formFeatures collection is not available");
  // Taken before the Form feature exists, so that after finishing, a body whose token is not in
  // this set is known to be new.
  const auto before_tokens = _all_body_tokens(_all_root_brep_bodies(root_comp));
  auto form = forms->add();
  if (!form) throw std::runtime_error("FormFeature creation failed");
  _name_feature(form, "ZR Organic BRep Faces -> T-Spline");
  if (!form->startEdit()) throw std::runtime_error("FormFeature.startEdit failed");
  app->doEvents();
  const int before = _form_tspline_count(form);
  // A failed conversion is kept here instead of being thrown at once, because the Form must still
  // be finished and may have left bodies that count as a result.
  std::exception_ptr conversion_error;
  try {
    // Starts from an empty selection, so that the command does not also receive what the user had
    // selected.
    absorb_failure([&] { _active_selections(ui)->clear(); });
    int selected = 0;
    for (const auto& b : bodies) {
      absorb_failure([&] {
        const auto faces = b ? b->faces() : nullptr;
        const std::size_t n = faces ? faces->count() : 0;
        for (std::size_t i = 0; i < n; ++i) {
          // Failures are absorbed face by face, so one face that cannot be selected does not keep
          // the others out. The conversion goes on with a partial selection and gives up only at
          // zero.
          if (absorb_failure([&] { _active_selections(ui)->add(faces->item(i)); })) ++selected;
        }
      });
    }
    if (selected < 1) throw std::runtime_error(_tr("BRep面を選択できません", "Could not select the BRep faces."));
    // The preset hooks live until the result wait ends.
    PresetHookScope hooks(kFormConvertHookKind);
    _attach_tspline_convert_preset_handlers(app, ui, !switched_off(internal_seam_action), "brep_faces");
    const auto started = _start_command_with_fallback(
        app, {"TSplineConvertBRepCommand", "ConvertBRepToTSplineCommand", "TSplineBRepToTSplineCommand", "TSpline2BRepCommand"},
        {"tspline"}, std::vector<std::string>{"convert", "2brep", "brep", "quad", "mesh"});
    const std::string ready = _wait_form_convert_command_ready(app, ui, started.used_id, 3.0);
    app->executeTextCommand("NuCommands.CommitCmd");
    _log("brep-face tspline convert committed via " + started.used_id + " / " + ready);
    // A monotonic clock keeps the 60-second limit independent of changes to the system time. Each
    // pass lets the host handle its events and checks for the user's abort before it counts again.
    const double start = platform::monotonic_seconds();
    int count = before;
    while (platform::monotonic_seconds() - start <= 60.0) {
      app->doEvents();
      _check_abort(app);
      count = _form_tspline_count(form);
      if (count > before) break;
      _sleep_quietly(0.05);
    }
    // Cancels the command still pending before reporting. The exception is caught below in this
    // function, so the Form is still finished and searched for bodies.
    if (count <= before) {
      _send_text_command_quietly(app, "NuCommands.CancelCmd");
      const auto& probe = state()._form_convert_probe;
      throw std::runtime_error("BRep-face conversion created no T-spline body within 60 seconds (command=" + started.used_id +
                               " / type=" + probe.type_status + " / applied=" + probe.type_applied + ")");
    }
    _log("BRepFaces->TSpline verified: tSplineBodies " + std::to_string(before) + " -> " + std::to_string(count));
    // The seam tool needs an open Form, so the action opens nothing when the Form is to be
    // finished. It also takes precedence: once this branch is entered, Merge Edge is not offered.
    if (leave_form_open && !switched_off(internal_seam_action)) {
      try {
        const auto tool = _start_tspline_internal_seam_tool(app, internal_seam_action);
        _pump(app);
        // For an action that names no known tool, tool.first is empty and the Form simply stays
        // open.
        return {form, {}, true, tool.first};
      } catch (const zr_vantro_engine::EngineInterrupt&) {
        throw;
      } catch (...) {
        _log("Internal seam tool open failed; leaving Form open for manual seam fixing: " +
             error_message(std::current_exception()));
        absorb_failure([&] { _active_selections(ui)->clear(); });
        return {form, {}, true, "manual_internal_seam"};
      }
    }
    // A Merge Edge dialog that opens keeps the Form open even if leave_form_open is false. If it
    // cannot be opened, that flag decides: true returns with the Form open, false goes on to
    // finish it.
    if (open_merge_dialog) {
      absorb_failure([&] { _active_selections(ui)->clear(); });
      try {
        const auto merge = _start_command_with_fallback(app, {"TSplineMergeEdgeCommand", "MergeEdgeCommand"}, {"merge"},
                                                        std::vector<std::string>{"edge"});
        _pump(app);
        _log("Merge Edge dialog opened via " + merge.used_id);
        return {form, {}, true, "merge"};
      } catch (const zr_vantro_engine::EngineInterrupt&) {
        throw;
      } catch (...) {
        _log("Merge Edge dialog open failed: " + error_message(std::current_exception()));
        if (leave_form_open) return {form, {}, true, "manual_merge_failed"};
      }
    }
    if (leave_form_open) {
      absorb_failure([&] { _active_selections(ui)->clear(); });
      return {form, {}, true, ""};
    }
  } catch (const UserAbort&) {
    // Esc leaves this route after its own clean-up: the T-spline bodies it made, newest first,
    // and its Form feature go; no result is made of what was half done.
    auto list = _iter_api_collection(absorb_failure([&] { return form->tSplineBodies(); }, Ptr<platform::TSplineBodies>()));
    for (auto it = list.rbegin(); it != list.rend(); ++it) absorb_failure([&] { (*it)->deleteMe(); });
    absorb_failure([&] { form->finishEdit(); });
    if (_is_valid(form)) absorb_failure([&] { form->deleteMe(); });
    absorb_failure([&] { _active_selections(ui)->clear(); });
    throw;
  } catch (...) {
    rethrow_interrupt();
    // A user abort has its own handler above, so what arrives here is an ordinary failure, kept
    // for the message if no body turns up.
    conversion_error = std::current_exception();
    _log("BRepFaces->TSpline convert failed:\n" + traceback_text(conversion_error));
  }
  absorb_failure([&] { _active_selections(ui)->clear(); });
  try {
    // A failure here is only logged; whether new bodies exist decides the outcome.
    form->finishEdit();
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    _log("FormFeature.finishEdit failed: " + error_message(std::current_exception()));
  }
  std::vector<Ptr<platform::BRepBody>> results;
  for (const auto& b : _all_root_brep_bodies(root_comp)) {
    if (_is_valid(b) && !before_tokens.count(_body_token(b))) results.push_back(b);
  }
  if (results.empty()) {
    // Without a new body the Form feature is of no use and is removed. The conversion's own error
    // is then reported in preference to the general message; when bodies were found, that error
    // stays in the log only.
    absorb_failure([&] { form->deleteMe(); });
    if (conversion_error) {
      const std::string e = error_message(conversion_error);
      throw std::runtime_error(_tr("Form変換失敗: " + e, "Form conversion failed: " + e));
    }
    throw std::runtime_error(_tr("Form変換が新しいボディを生成しませんでした", "Form conversion did not create a new body."));
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    // Numbers start at 1 and are padded to three digits: the first body is ZR_TSpline_Result_001,
    // the thousandth ends in 1000. Prefix, a 20-digit number and the terminator take 39 bytes, so
    // 48 suffice.
    char name[48];
    std::snprintf(name, sizeof name, "ZR_TSpline_Result_%03zu", i + 1);
    _name_body(results[i], name);
    _show_body(results[i]);
  }
  return {form, results, false, ""};
}

}  // namespace zr_vx_core
