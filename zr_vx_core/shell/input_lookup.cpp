/*
 * Looks for an input by id, first through the collection's own look-up and then by walking the
 * tree. Each host call has its own handler, so one failing item does not end the search.
 */
#include "zr_vx_core/shell/input_lookup.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

platform::Ptr<platform::CommandInput> _input_by_id(const platform::Ptr<platform::CommandInputs>& inputs,
                                                   const std::string& input_id) {
  if (!inputs) return nullptr;
  try {
    // An empty answer is not final; the walk below still runs.
    if (auto direct = inputs->itemById(input_id)) return direct;
  } catch (...) {
    rethrow_interrupt();
  }
  std::size_t count = 0;
  try {
    count = inputs->count();
  } catch (...) {
    rethrow_interrupt();
    count = 0;
  }
  for (std::size_t i = 0; i < count; ++i) {
    platform::Ptr<platform::CommandInput> item;
    try {
      item = inputs->item(i);
    } catch (...) {
      rethrow_interrupt();
      continue;
    }
    if (!item) continue;
    try {
      // If reading the id fails, the item's children are still searched.
      if (item->id() == input_id) return item;
    } catch (...) {
      rethrow_interrupt();
    }
    platform::Ptr<platform::CommandInputs> children;
    try {
      children = item->children();
    } catch (...) {
      rethrow_interrupt();
      children = nullptr;
    }
    if (children) {
      // The first match in walk order wins, a parent before its children.
      if (auto found = _input_by_id(children, input_id)) return found;
    }
  }
  return nullptr;
}

}  // namespace zr_vx_core
