// Cutting the corner set of one closed loop down to the strongest, well-separated few: corners
// ranked by their turning angle and picked greedily with a minimum spacing along the loop,
// relaxed in two steps when it leaves too few. Every call reports how it ended in
// LAST_CORNER_REDUCTION (frame.hpp), which nothing else writes.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// The loop shapes the reduction reads: nothing, loop items (their p2), or plain 2-D or 3-D
// points (x and y).
using CornerLoop = std::variant<std::monostate, ItemLoop, std::vector<Vec2>, std::vector<Vec3>>;

// The fixed name of the loop's shape: "none", "LoopItem list", "2-D point list", "3-D point list".
std::string corner_loop_kind(const CornerLoop& loop);

// The loop's 2-D points in order, or no value when there is no loop, an item is missing (a null
// LoopItem) or fewer than 3 points remain.
std::optional<std::vector<Vec2>> _loop_as_point_list_v1746(const CornerLoop& loop);

// Unsigned turning angle in degrees (0 .. 180) at point i between the points span steps before
// and after it (indices wrapped); 0.0 for fewer than 3 points or a neighbour closer than 1e-12.
// A cosine that is not a number counts as 1 (no turn).
double _corner_turn_deg_v1744(const std::vector<Vec2>& loop, long long i, long long span);

// The greedy pick of every corner reduction: the candidates in rank order, each kept when it lies
// at least the pass's spacing from every candidate kept before (`apart(candidate, kept, spacing)`),
// until `want` are kept. The passes try the spacings in the order given. The picks ascending and
// the index of the pass that reached `want`, or no value when no pass did.
std::optional<std::pair<std::vector<long long>, std::size_t>> _pick_spaced_corners(
    const std::vector<long long>& ranked, long long want, const std::vector<double>& spacings,
    const std::function<bool(long long, long long, double)>& apart);

// Keeps `want` corners of `idxs` on `loop` and writes the outcome text to LAST_CORNER_REDUCTION:
//   "idxs not intable ({kind})"        no list, or an entry that is not a finite number: idxs back
//   "no reduction needed ({} <= {})"   at most `want` distinct indices, or want < 3
//   "loop unreadable (type={kind})"    see _loop_as_point_list_v1746
//   "loop too short (n={})"            fewer than 8 points
//   "index range mismatch: n={} dropped={} left={}"  at most `want` indices inside the loop
//   "reduced {} -> {} (gap={:.0%}, n={})"  the pick of a spacing pass
// Indices are truncated toward zero, deduplicated and sorted; every list result ascends.
// Never raises for unreadable input.
std::optional<std::vector<double>> _reduce_corners_to_v1744(
    const CornerLoop& loop, const std::optional<std::vector<double>>& idxs, long long want = 4,
    double min_gap_frac = 0.1);

// The same for an integer corner list (always readable).
std::vector<long long> _reduce_corners_to_v1744(const CornerLoop& loop,
                                                const std::vector<long long>& idxs,
                                                long long want = 4, double min_gap_frac = 0.1);

}  // namespace zr_vantro_engine
