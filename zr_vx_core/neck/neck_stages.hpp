#pragma once
// The neck stages of a region build, after the user accepted the split at the region's neck:
// the waist decomposition of the region outline into candidate parts (with the perimeter's
// provenance tags where they can be read), and the choice of the parts to convert.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vantro_engine/waist_decompose.hpp"
#include "zr_vx_core/region/region_prep.hpp"

namespace zr_vx_core {

struct NeckSplitSelection {
  // The candidate parts (at least two, each of four points or more), in their final order:
  // the decomposition's, or largest first when the user was asked.
  std::vector<zr_vantro_engine::WaistPart> parts;
  // The chosen parts, 0-based and ascending.
  std::vector<std::int64_t> selected_indices;
};

// The waist decomposition of an accepted neck gave fewer than two usable parts.
struct NoNeckPartsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Decomposes the prepared region at its waists and selects the parts: a cut whose part
// selection is remembered as "all" takes every part without asking, and so does a region with
// `keep_every_part` (a face of a region built one by one); otherwise the part selection box asks. Raises NoNeckPartsError when fewer than two usable parts come out;
// failures of the decomposition and the box (OperationCancelled) pass on.
NeckSplitSelection _neck_split_and_select_v525(const RegionPrep& prep,
                                               const std::optional<zr_vantro_engine::NeckPreflight>& preflight,
                                               const std::string& selection_label,
                                               bool keep_every_part = false);

}  // namespace zr_vx_core
