/*
 * Makes neighbouring pieces agree on the points where their cuts meet. One step merges forced
 * items that coincide and inserts them into the edges of pieces that pass through them unawares;
 * the other spreads corner marks between pieces that share an edge at an item. Items are matched
 * by pointer, not by coordinates, so corners can spread only where both loops hold the very same
 * item, which the insertion brings about. Corners are loop positions and must be rebuilt whenever
 * a loop changes.
 */
#include "zr_vantro_engine/piece_junctions.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

namespace {

using ItemSet = std::unordered_set<const LoopItem*>;

ItemSet items_of(const ItemLoop& loop) {
  ItemSet out;
  for (const auto& it : loop) out.insert(it.get());
  return out;
}

// One flag per loop position: whether it is a corner of the piece.
std::vector<bool> corner_flags(const ConvexPiece& piece) {
  // Corner numbers outside the loop are ignored, and repeated ones collapse into one flag.
  std::vector<bool> out(piece.loop.size(), false);
  for (long long c : piece.corners)
    if (c >= 0 && c < static_cast<long long>(out.size())) out[static_cast<std::size_t>(c)] = true;
  return out;
}

// Gives the piece a new loop and, from one flag per position, its ascending corners.
void reset_piece(ConvexPiece& piece, ItemLoop loop, const std::vector<bool>& corner) {
  piece.loop = std::move(loop);
  piece.corners.clear();
  for (std::size_t k = 0; k < corner.size(); ++k)
    if (corner[k]) piece.corners.push_back(static_cast<long long>(k));
}

}  // namespace

long long _insert_junction_items(std::vector<ConvexPiece>& pieces) {
  if (pieces.size() < 2) return 0;
  double lo_x = 0.0, hi_x = 0.0, lo_y = 0.0, hi_y = 0.0;
  bool first = true;
  std::vector<LoopItemPtr> forced;
  // An item shared by several loops is listed once. The list follows piece and loop order, which
  // decides which of several coinciding items survives.
  std::unordered_set<const LoopItem*> seen;
  for (const auto& piece : pieces)
    for (const auto& it : piece.loop) {
      // The box starts at the first item; starting from the zeros above would always draw the
      // origin into it and inflate the tolerance.
      if (first) {
        lo_x = hi_x = it->p2[0];
        lo_y = hi_y = it->p2[1];
        first = false;
      }
      lo_x = std::min(lo_x, it->p2[0]);
      hi_x = std::max(hi_x, it->p2[0]);
      lo_y = std::min(lo_y, it->p2[1]);
      hi_y = std::max(hi_y, it->p2[1]);
      if (it->forced && seen.insert(it.get()).second) forced.push_back(it);
    }
  const double tol = JUNCTION_TOLERANCE_FRACTION * std::max(std::hypot(hi_x - lo_x, hi_y - lo_y), LENGTH_FLOOR);

  // Forced items at one point (landings of two fans from either side of one cut, each inserted
  // into its own side's loop) become one item: the first of them.
  std::unordered_map<const LoopItem*, LoopItemPtr> same_as;
  std::vector<LoopItemPtr> distinct;
  for (const auto& x : forced) {
    const LoopItemPtr* held = nullptr;
    // Items are compared with the kept ones only, so chains don't collapse: at 0, 0.8 and 1.6
    // tolerances along a line, the second joins the first but the third stays separate.
    for (const auto& y : distinct)
      if (std::hypot(x->p2[0] - y->p2[0], x->p2[1] - y->p2[1]) <= tol) {
        held = &y;
        break;
      }
    if (held) {
      same_as.emplace(x.get(), *held);
    } else {
      distinct.push_back(x);
    }
  }
  if (!same_as.empty()) {
    for (auto& piece : pieces) {
      const std::size_t n = piece.loop.size();
      const std::vector<bool> is_corner = corner_flags(piece);
      ItemLoop merged;
      std::vector<bool> merged_corner;
      for (std::size_t i = 0; i < n; ++i) {
        const auto to = same_as.find(piece.loop[i].get());
        const LoopItemPtr item = to == same_as.end() ? piece.loop[i] : to->second;
        // Two neighbours replaced by the same item would form an edge of no length. One is
        // dropped, and the survivor is a corner if either was.
        if (!merged.empty() && merged.back() == item) {
          merged_corner.back() = merged_corner.back() || is_corner[i];
          continue;
        }
        merged.push_back(item);
        merged_corner.push_back(is_corner[i]);
      }
      // The same test across the loop's closing edge; the size check keeps a loop of one item from
      // being emptied.
      if (merged.size() > 1 && merged.back() == merged.front()) {
        merged_corner.front() = merged_corner.front() || merged_corner.back();
        merged.pop_back();
        merged_corner.pop_back();
      }
      reset_piece(piece, std::move(merged), merged_corner);
    }
    // Items merged away must not be offered for insertion again below.
    forced = std::move(distinct);
  }

  // Counts insertions only, so the result can be 0 although the merge above has changed loops.
  long long inserted = 0;
  for (auto& piece : pieces) {
    // Collected after the merge, so a piece that already holds the surviving item isn't given it a
    // second time.
    const ItemSet own = items_of(piece.loop);
    std::vector<LoopItemPtr> outside;
    for (const auto& x : forced)
      if (!own.count(x.get())) outside.push_back(x);
    if (outside.empty()) continue;
    const std::size_t n = piece.loop.size();
    const std::vector<bool> is_corner = corner_flags(piece);
    ItemLoop grown;
    std::vector<bool> grown_corner;
    grown.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      grown.push_back(piece.loop[i]);
      grown_corner.push_back(is_corner[i]);
      const Vec2& a = piece.loop[i]->p2;
      const Vec2& b = piece.loop[(i + 1) % n]->p2;
      const double ex = b[0] - a[0], ey = b[1] - a[1];
      const double len2 = ex * ex + ey * ey;
      // Skips edges without length, which would divide by zero below; their start item has already
      // been copied.
      if (!(len2 > 0.0)) continue;
      const double len = std::sqrt(len2);
      std::vector<std::pair<double, LoopItemPtr>> on_edge;
      for (const auto& x : outside) {
        const double dx = x->p2[0] - a[0], dy = x->p2[1] - a[1];
        const double along = (dx * ex + dy * ey) / len;
        const double across = std::abs(dx * ey - dy * ex) / len;
        // On an edge from (0, 0) to (10, 0) with tol = 0.01, the point (4, 0.001) has along = 4
        // and across = 0.001 and is taken. One at along = 9.995 counts as the end itself and is
        // left out.
        if (across <= tol && along > tol && along < len - tol) on_edge.emplace_back(along, x);
      }
      // The items were gathered in the order they were found, but the loop needs them in order of
      // distance from a, or the outline would double back.
      std::stable_sort(on_edge.begin(), on_edge.end(),
                       [](const auto& l, const auto& r) { return l.first < r.first; });
      for (const auto& [along, x] : on_edge) {
        grown.push_back(x);
        grown_corner.push_back(true);
        ++inserted;
      }
    }
    // An equal size means nothing was inserted, and the piece keeps its loop and corners as they
    // are.
    if (grown.size() != n) reset_piece(piece, std::move(grown), grown_corner);
  }
  return inserted;
}

