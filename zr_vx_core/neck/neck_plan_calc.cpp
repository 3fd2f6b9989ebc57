/*
 * Plans the cuts for a face selection: it groups the faces into candidates, prepares a region for
 * each, has its waists planned and adds up the totals. Positions in the selection tie everything
 * together, because candidates, tokens and coverage all refer to faces by them. A closed region
 * becomes a component without cuts, a failed preparation is recorded so that the remaining
 * candidates still run, and a failed waist planning ends the calculation at once. The plan is
 * returned only when no component carries an error, and it is signed last.
 */
#include "zr_vx_core/neck/neck_plan_calc.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zr_vx_core/neck/tolerances.hpp"
#include "zr_vx_core/region/component_fallback.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/neck/neck_signature.hpp"
#include "zr_vx_core/neck/presplit_candidates.hpp"
#include "zr_vx_core/neck/waist_memo.hpp"
#include "zr_vx_core/neck/waist_planning.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

std::shared_ptr<NeckPlan> _calculate_neck_preview_plan_v1772(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                                             double u_div, double v_div, double samples_per_coedge,
                                                             double fit_tol_cm, double boundary_tol_cm,
                                                             double boundary_auto_max_div, double max_face_div,
                                                             const RunSettings& run) {
  if (!_ensure_engine())
    throw std::runtime_error(
        _tr("くびれ計算エンジンを読み込めません。", "The waist calculation engine could not be loaded."));
  std::vector<std::string> tokens;
  for (const auto& face : faces) {
    // Empty tokens are left out, so a shorter list reveals an unidentified face. Once the size
    // check below has passed, tokens[p] belongs to faces[p], which the component loop relies on
    // when it indexes both with the same position.
    std::string t = _entity_token(face);
    if (!t.empty()) tokens.push_back(std::move(t));
  }
  if (faces.empty())
    throw std::runtime_error(_tr("計算する対象面が選択されていません。", "No target face is selected for calculation."));
  if (tokens.size() < faces.size())
    throw std::runtime_error(
        _tr("選択面の一部を識別できないため、分割位置を計算できません。",
            "A selected face could not be identified, so the split positions cannot be calculated."));

  // The stricter of the fit and boundary tolerances drives the grouping, but never less than the
  // sampling floor. The signature further down takes the unmodified dialog values instead of this
  // derived one.
  const double sample_tolerance = std::max(std::min(fit_tol_cm, run.BOUNDARY_DIV_TOL_CM), SAMPLING_TOLERANCE_FLOOR);
  const NeckRegionSettings settings{u_div,           v_div, samples_per_coedge, fit_tol_cm, boundary_tol_cm,
                                    boundary_auto_max_div, max_face_div, run};
  // A calculation plans afresh; the build that follows it finds the decompositions it made.
  _forget_waist_decompositions();
  auto [candidates, stats] = _presplit_candidate_groups_v1753(faces, sample_tolerance, 32.0, 20.0);

  auto plan = std::make_shared<NeckPlan>();
  // Positions owned by multi-face candidates that received a cut. Candidate order matters, because
  // a candidate is only checked against those planned before it.
  std::set<std::int64_t> covered;
  const auto n = static_cast<std::int64_t>(faces.size());
  for (const auto& candidate : candidates) {
    std::vector<std::int64_t> positions;
    // Positions outside the selection are dropped here, so the indexing into faces and tokens
    // below stays in range. A candidate left without positions is ignored and does not enter the
    // plan.
    for (const std::int64_t p : candidate.indices)
      if (p >= 0 && p < n) positions.push_back(p);
    if (positions.empty()) continue;
    // Only a candidate whose faces are all covered is skipped. After a cut group with positions 0,
    // 2 and 3, a single-face candidate for 2 is passed over, while a group of 3 and 4 is still
    // planned because 4 is not covered.
    if (std::all_of(positions.begin(), positions.end(), [&](std::int64_t p) { return covered.count(p) > 0; })) {
      _log(fmt::format("neck calculation: overlapping candidate skipped because an earlier connected-region cut plan "
                       "already owns faces={}",
                       positions));
      continue;
    }
    plan->candidates.push_back(candidate);

    NeckPlanComponent comp;
    comp.indices = positions;
    comp.candidate = candidate;
    std::vector<platform::Ptr<platform::BRepFace>> group_faces;
    for (const std::int64_t p : positions) {
      group_faces.push_back(faces[static_cast<std::size_t>(p)]);
      comp.candidate_tokens.push_back(tokens[static_cast<std::size_t>(p)]);
    }
    comp.label = fmt::format(fmt::runtime(_tr("元面くびれ計算 選択面 {}", "Source waist calculation - selected faces {}")),
                             _face_number_text(positions));
    try {
      comp.prep = std::make_shared<RegionPrep>(_prepare_neck_region(group_faces, settings));
    } catch (...) {
      // Comes before any other handling so that an interrupt leaves the loop instead of being
      // recorded as a failed region.
      rethrow_interrupt();
      const std::exception_ptr error = std::current_exception();
      if (_is_closed_region_no_perimeter_error(error)) {
        // A closed smooth region (a sphere, a box with every edge filleted) has no perimeter, so
        // there is no outline to cut at a neck: it is complete without cuts or parts, and the
        // run's region strategy builds it face by face.
        _log(fmt::format("neck calculation: closed region has no outline to split; planned without cuts / "
                         "faces={} / reason={}",
                         positions, error_message(error)));
        plan->components.push_back(std::move(comp));
        continue;
      }
      _log(fmt::format("neck calculation: region preparation failed / faces={}:\n{}", positions,
                       traceback_text(error)));
      comp.error = error_message(error);
      // The totals loop recognises a failed component by its non-empty error text, so an exception
      // without a message needs a substitute or it would pass as a success.
      if (comp.error.empty()) comp.error = "region preparation failed";
      plan->components.push_back(std::move(comp));
      continue;
    }
    // A region without a mapping was laid out in the best-fit plane of its perimeter: its parts
    // are measured and picked in that plane, or none of them could be numbered or chosen.
    comp.to2d = _neck_domain_to2d(*comp.prep);
    RegionWaistPlan waists;
    try {
      waists = _plan_region_waists(group_faces, *comp.prep, "neck calculation: ");
    } catch (...) {
      rethrow_interrupt();
      _log(fmt::format("neck calculation: recursive waist planning failed / faces={}:\n{}", positions,
                       traceback_text(std::current_exception())));
      // Unlike a failed preparation, this is not stored in the component: the exception drops the
      // whole plan and the candidates after this one are not tried.
      throw std::runtime_error(
          _tr("選択面のくびれ分割位置を計算できませんでした。詳細ログを確認してください。",
              "The waist split positions could not be calculated for the selected faces. Check the detailed log."));
    }
    comp.parts = std::move(waists.parts);
    comp.part_paths = std::move(waists.part_paths);
    comp.cuts = std::move(waists.cuts);
    comp.diagnostics = std::move(waists.diagnostics);
    comp.ambiguous = _ambiguous_waist_diagnostics(comp.diagnostics);
    // The display draws its reference line from the first ambiguous entry only, so this order
    // decides which waist the user sees.
    _sort_ambiguous_diagnostics(comp.ambiguous);
    // Read before comp is moved into the plan, since a moved-from component can no longer be
    // relied on to hold its cuts.
    const bool cut = !comp.cuts.empty();
    plan->components.push_back(std::move(comp));
    // Coverage is claimed only when a cut exists. An uncut multi-face group leaves its faces open,
    // so a later single-face candidate can still find a waist in one of them.
    if (cut && candidate.kind == "multi-face-region") covered.insert(positions.begin(), positions.end());
  }

  std::int64_t failed = 0;
  for (const auto& c : plan->components) {
    plan->total_cuts += static_cast<std::int64_t>(c.cuts.size());
    // An uncut component adds nothing here. One component with 2 cuts and 3 parts beside an uncut
    // one with 1 part gives total_cuts 2, total_parts 3 and multiple_cut_components 1.
    if (!c.cuts.empty()) plan->total_parts += static_cast<std::int64_t>(c.parts.size());
    plan->ambiguous_count += static_cast<std::int64_t>(c.ambiguous.size());
    if (c.cuts.size() > 1) ++plan->multiple_cut_components;
    if (!c.error.empty()) ++failed;
  }
  // Checked after the loop so that the message can give the number of failed regions and the log
  // holds the reason for each.
  if (failed > 0)
    throw std::runtime_error(fmt::format(
        fmt::runtime(_tr("分割位置の計算が完了していない候補領域が{}件あります。不完全な計算結果では次へ進めません。詳細ログを確認してください。",
                         "{} candidate region(s) did not complete split-position calculation. An incomplete plan "
                         "cannot advance. Check the detailed log.")),
        failed));

  plan->signature = _neck_preview_signature_v1772(faces, u_div, v_div, samples_per_coedge, fit_tol_cm, boundary_tol_cm,
                                                  boundary_auto_max_div, max_face_div, run);
  plan->face_tokens = tokens;
  // A single cut anywhere in the plan is enough to require the user's choice of region.
  plan->requires_region_pick = plan->total_cuts >= 1;
  plan->manual = false;
  plan->stats = stats;
  _log(fmt::format("neck calculation v1.7.76 complete: selectedFaces={} / candidates={} / components={} / cuts={} / "
                   "parts={} / multipleCutComponents={} / ambiguous={} / topologyChanged=NO",
                   faces.size(), plan->candidates.size(), plan->components.size(), plan->total_cuts, plan->total_parts,
                   plan->multiple_cut_components, plan->ambiguous_count));
  return plan;
}

}  // namespace zr_vx_core
