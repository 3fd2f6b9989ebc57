/*
 * Splits the selected source faces along planned neck cuts and answers the faces to convert. A run
 * records the faces' tokens, fixes the candidate list (from an accepted plan or computed here),
 * then takes each candidate through planning, choice of parts, physical cuts and a final sorting
 * of faces. Faces travel between these steps as tokens, because a split changes the faces that
 * earlier handles stood for. The working selection is rewritten after each finished candidate.
 * Created features are listed in the shared state, and a failed cut removes those of the whole
 * batch, not just the current candidate's.
 */
#include "zr_vx_core/neck/presplit_source.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/cut_polyline.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_classification.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/host/face_normal_sampler.hpp"
#include "zr_vx_core/host/partial_source_preparation.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/split_cut_chain.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/neck/neck_confirm.hpp"
#include "zr_vx_core/neck/neck_signature.hpp"
#include "zr_vx_core/host/neck_split_job.hpp"
#include "zr_vx_core/neck/neck_topology_job.hpp"
#include "zr_vx_core/neck/pick_resolution.hpp"
#include "zr_vx_core/neck/presplit_candidates.hpp"
#include "zr_vx_core/neck/tolerances.hpp"
#include "zr_vx_core/neck/waist_planning.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;
using FaceList = std::vector<platform::Ptr<platform::BRepFace>>;

// Both lists must match element by element, order included: positions {0, 2} do not find a
// component stored as {2, 0}. The answer points into the plan, so it is valid only while the plan
// lives and its component list stays unchanged.
const NeckPlanComponent* _preview_component_v1772(const std::shared_ptr<NeckPlan>& plan,
                                                  const std::vector<std::int64_t>& indices,
                                                  const std::vector<std::string>& candidate_tokens) {
  if (!plan) return nullptr;
  for (const auto& comp : plan->components) {
    if (comp.indices == indices && comp.candidate_tokens == candidate_tokens) return &comp;
  }
  return nullptr;
}

// Compares three points of the cut (near its start, middle and end) with points sampled on the
// component's edges, and answers true only if each of the three has an edge sample within the
// tolerance. The distance is to the samples, not to the curve between them.
bool _presplit_cut_on_existing_edges(const FaceList& component_faces, const std::vector<Vec3>& points,
                                     double tolerance) {
  const std::size_t n = points.size();
  if (n < 5) return false;
  // About a sixth is dropped at each end, since a cut's ends lie on the outline and would be near
  // an edge anyway. For 12 points the trim is 2 and the samples are points 2, 6 and 9; for 5
  // points the trim is 1 and the samples are 1, 2 and 3.
  const std::size_t trim = std::max<std::size_t>(1, n / 6);
  const std::vector<Vec3> interior(points.begin() + static_cast<std::ptrdiff_t>(trim),
                                   points.end() - static_cast<std::ptrdiff_t>(trim));
  const std::vector<Vec3> samples{interior.front(), interior[interior.size() / 2], interior.back()};
  std::vector<Vec3> edge_points;
  for (const auto& face : component_faces) {
    try {
      const auto edges = require_handle(face->edges(), "face edges");
      for (std::size_t k = 0; k < edges->count(); ++k) {
        try {
          const auto evaluator = require_handle(require_handle(edges->item(k), "edge")->evaluator(), "edge evaluator");
          double start = 0.0, end = 0.0;
          if (!evaluator->getParameterExtents(start, end)) continue;
          // Thirteen points per edge, evenly spaced in parameter and not in length, with both ends
          // included.
          for (int i = 0; i <= 12; ++i) {
            platform::Ptr<platform::Point3D> p;
            if (evaluator->getPointAtParameter(start + (end - start) * i / 12.0, p) && p)
              edge_points.push_back({p->x(), p->y(), p->z()});
          }
        } catch (...) {
          // An edge that cannot be read adds no further points and the scan goes on; an interrupt
          // is still passed up. The outer handler does the same for a whole face.
          rethrow_interrupt();
        }
      }
    } catch (...) {
      rethrow_interrupt();
    }
  }
  if (edge_points.empty()) return false;
  for (const Vec3& s : samples) {
    double best = std::numeric_limits<double>::infinity();
    for (const Vec3& e : edge_points) best = std::min(best, _dist(s, e));
    if (best > tolerance) return false;
  }
  return true;
}

