// Thin tongues of a region outline: stretches that run out to a tip and straight back beside
// themselves, so close that no layout cell fits across them (a 0.1 mm step of a face's edge
// that overlaps itself for a few millimetres). Every layout that has to put a side across such a
// tongue gives that side as many cells as a side of the whole region, and folds there.
#pragma once

#include <cstddef>
#include <vector>

#include "zr_vantro_engine/loop_item.hpp"

namespace zr_vantro_engine {

struct OutlineTongue {
  std::size_t base_before = 0;  // loop position where the tongue leaves the outline
  std::size_t tip = 0;          // loop position of its tip
  std::size_t base_after = 0;   // loop position where the outline carries on past it
  double width = 0.0;           // cm, the widest it is between its sides
  double length = 0.0;          // cm, along its longer side from the base to the tip
};

// The widest a tongue may be to count as thin: TONGUE_WIDTH_FRACTION of the loop's mean item
// spacing in the model (cm).
double thin_tongue_width(const ItemLoop& loop);

// The thin tongues of the closed loop, in loop order and apart from one another: each a tip where
// the outline turns back into the region (by more than TONGUE_TIP_TURN_DEG, with the region
// inside the turn as the 2-D points wind) and, from it, the two sides walked away together by
// arc length while each side's point lies within `max_width` of the other side and both head the
// same way (within TONGUE_SIDE_ANGLE_DEG); the base is the last pair that passes, and the walk
// must end where the sides part ways: sides that only drift apart (a sharp wedge) make no tongue,
// nor does one that would take more than a quarter of the loop. Loops of fewer than 8 items have
// none. Widths and lengths are measured in the model (p3); the turn at the tip in the 2-D domain.
std::vector<OutlineTongue> find_thin_tongues(const ItemLoop& loop, double max_width);

// Removes from `loop` the items strictly between each thin tongue's base ends (its tip among
// them), so the outline crosses the tongue's base straight. A base end where the outline turned
// back on itself (the foot of the tongue's side) is marked forced, so it stays a corner of the
// layout and a vertex of the cage; the other base end stays as it was. Returns the tongues
// removed, as find_thin_tongues gave them.
std::vector<OutlineTongue> trim_thin_tongues(ItemLoop& loop, double max_width);

}  // namespace zr_vantro_engine
