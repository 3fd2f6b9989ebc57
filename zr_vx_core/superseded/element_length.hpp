#pragma once
// The earlier dialog helper that proposes a maximum element length from the selected faces'
// total area.
#include <vector>

#include "platform/api/brep.hpp"

namespace zr_vx_core {

// A length in cm that tiles the faces' total area with about `target_elements` squares
// (target = max(1, trunc(target_elements))): the square's side in mm, rounded half to even to
// a whole number from 1 mm on and to one decimal below that, never below 0.1 mm, returned in
// cm. A total area of at most 1e-12 cm^2 gives 0.1 mm. A face whose area cannot be read is
// skipped; a target that is not a finite number, or an infinite total area, throws.
double _auto_max_element_len_cm_v1779(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                      double target_elements = 1000);

}  // namespace zr_vx_core
