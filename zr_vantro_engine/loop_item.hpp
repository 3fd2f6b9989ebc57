// Boundary items of closed region loops.
//
// A region outline is a closed loop of item records. Loops, sub-loops, cuts and the quad cage
// hold the records by shared reference, never by copy: two holders of one record see the same
// item, and the cage turns each distinct record into exactly one vertex. Identity, not equal
// contents, makes two items the same.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

struct LoopItem {
  Vec3 p3{0.0, 0.0, 0.0};  // model point on the surface (cm)
  Vec2 p2{0.0, 0.0};       // point of the caller's 2-D layout domain
  bool locked = false;     // the cage vertex made from the item must not be relaxed
  bool forced = false;     // a corner that must stay a corner
  bool cut = false;        // set only on the synthetic interior samples of a cut
  std::optional<int> fan_count;  // fans placed at the item; absent until first set
};

using LoopItemPtr = std::shared_ptr<LoopItem>;

// A closed loop of items: the item after the last one is the first; no closing duplicate.
using ItemLoop = std::vector<LoopItemPtr>;

}  // namespace zr_vantro_engine
