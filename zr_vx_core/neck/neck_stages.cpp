#include "zr_vx_core/neck/neck_stages.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <memory>
#include <stdexcept>

#include "zr_vx_core/neck/neck_confirm.hpp"
#include "zr_vx_core/neck/neck_preview.hpp"
#include "zr_vx_core/neck/waist_planning.hpp"
#include "zr_vx_core/neck/waist_memo.hpp"
#include "zr_vx_core/region/seeded_projection.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

NeckSplitSelection _neck_split_and_select_v525(const RegionPrep& prep,
                                               const std::optional<zr_vantro_engine::NeckPreflight>& preflight,
                                               const std::string& selection_label, bool keep_every_part) {
  namespace zve = zr_vantro_engine;
  _log("VANTRO v5.25 stage 3/6: accepted neck split; decomposition start");
  zve::WaistDecomposeOptions o;
  o.max_regions = 8;
  o.neck_ratio = 0.18;
  o.min_region_fraction = 0.035;
  _add_perimeter_provenance(o, prep.comp_faces, prep.loop_pts, "mesh-phase provenance tagging failed");
  // The faired chords' points each lie a small move from a foot answered before, as they do
  // when the neck calculation plans the same cuts; where it planned this region with the same
  // projection, its parts are these.
  zve::SurfaceProjectFn project = prep.project.fn;
  const std::shared_ptr<SeededProjection> seeded = _seeded_projection_of(prep, true);
  if (seeded) project = [seeded](const Vec3& p) { return (*seeded)(p); };
  std::vector<zve::WaistPart> returned = _decompose_prepared_region(prep, project, seeded != nullptr, o);
  NeckSplitSelection out;
  for (auto& part : returned) {
    if (part.points3.size() >= 4) out.parts.push_back(std::move(part));
  }
  if (out.parts.size() < 2) {
    throw NoNeckPartsError(_tr("くびれは検出しましたが、独立した変換領域を生成できませんでした。元形状は変更していません。",
                               "A neck was detected, but no independent conversion regions could be generated. "
                               "The source shape was not changed."));
  }
  std::vector<std::size_t> counts;
  for (const auto& part : out.parts) counts.push_back(part.points3.size());
  _log(fmt::format("VANTRO v5.25 stage 3/6 complete: candidate_parts={} / boundary_counts={}", out.parts.size(),
                   counts));

  const std::string cut_key =
      _neck_cut_cache_key_v1754(_neck_cut_preview_points_v52(prep, preflight), selection_label).text();
  auto& st = state();
  const auto& remembered = st.NECK_PART_SELECTION;
  auto every_part = [&out] {
    for (std::size_t i = 0; i < out.parts.size(); ++i) out.selected_indices.push_back(static_cast<std::int64_t>(i));
  };
  if (const auto it = remembered.find(cut_key); it != remembered.end() && it->second == "all") {
    every_part();
    _log("VANTRO v5.25 stage 4/6: all-part selection reused from the validated source split");
  } else if (st.NECK_PARTS_ALL_ANSWERED.count(cut_key)) {
    // A denser build of a cut whose box took every part: every part again, numbered as the box
    // numbers them, without asking once more.
    order_neck_parts_largest_first(out.parts);
    every_part();
    _log(fmt::format("VANTRO v5.25 stage 4/6: all-part selection reused from the part box answered before ({})",
                     selection_label.empty() ? "unlabeled" : selection_label));
  } else if (keep_every_part) {
    // A face of a region built one by one: a part left out would leave the cages of the faces
    // beside it without a cage to meet, so every part is converted, numbered as the box numbers
    // them.
    order_neck_parts_largest_first(out.parts);
    every_part();
    _log(fmt::format("VANTRO v5.25 stage 4/6: every part kept, the faces of its region built one by one ({})",
                     selection_label.empty() ? "unlabeled" : selection_label));
  } else if (st.NECK_ANSWERS_HELD) {
    // A build again with other cells, whose cut falls apart from the one the box was answered
    // for: every part again where every part was taken of this region, else no box at all.
    if (selection_label.empty() || !st.NECK_ALL_PARTS_LABELS.count(selection_label))
      throw NeckAnswerNotHeld(fmt::format("{}: a part box the run did not answer with every part",
                                          selection_label.empty() ? "unlabeled" : selection_label));
    order_neck_parts_largest_first(out.parts);
    every_part();
    _log(fmt::format("VANTRO v5.25 stage 4/6: all-part selection reused from the run's first build of {}",
                     selection_label));
  } else {
    out.selected_indices = _select_neck_parts_v52(out.parts, preflight, selection_label);
    if (out.parts.size() > 1 && out.selected_indices.size() == out.parts.size()) st.NECK_PARTS_ALL_ANSWERED.insert(cut_key);
  }
  // Every part taken by the user's answer, not by the build's way of building the region.
  if (!keep_every_part && !selection_label.empty() && out.selected_indices.size() == out.parts.size())
    st.NECK_ALL_PARTS_LABELS.insert(selection_label);
  std::vector<std::int64_t> numbers;
  for (const std::int64_t i : out.selected_indices) numbers.push_back(i + 1);
  _log(fmt::format("VANTRO v5.25 stage 4/6: selected neck parts={}", numbers));
  return out;
}

}  // namespace zr_vx_core
