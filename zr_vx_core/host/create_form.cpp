/*
 * Opens a Form by trying three command routes in turn and polling the host after a launch until a
 * Form feature shows up. The first route starts a fixed text command, the second executes up to
 * six ranked candidates from the panel and definition search, and the third passes a list of ids
 * to the fallback launcher. A failure in the first two is logged and leads on to the next attempt,
 * while an EngineInterrupt ends the whole sequence.
 */
#include "zr_vx_core/host/create_form.hpp"

#include <algorithm>
#include <cctype>

#include "platform/api/clock.hpp"
#include "platform/api/features.hpp"
#include "zr_vx_core/host/form_session.hpp"
#include "zr_vx_core/host/native_commands.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {
namespace {

std::string lower(std::string s) {
  // The cast matters because tolower is undefined for negative char values, which bytes outside
  // ASCII can have.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool has(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }

// Keeps commands that leave a Form out of the Create Form candidates. The id must already be lower
// case and is searched for substrings; the name has to match exactly.
bool excluded(const std::string& id_low, const std::string& name) {
  return has(id_low, "stop") || has(id_low, "finish") || has(id_low, "exit") || name == "フォームを終了" || name == "Finish Form";
}

}  // namespace

bool _id_has_word(const std::string& id, const std::string& word) {
  // Starts with one empty word so that back() is valid from the first character. Digits stay with
  // the word before them: "Sculpt_Form2Panel" becomes sculpt, form2, panel, so "form" is not found
  // in it.
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < id.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    if (c == '_' || c == '-' || c == ' ') {
      words.emplace_back();
      continue;
    }
    // A capital starts a word after a small letter or digit, or before a small letter (the end
    // of a run of capitals: "TSplineForm" -> T, Spline, Form).
    const bool upper = std::isupper(c) != 0;
    // A non-empty current word means that the previous character was added to it, so i is at least
    // 1 and id[i - 1] exists.
    if (upper && !words.back().empty()) {
      const unsigned char prev = static_cast<unsigned char>(id[i - 1]);
      const bool next_lower = i + 1 < id.size() && std::islower(static_cast<unsigned char>(id[i + 1])) != 0;
      if (std::islower(prev) || std::isdigit(prev) || (std::isupper(prev) && next_lower)) words.emplace_back();
    }
    words.back() += static_cast<char>(std::tolower(c));
  }
  const std::string w = lower(word);
  return std::find(words.begin(), words.end(), w) != words.end();
}

// Two scans fill one list, toolbar panels first and command definitions second, and the sort then
// ranks them together. Each scan and each item in it has its own absorb_failure, so an unreadable
// entry is skipped without losing the others. Nothing merges duplicates: a command found by both
// scans is listed twice, with the panel entry first.
std::vector<CreateFormCandidate> _find_create_form_cmd_defs_v1713(const platform::Ptr<platform::UserInterface>& ui) {
  std::vector<CreateFormCandidate> out;
  if (!ui) return out;
  absorb_failure([&] {
    auto panels = require_handle(ui->allToolbarPanels(), "toolbar panels");
    const std::size_t n = panels->count();
    for (std::size_t i = 0; i < n; ++i) {
      absorb_failure([&] {
        auto panel = require_handle(panels->item(i), "toolbar panel");
        const std::string pid = panel->id();
        const std::string plow = lower(pid);
        const std::string pname = panel->name();
        // "form" counts only as a whole word of the id: "Transform" names no Form panel.
        if (!(has(plow, "tspline") || has(plow, "sculpt") || _id_has_word(pid, "form") || has(pname, "フォーム"))) return;
        auto controls = panel->controls();
        if (!controls || controls->count() < 1) return;
        // Only the first control is looked at. If it has no definition or is an excluded command,
        // the panel yields no candidate at all.
        auto def = require_handle(controls->item(0), "toolbar control")->commandDefinition();
        if (!def) return;
        const std::string id = def->id(), name = def->name();
        if (excluded(lower(id), name)) return;
        out.push_back({-1, id, name + " [panel:" + pid + " leftmost]"});
      });
    }
  });
  absorb_failure([&] {
    auto defs = require_handle(ui->commandDefinitions(), "command definitions");
    const std::size_t n = defs->count();
    for (std::size_t i = 0; i < n; ++i) {
      absorb_failure([&] {
        auto def = require_handle(defs->item(i), "command definition");
        const std::string id = def->id(), name = def->name(), low = lower(id);
        if (excluded(low, name)) return;
        // The first matching branch decides, so a definition is added at most once. The id
        // "TSplineBaseFeatureCreationCommand" under another name gets rank 2 through "tspline" and
        // "base"; "creation" does not contain "create".
        if (name == "フォームを作成" || name == "Create Form") {
          out.push_back({0, id, name});
        } else if (has(low, "sculpt") && (has(low, "create") || has(low, "activate"))) {
          out.push_back({1, id, name});
        } else if (has(low, "tspline") && (has(low, "create") || has(low, "base"))) {
          out.push_back({2, id, name});
        }
      });
    }
  });
  // Sorting by id within a rank makes the order independent of how the host lists its commands.
  std::stable_sort(out.begin(), out.end(), [](const CreateFormCandidate& a, const CreateFormCandidate& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.id < b.id;
  });
  return out;
}

