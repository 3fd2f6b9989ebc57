// The region and per-face strategies: the selection built by the region quad-mesh build, either
// smooth region by smooth region (the region road, pipeline/region_road/) or one face at a time,
// each build added to the run's two cages.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "zr_vx_core/pipeline/cage_deviation.hpp"
#include "zr_vx_core/pipeline/region_road/crossings.hpp"
#include "zr_vx_core/pipeline/region_road/face_alone.hpp"
#include "zr_vx_core/pipeline/region_road/ladder.hpp"
#include "zr_vx_core/pipeline/region_road/region_builds.hpp"

namespace zr_vx_core {

using namespace region_road;

std::optional<std::int64_t> region_quad_budget(std::int64_t tspline_quad_limit) {
  // 0 or less means unlimited: no budget, so the build's own default applies.
  if (tspline_quad_limit <= 0) return std::nullopt;
  return std::max<std::int64_t>(64, tspline_quad_limit);
}

void stage_region_strategy(BuildRunState& s, const StrategyCalls& calls) { build_region_road(s, calls); }

void stage_per_face_strategy(BuildRunState& s, const StrategyCalls& calls) {
  std::vector<std::vector<std::size_t>> single_faces;
  std::vector<std::size_t> all_faces;
  for (std::size_t n = 0; n < s.req.faces.size(); ++n) {
    single_faces.push_back({n});
    all_faces.push_back(n);
  }
  record_item_bodies(s, "Face", single_faces);
  // A face whose own cage cannot leave its walled holes open gets its fallback grid after its
  // walls, those holes opened on the walls' rims, as in a region built face by face.
  const FacesBuilt built = build_faces_alone(s, all_faces, FaceCourse{}, calls, region_settings(s), budget_of(s.req));
  check_open_holes(s, built.open_holes);
  _record_cage_deviation(s);
}

}  // namespace zr_vx_core
