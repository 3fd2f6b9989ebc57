// Boundary items of closed region loops.
//
// A region outline is a closed loop of item records. Loops, sub-loops, cuts and the quad cage
// hold the records by shared reference, never by copy: two holders of one record see the same
// item, and the cage turns each distinct record into exactly one vertex. Identity, not equal
// contents, makes two items the same.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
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

// Callables the loop builders take: the closest point on the surface, and the two directions of
// the caller's layout mapping.
using SurfaceProjectFn = std::function<Vec3(const Vec3&)>;
using To3dFn = std::function<Vec3(const Vec2&)>;
using To2dFn = std::function<Vec2(const Vec3&)>;

// The polyline of one cut, from its start item to its end item, both included. The end items are
// records of the loop that was cut; the ones between are the cut's own samples. Both sub-loops
// of a split hold these very records.
struct Cut {
  ItemLoop items;
  Cut() = default;
  explicit Cut(ItemLoop items_) : items(std::move(items_)) {}
};

// One new locked, unforced item per perimeter point, in order, with p2 = to2d(p3).
ItemLoop make_loop(const std::vector<Vec3>& pts3, const To2dFn& to2d);

// The cut between two loop items: m = max(2, round-half-even(d / max(avg_sp, 1e-9))) segments, d
// the 2-D distance of the ends. The interior samples (cut = true, locked) lie on the shorter of
// two projected chords (the lifted straight layout segment, or the straight model segment; ties go
// to the layout one; with to2d given the model one only when mapped back it steps nowhere farther
// than the ends' 2-D distance, so a chord across a wrapped face's open side is never taken) with
// p2 on the straight layout segment; with to2d given and m > 2 the
// samples are then faired on the surface for 40 sweeps and their p2 re-mapped. The end items are
// the given records, unchanged. Errors of the callables pass through.
Cut _make_cut_items(const LoopItemPtr& item_a, const LoopItemPtr& item_b, double avg_sp,
                    const SurfaceProjectFn& project, const To3dFn& to3d, const To2dFn& to2d);

// Splits `loop` along `cut` (first item loop[ia], last item loop[ib]) into the part from ia
// forward to ib closed by the cut walked back, and the part from ib forward to ia closed by the
// cut walked forward. Both hold the cut's records. Throws std::runtime_error "invalid loop split
// indices" for a loop of fewer than two items or an index outside 0 .. n - 1 (negative indices
// are rejected). `project` is not used.
std::pair<ItemLoop, ItemLoop> _split_loop(const ItemLoop& loop, long long ia, long long ib,
                                          const Cut& cut, const SurfaceProjectFn& project = {});

}  // namespace zr_vantro_engine
