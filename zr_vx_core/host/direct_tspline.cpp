/*
 * Drives the host's Form Convert command over a set of quad meshes and judges success by counting
 * T-spline bodies in the Form before and after. Control runs in a fixed order: find or add a Form,
 * record its present bodies, select the meshes, start the command, commit it, then poll until the
 * count settles. From the start of editing onwards, an exception passes through one clean-up that
 * uses the recorded tokens to tell new bodies from old. The caller gets either an open Form with a
 * count, or a finished Form with its solid or surface bodies.
 */
#include "zr_vx_core/host/direct_tspline.hpp"

#include <algorithm>
#include <set>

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

std::string design_type_text(platform::DesignTypes t) {
  return t == platform::DesignTypes::DirectDesignType ? "DirectDesignType" : "ParametricDesignType";
}

// Gives the host five rounds of pending events with a 0.1 second pause after each, about half a
// second in total.
void settle(const Ptr<platform::Application>& app) {
  for (int i = 0; i < 5; ++i) {
    _pump(app);
    _sleep_quietly(0.1);
  }
}

}  // namespace

DirectTSplineResult _convert_quadmesh_to_single_tspline_v154(const Ptr<platform::Application>& app,
                                                             const Ptr<platform::UserInterface>& ui,
                                                             const Ptr<platform::Component>& root_comp,
                                                             const std::vector<Ptr<platform::MeshBody>>& mesh_bodies,
                                                             bool leave_form_open, std::optional<int> expected_max_bodies,
                                                             bool allow_create) {
  std::vector<Ptr<platform::MeshBody>> valid;
  for (const auto& m : mesh_bodies) {
    if (_is_valid(m)) valid.push_back(m);
  }
  if (valid.empty()) throw std::runtime_error("Direct T-spline conversion has no valid MeshBody");
  // Without a given maximum, one body per valid mesh is allowed, so three valid meshes allow
  // three. A given value of 0 or less is raised to 1.
  const int expected = std::max(1, expected_max_bodies.value_or(static_cast<int>(valid.size())));
  auto forms = absorb_failure([&] { return member_or_empty(root_comp->features(), &platform::Features::formFeatures); }, Ptr<platform::FormFeatures>());
  if (!forms) throw std::runtime_error("formFeatures collection is not available");
  // This snapshot has to precede the conversion: the fallback at the end finds result bodies by
  // their absence from it.
  const auto before_tokens = _all_body_tokens(_all_root_brep_bodies(root_comp));
  auto design = absorb_failure([&] { return platform::Design::cast(app->activeProduct()); }, Ptr<platform::Design>());
  // Reading the design type may fail on the host side; the step is then logged without it rather
  // than stopping the run.
  if (!absorb_failure([&] {
        _log("DIRECT-TS[0] settle start / designType=" + (design ? design_type_text(design->designType()) : std::string("?")));
      })) {
    _log("DIRECT-TS[0] settle start");
  }
  absorb_failure([&] { require_handle(ui, "user interface")->terminateActiveCommand(); });
  settle(app);

  _log("DIRECT-TS[1] Form entry check (gate opens it beforehand, v1.7.19)");
  Ptr<platform::FormFeature> form;
  bool created_via_ui = false, created_here = false;
  // A Form already in edit takes precedence over adding one. The flag set here later skips
  // startEdit and, because created_here stays false, keeps the clean-up from finishing or deleting
  // that Form.
  absorb_failure([&] {
    auto edit = platform::FormFeature::cast(design ? design->activeEditObject() : nullptr);
    if (_is_valid(edit)) {
      form = edit;
      created_via_ui = true;
      _log("DIRECT-TS[1m] Form session found; using it");
    }
  });
  if (!form && allow_create) {
    // The host gets another settling period before a feature is added, on top of the one after the
    // active command was ended.
    settle(app);
    try {
      auto added = forms->add();
      if (_is_valid(added)) {
        form = added;
        created_here = true;
        _log("DIRECT-TS[1c] formFeatures.add fallback OK (settled)");
      }
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      // An interrupt must leave at once; the catch-all below would reduce it to a log line and let
      // the run go on.
      throw;
    } catch (...) {
      _log("DIRECT-TS[1c] formFeatures.add fallback failed: " + error_message(std::current_exception()));
    }
  }
  if (!form) {
    throw std::runtime_error(_tr(
        "フォーム環境が開いていません。quadメッシュは作成済みです。手動でフォームを作成し、ユーティリティ > 変換 で「四角形メッシュをT-Splineに」を実行してください。",
        "No Form session is open. The quad mesh is already created; open a Form manually and run Utilities > Convert > Quad "
        "Mesh to T-Spline."));
  }
  _name_feature(form, "ZR Quad Mesh -> Single T-Spline");

  // The T-spline bodies the Form holds before anything of the attempt can fail, by token: the
  // clean-up takes back only bodies outside it, and none while it could not be read.
  auto before_ts = _form_tspline_tokens(form);
  // A failed attempt ends with nothing selected and no command running, and takes back what it
  // left before its error goes on: the T-spline bodies it added, newest first, and a Form feature
  // it made itself; a Form found in edit stays open.
  auto clean_up = [&] {
    absorb_failure([&] {
      if (const auto selections = ui ? ui->activeSelections() : nullptr) selections->clear();
    });
    _send_text_command_quietly(app, "NuCommands.CancelCmd");
    // The new bodies are collected before the Form is finished or deleted, while its T-spline
    // collection can still be compared with the baseline.
    const auto mine = _form_tsplines_added_since(form, before_ts);
    for (auto it = mine.rbegin(); it != mine.rend(); ++it) absorb_failure([&] { (*it)->deleteMe(); });
    if (created_here) {
      // Editing is ended before the delete. The Form is then tested again, since it may no longer
      // be valid after finishEdit.
      absorb_failure([&] { form->finishEdit(); });
      if (_is_valid(form)) absorb_failure([&] { form->deleteMe(); });
    }
    _pump(app);
  };

  try {
    if (created_via_ui) {
      _log("DIRECT-TS[2] already in Form edit; startEdit skipped");
    } else {
      _log("DIRECT-TS[2] startEdit");
      if (!form->startEdit()) throw std::runtime_error("FormFeature.startEdit failed");
    }
    // Lets the host carry out the entry into editing before the body count is read.
    app->doEvents();
    // Nothing of the conversion is in the Form yet: a baseline that could not be read is read again.
    if (!before_ts) before_ts = _form_tspline_tokens(form);
    // Growth is measured against this count, so bodies already in the Form do not pass for
    // results: 2 before and 5 after is a growth of 3.
    const int before_ts_count = _form_tspline_count(form);

    _log("DIRECT-TS[3] form session open / selecting mesh bodies");
    // The convert command works on the current selection, so leftovers from the user must go
    // before the meshes are added.
    absorb_failure([&] { _active_selections(ui)->clear(); });
    const int selected = _add_meshes_to_selection(ui, valid, "Direct quad MeshBody selection failed: ", true);
    // A partial selection is refused, because converting some of the meshes would still show
    // growth and look like success.
    if (selected != static_cast<int>(valid.size())) {
      throw std::runtime_error("Direct T-spline conversion selected " + std::to_string(selected) + "/" +
                               std::to_string(valid.size()) + " MeshBodies");
    }

    _log("DIRECT-TS[4] convert command launch");
    // The preset hooks live until the result wait ends.
    PresetHookScope hooks(kFormConvertHookKind);
    _attach_tspline_convert_preset_handlers(app, ui, false, "quad_mesh");
    // The id that really started is kept, as the ready check, the end of the wait and the returned
    // result all refer to it.
    const auto started = _start_command_with_fallback(
        app,
        {"TSplineConvertQuadMeshCommand", "TSplineConvertMeshCommand", "ConvertQuadMeshToTSplineCommand",
         "TSplineMeshToTSplineCommand", "TSpline2BRepCommand"},
        {"tspline"}, std::vector<std::string>{"convert", "quad", "mesh"});
    const std::string ready = _wait_form_convert_command_ready(app, ui, started.used_id, 3.0);
    _log("DIRECT-TS[5] command launched (" + started.used_id + ") / " + ready + " / CommitCmd");
    app->executeTextCommand("NuCommands.CommitCmd");
    _log("DIRECT-TS[6] CommitCmd done / waiting for tSplineBodies");

    // The wait: after the first growth it goes on until two polls agree and the command has
    // ended, so that bodies the host adds over several pumps are all counted; growth above the
    // expected number is refused at once.
    const double start = platform::monotonic_seconds();
    int count = before_ts_count;
    std::optional<int> previous;
    // Events are pumped in each round because the host creates the bodies on this same loop;
    // without that the count could not move. The abort check sits inside so that Esc works during
    // a long conversion.
    while (platform::monotonic_seconds() - start <= 120.0) {
      app->doEvents();
      _check_abort(app);
      count = _form_tspline_count(form);
      if (count - before_ts_count > expected) break;
      if (count > before_ts_count) {
        // The first poll with growth cannot end the wait, since an empty previous equals no count.
        // From a baseline of 2, polls of 3, 4, 4 may end at the last one, provided the command is
        // no longer active.
        if (previous == count && !_command_is_active(ui, started.used_id)) break;
        previous = count;
      }
      _sleep_quietly(0.05);
    }
    // This covers the timeout without growth. When the time runs out with growth inside the limit,
    // the last count read is accepted and the run continues.
    if (count <= before_ts_count) {
      _send_text_command_quietly(app, "NuCommands.CancelCmd");
      const std::vector<std::string> tried(started.tried.begin(),
                                           started.tried.begin() + std::min<std::size_t>(started.tried.size(), 8));
      // The probe's type status and applied value go into the message, so the log shows how far
      // the command's preset got.
      const auto& probe = state()._form_convert_probe;
      throw std::runtime_error("Direct Quad Mesh conversion created no T-spline body within 120 seconds (command=" +
                               started.used_id + " / tried=" + list_text(tried) + " / type=" + probe.type_status +
                               " / applied=" + probe.type_applied + ")");
    }
    const int growth = count - before_ts_count;
    if (growth > expected) {
      throw std::runtime_error("Direct Quad Mesh conversion created " + std::to_string(growth) + " T-spline bodies from " +
                               std::to_string(valid.size()) + " MeshBody input(s); expected at most " +
                               std::to_string(expected) + ". The source mesh is not one connected conformal component.");
    }
    _log("DIRECT-TS[7] tSplineBodies detected: " + std::to_string(before_ts_count) + " -> " + std::to_string(count) +
         " / renaming new bodies");
    // The new bodies by token; without a baseline, those past the count before the conversion.
    std::vector<Ptr<platform::TSplineBody>> fresh = _form_tsplines_added_since(form, before_ts);
    if (!before_ts) {
      // This relies on the collection listing older bodies first: with 2 before and 5 now, indices
      // 2 to 4 are taken as new.
      const auto all = _iter_api_collection(absorb_failure([&] { return form->tSplineBodies(); }, Ptr<platform::TSplineBodies>()));
      for (std::size_t i = static_cast<std::size_t>(before_ts_count); i < all.size(); ++i)
        if (all[i]) fresh.push_back(all[i]);
    }
    std::vector<std::string> names;
    int number = 0;
    for (const auto& b : fresh) {
      char name[48];
      std::snprintf(name, sizeof name, "ZR_TSpline_Connected_%03d", ++number);
      // The name is read back after it is set, so the log shows what the host holds. A body that
      // refuses its name is absent from the list, but its number is used up.
      absorb_failure([&] {
        b->name(name);
        names.push_back(b->name());
      });
    }
    _log("DIRECT-TS[8] hiding source mesh bodies");
    // The sources are hidden only after the growth has been accepted, so a refused conversion
    // leaves them visible.
    for (const auto& m : valid) _hide_body(m);
    _log("Direct Quad Mesh -> T-spline accepted: command=" + started.used_id + " / meshBodies=" + std::to_string(valid.size()) +
         " / tSplineBodies=" + std::to_string(growth) + " / names=" + list_text(names));
    // With the Form left open no BRep bodies are collected: the result list is empty and the
    // caller has the growth to go by.
    if (leave_form_open) {
      _log("DIRECT-TS[9] leaving Form open / clearing selections");
      absorb_failure([&] { _active_selections(ui)->clear(); });
      _log("DIRECT-TS[10] returning with Form open");
      return {form, {}, true, growth, started.used_id};
    }
    _log("DIRECT-TS[9] finishEdit");
    if (!form->finishEdit()) throw std::runtime_error("FormFeature.finishEdit failed");
    app->doEvents();
    _log("DIRECT-TS[10] finishEdit done / collecting result bodies");
    std::vector<Ptr<platform::BRepBody>> results;
    // The Form's own body list is asked first; if it yields nothing valid, the root component is
    // searched for bodies whose tokens are not in the early snapshot.
    for (const auto& b : _iter_api_collection(absorb_failure([&] { return form->bodies(); }, Ptr<platform::BRepBodies>()))) {
      if (_is_valid(b)) results.push_back(b);
    }
    if (results.empty()) {
      for (const auto& b : _all_root_brep_bodies(root_comp)) {
        if (_is_valid(b) && !before_tokens.count(_body_token(b))) results.push_back(b);
      }
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
      char name[48];
      std::snprintf(name, sizeof name, "ZR_TSpline_Result_%03zu", i + 1);
      _name_body(results[i], name);
      _show_body(results[i]);
    }
    if (results.empty()) throw std::runtime_error("Direct T-spline conversion finished but produced no result body");
    return {form, results, false, growth, started.used_id};
  } catch (...) {
    // The bare rethrow after the clean-up keeps the type of the error, so a user abort still
    // reaches the caller as an abort.
    clean_up();
    throw;
  }
}

}  // namespace zr_vx_core