// ---- Create Form through the user interface ---------------------------------------------------

namespace {

// Throws as soon as a link from design to Form features is missing, so callers wrap it in
// absorb_failure.
platform::Ptr<platform::FormFeatures> form_features(const platform::Ptr<platform::Design>& design) {
  auto features = require_handle(require_handle(design, "design")->rootComponent(), "root component")->features();
  auto forms = features ? features->formFeatures() : nullptr;
  if (!forms) throw platform::HostError("the root component has no Form features");
  return forms;
}

// Throws without a design, but returns null when the object being edited is not a valid Form
// feature, which lets the polling loops treat that as "not yet".
platform::Ptr<platform::FormFeature> edit_form(const platform::Ptr<platform::Design>& design) {
  auto form = platform::FormFeature::cast(require_handle(design, "design")->activeEditObject());
  return form && form->isValid() ? form : nullptr;
}

std::string candidates_text(const std::vector<CreateFormCandidate>& candidates) {
  std::string out = "[";
  // The log text is limited to 12 entries; the launch loop tries at most 6 of them.
  for (std::size_t i = 0; i < std::min<std::size_t>(candidates.size(), 12); ++i) {
    const auto& c = candidates[i];
    if (i) out += ", ";
    out += "(";
    out += std::to_string(c.rank);
    out += ", '" + c.id + "', '" + c.name + "')";
  }
  return out + "]";
}

}  // namespace

