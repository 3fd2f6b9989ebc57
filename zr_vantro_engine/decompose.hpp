// Convex decomposition of closed region loops: a loop is cut at its narrowest clear neck or, failing
// that, by a fan of straight cuts from its most reflex corner, and every sub-loop is decomposed
// again until each piece is convex enough for a patch layout. The sub-loops of a cut hold the
// cut's item records themselves, so neighbouring pieces meet on identical items.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "zr_vantro_engine/corners.hpp"
#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// ---- queries on one loop's 2-D outline ----------------------------------------------------------

// The unit direction bisecting the outline's interior angle at vertex i, measured over a window of
// max(per w_frac, 1.5 per / n) of arc on both sides, pointing into the interior. Throws
// DegenerateInputError for an outline without points or of zero perimeter, IndexError for i
// outside the outline.
Vec2 _interior_bisector2(const std::vector<Vec2>& poly2, long long i, double w_frac = 0.02);

// One crossing of a ray with the outline: distance along the ray, edge index, edge parameter.
struct RayHit {
  double t = 0.0;
  long long edge_i = 0;
  double edge_u = 0.0;
};

// The measures of one outline that the fan step queries, with the apex it casts from.
struct LoopQueries {
  std::vector<Vec2> poly2;
  long long n = 0;
  std::vector<double> lens;  // closed running lengths, n + 1 entries
  double per = 0.0;
  double w = 0.0;            // window: max(0.005 per, 1.5 per / n)
  double orient = 1.0;       // 1 for a counter-clockwise (or zero-area) outline, else -1
  long long ir = 0;          // apex
  Vec2 pr{};                 // apex point
  double avg_sp = 0.0;       // per / n

  // Measures of `poly2` (at least 3 points) with the apex at `ir`. Throws DegenerateInputError
  // for fewer than 3 points or a zero perimeter.
  LoopQueries(std::vector<Vec2> poly2, long long ir);

  // The chord direction from vertex idx to the point w ahead (ahead) or from the point w behind
  // to the vertex (not ahead).
  Vec2 dir_at(long long idx, bool ahead) const;
  // Angle in [0, 360) turned from a to b in the outline's own positive sense.
  double ang_ccw(const Vec2& a, const Vec2& b) const;
  // Nearest crossing of the ray from the apex along unit direction d with an edge not meeting the
  // apex, farther than 0.0001 per; no value when there is none.
  std::optional<RayHit> raycast(const Vec2& d) const;
  // Arc length from the apex forward to a hit, in [0, per).
  double arc_from_ir(const RayHit& h) const;
  // Whether an arc offset lies within 3 % of the perimeter of the apex, on either side.
  bool in_end_zone(double arc) const;
};

// Indices of the loop's forced items, in loop order.
std::vector<long long> forced_indices(const ItemLoop& loop);

// A landing item waiting to be spliced into a loop after item `edge_i`.
struct PendingInsert {
  long long edge_i = 0;
  double edge_u = 0.0;
  LoopItemPtr item;
};
// Inserts the pending items into `loop`, highest edge first and on one edge the highest
// parameter first, each at position edge_i + 1: the items of one edge end up in ascending
// parameter order.
void insert_landing_items(ItemLoop& loop, std::vector<PendingInsert> inserts);
// Stable sort of `items` by forward steps from `apex` in `loop` (found by identity). Throws
// std::runtime_error when an item is not in the loop.
void sort_by_forward_distance(std::vector<LoopItemPtr>& items, const ItemLoop& loop,
                              const LoopItemPtr& apex);

// ---- decomposition ------------------------------------------------------------------------------

// Shared budget of one decomposition and its whole recursion.
struct DecomposeBudget {
  long long calls = 0;
  long long leaves = 0;
  long long max_calls = 96;
  long long max_leaves = 32;
};

// One piece: its loop and the ascending positions of its corners in that loop.
struct ConvexPiece {
  ItemLoop loop;
  std::vector<long long> corners;
};

struct DecomposeOptions {
  double reflex_thresh_deg = 28.0;
  double corner_thresh_deg = 32.0;
  int max_depth = 6;
  std::function<Vec3(const Vec3&)> normal_at;  // empty: corners from the 2-D outline
  To2dFn to2d;                                 // empty: cuts are not faired
  bool split_necks = true;
};

// Decomposes `loop` into convex pieces, depth first in cut order. Changes the caller's loop and
// its items: the fan step inserts landing items into `loop` itself, and items at which the loop
// is cut become forced (and get their fan count raised at a fan apex); those marks stay, also
// when an error follows. `_guard` (none: a fresh default budget) counts calls and leaves for the
// whole recursion. Throws LayoutComplexityError past a budget, for fewer than 3 or more than
// 12000 items; errors of the callables pass through.
std::vector<ConvexPiece> decompose_convex(ItemLoop& loop, const SurfaceProjectFn& project,
                                          const To3dFn& to3d, const DecomposeOptions& options = {},
                                          DecomposeBudget* _guard = nullptr, int _depth = 0);

// The fan step at the loop's most reflex corner: the ordered wedges, or no value when the fan
// cannot be cast (a ray without a hit, or a hit within 3 % of the perimeter of the apex). Once
// the rays are cast, marks the apex and the landing items forced, raises the apex's fan count and
// inserts new landing items into `loop`. `reflex` must not be empty; `override_turning` is the
// windowed 3-D turning per item, or none.
std::optional<std::vector<ItemLoop>> _fan_reflex_corner(
    ItemLoop& loop, const std::vector<Vec2>& poly2, std::vector<DetectedCorner> reflex,
    const std::optional<std::vector<double>>& override_turning, const SurfaceProjectFn& project,
    const To3dFn& to3d, const To2dFn& to2d);

}  // namespace zr_vantro_engine
