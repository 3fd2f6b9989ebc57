#pragma once
// The neck workflow's controls in the command dialog: the keep-region chooser, the focus of
// the face selection and the OK button's visibility.
#include <optional>
#include <string>

#include "platform/api/commands.hpp"

namespace zr_vx_core {

// The keep-region chooser "neckRegionIndex" with `label` on `container`: a radio-button group,
// or a text-list drop-down when the host refuses the group. A failure of the drop-down too is
// raised.
platform::Ptr<platform::ListCommandInput> _add_region_choice_input_v1791(
    const platform::Ptr<platform::CommandInputs>& container, const std::string& label);

// Adds an item to the chooser (with an empty icon; without the icon argument when the host
// refuses that form). A failure of the second attempt is raised.
platform::Ptr<platform::ListItem> _region_choice_add_item_v1791(const platform::Ptr<platform::ListCommandInput>& chooser,
                                                                const std::string& text, bool selected);

// Empties the keep-region chooser, disables it and forgets the chosen region (0). Answers the
// number of regions listed (0); 0 as well when the dialog has no chooser. A failure is logged,
// never raised.
int _reset_neck_region_index_v1783(const platform::Ptr<platform::CommandInputs>& inputs);

// Gives the face selection the focus in the "faces" stage and takes it away otherwise (a refused
// write is ignored); answers "faces" or "none".
std::string _focus_neck_selection_stage_v1776(const platform::Ptr<platform::SelectionCommandInput>& face_pick,
                                              const std::string& stage = "none");

// Keeps the OK button visible (enabling is the validate handler's business) and logs the
// execute state ("ready"/"blocked") whenever it differs from the one logged last.
void _sync_neck_ok_visibility_v1776(const platform::Ptr<platform::Command>& command, bool ready);

}  // namespace zr_vx_core