namespace {

std::string py_bool(bool b) { return b ? "True" : "False"; }

std::string optional_int_text(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "None"; }

std::vector<std::int64_t> plus_one(const std::vector<std::int64_t>& v) {
  std::vector<std::int64_t> out;
  for (const auto x : v) out.push_back(x + 1);
  return out;
}

std::string point_tuple_text(const Vec3& p) {
  return fmt::format("({}, {}, {})", zve::py_repr(zve::py_round(p[0], 9)), zve::py_repr(zve::py_round(p[1], 9)),
                     zve::py_repr(zve::py_round(p[2], 9)));
}

// The working state of one pre-split call.
class PresplitRun {
 public:
  // An empty scope is read as "picked_region". The report is held by reference and must outlive
  // the run; the feature list is bound to the one in the shared state, so what a run has created
  // can still be found there after this object is gone.
  PresplitRun(const platform::Ptr<platform::Component>& root_comp, const platform::Ptr<platform::Design>& design,
              const FaceList& faces, const NeckRegionSettings& settings, std::vector<std::string>& report,
              const std::shared_ptr<NeckRegionPick>& region_pick, const std::string& multi_neck_scope,
              const std::shared_ptr<NeckPlan>& precomputed_plan)
      : root_comp_(root_comp),
        design_(design),
        settings_(settings),
        report_(report),
        region_pick_(region_pick),
        scope_(multi_neck_scope.empty() ? std::string("picked_region") : multi_neck_scope),
        plan_(precomputed_plan),
        original_faces_(faces),
        created_features_(state().SOURCE_NECK_SPLIT_FEATURES_V1775) {}

  PresplitOutcome run();

 private:
  // ---- the call's local functions
  std::vector<std::string> exact_tokens(const FaceList& resolved_faces, const std::string& context) const {
    // The check for missing tokens comes before duplicates are dropped. Three faces with tokens a,
    // b, b pass and give a, b; three faces of which one has no token give 2 < 3 and an error. An
    // empty face list gives an empty token list without an error.
    std::vector<std::string> tokens;
    for (const auto& f : resolved_faces) {
      std::string t = _entity_token(f);
      if (!t.empty()) tokens.push_back(std::move(t));
    }
    if (tokens.size() < resolved_faces.size())
      throw std::runtime_error(fmt::format("{}: one or more selected source faces have no entity token", context));
    std::vector<std::string> out;
    for (auto& t : tokens)
      if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
    return out;
  }
  // Fails if nothing resolves, but accepts a list of which only some tokens still do. The call to
  // exact_tokens serves its check alone, so that callers can rely on every returned face having a
  // token.
  FaceList resolve(const std::vector<std::string>& tokens, const std::string& context) const {
    FaceList resolved = _dedupe_faces_v152(_resolve_faces_from_tokens_v152(design_, tokens));
    if (resolved.empty()) throw std::runtime_error(fmt::format("{}: selected source faces no longer resolve", context));
    exact_tokens(resolved, context);
    return resolved;
  }
  // Works on the batch's shared list, so cuts made for earlier candidates go as well. The list is
  // emptied afterwards so that it no longer names features already handed to the rollback.
  void rollback_run() {
    _rollback_split_features_v152(created_features_);
    created_features_.clear();
  }

  void entry();
  void candidate(const PresplitCandidate& cand);

  platform::Ptr<platform::Component> root_comp_;
  platform::Ptr<platform::Design> design_;
  NeckRegionSettings settings_;
  std::vector<std::string>& report_;
  std::shared_ptr<NeckRegionPick> region_pick_;
  std::string scope_;
  std::shared_ptr<NeckPlan> plan_;

