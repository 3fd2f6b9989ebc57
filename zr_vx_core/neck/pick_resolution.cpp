/*
 * Resolves a user's pick to part indices by bringing its 3-D point and every part's outline into
 * one 2-D domain and testing containment there. The scope function is the entry: it either answers
 * every index without looking at the pick, or demands an explicit pick and hands it to the
 * resolver. The resolver collects hits over all parts before it judges, so a point that touches
 * several outlines ends in an error instead of in the first match. Nothing is kept between calls.
 */
#include "zr_vx_core/neck/pick_resolution.hpp"

#include <stdexcept>

#include "zr_vx_core/host/face_classification.hpp"
#include "zr_vx_core/neck/region_outline.hpp"
#include "zr_vx_core/shell/language.hpp"

namespace zr_vx_core {

std::vector<std::int64_t> _neck_part_indices_from_pick_v1765(const std::vector<zr_vantro_engine::WaistPart>& parts,
                                                             const std::optional<NeckRegionPick>& region_pick,
                                                             const NeckTo2dFn& to2d) {
  if (!region_pick) {
    throw std::runtime_error(_tr(
        "複数くびれで一部だけを変換する場合は、実行前に「② 残す領域を選択」で残したい領域の番号を選んでください。"
        "「対象面」のクリックは変換領域として流用しません。",
        "For a partial multiple-neck conversion, choose the number of the region to keep in step 2. Clicks made in "
        "\"Faces\" are not reused as a conversion-region choice."));
  }
  // Both are needed below: the point is dereferenced and to2d is called at once, so a pick without
  // a point or an unset mapping has to stop here.
  if (!region_pick->point || !to2d) {
    throw std::runtime_error(
        _tr("クリック位置を候補領域へ変換できません。", "The clicked position cannot be mapped to a candidate region."));
  }
  const Vec2 pick2 = to2d(*region_pick->point);

  std::vector<std::vector<Vec2>> polygons;
  std::vector<double> lengths;
  polygons.reserve(parts.size());
  for (const auto& part : parts) {
    std::vector<Vec2> polygon;
    // Outlines that already carry 2-D points are taken as they are; the others go through the same
    // to2d as the pick, so that outline and pick can be compared.
    if (part.points2) {
      polygon = *part.points2;
    } else {
      polygon.reserve(part.points3.size());
      for (const Vec3& p : part.points3) polygon.push_back(to2d(p));
    }
    const auto seg = _closed_segment_lengths_2d(polygon);
    lengths.insert(lengths.end(), seg.begin(), seg.end());
    polygons.push_back(std::move(polygon));
  }
  // The median runs over the segments of all parts together, so it is taken only after the loop
  // has seen the last outline.
  const double median_segment = _median_segment_length(std::move(lengths));

  std::vector<std::int64_t> inside_hits, boundary_hits;
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    const double tolerance = _region_boundary_tolerance_v1791(polygons[i], median_segment);
    // Each part is tested alone, which shows which part was hit; one call with all polygons would
    // only tell that some part was.
    const PolygonPointVerdict v = _inside_selected_polygons_v152(pick2, {polygons[i]}, tolerance);
    if (v.inside)
      inside_hits.push_back(static_cast<std::int64_t>(i));
    else if (v.near_boundary)
      boundary_hits.push_back(static_cast<std::int64_t>(i));
  }
  // A single inside hit wins even if the point is also near another part's outline. With inside
  // {1} and boundary {0} the answer is {1}; with inside {} and boundary {0} the boundary error
  // follows.
  if (inside_hits.size() == 1) return inside_hits;
  if (!boundary_hits.empty()) {
    throw std::runtime_error(_tr("クリック位置がくびれ分割線または外周に近すぎます。残したい領域の中央寄りをクリックしてください。",
                                 "The click is too close to a neck cut or the outer boundary. Click nearer the centre "
                                 "of the region to keep."));
  }
  if (inside_hits.empty()) {
    throw std::runtime_error(_tr("クリック位置が候補領域の内部にありません。対象面上の残したい領域をクリックしてください。",
                                 "The click is not inside a candidate region. Click the region to keep on one of the "
                                 "selected faces."));
  }
  throw std::runtime_error(_tr("クリック位置が複数の候補領域へ重なりました。分割線から離れた位置をクリックしてください。",
                               "The click matched multiple candidate regions. Click farther from the proposed cut "
                               "lines."));
}

std::vector<std::int64_t> _select_multi_neck_parts_v1769(const std::vector<zr_vantro_engine::WaistPart>& parts,
                                                         const std::optional<NeckRegionPick>& region_pick,
                                                         const NeckTo2dFn& to2d, const std::string& scope) {
  const std::string mode = scope.empty() ? "picked_region" : scope;
  if (mode == "merge_all") {
    std::vector<std::int64_t> all(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) all[i] = static_cast<std::int64_t>(i);
    return all;
  }
  if (mode != "picked_region") throw std::runtime_error("unknown multiple-neck conversion scope: " + mode);
  // Checked before the resolver runs, because the resolver looks only at the point and not at
  // where the pick came from.
  if (!region_pick || region_pick->source != NECK_PICK_SOURCE_EXPLICIT) {
    throw std::runtime_error(_tr(
        "複数くびれの変換範囲は「選択した1領域のみ」です。基本タブの「② 残す領域を選択」で残したい領域の番号を選んでから"
        "再実行してください。領域を選択せずにFormへ進むことはありません。全領域を変換する場合だけ、実行前に"
        "「全領域を変換（接続成分ごとに1 Body）」を選択してください。",
        "The multiple-neck scope is \"chosen region only\". Choose the number of the region to keep in step 2 and "
        "run again. Processing will not enter Form without that explicit selection. Select \"Convert all regions "
        "(one body per connected component)\" before execution only when the complete selection is intended."));
  }
  return _neck_part_indices_from_pick_v1765(parts, region_pick, to2d);
}

}  // namespace zr_vx_core