long long _share_junction_corners(std::vector<ConvexPiece>& pieces) {
  if (pieces.size() < 2) return 0;
  // Per piece: the position of each item, and its corner items.
  std::vector<std::unordered_map<const LoopItem*, std::size_t>> position(pieces.size());
  // Ordered sets, so the corners written back at the end are ascending and free of repeats.
  std::vector<std::set<long long>> corners(pieces.size());
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    for (std::size_t k = 0; k < pieces[p].loop.size(); ++k) position[p].emplace(pieces[p].loop[k].get(), k);
    for (long long c : pieces[p].corners)
      if (c >= 0 && c < static_cast<long long>(pieces[p].loop.size())) corners[p].insert(c);
  }
  auto neighbours = [&](std::size_t p, std::size_t k) {
    const ItemLoop& loop = pieces[p].loop;
    const std::size_t n = loop.size();
    return std::pair<const LoopItem*, const LoopItem*>{loop[(k + n - 1) % n].get(), loop[(k + 1) % n].get()};
  };
  long long added = 0;
  // Repeats until a pass adds nothing, because a corner just given to one piece may have to pass
  // on to a third. It ends because corners are only ever added and the loops don't change, so the
  // stored positions stay valid too.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t q = 0; q < pieces.size(); ++q) {
      for (long long c : std::vector<long long>(corners[q].begin(), corners[q].end())) {
        const LoopItem* x = pieces[q].loop[static_cast<std::size_t>(c)].get();
        const auto [q_prev, q_next] = neighbours(q, static_cast<std::size_t>(c));
        for (std::size_t p = 0; p < pieces.size(); ++p) {
          if (p == q) continue;
          const auto at = position[p].find(x);
          if (at == position[p].end() || corners[p].count(static_cast<long long>(at->second))) continue;
          const auto [p_prev, p_next] = neighbours(p, at->second);
          // All four pairings are tried because two pieces may run along their common edge in
          // opposite directions. With A, X, B in one loop and B, X, C in the other, they share the
          // edge X to B; pieces that only touch at X pass no corner on.
          const bool shares_edge = p_prev == q_prev || p_prev == q_next || p_next == q_prev || p_next == q_next;
          if (!shares_edge) continue;
          corners[p].insert(static_cast<long long>(at->second));
          ++added;
          changed = true;
        }
      }
    }
  }
  // With nothing added, the corner lists stay exactly as given, order included; otherwise every
  // piece's list is rewritten from its set.
  if (added)
    for (std::size_t p = 0; p < pieces.size(); ++p) pieces[p].corners.assign(corners[p].begin(), corners[p].end());
  return added;
}

}  // namespace zr_vantro_engine