  FaceList original_faces_;
  std::vector<std::string> original_tokens_;
  NeckPreviewSignature expected_signature_;
  std::vector<PresplitCandidate> candidates_;
  std::optional<PresplitGroupingStats> stats_;
  // Stays 0 without a precomputed plan, which also keeps the global multiple-cut rules off in that
  // case.
  std::int64_t plan_total_cuts_ = 0;
  bool global_multiple_cut_plan_ = false;
  // Unset means that every candidate may run; once set, only a candidate with exactly this set of
  // tokens does.
  std::optional<std::set<std::string>> picked_component_tokens_;
  // Tokens of the faces to convert as they stand now. It starts as the whole selection or the
  // picked component, and each completed candidate swaps its own faces for the kept descendants.
  std::vector<std::string> working_tokens_;
  // Positions in the original selection that a multi-face candidate has already settled, by a
  // completed split or by the user's refusal.
  std::set<std::int64_t> covered_original_indices_;
  std::vector<platform::Ptr<platform::Feature>>& created_features_;
  std::int64_t split_count_ = 0;
  std::int64_t existing_count_ = 0;
  bool fallback_needed_ = false;
  bool partial_selection_ = false;
};

PresplitOutcome PresplitRun::run() {
  for (const auto& f : original_faces_) {
    std::string t = _entity_token(f);
    if (!t.empty()) original_tokens_.push_back(std::move(t));
  }
  // Candidates address original_tokens_ by face position, so one missing token would shift all
  // later ones onto the wrong faces. The batch then returns the selection untouched and asks for
  // the fallback.
  if (original_tokens_.size() != original_faces_.size()) {
    report_.push_back("presplit batch: missing selected-face entity tokens; skipped");
    return PresplitOutcome{original_faces_, 0, true, false};
  }
  entry();
  for (const auto& cand : candidates_) candidate(cand);

  // Resolved again from tokens, because the last candidate may have cut faces since the selection
  // was last read.
  const FaceList final_faces = resolve(working_tokens_, "presplit batch final selection");
  exact_tokens(final_faces, "presplit batch final selection");
  _log(fmt::format("presplit v1.7.73 batch complete: sourceSplits={} / existingCuts={} / partialSelection={} / "
                   "finalSelectedFaces={} / fallbackNeeded={}",
                   split_count_, existing_count_, py_bool(partial_selection_), final_faces.size(),
                   py_bool(fallback_needed_)));
  // The reported count includes cuts that were already present as edges: 2 new splits and 1
  // existing cut give 3.
  return PresplitOutcome{final_faces, split_count_ + existing_count_, fallback_needed_, partial_selection_};
}

void PresplitRun::entry() {
  // Taken from the current faces and settings, so that a plan made for another selection or other
  // values is recognised below, before anything is cut.
  expected_signature_ = _neck_preview_signature_v1772(
      original_faces_, settings_.u_div, settings_.v_div, settings_.samples_per_coedge, settings_.fit_tol_cm,
      settings_.boundary_tol_cm, settings_.boundary_auto_max_div, settings_.max_face_div, settings_.run);
  if (!plan_) {
    // The smaller of the two tolerances is used, but never less than the floor: a fit tolerance of
    // 0.01 and a boundary tolerance of 0.002 give 0.002 if the floor is lower.
    const double sample_tol = std::max(std::min(settings_.fit_tol_cm, settings_.run.BOUNDARY_DIV_TOL_CM), SAMPLING_TOLERANCE_FLOOR);
    auto [cands, stats] = _presplit_candidate_groups_v1753(original_faces_, sample_tol, 32.0, 20.0);
    candidates_ = std::move(cands);
    stats_ = stats;
  } else {
    if (!(plan_->signature == expected_signature_) || !plan_->accepted)
      throw std::runtime_error(_tr(
          "表示済みの分割計画が現在の選択面または設定と一致しません。「分割位置を計算・表示」をもう一度実行してください。",
          "The displayed split plan no longer matches the selected faces or settings. Run \"Calculate and show split "
          "positions\" again."));
    candidates_ = plan_->candidates;
    stats_ = plan_->stats;
    _log(fmt::format("presplit batch reuses accepted topology-neutral calculation: cuts={} / parts={} / "
                     "signatureMatch=YES",
                     plan_->total_cuts, plan_->total_parts));
  }
  _log(fmt::format("presplit v1.7.73 batch start [build {}] / selectedFaces={} / candidates={} / smoothGroups={} / "
                   "originalSelectionOnly=ON / allCutsPreview=ON / calculationReused={} / "
                   "multipleChoice=postPreviewExplicitScope:{} / singleChoice=legacyNumeric / "
                   "splitClassification=interiorTriangleCentroids",
                   BUILD_TAG, original_faces_.size(), candidates_.size(), stats_ ? stats_->groups : 0,
                   py_bool(plan_ != nullptr), scope_));
  for (const auto& c : candidates_) {
    _log(fmt::format("presplit batch candidate: originalSelectedFaces={} / kind={} / outerEdges={} / "
                     "geometricCorners={} / reason={}",
                     _face_number_text(c.indices), c.kind, optional_int_text(c.outer_edges),
                     optional_int_text(c.corners), c.reason));
  }
  plan_total_cuts_ = plan_ ? plan_->total_cuts : 0;
  // Counts cuts over the whole plan: two components with one cut each already make a multiple-cut
  // plan, although each candidate alone has a single cut.
  global_multiple_cut_plan_ = plan_total_cuts_ > 1;
  // More than one planned cut implies that a plan is present, so plan_ can be dereferenced in this
  // branch.
  if (global_multiple_cut_plan_ && scope_ == "picked_region") {
    if (!region_pick_ || region_pick_->source != "explicit-region-input")
      throw std::runtime_error(
          _tr("複数分割の部分変換には、表示線を確認した後の専用領域クリックが必要です。",
              "A partial multiple-cut conversion requires the dedicated region click after reviewing the displayed "
              "cut lines."));
    const std::string& pick_token = region_pick_->face_token;
    std::vector<const NeckPlanComponent*> matching;
    for (const auto& comp : plan_->components) {
      // A face can belong to a group and also stand as a candidate of its own; components without
      // cuts are left out so that they do not make the match ambiguous.
      if (comp.cuts.empty()) continue;
      if (std::find(comp.candidate_tokens.begin(), comp.candidate_tokens.end(), pick_token) !=
          comp.candidate_tokens.end())
        matching.push_back(&comp);
    }
    if (matching.size() != 1)
      throw std::runtime_error(
          _tr("クリックした面を分割候補領域へ一意に対応付けできません。対象面を選び直して分割位置を再計算してください。",
              "The clicked face could not be mapped uniquely to one split candidate component. Reselect the target "
              "faces and recalculate the split positions."));
    picked_component_tokens_ =
        std::set<std::string>(matching[0]->candidate_tokens.begin(), matching[0]->candidate_tokens.end());
    // Walking the original tokens keeps the selection order. Faces outside the picked component
    // are dropped here and so do not reach the result.
    for (const auto& t : original_tokens_)
      if (picked_component_tokens_->count(t)) working_tokens_.push_back(t);
    _log(fmt::format("presplit global multiple-cut scope: picked component only / planCuts={} / componentFaces={}",
                     plan_total_cuts_, working_tokens_.size()));
  } else {
    working_tokens_ = original_tokens_;
  }
}

void PresplitRun::candidate(const PresplitCandidate& cand) {
  // ---- waist planning of the candidate
  std::vector<std::int64_t> indices;
  const auto n = static_cast<std::int64_t>(original_faces_.size());
  for (const std::int64_t p : cand.indices)
    if (p >= 0 && p < n) indices.push_back(p);
  // Positions outside the selection were filtered out above; a candidate with none left has
  // nothing to plan.
  if (indices.empty()) return;
  const std::set<std::int64_t> index_set(indices.begin(), indices.end());
  const std::string numbers = _face_number_text(indices);
  // Skipped only if every position is covered; one uncovered face is enough for the candidate to
  // go on.
  if (std::all_of(index_set.begin(), index_set.end(),
                  [&](std::int64_t p) { return covered_original_indices_.count(p) > 0; })) {
    _log(fmt::format("presplit batch candidate skipped: original faces {} are already covered by an "
                     "accepted/declined region-wide plan",
                     numbers));
    return;
  }
  std::vector<std::string> candidate_tokens;
  for (const std::int64_t p : indices) candidate_tokens.push_back(original_tokens_[static_cast<std::size_t>(p)]);
  // Compared as sets, so order does not matter, but a candidate that holds just some of the picked
  // component's faces is skipped too.
  if (picked_component_tokens_ &&
      std::set<std::string>(candidate_tokens.begin(), candidate_tokens.end()) != *picked_component_tokens_) {
    _log(fmt::format("presplit batch candidate skipped by clicked-region scope: originalSelectedFaces={}", numbers));
    return;
  }
  FaceList component_faces;
  try {
    // Resolved at this point and not once for all candidates, because earlier candidates may have
    // cut the faces. A failure here skips this candidate and sets the fallback flag, while the
    // batch goes on.
    component_faces = resolve(candidate_tokens, "presplit batch candidate");
  } catch (...) {
    rethrow_interrupt();
    _log(fmt::format("presplit batch candidate no longer resolves; skipped:\n{}",
                     traceback_text(std::current_exception())));
    fallback_needed_ = true;
    return;
  }
  const std::string label =
      fmt::format(fmt::runtime(_tr("元面くびれ一括分割 選択面 {}", "Batch source neck split - selected faces {}")), numbers);
  // Points into plan_, which this object holds by shared pointer for the whole run. With a plan, a
  // candidate it does not know is an error and not a reason to plan anew, since the user accepted
  // only what was displayed.
  const NeckPlanComponent* cached = nullptr;
  if (plan_) {
    cached = _preview_component_v1772(plan_, indices, candidate_tokens);
    if (!cached)
      throw std::runtime_error(
          _tr("表示済み計画から選択面に対応する分割情報を取得できません。再計算してください。",
              "The displayed plan has no split information for the selected faces. Recalculate the split positions."));
  }

  std::shared_ptr<RegionPrep> prep;
  std::function<Vec2(const Vec3&)> to2d;
  std::vector<zve::WaistPart> parts;
  std::vector<zve::WaistLineage> part_paths;
  std::vector<zve::WaistCut> cuts;
  std::vector<zve::WaistDiagnostic> waist_diagnostics;
  if (cached) {
    if (!cached->error.empty()) {
      fallback_needed_ = true;
      _log(fmt::format("presplit batch: cached calculation component had an error and was left unsplit: {}",
                       cached->error));
      return;
    }
    if (!cached->prep) {
      fallback_needed_ = true;
      return;
    }
    prep = cached->prep;
    // The component's own mapping has priority; the one derived from the region is used only if
    // the plan stored none.
    to2d = cached->to2d ? cached->to2d : _neck_domain_to2d(*prep);
    parts = cached->parts;
    part_paths = cached->part_paths;
    cuts = cached->cuts;
    waist_diagnostics = cached->diagnostics;
  } else {
    try {
      prep = std::make_shared<RegionPrep>(_prepare_neck_region(component_faces, settings_));
    } catch (...) {
      rethrow_interrupt();
      _log(fmt::format("presplit batch region preparation failed:\n{}", traceback_text(std::current_exception())));
      fallback_needed_ = true;
      return;
    }
    to2d = _neck_domain_to2d(*prep);
    RegionWaistPlan waists;
    try {
      // Planning has not touched the model yet, so a failure here needs no rollback: the candidate
      // stays unsplit and the fallback flag is set.
      waists = _plan_region_waists(component_faces, *prep, "presplit batch: ");
    } catch (...) {
      rethrow_interrupt();
      _log(fmt::format("presplit batch recursive waist planning failed:\n{}",
                       traceback_text(std::current_exception())));
      fallback_needed_ = true;
      return;
    }
    parts = std::move(waists.parts);
    part_paths = std::move(waists.part_paths);
    cuts = std::move(waists.cuts);
    waist_diagnostics = std::move(waists.diagnostics);
  }

  // A cut needs two parts to separate, so fewer parts or no cuts end the candidate with its faces
  // still selected whole. The user is asked about ambiguous diagnostics only without a plan.
  if (parts.size() < 2 || cuts.empty()) {
    std::vector<zve::WaistDiagnostic> ambiguous = _ambiguous_waist_diagnostics(waist_diagnostics);
    if (!ambiguous.empty() && !plan_) {
      _sort_ambiguous_diagnostics(ambiguous);
      // The narrowest candidate, with its two ends where the search keeps them.
      _confirm_no_clear_neck_v1767(*prep, _preflight_with_end_indices(ambiguous.front().preflight), label);
    } else if (!ambiguous.empty()) {
      _log("presplit batch: accepted calculation already confirmed the ambiguous no-cut result; duplicate prompt "
           "skipped");
    }
    _log(fmt::format("presplit batch: no accepted waist partition / originalSelectedFaces={} / parts={} / cuts={} / "
                     "ambiguousDiagnostics={}",
                     numbers, parts.size(), cuts.size(), ambiguous.size()));
    return;
  }

  // ---- cut selection and confirmation
  _log(fmt::format("presplit batch plan ready: originalSelectedFaces={} / cuts={} / parts={} / partPaths={}", numbers,
                   cuts.size(), parts.size(), _lineages_text(part_paths)));
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const zve::WaistCut& cut = cuts[k];
    const std::vector<Vec3>& pts = cut.cut_points;
    const zve::NeckPreflight& pf = cut.preflight;
    // The width is the straight distance between the cut's ends and the length follows its points:
    // ends 2 cm apart joined by a 3 cm path give a ratio of 1.5. The floor in the ratio below
    // keeps coinciding ends from dividing by zero. These values serve the log only.
    const double width = pts.size() >= 2 ? _dist(pts.front(), pts.back()) : 0.0;
    const double length = pts.size() >= 2 ? _polyline_length3(pts) : 0.0;
    const std::string ends =
        pts.empty() ? std::string("None -> None")
                    : fmt::format("{} -> {}", point_tuple_text(pts.front()), point_tuple_text(pts.back()));
    _log(fmt::format(
        "presplit batch planned cut {}/{}: id={} / selectionRule={} / scissorDeg={} / scissorLimit={} / "
        "breakPoints={} / breakPointsRejected={} / suppressedAtCuts={} / "
        "targetSkips(ownEdge/foreignFace/existingEdge)={}/{}/{} / existingEdgeDirect={} / viaExistingEdge={} / "
        "provenanceTagged={} / farEndInserted={} / shortestWidth={}cm / surfaceLength={}cm / surfaceToWidth={} / "
        "score={} / contrast={} / endpoints={} / candidateCounts(coarse/metricValid/contained/refined)={}/{}/{}/{} / "
        "containmentTrials={}/{}{}",
        k + 1, cuts.size(), cut.id, pf.selection_rule, zve::py_format_g(pf.scissor_deg, 4),
        zve::py_format_g(pf.scissor_limit, 4), pf.break_point_count, pf.break_point_rejected,
        pf.break_point_suppressed_at_cuts, pf.own_edge_target_skips, pf.foreign_face_target_skips,
        pf.existing_edge_target_skips, pf.existing_edge_direct_count, py_bool(pf.via_existing_edge),
        py_bool(pf.provenance_tagged), py_bool(pf.ib_inserted.value_or(false)),
        zve::py_format_g(pf.shortest_valid_width, 9), zve::py_format_g(length, 9),
        zve::py_format_g(length / std::max(width, NECK_WIDTH_FLOOR), 4), zve::py_format_g(pf.score, 6),
        zve::py_format_g(pf.contrast, 6), ends, pf.coarse_candidate_count, pf.metric_valid_coarse_candidate_count,
        pf.valid_coarse_candidate_count, pf.refined_candidate_count, pf.containment_trial_count,
        pf.containment_trial_limit, pf.containment_limit_reached ? " LIMIT" : ""));
  }

