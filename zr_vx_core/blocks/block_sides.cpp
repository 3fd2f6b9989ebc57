/*
 * Turns the shared node sequence of each boundary segment to run along one face's loop, chains the
 * sequences into a side, and measures how evenly sides are spaced. Every node travels with a tag
 * holding its index in the canonical sequence, so two faces that walk a segment in opposite
 * directions still name the same node alike. Joining calls the orientation step once per segment
 * and relies on nodes and tags staying parallel. The spacing measures work on bare points and need
 * no tags.
 */
#include "zr_vx_core/blocks/block_sides.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"

namespace zr_vx_core {

using zr_vantro_engine::NEGLIGIBLE_LENGTH;

OrientedNodes _orient_block_edge_nodes_v1751(const SegmentKey& key, const CanonicalNodeMap& canonical,
                                             const std::vector<Vec3>& reference) {
  const std::vector<Vec3>* seq = canonical.find(key);
  // A copy is taken because the sequence in the map is shared, and the reversal below must not
  // reach it.
  std::vector<Vec3> nodes = seq ? *seq : std::vector<Vec3>{};
  if (nodes.size() < 2) throw std::runtime_error("canonical nodes unavailable for edge " + key.text_form());
  bool reversed = false;
  if (reference.size() >= 2) {
    const Vec3& f = nodes.front();
    const Vec3& l = nodes.back();
    const double forward = _dist(f, reference.front()) + _dist(l, reference.back());
    const double reverse = _dist(l, reference.front()) + _dist(f, reference.back());
    // With only two nodes the second and the second-to-last are the two ends themselves, so such a
    // segment stays with the end pairing.
    if (_dist(f, l) <= CLOSED_SIDE_GAP && nodes.size() >= 3) {
      // A closed segment: both pairings tie, so the first step along the face decides.
      const double to_second = _dist(reference[1], nodes[1]);
      const double to_second_last = _dist(reference[1], nodes[nodes.size() - 2]);
      reversed = to_second_last < to_second;
    } else {
      reversed = reverse < forward;
    }
  }
  const auto count = static_cast<std::int64_t>(nodes.size()) - 1;
  OrientedNodes out;
  out.tags.reserve(nodes.size());
  if (!reversed) {
    for (std::int64_t i = 0; i <= count; ++i) out.tags.push_back(SideNodeTag{"edge", key, i});
    out.nodes = std::move(nodes);
  } else {
    std::reverse(nodes.begin(), nodes.end());
    // Tags count down while the nodes are already reversed: with five nodes, count is 4, the first
    // node gets index 4 and the last gets 0.
    for (std::int64_t j = 0; j <= count; ++j) out.tags.push_back(SideNodeTag{"edge", key, count - j});
    out.nodes = std::move(nodes);
  }
  return out;
}

OrientedNodes _compose_block_side_v1751(const std::vector<OrientedSegment>& oriented_edges,
                                        const CanonicalNodeMap& canonical, double join_tol) {
  OrientedNodes side;
  for (const OrientedSegment& seg : oriented_edges) {
    OrientedNodes o = _orient_block_edge_nodes_v1751(seg.key, canonical, seg.points);
    std::size_t start = 0;
    if (!side.nodes.empty()) {
      const double gap = _dist(side.nodes.back(), o.nodes.front());
      if (gap > join_tol)
        throw std::runtime_error("block side has an open BRep corner (" + zr_vantro_engine::py_format_g(gap, 6) + " cm)");
      // The corner is already the last node of the side, so the later segment gives up its first
      // node and tag. Segments of 5 and 4 nodes make a side of 8.
      start = 1;
    }
    side.nodes.insert(side.nodes.end(), o.nodes.begin() + static_cast<std::ptrdiff_t>(start), o.nodes.end());
    side.tags.insert(side.tags.end(), o.tags.begin() + static_cast<std::ptrdiff_t>(start), o.tags.end());
  }
  if (side.nodes.size() < 2 || side.nodes.size() != side.tags.size())
    throw std::runtime_error("block side assembly failed");
  return side;
}

std::vector<double> _normalized_side_fractions_v1756(const std::vector<Vec3>& points) {
  const std::size_t n = points.size();
  if (n < 2) return {0.0};
  std::vector<double> c(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) c[i] = c[i - 1] + _dist(points[i - 1], points[i]);
  const double total = c[n - 1];
  std::vector<double> out(n);
  // Steps of 1 and 3 give 0, 0.25, 1. Three coincident points give 0, 0.5, 1 by index, which
  // avoids dividing by a vanishing total.
  for (std::size_t i = 0; i < n; ++i)
    out[i] = total <= NEGLIGIBLE_LENGTH ? static_cast<double>(i) / static_cast<double>(n - 1) : c[i] / total;
  return out;
}

std::pair<double, double> _block_boundary_spacing_v1756(const std::vector<std::vector<Vec3>>& side_points) {
  std::vector<std::vector<double>> fractions;
  fractions.reserve(side_points.size());
  for (const auto& s : side_points) fractions.push_back(_normalized_side_fractions_v1756(s));
  bool any = false;
  double worst = 1.0;
  for (const auto& s : side_points) {
    double lo = 0.0, hi = 0.0;
    bool kept = false;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
      const double d = _dist(s[i], s[i + 1]);
      // Segments of no real length are left out, since a zero minimum would make the ratio below
      // infinite. The negated test drops a NaN distance too.
      if (!(d > ZERO_SIDE_SEGMENT)) continue;
      if (!kept) {
        lo = hi = d;
        kept = true;
      } else {
        lo = std::min(lo, d);
        hi = std::max(hi, d);
      }
    }
    if (!kept) continue;
    const double ratio = hi / lo;
    worst = any ? std::max(worst, ratio) : ratio;
    any = true;
  }
  if (!any) worst = 1.0;
  double mismatch = 0.0;
  // Sides are numbered in loop order, and at() throws std::out_of_range when fewer than four are
  // given.
  for (const auto& pr : {std::pair<int, int>{0, 2}, std::pair<int, int>{1, 3}}) {
    const auto& a = fractions.at(static_cast<std::size_t>(pr.first));
    const auto& b = fractions.at(static_cast<std::size_t>(pr.second));
    // Sides of unequal counts have no matching node numbers and add nothing, so a mismatch of 0
    // does not prove that the sides agree.
    if (a.size() != b.size()) continue;
    for (std::size_t k = 0; k < a.size(); ++k) mismatch = std::max(mismatch, std::fabs(a[k] - b[k]));
  }
  return {worst, mismatch};
}

}  // namespace zr_vx_core
