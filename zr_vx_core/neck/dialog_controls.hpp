#pragma once
// The neck workflow's controls in the command dialog: the keep-region chooser, the focus of
// the face selection and the OK button's visibility.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/commands.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"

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

// The keep-region chooser among the dialog's inputs (a radio-button group or a drop-down), or
// an empty handle. Never fails.
platform::Ptr<platform::ListCommandInput> _region_choice_input_v1791(const platform::Ptr<platform::CommandInputs>& inputs);

// The chosen region number (1-based): the selected item's, remembered; the remembered number
// while no item is selected or the selection cannot be read; 0 when the dialog has no chooser.
int _neck_region_index_value_v1783(const platform::Ptr<platform::CommandInputs>& inputs);

// Refills the keep-region chooser with one item per catalog entry (its label), pre-selects the
// first verified entry at or after `select_index` (else the first verified one, else none),
// enables it when it lists any entry and remembers the pre-selected number. Without a catalog it
// is emptied and disabled and the remembered number is 0. A host failure while refilling is
// logged, never raised (the remembered number then stays 0). Answers the number of entries; 0
// when the dialog has no chooser (nothing changes then).
int _reset_neck_region_index_v1783(const platform::Ptr<platform::CommandInputs>& inputs,
                                   const std::optional<std::vector<NeckRegionEntry>>& catalog = std::nullopt,
                                   int select_index = 0);

// The keep-region pick of catalog entry `selection_index` (1-based) of the plan's catalog, or an
// empty handle when the number names no entry. Raises std::runtime_error (display language) for
// an entry that is not verified or has no point.
std::shared_ptr<NeckRegionPick> _neck_region_pick_from_index_v1783(const NeckPlan* plan, std::int64_t selection_index);

// Whether a current dialog value equals a recorded one: as numbers (texts parsed, flags 1 and 0)
// within 1e-09 relative (absolute below 1), else as plain values.
bool _neck_input_values_match(const NeckInputValue& current, const NeckInputValue& recorded);

// Whether dialog input `input_id` still holds the value recorded for it in `snapshot`; false
// when the input cannot be read or the snapshot records nothing for it.
bool _neck_snapshot_value_matches_v1787(const platform::Ptr<platform::CommandInputs>& inputs,
                                        const std::string& input_id, const GeometryInputSnapshot* snapshot);

}  // namespace zr_vx_core