  std::string selection_mode = "single-neck-numeric";
  std::vector<std::int64_t> chosen;
  // Any one of three conditions is enough: several cuts in the plan, several in this candidate, or
  // a pick with a point. A one-cut candidate of a two-cut plan is thus resolved by scope and pick
  // and not by the numbered choice.
  const bool multiple = global_multiple_cut_plan_ || cuts.size() > 1 || (region_pick_ && region_pick_->point);
  if (multiple) {
    if (!plan_)
      _confirm_multi_neck_coverage_v1767(prep.get(), cuts, parts, label);
    else
      _log("presplit batch: accepted multi-cut calculation reused; duplicate cut-set prompt skipped");
    selection_mode = scope_;
    if (selection_mode == "picked_region" && region_pick_ && region_pick_->point) {
      const std::string& token = region_pick_->face_token;
      const Vec3& p = *region_pick_->point;
      _log(fmt::format("multiple-neck geometric pick authority: source={} / faceToken={} / tokenMatchesCandidate={} / "
                       "point=({},{},{})",
                       region_pick_->source.empty() ? "unknown" : region_pick_->source,
                       token.empty() ? "<none>" : token,
                       py_bool(std::find(candidate_tokens.begin(), candidate_tokens.end(), token) !=
                               candidate_tokens.end()),
                       zve::py_format_g(p[0], 9), zve::py_format_g(p[1], 9), zve::py_format_g(p[2], 9)));
    }
    std::optional<NeckRegionPick> pick;
    if (region_pick_) pick = *region_pick_;
    // The pick goes through the same to2d as the part outlines, so the answered indices refer to
    // the parts of this candidate.
    chosen = _select_multi_neck_parts_v1769(parts, pick, to2d, selection_mode);
    if (selection_mode == "picked_region")
      _log(fmt::format("multiple-neck explicit region selected: part={}", plus_one(chosen)));
    else
      _log(fmt::format("multiple-neck explicit scope selected before execution: merge_all / parts={}", chosen.size()));
  } else {
    if (!plan_) {
      if (!_ask_split_batch_v1757(prep.get(), cuts, parts, label)) {
        // A refusal for the region also holds for its faces one by one; without this entry they
        // could be offered again as single-face candidates.
        if (cand.kind == "multi-face-region") covered_original_indices_.insert(index_set.begin(), index_set.end());
        return;
      }
    } else {
      _log("presplit batch: accepted single-cut calculation reused; duplicate split prompt skipped");
    }
    // This branch is reached only with exactly one cut, so the front preflight is that of the cut
    // in question.
    chosen = _select_neck_parts_v52(parts, cuts.front().preflight, label, &part_paths);
  }

