#pragma once
// How the block planner sets a face's density cell: from the face's perimeter and the requested
// divisions, capped by the tolerances (mixed); from the requested divisions alone, the
// tolerances left out (uv); or from the tolerances alone (tolerance). The planner's options and
// its log carry the mode's word; the planner and the run carry DensityMode.
#include <optional>
#include <string>

namespace zr_vx_core {

enum class DensityMode { mixed, uv, tolerance };

// The mode's word: "mixed", "uv" or "tolerance".
std::string density_mode_code(DensityMode mode);
// The mode an option's word names, matched exactly; mixed for no word, an empty one or any other.
DensityMode density_mode_from_option(const std::optional<std::string>& word);

}  // namespace zr_vx_core
