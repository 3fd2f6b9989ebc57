#include "zr_vx_core/superseded/selection_input.hpp"

#include "zr_vx_core/shell/input_lookup.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

std::vector<platform::Ptr<platform::Base>> _selected_faces_from_input_v1779(
    const platform::Ptr<platform::CommandInputs>& inputs) {
  std::vector<platform::Ptr<platform::Base>> entities;
  const auto pick = platform::cast<platform::SelectionCommandInput>(_input_by_id(inputs, "faces"));
  if (!pick) return entities;
  try {
    const int count = pick->selectionCount();
    for (int i = 0; i < count; ++i) {
      const auto selection = pick->selection(i);
      // A selection the host cannot hand over ends the walk as a failed read does.
      if (!selection) break;
      if (auto entity = selection->entity()) entities.push_back(std::move(entity));
    }
  } catch (...) {
    rethrow_interrupt();
  }
  return entities;
}

}  // namespace zr_vx_core
