/*
 * Supplies the checks and bookkeeping that both pre-split generations run around a cut. A
 * generation's step object groups the working faces into candidates, prepares a region for one of
 * them and tests whether its cut is already made or already lies on edges. The later generation
 * then turns the kept parts into faces and child scopes and rebuilds the working set as tokens.
 * The step objects change nothing they refer to: the cut records and search scopes belong to the
 * caller, who must keep them alive and update them between calls.
 */
#include "zr_vx_core/superseded/presplit_steps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/neck/neck_topology_job.hpp"
#include "zr_vx_core/neck/presplit_candidates.hpp"
#include "zr_vx_core/region/neck_preflight_options.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/superseded/tolerances.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

std::string opt_text(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "None"; }
std::string text_or_none(const std::string& s) { return s.empty() ? "None" : s; }

// The points of one edge at nine even parameters, as far as the host gives them.
void sample_edge(const platform::Ptr<platform::BRepEdge>& edge, std::vector<Vec3>& out) {
  try {
    const auto ev = edge->evaluator();
    if (!ev) return;
    double t0 = 0.0, t1 = 0.0;
    if (!ev->getParameterExtents(t0, t1)) return;
    // Both ends are included: a parameter range of 0 to 4 is read at 0, 0.5, 1 and so on up to 4.
    // Points added before a failure stay in the list.
    for (int k = 0; k <= 8; ++k) {
      platform::Ptr<platform::Point3D> pt;
      if (ev->getPointAtParameter(t0 + (t1 - t0) * k / 8.0, pt) && pt) out.push_back({pt->x(), pt->y(), pt->z()});
    }
  } catch (...) {
    rethrow_interrupt();
  }
}

}  // namespace

SearchScope _presplit_component_key(const FaceList& faces) {
  SearchScope key;
  for (const auto& f : faces) {
    std::string t = _entity_token(f);
    if (!t.empty()) key.insert(std::move(t));
  }
  return key;
}

// For 20 points the trim is 3 and 14 points remain, which gives positions 3, 10 and 16; for 5
// points it gives 1, 2 and 3.
std::optional<std::array<std::size_t, 3>> _existing_edge_sample_indices(std::size_t n) {
  if (n < 5) return std::nullopt;
  const std::size_t trim = std::max<std::size_t>(1, n / 6);
  if (n < 2 * trim + 3) return std::nullopt;
  const std::size_t m = n - 2 * trim;
  return std::array<std::size_t, 3>{trim, trim + m / 2, n - trim - 1};
}

bool _cut_on_existing_edges(const FaceList& comp_faces, const std::vector<Vec3>& points, double tol) {
  const auto idx = _existing_edge_sample_indices(points.size());
  if (!idx) return false;
  // Points of every edge go into one pool, so the three cut samples may match different edges and
  // a seam made of several edges still counts.
  std::vector<Vec3> edge_pts;
  for (const auto& face : comp_faces) {
    try {
      if (!face) continue;
      const auto edges = face->edges();
      if (!edges) continue;
      const std::size_t n = edges->count();
      for (std::size_t i = 0; i < n; ++i) {
        const auto edge = edges->item(i);
        if (edge) sample_edge(edge, edge_pts);
      }
    } catch (...) {
      rethrow_interrupt();
    }
  }
  if (edge_pts.empty()) return false;
  for (const std::size_t i : *idx) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& e : edge_pts) best = std::min(best, _dist(points[i], e));
    if (best > tol) return false;
  }
  return true;
}

std::vector<std::string> _exact_tokens(const FaceList& current_faces, const std::string& context) {
  std::vector<std::string> kept;
  for (const auto& f : current_faces) {
    std::string t = _entity_token(f);
    if (!t.empty()) kept.push_back(std::move(t));
  }
  // The count is compared before repeats are removed, so tokens A, A, B pass and return A, B,
  // while one unreadable token among them raises.
  if (kept.size() != current_faces.size())
    throw std::runtime_error(context + ": one or more current source faces have no entity token");
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (auto& t : kept)
    if (seen.insert(t).second) out.push_back(std::move(t));
  return out;
}

double _presplit_grouping_tol(double fit_tol_cm) {
  // A fit of 0.01 with a run tolerance of 0.002 gives 0.002; the floor matters when either one is
  // zero or tiny. The run setting is read at each call.
  return std::max(SAMPLING_TOLERANCE_FLOOR, std::min(fit_tol_cm, state().run_settings.BOUNDARY_DIV_TOL_CM));
}

double _presplit_edge_tolerance(const RegionPrep& prep) {
  // With mesh_tol 0.001 the first term is 0.025; a diag of 10 then gives 0.1, while a diag of 2
  // gives 0.02 and the 0.05 minimum decides.
  return std::max({25.0 * prep.mesh_tol, 0.01 * prep.diag, 0.05});
}

