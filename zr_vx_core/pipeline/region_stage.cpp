// The region and per-face strategies: the selection built by the region quad-mesh build, either
// smooth region by smooth region (the region road, pipeline/region_road/) or one face at a time,
// each build added to the run's two cages.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "zr_vx_core/host/sheet_weld.hpp"
#include "zr_vx_core/pipeline/cage_deviation.hpp"
#include "zr_vx_core/pipeline/region_road/crossings.hpp"
#include "zr_vx_core/pipeline/region_road/face_alone.hpp"
#include "zr_vx_core/pipeline/region_road/ladder.hpp"
#include "zr_vx_core/pipeline/region_road/region_builds.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/tolerances.hpp"

namespace zr_vx_core {

using namespace region_road;

std::optional<std::int64_t> region_quad_budget(std::int64_t tspline_quad_limit) {
  // 0 or less means unlimited: no budget, so the build's own default applies.
  if (tspline_quad_limit <= 0) return std::nullopt;
  return std::max<std::int64_t>(64, tspline_quad_limit);
}

namespace {

void log_sheets(const SheetsJoined& j, const std::string& note) {
  _log(fmt::format("VANTRO sheets: regions={} / pieces={} / sheets={} / joinedVertices={} / keptApart={}{}", j.regions,
                   j.pieces, j.sheets, j.vertices_merged, j.kept_apart, note));
  for (const auto& [region, sheets] : j.apart) {
    std::string list;
    for (const std::string& items : sheets) list += (list.empty() ? "" : " | ") + items;
    _log(fmt::format("VANTRO sheets: {} stays {} sheets: {}", region, sheets.size(), list));
  }
}

// The pieces each region was built of (a patch per face, faces built one by one, the rings of
// its holes) meet one another on the same rim vertices, each with vertices of its own: they are
// joined into one sheet per region, so that a smooth region becomes one body. A neck split's
// parts stay apart, as do pieces that would not make a sheet together.
void join_region_sheets(BuildRunState& s, const std::vector<std::vector<std::size_t>>& regions) {
  // A face's own fallback grid is labelled by the face alone: it belongs to the face's region.
  std::vector<std::string> region_of_face(s.req.faces.size());
  for (std::size_t n = 0; n < regions.size(); ++n)
    for (const std::size_t f : regions[n])
      if (f < region_of_face.size()) region_of_face[f] = fmt::format("Region_{:03d}", n + 1);
  const SheetsJoined j = _join_region_sheets(s.builder, &s.raw_builder, WELD_TOLERANCE, region_of_face);
  if (j.raw_aligned) {
    log_sheets(j, "");
    return;
  }
  // The raw cage holds only some builds' quads, on vertex ids of its own: each cage is joined by
  // its own places.
  const SheetsJoined cage = _join_region_sheets(s.builder, nullptr, WELD_TOLERANCE, region_of_face);
  const SheetsJoined raw = _join_region_sheets(s.raw_builder, nullptr, WELD_TOLERANCE, region_of_face);
  log_sheets(cage, fmt::format(" / the raw cage, of some builds' quads, joined apart: sheets={}", raw.sheets));
}

}  // namespace

void stage_region_strategy(BuildRunState& s, const StrategyCalls& calls) {
  join_region_sheets(s, build_region_road(s, calls));
}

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
