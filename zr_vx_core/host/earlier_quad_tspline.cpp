/*
 * Converts quad meshes in a Form feature that it adds itself, using text commands, and judges the
 * outcome by the BRep bodies that exist once the Form is closed. An error from the command phase
 * is therefore stored, not thrown: the Form is closed first, the root bodies are compared with a
 * snapshot taken at the start, and the stored text is used only if nothing new is found.
 * Interrupts are the exception and leave right after the closing step.
 */
#include "zr_vx_core/host/earlier_quad_tspline.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/api/features.hpp"
#include "zr_vx_core/host/body_inventory.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/form_session.hpp"
#include "zr_vx_core/host/mesh_convert.hpp"
#include "zr_vx_core/host/native_commands.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/list_text.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {
namespace {

using platform::Ptr;

// Starts the Form environment's Convert: its known id twice, then the listing's T-spline
// convert ids. Throws the bilingual start failure when none starts.
void start_convert(const Ptr<platform::Application>& app) {
  // The known id is entered from the start, so the loop over discovered ids does not run it a
  // third time.
  std::vector<std::string> tried{"TSpline2BRepCommand"};
  std::string last_error = "None";
  // An ordinary failure becomes false plus a text in last_error, which lets the callers below move
  // on to the next attempt; an interrupt passes through.
  auto start = [&](const std::string& id) {
    try {
      app->executeTextCommand("Commands.Start " + id);
      return true;
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      last_error = error_message(std::current_exception());
      return false;
    }
  };
  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (start("TSpline2BRepCommand")) return;
    _log("TSpline2BRepCommand start attempt " + std::to_string(attempt) + " failed: " + last_error);
    // Pending host events are worked off before the next attempt, in case the refusal came from a
    // state that was still changing.
    _pump(app);
  }
  // The search itself has no practical limit; just the logged list is cut, to 40 entries, and ids
  // beyond those are still tried.
  const auto candidates = _discover_command_ids(app, {"tspline"}, std::vector<std::string>{"convert", "2brep", "quad", "mesh"},
                                                std::numeric_limits<int>::max());
  const std::vector<std::string> shown(candidates.begin(), candidates.begin() + std::min<std::size_t>(candidates.size(), 40));
  _log("TSpline convert candidates discovered: " + list_text(shown));
  for (const auto& id : candidates) {
    if (std::find(tried.begin(), tried.end(), id) != tried.end()) continue;
    tried.push_back(id);
    if (start(id)) {
      _log("convert started via discovered command: " + id);
      return;
    }
    _log("discovered candidate " + id + " failed: " + last_error);
    _pump(app);
  }
  // The message names at most eight ids, with the known one first, and ends with the error of the
  // last attempt.
  std::string listed;
  for (std::size_t i = 0; i < std::min<std::size_t>(tried.size(), 8); ++i) listed += (i ? ", " : "") + tried[i];
  throw std::runtime_error(_tr("Convertコマンドを開始できません（試行: " + listed + "）: " + last_error,
                               "Could not start the Convert command (tried: " + listed + "): " + last_error));
}

}  // namespace

std::pair<Ptr<platform::FormFeature>, std::vector<Ptr<platform::BRepBody>>> _convert_quadmesh_to_tspline(
    const Ptr<platform::Application>& app, const Ptr<platform::UserInterface>& ui, const Ptr<platform::Component>& root_comp,
    const std::vector<Ptr<platform::MeshBody>>& mesh_bodies) {
  std::vector<Ptr<platform::MeshBody>> valid;
  for (const auto& m : mesh_bodies) {
    if (_is_valid(m)) valid.push_back(m);
  }
  if (valid.empty()) throw std::runtime_error("no valid quad MeshBody to convert");
  auto forms = absorb_failure([&] { return member_or_empty(root_comp->features(), &platform::Features::formFeatures); }, Ptr<platform::FormFeatures>());
  if (!forms) throw std::runtime_error("formFeatures collection is not available");
  // Taken before the Form exists, so whatever body is missing from this set later counts as a
  // result of this call.
  const auto before = _all_body_tokens(_all_root_brep_bodies(root_comp));
  auto form = forms->add();
  if (!form) throw std::runtime_error("FormFeature creation failed");
  _name_feature(form, "ZR Quad Mesh -> T-Spline");
  if (!form->startEdit()) throw std::runtime_error("FormFeature.startEdit failed");
  app->doEvents();

  std::optional<std::string> conversion_error;
  // Closing is shared by the normal path and the interrupt path. A refused finishEdit is logged
  // and not thrown, because the search for result bodies must still run.
  auto close_form = [&] {
    absorb_failure([&] { _active_selections(ui)->clear(); });
    try {
      if (!form->finishEdit()) throw platform::HostError("finishEdit refused");
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      _log("FormFeature.finishEdit failed: " + error_message(std::current_exception()));
    }
  };
  try {
    _activate_design_workspace(app, ui);
    _pump(app);
    absorb_failure([&] { _active_selections(ui)->clear(); });
    // One selected mesh is enough to go on here; meshes that could not be selected do not stop the
    // others.
    if (_add_meshes_to_selection(ui, valid, "activeSelections.add failed: ", false) < 1) {
      throw std::runtime_error("MeshBody could not be pre-selected (meshes inside a BaseFeature cannot be selected).");
    }
    start_convert(app);
    _pump(app);
    app->executeTextCommand("NuCommands.CommitCmd");
    _pump(app);
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    close_form();
    throw;
  } catch (...) {
    // The text is kept because it is the likely cause to report if no body appears; the full trace
    // goes to the log now.
    conversion_error = error_message(std::current_exception());
    _log("Quad->TSpline convert text-commands failed:\n" + traceback_text(std::current_exception()));
  }
  close_form();

  std::vector<Ptr<platform::BRepBody>> results;
  for (const auto& b : _all_root_brep_bodies(root_comp)) {
    if (_is_valid(b) && !before.count(_body_token(b))) results.push_back(b);
  }
  // The new bodies decide, not the stored error: if the command phase threw but a body appeared,
  // the call succeeds. Without one, the Form added above is removed before the failure is
  // reported.
  if (results.empty()) {
    absorb_failure([&] { form->deleteMe(); });
    throw std::runtime_error("Quad->TSpline conversion failed: " +
                             conversion_error.value_or("Quad->TSpline conversion produced no bodies (Convert command may "
                                                       "have changed in this Fusion build)"));
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "ZR_TSpline_Result_%03zu", i + 1);
    absorb_failure([&] {
      _name_body(results[i], name);
      _show_body(results[i]);
    });
  }
  return {form, results};
}

}  // namespace zr_vx_core