std::optional<zve::NeckPreflight> _presplit_neck_preflight(const RegionPrep& prep) {
  // A missing engine raises here, which keeps it distinct from an empty result of the preflight,
  // passed on as it is.
  if (!_ensure_engine()) throw std::runtime_error("Geometry engine import failed: " + state().VANTRO_ENGINE_IMPORT_ERROR);
  return zve::neck_preflight(prep.loop_pts, _region_neck_preflight_options_v52(prep));
}

// ---- first generation --------------------------------------------------------------------------

CutEnds _cut_ends(const std::vector<Vec3>& points) {
  if (points.empty()) throw std::invalid_argument("a cut needs at least one point");
  // An even count takes the upper middle: index 2 of 4 points. With two points the middle equals
  // the last.
  return {points.front(), points[points.size() / 2], points.back()};
}

std::vector<PresplitCandidate> LegacyPresplitSteps::_grouping(const FaceList& current_faces) const {
  const double tol = _presplit_grouping_tol(settings_.fit_tol_cm);
  const auto [candidates, stats] = _presplit_candidate_groups_v1753(current_faces, tol, 32.0, 20.0);
  _log(fmt::format("presplit grouping: selectedFaces={} / candidates={} / smoothGroups={} / creaseEdges={} / "
                   "groupingFallback={}",
                   current_faces.size(), candidates.size(), stats.groups, stats.smooth ? stats.smooth->crease_edges : 0,
                   zve::py_bool_str(stats.fallback)));
  // The log counts faces from one, so index 0 of a single-face candidate prints as 1; the returned
  // candidates keep their zero-based indices.
  for (const auto& c : candidates) {
    if (c.kind == "multi-face-region")
      _log(fmt::format("presplit candidate: faces={} / faceCount={} / reason={} / grouping={}",
                       _face_number_text(c.indices), c.indices.size(), c.reason, c.grouping));
    else
      _log(fmt::format("presplit candidate: faceIndex={} outerEdges={} / geometricCorners={} / reason={}",
                       c.indices.empty() ? std::string("None") : std::to_string(c.indices.front() + 1),
                       opt_text(c.outer_edges), opt_text(c.corners), c.reason));
  }
  return candidates;
}

bool LegacyPresplitSteps::_cut_already_done(const std::vector<Vec3>& points) const {
  if (points.size() < 2) return false;
  const CutEnds cut = _cut_ends(points);
  const Vec3 &a = cut[0], &m = cut[1], &b = cut[2];
  for (const auto& [pa, pm, pb] : done_cuts_) {
    // The scale comes from the remembered cut, not the new one: ends 4 cm apart allow 1 cm at each
    // end and 2 cm at the middle, and ends 0.1 cm apart fall back to 0.05.
    const double tol = std::max(0.25 * _dist(pa, pb), 0.05);
    const bool ends_match = (_dist(a, pa) < tol && _dist(b, pb) < tol) || (_dist(a, pb) < tol && _dist(b, pa) < tol);
    // The middle tells apart two cuts that join the same ends by different paths. Its wider
    // allowance also absorbs the one-point shift of the middle when an even-count cut is run
    // backwards.
    if (ends_match && _dist(m, pm) < 2.0 * tol) return true;
  }
  return false;
}

// ---- 1.7.54 generation ---------------------------------------------------------------------------

std::vector<std::string> _presplit_focus_tokens(const JobFaceClassification& classification) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  // Faces without a readable token are skipped here, where _exact_tokens would raise.
  for (const auto& [face, counts] : classification.ambiguous) {
    std::string t = _entity_token(face);
    if (!t.empty() && seen.insert(t).second) out.push_back(std::move(t));
  }
  return out;
}

bool PresplitStepsV1754::_cut_already_done(const std::vector<Vec3>& points) const {
  if (points.size() < 2) return false;
  // This is an exact key lookup with no distance test, so the caller must store keys built by the
  // same function. The set is held by reference, so a cut added to it counts from the next call
  // on.
  return done_cuts_.count(_neck_cut_cache_key_v1754(points)) > 0;
}