  // Duplicates have to go before the size is compared with the number of parts: {2, 0, 2} becomes
  // {0, 2}, which is a partial choice among three parts.
  std::vector<std::int64_t> selected_indices = chosen;
  std::sort(selected_indices.begin(), selected_indices.end());
  selected_indices.erase(std::unique(selected_indices.begin(), selected_indices.end()), selected_indices.end());
  const bool selected_all = selected_indices.size() == parts.size();
  std::vector<zve::WaistLineage> selected_paths;
  std::set<long long> required_ids;
  for (const std::int64_t i : selected_indices) {
    selected_paths.push_back(part_paths.at(static_cast<std::size_t>(i)));
    // A part's path names the cuts that lead to it by their ids. The union over the chosen parts
    // leaves out cuts that only divide unwanted areas: if the paths are {0}, {0, 1} and {0, 1} and
    // the first part is chosen, cut 1 is not made.
    for (const auto& step : selected_paths.back()) required_ids.insert(step.first);
  }
  std::vector<zve::WaistCut> required_cuts;
  std::vector<std::int64_t> required_numbers;
  // Walking the full list keeps the plan's order, and later cuts rely on it because each one looks
  // for its parent region among the faces the earlier ones left.
  for (const auto& cut : cuts) {
    if (required_ids.count(cut.id)) {
      required_cuts.push_back(cut);
      required_numbers.push_back(cut.id + 1);
    }
  }
  if (required_cuts.empty())
    throw std::runtime_error(_tr("選択した変換領域に対応するくびれ分割線がありません。",
                                 "No waist cut corresponds to the selected conversion parts."));
  _log(fmt::format("presplit batch selection: originalSelectedFaces={} / selectionMode={} / selectedParts={} / "
                   "selectedPaths={} / all={} / requiredCuts={}",
                   numbers, selection_mode, plus_one(selected_indices), _lineages_text(selected_paths),
                   py_bool(selected_all), required_numbers));

