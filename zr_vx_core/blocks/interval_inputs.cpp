/*
 * Copies plan blocks by value into a compact list and renders unmet equations as one string.
 */
#include "zr_vx_core/blocks/interval_inputs.hpp"

namespace zr_vx_core {

std::vector<IABlock> ia_blocks(const std::vector<std::shared_ptr<const IABlock>>& blocks) {
  std::vector<IABlock> out;
  out.reserve(blocks.size());
  // A null entry leaves no gap, so positions can shift: {a, null, b} puts b at index 1.
  for (const auto& b : blocks)
    if (b) out.push_back(*b);
  return out;
}

std::string ia_residual_text(const std::vector<IAResidual>& residual) {
  std::string s = "[";
  for (std::size_t i = 0; i < residual.size(); ++i) {
    if (i) s += ", ";
    s += '(';
    s += residual[i].block_key.literal_form();
    s += ", ";
    s += std::to_string(residual[i].pair_index);
    s += ", ";
    s += std::to_string(residual[i].difference);
    s += ')';
  }
  return s + "]";
}

}  // namespace zr_vx_core
