#include "zr_vx_core/neck/dialog_controls.hpp"

#include <fmt/format.h>

#include "zr_vx_core/command/input_lookup.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

platform::Ptr<platform::ListCommandInput> _add_region_choice_input_v1791(
    const platform::Ptr<platform::CommandInputs>& container, const std::string& label) {
  const std::string id(NECK_REGION_INDEX_ID_V1783);
  platform::Ptr<platform::ListCommandInput> chooser;
  try {
    chooser = container->addRadioButtonGroupCommandInput(id, label);
  } catch (...) {
    rethrow_interrupt();
  }
  if (chooser) return chooser;
  auto drop_down = container->addDropDownCommandInput(id, label, platform::DropDownStyles::TextListDropDownStyle);
  if (!drop_down) throw platform::HostError("the region chooser could not be created");
  return drop_down;
}

platform::Ptr<platform::ListItem> _region_choice_add_item_v1791(const platform::Ptr<platform::ListCommandInput>& chooser,
                                                                const std::string& text, bool selected) {
  auto items = chooser->listItems();
  if (!items) throw platform::HostError("the region chooser has no item list");
  platform::Ptr<platform::ListItem> item;
  try {
    item = items->add(text, selected, "");
  } catch (...) {
    rethrow_interrupt();
  }
  if (item) return item;
  item = items->add(text, selected);
  if (!item) throw platform::HostError("the region chooser refused the item \"" + text + "\"");
  return item;
}

int _reset_neck_region_index_v1783(const platform::Ptr<platform::CommandInputs>& inputs) {
  auto chooser = platform::cast<platform::ListCommandInput>(_input_by_id(inputs, std::string(NECK_REGION_INDEX_ID_V1783)));
  if (!chooser) return 0;
  try {
    state().NECK_SELECTED_REGION_V17106 = 0;
    auto items = chooser->listItems();
    if (!items || !items->clear()) throw platform::HostError("the region chooser's items could not be cleared");
    chooser->isEnabled(items->count() > 0);
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (const std::exception& e) {
    _log("neck region chooser v1.7.97: rebuild failed:\n" + traceback_text(e));
  }
  return 0;
}

std::string _focus_neck_selection_stage_v1776(const platform::Ptr<platform::SelectionCommandInput>& face_pick,
                                              const std::string& stage) {
  const bool faces = stage == "faces";
  if (face_pick) absorb_failure([&] { face_pick->hasFocus(faces); });
  return faces ? "faces" : "none";
}

void _sync_neck_ok_visibility_v1776(const platform::Ptr<platform::Command>& command, bool ready) {
  if (command) {
    absorb_failure([&] {
      if (!command->isOKButtonVisible()) command->isOKButtonVisible(true);
    });
  }
  const std::string gate_state = ready ? "ready" : "blocked";
  auto& last = state().NECK_OK_LAST_STATE_V1777;
  if (last == gate_state) return;
  last = gate_state;
  _log(fmt::format("neck execute UI v1.7.77: state={} / OK=visible (enabled via validateInputs)", gate_state));
}

}  // namespace zr_vx_core
