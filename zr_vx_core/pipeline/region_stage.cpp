// The region and per-face strategies: the selection built by the region quad-mesh build, either
// smooth region by smooth region (the region road, pipeline/region_road/) or one face at a time,
// each build added to the run's two cages.
#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core {

using namespace region_road;

std::optional<std::int64_t> region_quad_budget(std::int64_t tspline_quad_limit) {
  // 0 or less means unlimited: no budget, so the build's own default applies.
  if (tspline_quad_limit <= 0) return std::nullopt;
  return std::max<std::int64_t>(64, tspline_quad_limit);
}

void stage_region_strategy(BuildRunState& s, const StrategyCalls& calls) { build_region_road(s, calls); }

void stage_per_face_strategy(BuildRunState& s, const StrategyCalls& calls) {
  const RegionBuildSettings settings = region_settings(s);
  const QuadBudgetValue budget_value = budget_of(s.req);
  std::vector<std::vector<std::size_t>> single_faces;
  std::vector<std::size_t> all_faces;
  for (std::size_t n = 0; n < s.req.faces.size(); ++n) {
    single_faces.push_back({n});
    all_faces.push_back(n);
  }
  record_item_bodies(s, "Face", single_faces);
  // A face whose own cage cannot leave its walled holes open gets its fallback grid after its
  // walls, those holes opened on the walls' rims, as in a region built face by face.
  OpenHoleBuilds open_holes = build_open_holes_or_stop(s, single_faces, "Face", settings, budget_value, calls);
  for (const std::size_t n : build_order(s.req.faces.size(), open_holes)) {
    const std::size_t idx = n + 1;
    if (run_stops_already(s, open_holes, "Face", idx)) break;
    const bool holed = open_holes.builds.count(n) > 0;
    pin_built_rims_to_face(s, n, all_faces, settings);
    if (open_holes.grid_alone.count(n)) {
      legacy_face_fallback(s, idx, s.req.faces[n], "its own cage fails with its holes filled", calls);
      continue;
    }
    const std::size_t first_quad = s.builder.quads.size();
    const StrategyCalls item_calls = calls_for_item(s, calls, open_holes, n, {n}, "Face", settings);
    try {
      const RegionRoute r =
          region_route(s, {s.req.faces[n]}, settings, budget_value, fmt::format("Face {}", idx),
                       fmt::format("Face_{:03d}", idx), "VANTRO face mesh produced no usable quads", item_calls);
      if (holed) open_holes.holed_quads.emplace_back(first_quad, s.builder.quads.size());
      report_line(s, face_ok_line(idx, r.qn, r.info));
      report_follow_compensation(s, fmt::format("Face {}", idx), r.info);
    } catch (...) {
      rethrow_interrupt();
      const std::exception_ptr vx_error = std::current_exception();
      const std::string vx_message = error_message(vx_error);
      s.report.push_back(
          fmt::format("Face {}: VANTRO failed ({}). Trying legacy per-face Coons fallback.", idx, vx_message));
      _log(fmt::format("Face {} VANTRO failed:\n{}", idx, traceback_text(vx_error)));
      legacy_face_fallback(s, idx, s.req.faces[n], vx_message, calls);
    }
  }
  check_open_holes(s, open_holes);
  _record_cage_deviation(s);
}

}  // namespace zr_vx_core