  const FaceList working_faces_before = resolve(working_tokens_, "presplit batch pre-cut selected set");
  const std::vector<std::string> start_tokens = exact_tokens(component_faces, "presplit batch pre-cut component");
  const std::set<std::string> component_start_token_set(start_tokens.begin(), start_tokens.end());
  FaceList outside_faces;
  // Faces of the working selection that are not part of this candidate are set aside by token
  // before the first cut, so that they can be joined with the kept faces at the end.
  for (const auto& f : working_faces_before)
    if (!component_start_token_set.count(_entity_token(f))) outside_faces.push_back(f);
  const std::vector<std::string> outside_working_tokens =
      exact_tokens(outside_faces, "presplit batch faces outside component");
  std::vector<std::string> component_work_tokens = exact_tokens(component_faces, "presplit batch component start");
  std::vector<platform::Ptr<platform::Feature>> component_features;
  // The largest of three terms: with mesh_tol 0.001 and diag 10 they are 0.025, 0.1 and 0.05, so
  // the tolerance is 0.1.
  const double edge_tolerance = std::max({prep->mesh_tol * 25.0, prep->diag * 0.01, 0.05});

  // ---- the physical cuts
  const std::size_t total = required_cuts.size();
  for (std::size_t k = 0; k < total; ++k) {
    const zve::WaistCut& cut = required_cuts[k];
    const std::size_t order = k + 1;
    // Each round starts from the tokens left by the previous cut, since that cut changed the
    // faces.
    FaceList current = resolve(component_work_tokens, fmt::format("presplit batch cut {}", order));
    // A cut without a stored parent outline divides the whole region, so the region's own loop
    // stands in. As the only part and the selected one, the parent makes "inside" mean the faces
    // this cut may touch.
    const std::vector<zve::WaistPart> parent_parts{
        {cut.parent3.empty() ? prep->loop_pts : cut.parent3, cut.parent2}};
    const SourceTopologyJob parent_job = _neck_topology_job_v1754(prep.get(), current, parent_parts, {0},
                                                                  fmt::format("{} / cut {} parent", label, order));
    const JobFaceClassification parent_class = _classify_job_faces_v152(design_, parent_job);
    // A face crossing the parent's outline would let the cut reach beyond its region, and no
    // inside face leaves nothing to cut. Cuts already made are removed before the error is raised.
    if (!parent_class.ambiguous.empty() || parent_class.inside.empty()) {
      rollback_run();
      throw std::runtime_error(fmt::format(
          fmt::runtime(_tr("くびれ分割線 {}/{} の親領域を選択面内で一意に特定できませんでした。分割済みフィーチャは削除しました。",
                           "The parent region for waist cut {}/{} could not be identified uniquely inside the selected "
                           "faces. Completed split features were deleted.")),
          order, total));
    }
    const FaceList& parent_faces = parent_class.inside;
    const std::vector<std::string> cut_target_tokens =
        exact_tokens(parent_faces, fmt::format("presplit batch cut {} parent", order));
    // Side A is the selected part, so in the classification "inside" means side A and "outside"
    // means side B.
    const std::vector<zve::WaistPart> cut_parts{{cut.side_a3, cut.side_a2}, {cut.side_b3, cut.side_b2}};
    SourceTopologyJob validation_job = _neck_topology_job_v1754(prep.get(), parent_faces, cut_parts, {0},
                                                                fmt::format("{} / cut {}/{}", label, order, total));
    validation_job.face_tokens = cut_target_tokens;
    validation_job.strict_classification = true;
    const JobFaceClassification pre = _classify_job_faces_v152(design_, validation_job);
    const std::string pre_diagnostic = fmt::format("descendants={} / sideA={} / sideB={} / ambiguous={}",
                                                   pre.descendants.size(), pre.inside.size(), pre.outside.size(),
                                                   pre.ambiguous.size());
    // These faces lie on both sides and are the ones the cut still has to divide; they go to the
    // split job as its focus. The list may be empty.
    FaceList straddling;
    for (const auto& entry : pre.ambiguous) straddling.push_back(entry.first);
    const std::vector<std::string> focus_tokens =
        exact_tokens(straddling, fmt::format("presplit batch cut {} straddling faces", order));
    const bool existing = _presplit_cut_on_existing_edges(parent_faces, cut.cut_points, edge_tolerance);
    // The cut is skipped on this classification alone: both sides hold faces and none straddles.
    // The edge comparison above only goes into the log.
    const bool existing_ok =
        !pre.descendants.empty() && !pre.inside.empty() && !pre.outside.empty() && pre.ambiguous.empty();
    _log(fmt::format("presplit batch cut {}/{} preflight: existingEdge={} / {} / focusedStraddlingFaces={}", order,
                     total, py_bool(existing), pre_diagnostic, focus_tokens.size()));
    if (existing_ok) {
      ++existing_count_;
      continue;
    }
    NeckSplitJob split_job;
    split_job.label = fmt::format("presplit v1.7.73 batch cut {}/{}", order, total);
    split_job.face_tokens = cut_target_tokens;
    split_job.source_boundary3 = cut.parent3.empty() ? prep->loop_pts : cut.parent3;
    split_job.project = prep->project.fn;
    if (prep->normal_at) {
      // The function is copied into the closure, so the callback does not depend on the region
      // object; the closure also adapts its result to the optional type of the job.
      const auto normal_at = prep->normal_at;
      split_job.normal_at = [normal_at](const Vec3& p) -> std::optional<Vec3> { return normal_at(p); };
    } else {
      split_job.normal_at = _face_normal_sampler_v161(parent_faces);
    }
    split_job.mesh_tol = prep->mesh_tol;
    split_job.diag = prep->diag;
    split_job.focus_face_tokens = focus_tokens;
    const auto design = design_;
    // The validator runs on a trial feature, so it first adds that feature's faces to the job's
    // tokens; without them the new faces would be missing from the check. Design and job are
    // captured by value and do not change with later rounds.
    split_job.split_validator = [design, validation_job](const platform::Ptr<platform::Feature>& feature) {
      return _validate_source_split_v1754(design, _job_after_split_v1754(validation_job, feature));
    };
    SplitCutResult made;
    try {
      made = _try_split_cut_v152(root_comp_, design_, split_job, cut.cut_points);
    } catch (const zve::EngineInterrupt&) {
      // An interrupt goes up as it is, so that it is not reworded as a failed split by the handler
      // below.
      throw;
    } catch (...) {
      // The exception is held because both the log entry and the user's message read its text
      // after the rollback.
      const std::exception_ptr error = std::current_exception();
      rollback_run();
      _log(fmt::format("presplit batch source split failed at cut {}/{}; all batch features rolled back:\n{}", order,
                       total, traceback_text(error)));
      throw std::runtime_error(fmt::format(
          fmt::runtime(_tr("選択面のくびれ一括分割に失敗しました。分割済みフィーチャはすべて削除しました。\n失敗位置: {}/{}\n{}",
                           "The batch neck split of the selected faces failed. All completed split features were "
                           "deleted.\nFailed cut: {}/{}\n{}")),
          order, total, error_message(error)));
    }
    _name_feature(made.feature, "ZR Batch Split Source Face at Neck");
    component_features.push_back(made.feature);
    // Listed before the descendants are resolved, so that a failure in that step removes this
    // feature too.
    created_features_.push_back(made.feature);
    try {
      // The old tokens are joined with those of the feature's faces and then replaced by the
      // tokens of what really resolves, which keeps dead tokens from piling up over several cuts.
      current = resolve(_feature_face_tokens_v1754(made.feature, component_work_tokens), "post-batch-cut descendants");
      component_work_tokens = exact_tokens(current, "post-batch-cut descendants");
    } catch (...) {
      rethrow_interrupt();
      rollback_run();
      throw;
    }
    ++split_count_;
    _log(fmt::format("presplit batch cut {}/{} complete: {} / descendants={}", order, total, made.label,
                     current.size()));
  }