std::vector<ScopedPresplitCandidate> PresplitStepsV1754::_grouping(const FaceList& current_faces) const {
  const double tol = _presplit_grouping_tol(settings_.fit_tol_cm);
  // The scopes are read by reference at each call, so a replacement made by the caller after a cut
  // takes effect here. The normalised list found on the way is not written back.
  ScopedCandidateGroups found = _presplit_scoped_candidate_groups_v1755(current_faces, search_scopes_, tol, 32.0, 20.0);
  _log(fmt::format("presplit grouping: selectedFaces={} / candidates={} / searchScopes={} / smoothGroups={} / "
                   "creaseEdges={} / groupingFallback={}",
                   current_faces.size(), found.candidates.size(), found.scopes.size(), found.stats.groups,
                   found.stats.crease_edges, zve::py_bool_str(found.stats.fallback)));
  for (const auto& c : found.candidates)
    _log(fmt::format("presplit candidate: scope={} / faces={} / kind={} / outerEdges={} / geometricCorners={} / "
                     "reason={}",
                     c.scope_index + 1, _face_number_text(c.indices), text_or_none(c.kind), opt_text(c.outer_edges),
                     opt_text(c.corners), text_or_none(c.reason)));
  // A member of a local is not moved on return by itself; the explicit move avoids copying the
  // candidates.
  return std::move(found.candidates);
}

PostCutPartSelection PresplitStepsV1754::_selected_part_scopes(const RegionPrep& prep, const FaceList& comp_faces,
                                                               const std::vector<zve::WaistPart>& parts,
                                                               const std::vector<std::int64_t>& selected_indices,
                                                               const std::string& label,
                                                               const platform::Ptr<platform::Feature>& feature) const {
  FaceList faces;
  std::vector<SearchScope> child_scopes;
  std::vector<std::string> notes;
  std::set<std::string> claimed;
  // Each part is classified by a job of its own, because one job for the whole selection would not
  // tell which part a face belongs to, and the child scopes need that.
  for (const std::int64_t part_index : selected_indices) {
    const std::int64_t n = part_index + 1;
    SourceTopologyJob job =
        _neck_topology_job_v1754(&prep, comp_faces, parts, {part_index}, fmt::format("{} / part {}", label, n));
    // Without a feature the job stays as built from the component faces, which suits a cut
    // accepted on edges that were already there.
    if (feature) job = _job_after_split_v1754(job, feature);
    const SelectedSourceFaces sel = _selected_source_faces_v1754(design_, job, true);
    const std::vector<std::string> tokens = _exact_tokens(sel.selected, fmt::format("post-cut selected part {}", n));
    std::set<std::string> overlap;
    for (const auto& t : tokens)
      if (claimed.count(t)) overlap.insert(t);
    // Raising here matters because the scope normalising would otherwise quietly give a shared
    // face to the earlier part. If part 1 yields {A,B} and part 2 yields {B,C}, the error names B.
    if (!overlap.empty()) {
      std::string joined;
      for (const auto& t : overlap) joined += (joined.empty() ? "" : ",") + t;
      throw std::runtime_error("post-cut neck parts overlap: " + joined);
    }
    claimed.insert(tokens.begin(), tokens.end());
    child_scopes.emplace_back(tokens.begin(), tokens.end());
    faces.insert(faces.end(), sel.selected.begin(), sel.selected.end());
    notes.push_back(fmt::format("part{}={}", n, sel.diagnostic));
  }
  faces = _dedupe_faces_v152(faces);
  // An empty list of selected parts also ends here, since the loop then adds nothing.
  if (faces.empty() || child_scopes.empty())
    throw std::runtime_error("post-cut neck selection produced no searchable side");
  std::string note;
  for (std::size_t k = 0; k < notes.size(); ++k) note += (k ? " / " : "") + notes[k];
  return PostCutPartSelection{std::move(faces), std::move(child_scopes), std::move(note)};
}

std::vector<std::string> PresplitStepsV1754::_replace_working_faces(const std::vector<std::string>& outside_tokens,
                                                                    const FaceList& selected_faces,
                                                                    const std::string& context) const {
  FaceList joined = _resolve_faces_from_tokens_v152(design_, outside_tokens);
  joined.insert(joined.end(), selected_faces.begin(), selected_faces.end());
  joined = _dedupe_faces_v152(joined);
  // This check is needed because _exact_tokens accepts an empty list and would return an empty
  // working set without an error.
  if (joined.empty()) throw std::runtime_error(context + ": neck selection produced an empty working face set");
  return _exact_tokens(joined, context);
}

std::pair<bool, std::string> PresplitStepsV1754::validate_feature(const platform::Ptr<platform::Feature>& feature,
                                                                  const SourceTopologyJob& base_job) const {
  // The base job is left as it is and a fresh one is derived for the feature, so the same base can
  // serve several split attempts.
  return _validate_source_split_v1754(design_, _job_after_split_v1754(base_job, feature));
}

SplitValidatorFn PresplitStepsV1754::validator_for(const SourceTopologyJob& base_job) const {
  // The job is captured by value but the step object only by pointer, so the validator must not
  // outlive this object.
  return [this, base_job](const platform::Ptr<platform::Feature>& feature) { return validate_feature(feature, base_job); };
}

}  // namespace zr_vx_core