platform::Ptr<platform::FormFeature> _create_form_feature_via_ui_v1712(const platform::Ptr<platform::Application>& app,
                                                                       const platform::Ptr<platform::UserInterface>& ui,
                                                                       const platform::Ptr<platform::Design>& design,
                                                                       double timeout) {
  using platform::Ptr;
  // Has to be read before the first command starts, or a feature made by that command would
  // already be in the baseline. -1 marks an unknown baseline and turns off the count comparison.
  const int ff_before = absorb_failure([&] { return static_cast<int>(form_features(design)->count()); }, -1);
  // Pumps until the design edits a Form feature, or (with a known baseline) a newer one exists.
  auto wait_form_edit = [&](double per_timeout) -> Ptr<platform::FormFeature> {
    const double deadline = platform::monotonic_seconds() + per_timeout;
    while (platform::monotonic_seconds() < deadline) {
      _pump(app);
      if (auto form = absorb_failure([&] { return edit_form(design); }, Ptr<platform::FormFeature>())) return form;
      if (ff_before >= 0) {
        Ptr<platform::FormFeature> newest;
        absorb_failure([&] {
          auto forms = form_features(design);
          const int count = static_cast<int>(forms->count());
          // The last item is taken as the new feature: with a baseline of 2 and a count of 3, that
          // is item(2).
          if (count > ff_before) newest = forms->item(static_cast<std::size_t>(count - 1));
        });
        if (_is_valid(newest)) return newest;
      }
      _sleep_quietly(0.05);
    }
    return nullptr;
  };
  // Ends a command that produced no Form in time, so that it is not still active when the next one
  // starts. Its own failure is ignored and the sequence goes on.
  auto cancel_active = [&] { absorb_failure([&] { require_handle(ui, "user interface")->terminateActiveCommand(); }); };

  try {
    _log("DIRECT-TS[1u] Commands.Start TSplineBaseFeatureCreationCommand");
    if (!app) throw platform::HostError("no application");
    app->executeTextCommand("Commands.Start TSplineBaseFeatureCreationCommand");
    if (auto form = wait_form_edit(6.0)) {
      _log("DIRECT-TS[1u] Form entered via Commands.Start (TSplineBaseFeatureCreationCommand)");
      return form;
    }
    cancel_active();
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    // This clause must stay ahead of the catch-all, which would log the interrupt and carry on
    // with the next route.
    throw;
  } catch (...) {
    _log("DIRECT-TS[1u] Commands.Start known id failed: " + error_message(std::current_exception()));
  }

  // Runs outside the surrounding try blocks, so an error that leaves the lookup goes to the
  // caller.
  const auto candidates = _find_create_form_cmd_defs_v1713(ui);
  _log("DIRECT-TS[1u] Create-Form candidates: " + candidates_text(candidates));
  for (std::size_t i = 0; i < std::min<std::size_t>(candidates.size(), 6); ++i) {
    const auto& c = candidates[i];
    try {
      auto def = require_handle(require_handle(ui, "user interface")->commandDefinitions(), "command definitions")->itemById(c.id);
      if (!def) continue;
      _log("DIRECT-TS[1u] executing command definition: " + c.id + " (" + c.name + ")");
      // A missing definition or a refused execute moves on at once, without spending the
      // six-second wait.
      if (!def->execute()) continue;
      if (auto form = wait_form_edit(6.0)) {
        _log("DIRECT-TS[1u] Form entered via definition (" + c.id + ")");
        return form;
      }
      cancel_active();
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      _log("DIRECT-TS[1u] definition " + c.id + " failed: " + error_message(std::current_exception()));
    }
  }

  std::string used_id;
  try {
    used_id = _start_command_with_fallback(app,
                                           {"SculptCreateFormCommand", "CreateFormCommand", "FusionCreateFormCommand",
                                            "SculptActivate", "ActivateSculptEnvironmentCommand"},
                                           {"sculpt", "create"}, std::vector<std::string>{"form"})
                  .used_id;
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    _log("DIRECT-TS[1u] UI form-create launch failed: " + error_message(std::current_exception()));
    // No route is left after this one, so a failed launch ends with null, not with another
    // attempt.
    return nullptr;
  }
  // The caller's timeout covers only this last wait. The earlier ones have six seconds each, so
  // one text command plus six candidates can take about 42 seconds before the default 20 begin.
  const double deadline = platform::monotonic_seconds() + timeout;
  while (platform::monotonic_seconds() < deadline) {
    _pump(app);
    // Only a Form in edit ends this wait; the feature count from the start is not consulted here.
    if (auto form = absorb_failure([&] { return edit_form(design); }, Ptr<platform::FormFeature>())) {
      _log("DIRECT-TS[1u] Form entered via UI command (" + used_id + ")");
      return form;
    }
    _sleep_quietly(0.05);
  }
  _log("DIRECT-TS[1u] UI form-create timed out (command=" + used_id + "); falling back to formFeatures.add");
  return nullptr;
}

}  // namespace zr_vx_core