  // ---- completion of the region
  SelectedSourceFaces kept;
  try {
    const FaceList current = resolve(component_work_tokens, "presplit batch final descendants");
    SourceTopologyJob final_job = _neck_topology_job_v1754(prep.get(), current, parts, selected_indices, label);
    final_job.face_tokens = component_work_tokens;
    // A partial choice requires that some face is left over; otherwise the cuts would not have
    // separated the unwanted parts. With all parts chosen, an empty remainder is expected.
    kept = _selected_source_faces_v1754(design_, final_job, !selected_all);
  } catch (...) {
    rethrow_interrupt();
    rollback_run();
    throw;
  }
  // Resolved without the helper above, which raises on an empty result: a candidate that covers
  // the entire working selection has no outside faces, and that is a normal case.
  const FaceList outside_working_faces =
      _dedupe_faces_v152(_resolve_faces_from_tokens_v152(design_, outside_working_tokens));
  FaceList combined = outside_working_faces;
  combined.insert(combined.end(), kept.selected.begin(), kept.selected.end());
  working_tokens_ = exact_tokens(_dedupe_faces_v152(combined), "presplit batch selected replacement");
  // Once one candidate was converted in part, the outcome stays marked as partial whatever later
  // candidates choose.
  partial_selection_ = partial_selection_ || !selected_all;
  if (cand.kind == "multi-face-region") covered_original_indices_.insert(index_set.begin(), index_set.end());
  // Every planned cut is marked as answered, including those that were not needed for the chosen
  // parts. The choice "all" is stored only if no part was left out.
  for (const auto& cut : cuts) {
    const std::string key = _neck_cut_cache_key_v1754(cut.cut_points).text();
    state().NECK_SPLIT_ANSWER[key] = true;
    if (selected_all) state().NECK_PART_SELECTION[key] = "all";
  }
  report_.push_back(fmt::format("presplit batch: original selected faces {} / cuts={} / selected parts={} / {}",
                                numbers, total, plus_one(selected_indices), kept.diagnostic));
  // The existing cuts are what remains of the required ones: 3 required cuts with 2 created
  // features give 1 existing cut.
  _log(fmt::format("presplit batch component complete: originalSelectedFaces={} / physicalCuts={} / existingCuts={} / "
                   "workingSelectedFaces={}",
                   numbers, component_features.size(), total - component_features.size(),
                   resolve(working_tokens_, "batch completion").size()));
}

}  // namespace

