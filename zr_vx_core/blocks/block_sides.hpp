// Block sides of a face: one canonical node sequence per boundary segment turned to run with the
// face's loop, joined into sides with tags that name each node independently of direction, and
// the spacing measures of the four sides.
#pragma once

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "zr_vx_core/blocks/block_plan.hpp"

namespace zr_vx_core {

// Segment -> its one shared node sequence for a round.
using CanonicalNodeMap = SegmentMap<std::vector<Vec3>>;

// ("edge", segment, index in the segment's canonical sequence).
struct SideNodeTag {
  std::string kind = "edge";
  SegmentKey key;
  std::int64_t index = 0;
  bool operator==(const SideNodeTag&) const = default;
};

struct OrientedNodes {
  std::vector<Vec3> nodes;
  std::vector<SideNodeTag> tags;
};

// The canonical nodes of `key` in the direction of `reference` (a polyline along the face's
// loop), with their tags. The direction follows whichever pairing of ends lies closer (a tie
// keeps the canonical direction). When the canonical ends coincide (a closed segment) the ends
// cannot tell, and the reference's second point decides: the sequence is reversed when that
// point lies nearer the canonical second-to-last node than the canonical second node.
// Throws std::runtime_error "canonical nodes unavailable for edge {}".
OrientedNodes _orient_block_edge_nodes_v1751(const SegmentKey& key, const CanonicalNodeMap& canonical,
                                             const std::vector<Vec3>& reference);

// The oriented sequences of one side's segments joined end to start, the corner between two
// segments taken from the earlier one. Throws std::runtime_error "block side has an open BRep
// corner ({:.6g} cm)" when consecutive segments are more than join_tol apart, and "block side
// assembly failed" when fewer than two points result.
OrientedNodes _compose_block_side_v1751(const std::vector<OrientedSegment>& oriented_edges,
                                        const CanonicalNodeMap& canonical, double join_tol);

// Positions of a side's nodes as fractions of its length along the nodes, 0 to 1; [0.0] for
// fewer than two points; evenly spaced when the side has no length.
std::vector<double> _normalized_side_fractions_v1756(const std::vector<Vec3>& points);

// (worst ratio of longest to shortest node spacing within a side, largest difference of
// same-numbered node fractions on opposite sides 0/2 and 1/3 of equal node counts).
std::pair<double, double> _block_boundary_spacing_v1756(const std::vector<std::vector<Vec3>>& side_points);

}  // namespace zr_vx_core
