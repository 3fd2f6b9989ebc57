#pragma once
// The add-in's one toolbar button.
#include <string>
#include <vector>

#include "platform/api/commands.hpp"
#include "platform/api/toolbar.hpp"

namespace zr_vx_core {

// Places the button for the definition in the first existing candidate panel, after
// removing older buttons, and sweeps duplicates from every workspace. Answers the new
// control (also recorded in _ui_controls), or an empty handle.
platform::Ptr<platform::ToolbarControl> _add_button(const platform::Ptr<platform::CommandDefinition>& cmd_def);
// The first candidate panel, looked for in allToolbarPanels and then in the design
// workspace.
platform::Ptr<platform::ToolbarPanel> _find_toolbar_panel();
// Deletes buttons with the command id from every candidate and legacy panel.
void _remove_button_everywhere();
// Deletes buttons with the command id from every panel of every workspace except the
// panels with id `keep_panel_id`; answers the places ("workspace/panel") cleared.
std::vector<std::string> _sweep_duplicate_buttons(const std::string& keep_panel_id = "");
// Logs the design workspace's tabs and panels.
void _dump_toolbar_layout();

}  // namespace zr_vx_core
