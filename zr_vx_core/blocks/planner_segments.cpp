// Logical segments of one planning run.
#include <algorithm>
#include <cstdio>
#include <set>

#include "zr_vx_core/blocks/polyline_fractions.hpp"
#include "zr_vx_core/blocks/planner_run.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"

namespace zr_vx_core::planner_steps {

// Cuts the BRep edges at their recorded arc fractions into logical segments, puts those segments
// in loop order for each face, and derives the selection's perimeter and cell statistics. Segments
// are stored once in the edge's canonical direction, and faces refer to them by key, so
// neighbouring faces share the same segment. Cutting must come first, because the ordering reads
// physical_segments and edge_cache and the perimeter reads the lengths and shares.
void PlanningRun::cut_logical_segments() {
  for (const auto& [physical_key, points] : physical_cache) {
    const std::vector<double>* cut_set = physical_cuts.find(physical_key);
    std::vector<double> cuts;
    for (double v : cut_set ? *cut_set : std::vector<double>{0.0, 1.0}) cuts.push_back(std::min(1.0, std::max(0.0, v)));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<double> clean;
    // Compares with the last kept cut, not the previous raw one, so a chain of close cuts cannot
    // drift into one wide merge.
    for (double v : cuts)
      if (clean.empty() || v > clean.back() + CUT_FRACTION_MERGE) clean.push_back(v);
    // Together with the next line this makes the segments span the whole edge: a lone cut at 0.5
    // becomes 0, 0.5, 1.
    if (clean.empty() || clean.front() > FRACTION_AT_START) clean.insert(clean.begin(), 0.0);
    if (clean.back() < 0.9999999999) clean.push_back(1.0);

    const auto* ends = physical_endpoints.find(physical_key);
    // Captured by name: Clang 14 cannot capture a structured binding.
    auto endpoint_key = [&, &physical_key = physical_key](double fraction) -> std::string {
      // The edge's ends use the recorded vertex keys. An inner cut gets a key built from the edge
      // and the fraction code, so the two segments meeting there name the same endpoint.
      if (fraction <= FRACTION_AT_START) return ends ? ends->first : std::string();
      if (fraction >= 0.9999999999) return ends ? ends->second : std::string();
      char buf[32];
      std::snprintf(buf, sizeof buf, "%09lld", static_cast<long long>(_fraction_code_v1752(fraction)));
      return "virtual:" + physical_key + ":" + buf;
    };
    const Ptr<platform::BRepEdge>* edge_obj = physical_objects.find(physical_key);
    const std::int64_t* share = physical_share.find(physical_key);
    std::vector<std::tuple<double, double, SegmentKey>> segments;
    for (std::size_t i = 0; i + 1 < clean.size(); ++i) {
      const double start = clean[i], end = clean[i + 1];
      // The end fractions added above were not tested against the merge width, so a gap that
      // narrow is dropped here.
      if (end - start <= CUT_FRACTION_MERGE) continue;
      const SegmentKey key = _segment_key_v1752(physical_key, start, end);
      Polyline3 segment_points = _polyline_slice_fraction_v1752(points, start, end);
      const double length = _polyline_length3(segment_points);
      plan.edge_cache.set(key, std::move(segment_points));
      plan.edge_objects.set(key, edge_obj ? *edge_obj : nullptr);
      // An edge without a share entry counts as used by one face, which later steps treat as outer
      // boundary.
      plan.edge_share.set(key, share ? *share : 1);
      plan.edge_lengths.set(key, length);
      plan.segment_bounds.set(key, {physical_key, start, end});
      plan.edge_endpoints.set(key, {endpoint_key(start), endpoint_key(end)});
      segments.emplace_back(start, end, key);
    }
    plan.physical_segments.set(physical_key, std::move(segments));
  }
  for (const auto& [physical_key, segments] : plan.physical_segments) {
    std::vector<SegmentKey> keys;
    for (const auto& s : segments) keys.push_back(std::get<2>(s));
    plan.cap_groups.set(physical_key, std::move(keys));
  }
}

// Appends to segment_items without clearing them, so it is meant to run once per set of face
// records.
void PlanningRun::order_face_segments() {
  for (FaceRecord& rec : per_face) {
    std::set<std::pair<std::string, std::int64_t>> corner_set;
    // Corners are matched by integer fraction code, as comparing the doubles directly could miss
    // on rounding.
    for (const auto& corner_spec : rec.corner_specs)
      corner_set.emplace(corner_spec.physical_edge_key, _fraction_code_v1752(corner_spec.canonical_arc_fraction));
    for (const auto& [physical_key, oriented] : rec.items) {
      const Polyline3* canonical = physical_cache.find(physical_key);
      if (!canonical || canonical->size() < 2 || oriented.size() < 2) continue;
      const bool forward = _loop_runs_edge_forward(oriented, *canonical);
      const auto* segs = plan.physical_segments.find(physical_key);
      std::vector<std::tuple<double, double, SegmentKey>> list = segs ? *segs : decltype(list){};
      // A face that runs the edge backwards meets its segments in reverse: cuts 0, 0.4, 1 give
      // first 0.4 to 1 with start fraction 1, then 0 to 0.4 with start fraction 0.4.
      if (!forward) std::reverse(list.begin(), list.end());
      for (const auto& [start, end, key] : list) {
        FaceRecord::SegmentItem item;
        item.key = key;
        const Polyline3* pts = plan.edge_cache.find(key);
        if (pts) item.points = *pts;
        if (forward) {
          item.start_fraction = start;
        } else {
          // Reverses the item's own copy; the cached polyline stays canonical for the other faces.
          std::reverse(item.points.begin(), item.points.end());
          item.start_fraction = end;
        }
        item.corner = corner_set.count({physical_key, _fraction_code_v1752(item.start_fraction)}) != 0;
        item.physical_key = physical_key;
        rec.segment_items.push_back(std::move(item));
      }
    }
  }
}

void PlanningRun::measure_face_cells() {
  selected_perimeter = 0.0;
  for (const auto& [key, length] : plan.edge_lengths) {
    const std::int64_t* share = plan.edge_share.find(key);
    if (share && *share == 1) selected_perimeter += length;
  }
  // A closed selection has no segment used by just one face, so the total length of all segments
  // replaces the empty perimeter.
  if (selected_perimeter <= ZERO_PERIMETER) {
    selected_perimeter = 0.0;
    for (const auto& [key, length] : plan.edge_lengths) selected_perimeter += length;
  }
  face_cells.clear();
  raw_face_cells.clear();
  for (const auto& rec : per_face) {
    face_cells.push_back(rec.target_cell);
    raw_face_cells.push_back(rec.raw_target_cell);
  }
  // The requirements step takes front() and back() as minimum and maximum. The lists are sorted
  // separately, so equal positions need not belong to the same face.
  std::sort(face_cells.begin(), face_cells.end());
  std::sort(raw_face_cells.begin(), raw_face_cells.end());
  // Needs at least one face record. An even count takes the upper middle value: 1, 2, 4, 8 gives
  // 4.
  median_cell = face_cells[face_cells.size() / 2];
}

}  // namespace zr_vx_core::planner_steps
