// What the block passes hand to the interval solver and take from its report: per-key numbers
// made from a plan's count or weight maps, and the residual list as the log writes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zr_vx_core/blocks/interval_solver.hpp"

namespace zr_vx_core {

// The entries of an insertion-ordered map (segment or edge keys to counts or weights) as the
// solver's per-key numbers.
template <class Map>
IAValueMap ia_values(const Map& m) {
  IAValueMap out;
  out.reserve(m.size());
  for (const auto& [k, v] : m) out[IAKey(k)] = static_cast<double>(v);
  return out;
}

// The blocks of a plan as the solver takes them (absent entries skipped).
std::vector<IABlock> ia_blocks(const std::vector<std::shared_ptr<const IABlock>>& blocks);

// The unmet equations in one fixed form: "[('face1', 0, 2), ('face3', 1, -1)]" (block key,
// pair index, difference); "[]" when there is none.
std::string ia_residual_text(const std::vector<IAResidual>& residual);

}  // namespace zr_vx_core
