/*
 * Puts the add-in's button in one toolbar panel and removes its copies from the others.
 * _add_button() drives the rest: it logs the layout, clears earlier buttons, picks a panel, adds
 * the control and sweeps the remaining panels. Optional host steps have their own try blocks, so a
 * failing one does not stop the placement, and every catch block starts with rethrow_interrupt().
 * state()._ui must be set before the other functions are called, since they use it without a test.
 */
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/toolbar.hpp"

#include <algorithm>

#include "platform/api/ui.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/list_text.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

const std::string kDesignWorkspace = "FusionSolidEnvironment";

platform::Ptr<platform::Workspace> design_workspace() {
  auto wss = state()._ui->workspaces();
  return wss ? wss->itemById(kDesignWorkspace) : nullptr;
}

// Deletes the control with the command id from the panel, when it holds one.
bool delete_command_control(const platform::Ptr<platform::ToolbarPanel>& panel) {
  auto controls = panel->controls();
  if (!controls) return false;
  auto control = controls->itemById(std::string(CMD_ID));
  // False means that nothing was deleted, so callers report only real removals.
  if (!control) return false;
  control->deleteMe();
  return true;
}

}  // namespace

platform::Ptr<platform::ToolbarControl> _add_button(const platform::Ptr<platform::CommandDefinition>& cmd_def) {
  auto& s = state();
  if (!s._ui || !cmd_def) return nullptr;
  _check_manifest_version();
  // Logged before the search, so the log shows the panel ids on offer even when no candidate
  // matches.
  _dump_toolbar_layout();
  _remove_button_everywhere();
  auto panel = _find_toolbar_panel();
  if (!panel) {
    _log("Toolbar panel not found; command remains available from Scripts and Add-Ins.");
    return nullptr;
  }
  try {
    // _remove_button_everywhere() absorbs its failures, so the chosen panel is cleared once more
    // before a control for the same command is added.
    delete_command_control(panel);
  } catch (...) {
    rethrow_interrupt();
  }
  try {
    auto controls = panel->controls();
    if (!controls) throw platform::HostError("the panel has no controls");
    auto control = controls->addCommand(cmd_def);
    if (!control) throw platform::HostError("the panel refused the control");
    // Promotion is optional: if the host refuses it, the button stays in place and the function
    // goes on.
    try {
      control->isPromoted(true);
      control->isPromotedByDefault(true);
    } catch (...) {
      rethrow_interrupt();
    }
    std::string panel_id;
    try {
      panel_id = panel->id();
      _log("UI: button placed in " + panel_id + " / " + panel->name());
    } catch (...) {
      rethrow_interrupt();
    }
    try {
      // The id is read again here instead of using panel_id, which is empty after a failed read.
      // An empty id would exempt no panel, and the sweep would delete the new button too; a throw
      // here skips the sweep.
      _sweep_duplicate_buttons(panel->id());
    } catch (...) {
      rethrow_interrupt();
    }
    s._ui_controls.push_back(control);
    return control;
  } catch (const std::exception& e) {
    rethrow_interrupt();
    _log("Toolbar control add failed:\n" + traceback_text(e));
    return nullptr;
  }
}

platform::Ptr<platform::ToolbarPanel> _find_toolbar_panel() {
  auto& ui = state()._ui;
  // The whole list is tried against the panels of all workspaces first, and only then against the
  // design workspace. A late candidate found in this pass therefore wins over an earlier one that
  // only the second pass would find.
  for (auto id : PANEL_CANDIDATES) {
    try {
      auto all = ui->allToolbarPanels();
      if (!all) continue;
      if (auto p = all->itemById(std::string(id))) return p;
    } catch (...) {
      rethrow_interrupt();
    }
  }
  platform::Ptr<platform::Workspace> ws;
  try {
    ws = design_workspace();
  } catch (...) {
    rethrow_interrupt();
    return nullptr;
  }
  if (!ws) return nullptr;
  for (auto id : PANEL_CANDIDATES) {
    try {
      auto panels = ws->toolbarPanels();
      if (!panels) continue;
      if (auto p = panels->itemById(std::string(id))) return p;
    } catch (...) {
      rethrow_interrupt();
    }
  }
  return nullptr;
}

void _remove_button_everywhere() {
  std::vector<std::string> ids;
  auto add_unique = [&ids](std::string_view id) {
    // Keeps each id once. The eight legacy ids all stand among the twelve candidates too, so
    // twelve ids are visited.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.emplace_back(id);
  };
  for (auto id : PANEL_CANDIDATES) add_unique(id);
  for (auto id : PANEL_LEGACY) add_unique(id);
  auto& ui = state()._ui;
  for (const auto& id : ids) {
    try {
      auto all = ui->allToolbarPanels();
      auto panel = all ? all->itemById(id) : nullptr;
      if (panel && delete_command_control(panel)) _log("UI: removed stale button from " + id);
    } catch (...) {
      rethrow_interrupt();
    }
    // A second lookup, through the design workspace, with its own try: it still runs when the
    // first one failed or did not find the panel.
    try {
      auto ws = design_workspace();
      auto panels = ws ? ws->toolbarPanels() : nullptr;
      auto panel = panels ? panels->itemById(id) : nullptr;
      if (panel && delete_command_control(panel)) _log("UI: removed stale button from " + id);
    } catch (...) {
      rethrow_interrupt();
    }
  }
}

std::vector<std::string> _sweep_duplicate_buttons(const std::string& keep_panel_id) {
  std::vector<std::string> removed;
  try {
    auto wss = state()._ui->workspaces();
    if (!wss) throw platform::HostError("no workspaces");
    // Visits every panel of every workspace, so it also reaches panels whose ids are in neither
    // list. The nested try blocks confine a failure to one panel or one workspace, and what was
    // removed before it is still returned.
    for (auto ws : *wss) {
      try {
        if (!ws) continue;
        auto panels = ws->toolbarPanels();
        if (!panels) continue;
        std::string ws_id = ws->id();
        for (auto panel : *panels) {
          try {
            if (!panel) continue;
            std::string panel_id = panel->id();
            if (!keep_panel_id.empty() && panel_id == keep_panel_id) continue;
            // An entry reads like "FusionSolidEnvironment/SolidModifyPanel".
            if (delete_command_control(panel)) removed.push_back(ws_id + "/" + panel_id);
          } catch (...) {
            rethrow_interrupt();
          }
        }
      } catch (...) {
        rethrow_interrupt();
      }
    }
  } catch (...) {
    rethrow_interrupt();
  }
  if (!removed.empty()) _log("UI: swept duplicate buttons from " + list_text(removed));
  return removed;
}

void _dump_toolbar_layout() {
  try {
    auto ws = design_workspace();
    if (!ws) return;
    auto tabs = ws->toolbarTabs();
    if (!tabs) return;
    for (auto tab : *tabs) {
      if (!tab) continue;
      _log("UI TAB   " + tab->id() + " / " + tab->name());
      // A tab whose panels cannot be read is cut short and the next tab follows; a failure in
      // reading the tab itself ends the listing.
      try {
        auto panels = tab->toolbarPanels();
        if (!panels) continue;
        for (auto panel : *panels) {
          if (!panel) continue;
          _log("UI   PANEL " + panel->id() + " / " + panel->name());
        }
      } catch (...) {
        rethrow_interrupt();
      }
    }
  } catch (...) {
    rethrow_interrupt();
  }
}

}  // namespace zr_vx_core