PresplitOutcome _presplit_necks_on_source_v1757(const platform::Ptr<platform::Component>& root_comp,
                                                const platform::Ptr<platform::Design>& design, const FaceList& faces,
                                                double u_div, double v_div, double samples_per_coedge,
                                                double fit_tol_cm, double boundary_tol_cm,
                                                double boundary_auto_max_div, double max_face_div,
                                                std::vector<std::string>& report,
                                                const std::shared_ptr<NeckRegionPick>& region_pick,
                                                const std::string& multi_neck_scope,
                                                const std::shared_ptr<NeckPlan>& precomputed_plan,
                                                const RunSettings& run_values) {
  auto& st = state();
  // The shared answers and the feature list are cleared before the run object binds to the list;
  // features left from an earlier call would otherwise be deleted by a rollback of this one.
  st.NECK_SPLIT_ANSWER = {};
  st.NECK_PART_SELECTION = {};
  st.SOURCE_NECK_SPLIT_FEATURES_V1775 = {};
  st.LAST_RUN_DAMAGED = false;
  PresplitRun run(root_comp, design, faces,
                  NeckRegionSettings{u_div, v_div, samples_per_coedge, fit_tol_cm, boundary_tol_cm,
                                     boundary_auto_max_div, max_face_div, run_values},
                  report, region_pick, multi_neck_scope, precomputed_plan);
  return run.run();
}

}  // namespace zr_vx_core
