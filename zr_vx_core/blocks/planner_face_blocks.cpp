// Face blocks and boundary loops of one planning run.
#include <memory>

#include "zr_vx_core/blocks/boundary_chains.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/blocks/planner_run.hpp"

namespace zr_vx_core::planner_steps {

// Picks the polylines of segments whose share is exactly 1 and lets _boundary_chain_count join
// them into loops, with median_cell as its length scale. The list holds pointers into
// plan.edge_cache, so the cache must not change before the count returns.
void PlanningRun::count_boundary_loops() {
  std::vector<const Polyline3*> boundary;
  for (const auto& [key, length] : plan.edge_lengths) {
    // A segment with no share entry counts as 0 and stays out, just like one used by two faces.
    const std::int64_t* share = plan.edge_share.find(key);
    if ((share ? *share : 0) == 1) boundary.push_back(plan.edge_cache.find(key));
  }
  plan.boundary_loops = _boundary_chain_count(boundary, median_cell);
}

void PlanningRun::make_face_blocks() {
  for (const FaceRecord& rec : per_face) {
    const auto& items = rec.segment_items;
    std::vector<std::size_t> corner_positions;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].corner) corner_positions.push_back(i);
    // Any other corner count leaves the face without a block or a face plan; only its index is
    // kept, in plan.irregular.
    if (corner_positions.size() != 4) {
      plan.irregular.push_back(rec.face_index);
      _log("BLOCKS 5.25 face" + num(rec.face_index) + ": segmentedEdges=" + num(items.size()) +
           " / corners=" + num(corner_positions.size()) + " -> non-tensor face");
      continue;
    }
    std::vector<std::vector<SegmentKey>> sides(4);
    std::vector<std::vector<OrientedSegment>> oriented_sides(4);
    int side_index = -1;
    // Walking from the first corner, and wrapping round, makes side_index 0 before it is first
    // used. With six items and corners at 1, 2, 4 and 5 the visits run 1, 2, 3, 4, 5, 0 and give
    // the sides {1}, {2,3}, {4}, {5,0}.
    for (std::size_t offset = 0; offset < items.size(); ++offset) {
      const auto& item = items[(corner_positions.front() + offset) % items.size()];
      if (item.corner) ++side_index;
      sides[side_index].push_back(item.key);
      oriented_sides[side_index].push_back({item.key, item.points});
    }
    // The face plan shares this block with plan.blocks. The sides are copied here because the log
    // text below still reads them.
    auto block = std::make_shared<const IABlock>(IAKey("face" + num(rec.face_index)), sides);
    plan.blocks.push_back(block);
    FaceBlockPlan fp;
    fp.face_index = rec.face_index;
    fp.face = rec.face;
    fp.block = block;
    fp.sides = sides;
    fp.oriented_sides = std::move(oriented_sides);
    fp.perimeter = rec.perimeter;
    fp.target_cell = rec.target_cell;
    fp.density_cell = rec.density_cell;
    fp.raw_target_cell = rec.raw_target_cell;
    fp.raw_density_cell = rec.raw_density_cell;
    fp.requested_u_div = u_req;
    fp.requested_v_div = v_req;
    fp.tolerance_triangles = rec.tolerance_triangles;
    fp.corner_info = rec.corner_info;
    plan.face_plans.push_back(std::move(fp));
    std::string side_text;
    for (int s = 0; s < 4; ++s) {
      if (s) side_text += " | ";
      for (std::size_t j = 0; j < sides[s].size(); ++j) {
        if (j) side_text += "+";
        side_text += plan.short_.at(sides[s][j]);
      }
    }
    vlog("BLOCKS 5.25 face" + num(rec.face_index) + ": physicalEdges=" + num(rec.items.size()) +
         " segmentedEdges=" + num(items.size()) + " corners=4 sides=[" + side_text + "]");
  }
}

}  // namespace zr_vx_core::planner_steps
