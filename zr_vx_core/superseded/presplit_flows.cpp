/*
 * Cuts source faces at narrow necks before later work uses them, in an older and a newer flow.
 * Both follow the faces by entity token, group them into candidates, run a neck preflight, build a
 * cut line, ask the user and then make a Split Face. After each accepted cut the pass is abandoned
 * and the faces are resolved again, since the indices of the old list no longer apply. The newer
 * flow also lets the user choose which parts to keep, checks that the cut separates both sides,
 * and narrows its search scopes to the chosen parts. Answers and the damage flag live in the
 * shared state and are reset on entry.
 */
#include "zr_vx_core/superseded/presplit_flows.hpp"

#include <fmt/format.h>

#include <array>
#include <set>
#include <stdexcept>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/host/face_normal_sampler.hpp"
#include "zr_vx_core/host/split_cut_chain.hpp"
#include "zr_vx_core/neck/neck_preview.hpp"
#include "zr_vx_core/neck/neck_split_sides.hpp"
#include "zr_vx_core/neck/neck_topology_job.hpp"
#include "zr_vx_core/neck/presplit_diag_box.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/list_text.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

// The pattern is picked by language at run time, so the compiler cannot check it: both texts must
// accept the same arguments in the same order.
template <class... A>
std::string tr_format(const char* ja, const char* en, A&&... args) {
  return fmt::format(fmt::runtime(_tr(ja, en)), std::forward<A>(args)...);
}

// Both helpers read the exception being handled, so they are meaningful only inside a catch block.
std::string trace() { return traceback_text(std::current_exception()); }
std::string message() { return error_message(std::current_exception()); }

// The score, contrast, width, shorter and longer arc of a preflight record as the log shows them,
// "None" for a value the record does not hold (or no record).
struct PreflightValues {
  std::string score = "None", contrast = "None", width = "None", arc_small = "None", arc_big = "None";
};

PreflightValues preflight_values(const std::optional<zve::NeckPreflight>& record) {
  PreflightValues out;
  if (!record) return out;
  auto text = [](const zve::ProgressValue& v) -> std::string {
    // Floating values are written in Python's repr form and integers plainly; a value of another
    // kind stays "None".
    if (const double* d = std::get_if<double>(&v)) return zve::py_repr(*d);
    if (const long long* i = std::get_if<long long>(&v)) return std::to_string(*i);
    return "None";
  };
  for (const auto& [key, value] : zve::neck_preflight_log_fields(record)) {
    if (key == "score") out.score = text(value);
    if (key == "width") out.width = text(value);
    if (key == "arc_small") out.arc_small = text(value);
    if (key == "arc_big") out.arc_big = text(value);
  }
  // Contrast is taken from the record and not from the log fields. A record whose shape is
  // not_fired has its value read from the corner candidate, or failing that from the shortest one;
  // with neither it stays "None".
  std::optional<double> contrast;
  if (record->shape != zve::NeckPreflight::Shape::not_fired)
    contrast = record->contrast;
  else if (record->corner)
    contrast = record->corner->contrast;
  else if (record->shortest)
    contrast = record->shortest->contrast;
  if (contrast) out.contrast = zve::py_repr(*contrast);
  return out;
}

// The region's neck preflight; a failure is logged and counts as no neck.
std::optional<zve::NeckPreflight> logged_preflight(const RegionPrep& prep) {
  try {
    return _presplit_neck_preflight(prep);
  } catch (const zve::EngineInterrupt&) {
    // An interrupt must reach the caller so that the run stops; the catch-all below would
    // otherwise turn it into "no neck". The same pair of handlers guards the later steps.
    throw;
  } catch (...) {
    _log("presplit: neck preflight failed:\n" + trace());
    return std::nullopt;
  }
}

FaceList faces_at(const FaceList& current, const std::vector<std::int64_t>& indices) {
  FaceList out;
  // Indices refer to this exact list; a stale index beyond its end throws through at().
  for (const std::int64_t i : indices) out.push_back(current.at(static_cast<std::size_t>(i)));
  return out;
}

// The result is shorter than the input when a face has no token, and the flows compare the two
// sizes to detect that.
std::vector<std::string> non_empty_tokens(const FaceList& faces) {
  std::vector<std::string> out;
  for (const auto& f : faces) {
    std::string t = _entity_token(f);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// The region's own normal query when it has one, else the face-evaluator sampler (logged).
NormalAtFn job_normal_at(const RegionPrep& prep, const FaceList& comp_faces, const char* fallback_log) {
  if (prep.normal_at) {
    auto fn = prep.normal_at;
    // The callable is captured by value, so the job can outlive the region record it came from.
    // The wrapper also brings its result to the optional form that the job expects.
    return [fn](const Vec3& p) -> std::optional<Vec3> { return fn(p); };
  }
  NormalAtFn sampler = _face_normal_sampler_v161(comp_faces);
  // A null text means the switch to the sampler is not logged.
  if (fallback_log) _log(fallback_log);
  return sampler;
}

NeckSplitJob split_job_of(const std::string& label, const std::vector<std::string>& face_tokens, const RegionPrep& prep,
                          NormalAtFn normal_at) {
  // Carries the region's boundary, projection and tolerances into the cut. Focus tokens and a
  // split validator are not set here; the newer flow adds them itself.
  NeckSplitJob job;
  job.label = label;
  job.face_tokens = face_tokens;
  job.source_boundary3 = prep.loop_pts;
  job.project = prep.project.fn;
  job.normal_at = std::move(normal_at);
  job.mesh_tol = prep.mesh_tol;
  job.diag = prep.diag;
  return job;
}

std::string bracketed_numbers(const std::vector<std::int64_t>& indices) {
  std::string out = "[";
  // Indices are zero-based inside and one-based for the reader: {0, 2} becomes "[1, 3]", and an
  // empty list "[]".
  for (std::size_t k = 0; k < indices.size(); ++k) out += (k ? ", " : "") + std::to_string(indices[k] + 1);
  return out + "]";
}

// Used only as log text; editing it changes no decision.
constexpr const char* kRule = "rule=multiFaceSmoothRegion OR outerEdges>4 OR geometricCorners!=4";
constexpr const char* kFeatureName = "ZR Split Source Face at Neck";

}  // namespace

// ---- first generation --------------------------------------------------------------------------

LegacyPresplitResult _presplit_necks_on_source_v160_legacy(
    const platform::Ptr<platform::Component>& root_comp, const platform::Ptr<platform::Design>& design,
    const FaceList& faces, double u_div, double v_div, double samples_per_coedge, double fit_tol_cm,
    double boundary_tol_cm, double boundary_auto_max_div, double max_face_div, std::vector<std::string>& report) {
  std::vector<std::string> face_tokens = non_empty_tokens(faces);
  // Tokens are the only way the faces are found again after a cut, so one missing token rules out
  // the whole flow. The faces go back untouched with the fallback flag set.
  if (face_tokens.size() < faces.size()) {
    report.push_back("presplit: missing entity tokens; source-side neck split skipped");
    return LegacyPresplitResult{faces, 0, true};
  }
  std::int64_t split_count = 0, already_split_count = 0;
  bool fallback_needed = false;
  // Outlives the passes, because each pass groups the faces afresh and would otherwise bring up a
  // rejected group, and its question to the user, again.
  std::set<SearchScope> declined;
  std::vector<CutEnds> done_cuts;
  state().NECK_SPLIT_ANSWER = {};
  state().LAST_RUN_DAMAGED = false;
  _log(fmt::format("presplit start [build {}] / {}", BUILD_TAG, kRule));

  const LegacyPresplitSteps steps(
      NeckRegionSettings{u_div, v_div, samples_per_coedge, fit_tol_cm, boundary_tol_cm, boundary_auto_max_div, max_face_div,
                         state().run_settings},
      done_cuts);

  // A pass makes at most one cut, so this bounds the flow to eight cuts. A pass without a cut ends
  // the loop early.
  for (int iteration = 0; iteration < 8; ++iteration) {
    const FaceList current = _resolve_faces_from_tokens_v152(design, face_tokens);
    if (current.empty()) throw std::runtime_error("presplit: the selected faces no longer resolve");
    bool cut_done = false;
    for (const PresplitCandidate& candidate : steps._grouping(current)) {
      const std::vector<std::int64_t>& comp = candidate.indices;
      if (comp.empty()) continue;
      const std::string numbers = _face_number_text(comp);
      const std::string candidate_label =
          "faces=" + numbers + " / kind=" + (candidate.kind.empty() ? std::string("unknown") : candidate.kind);
      const FaceList comp_faces = faces_at(current, comp);
      const SearchScope key = steps._comp_key(comp_faces);
      if (declined.count(key)) continue;

      RegionPrep prep;
      try {
        prep = steps._prep_group(comp_faces);
      } catch (const zve::EngineInterrupt&) {
        throw;
      } catch (...) {
        _log("presplit: region prep failed; group skipped:\n" + trace());
        // The group is set aside without raising the fallback flag, unlike a missing cut line or a
        // failed split further down.
        declined.insert(key);
        continue;
      }

      const std::optional<zve::NeckPreflight> preflight = logged_preflight(prep);
      const PreflightValues v = preflight_values(preflight);
      // A preflight that threw and one that did not fire are handled alike; in the first case the
      // logged values all read "None".
      if (!preflight || !preflight->fired) {
        _log(fmt::format("presplit: neck preflight not fired / {} / score={} / contrast={} / width={} / arcSmall={} / "
                         "arcBig={}",
                         candidate_label, v.score, v.contrast, v.width, v.arc_small, v.arc_big));
        declined.insert(key);
        continue;
      }
      _log(fmt::format("presplit: neck preflight fired / {} / score={} / contrast={} / width={} / arcSmall={} / "
                       "arcBig={}",
                       candidate_label, v.score, v.contrast, v.width, v.arc_small, v.arc_big));

      std::vector<Vec3> cut_points;
      try {
        cut_points = _neck_cut_preview_points_v52(prep, preflight);
      } catch (const zve::EngineInterrupt&) {
        throw;
      } catch (...) {
        _log("presplit: cut polyline build failed:\n" + trace());
        // Emptying the list sends a failed build through the same branch as a line that came out
        // too short.
        cut_points.clear();
      }
      // A line needs two points to cut anything. The user is told, the flag asks for the later
      // fallback, and the search goes on with the next group.
      if (cut_points.size() < 2) {
        _presplit_diag_box(_tr("元面くびれ分割: 切断線を生成できませんでした。\nメッシュ側の従来分割に切り替えます。",
                               "Source neck split: the cut polyline could not be built.\nFalling back to the legacy "
                               "mesh-side split."));
        report.push_back(_tr("presplit: くびれ切断線を生成できなかったため、この箇所は元面分割せず継続します。",
                             "presplit: the neck cut polyline was unavailable; this neck was left unsplit."));
        declined.insert(key);
        fallback_needed = true;
        continue;
      }

      const double edge_tol = _presplit_edge_tolerance(prep);
      // Catches a line already cut in this run as well as one lying on edges the faces had from
      // the start. Such a neck still counts in the returned total, but no question is asked and no
      // feature is made.
      if (steps._cut_already_done(cut_points) || steps._cut_on_existing_edges(comp_faces, cut_points, edge_tol)) {
        _log("presplit: proposed neck cut already exists as BRep edges; left for downstream part selection");
        ++already_split_count;
        declined.insert(key);
        continue;
      }

      const std::string label = tr_format("元面くびれ分割 面 {}", "Source neck split faces {}", numbers);
      // Asked only once a neck has fired, has a usable line and is not already cut. A refusal is
      // the user's choice, so it does not raise the fallback flag.
      if (!_ask_split_at_neck_v52(prep, preflight, label)) {
        declined.insert(key);
        continue;
      }

      NormalAtFn normal_at = job_normal_at(prep, comp_faces, "presplit: prep has no normal_at; face-evaluator sampler used");
      const NeckSplitJob job = split_job_of("presplit", non_empty_tokens(comp_faces), prep, normal_at);
      _log(fmt::format("presplit: split attempt starts (normal_at callable={})", zve::py_bool_str(bool(job.normal_at))));

      SplitCutResult split;
      try {
        split = _try_split_cut_v152(root_comp, design, job, cut_points);
      } catch (const zve::EngineInterrupt&) {
        throw;
      } catch (...) {
        const std::string msg = message();
        _log("presplit: source SplitFace failed:\n" + trace());
        report.push_back(tr_format("presplit: 元面のSplit Faceに失敗したため、この箇所は分割せず継続します: {}",
                                   "presplit: source Split Face failed; this neck was left unsplit: {}", msg));
        _presplit_diag_box(tr_format(
            "元面くびれ分割: 元面のSplit Faceに失敗しました。\nこの画面と詳細ログを添えてサポート窓口へお問い合わせください。"
            "\n\n理由:\n{}",
            "Source neck split: Split Face on the source face failed.\nPlease send this dialog and the detailed log to "
            "support.\n\nReason:\n{}",
            utf8_prefix(msg, 1200)));
        // The dialog gets a shortened reason, while the report line above carries the full
        // message.
        declined.insert(key);
        // Declining the group keeps the next pass from trying the same failing split again.
        fallback_needed = true;
        continue;
      }
      _name_feature(split.feature, kFeatureName);

      // The split creates faces that the old tokens may not reach, so the feature's faces join the
      // working set. Old tokens stay, and a token already present is not added twice.
      std::int64_t added_tokens = 0;
      try {
        if (!split.feature) throw platform::HostError("the split feature is missing");
        const auto split_faces = split.feature->faces();
        if (!split_faces) throw platform::HostError("the split feature lists no faces");
        const std::size_t n = split_faces->count();
        for (std::size_t i = 0; i < n; ++i) {
          const std::string token = _entity_token(split_faces->item(i));
          if (!token.empty() && std::find(face_tokens.begin(), face_tokens.end(), token) == face_tokens.end()) {
            face_tokens.push_back(token);
            ++added_tokens;
          }
        }
      } catch (const zve::EngineInterrupt&) {
        throw;
      } catch (...) {
        // The split itself has succeeded by now, so trouble with listing its faces is logged and
        // the cut still counts.
        _log("presplit: could not register split-feature faces:\n" + trace());
      }
      _log(fmt::format("presplit: registered {} face token(s) from the split feature; working set now resolves to {} "
                       "face(s)",
                       added_tokens, _resolve_faces_from_tokens_v152(design, face_tokens).size()));
      // Recorded so that a later pass recognises the same line when it is proposed again.
      done_cuts.push_back(_cut_ends(cut_points));
      ++split_count;
      report.push_back(fmt::format("presplit: source faces split at neck #{} ({})", split_count, split.label));
      _log(fmt::format("presplit: source SplitFace OK #{} ({})", split_count, split.label));
      cut_done = true;
      // The remaining candidates hold indices into the list from before the cut, so they are
      // dropped and the next pass regroups.
      break;
    }
    if (!cut_done) break;
  }

  const FaceList current = _resolve_faces_from_tokens_v152(design, face_tokens);
  if (current.empty()) throw std::runtime_error("presplit: the selected faces no longer resolve after splitting");
  // New and existing cuts are reported as one number: two splits and one seam already present give
  // 3.
  return LegacyPresplitResult{current, split_count + already_split_count, fallback_needed};
}

// ---- 1.7.54 generation ---------------------------------------------------------------------------

PresplitOutcome _presplit_necks_on_source_v1754(const platform::Ptr<platform::Component>& root_comp,
                                                const platform::Ptr<platform::Design>& design, const FaceList& faces,
                                                double u_div, double v_div, double samples_per_coedge,
                                                double fit_tol_cm, double boundary_tol_cm,
                                                double boundary_auto_max_div, double max_face_div,
                                                std::vector<std::string>& report) {
  // Cleared ahead of the token check, so even the early return below leaves no answers or part
  // choices from a previous run.
  state().NECK_SPLIT_ANSWER = {};
  state().NECK_PART_SELECTION = {};
  state().LAST_RUN_DAMAGED = false;
  std::vector<std::string> face_tokens = non_empty_tokens(faces);
  if (face_tokens.size() < faces.size()) {
    report.push_back("presplit: missing entity tokens; source-side neck split skipped");
    return PresplitOutcome{faces, 0, true, false};
  }
  std::int64_t split_count = 0, existing_count = 0;
  bool fallback_needed = false, partial_selection = false, iteration_limit_hit = false;
  std::set<SearchScope> declined;
  std::set<NeckCutKey> done_cuts;
  // The search starts with one scope holding all the faces; each accepted cut replaces the scope
  // content of its candidate with the scopes of the chosen parts.
  std::vector<SearchScope> search_scopes{SearchScope(face_tokens.begin(), face_tokens.end())};
  _log(fmt::format("presplit v1.7.73 start [build {}] / {} / select-before-split=ON / complete-cut-validation=ON / "
                   "postCutScopes=ON",
                   BUILD_TAG, kRule));

  const PresplitStepsV1754 steps(
      design,
      NeckRegionSettings{u_div, v_div, samples_per_coedge, fit_tol_cm, boundary_tol_cm, boundary_auto_max_div, max_face_div,
                         state().run_settings},
      search_scopes, done_cuts);

  constexpr int kIterations = 24;
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    const FaceList current = _resolve_faces_from_tokens_v152(design, face_tokens);
    if (current.empty()) throw std::runtime_error("presplit: the selected faces no longer resolve");
    // The working tokens are rebuilt from the faces that resolved now, and the scopes are then
    // normalised against them; the other order would compare the scopes with outdated tokens.
    face_tokens = steps._exact_tokens(current, "presplit refresh");
    search_scopes = _normalize_presplit_scopes_v1755(search_scopes, face_tokens);
    bool cut_done = false;

    for (const ScopedPresplitCandidate& candidate : steps._grouping(current)) {
      const std::vector<std::int64_t>& indices = candidate.indices;
      if (indices.empty()) continue;
      const FaceList component_faces = faces_at(current, indices);
      const std::set<std::int64_t> inside(indices.begin(), indices.end());
      FaceList outside_faces;
      // Collects the faces a cut must leave alone: with five faces and the candidate {1, 3}, these
      // are 0, 2 and 4.
      for (std::size_t i = 0; i < current.size(); ++i)
        if (!inside.count(static_cast<std::int64_t>(i))) outside_faces.push_back(current[i]);
      // Taken before the split, because accept puts these tokens back next to the chosen parts
      // once the model has changed.
      const std::vector<std::string> outside_tokens = steps._exact_tokens(outside_faces, "presplit outside component");
      const SearchScope component_key = steps._component_key(component_faces);
      if (declined.count(component_key)) continue;
      auto decline = [&] { declined.insert(component_key); };

      const std::string face_numbers = _face_number_text(indices);
      const std::string label = tr_format("元面くびれ分割 面 {}", "Source neck split faces {}", face_numbers);
      const std::string candidate_label =
          "faces=" + face_numbers + " / kind=" + (candidate.kind.empty() ? std::string("unknown") : candidate.kind);

      RegionPrep prep;
      try {
        prep = steps._prepare(component_faces);
      } catch (const zve::EngineInterrupt&) {
        throw;
      } catch (...) {
        _log("presplit: region prep failed; candidate skipped:\n" + trace());
        // A failed preparation raises the fallback flag here, which the first generation does not
        // do.
        fallback_needed = true;
        decline();
        continue;
      }

      const std::optional<zve::NeckPreflight> preflight = logged_preflight(prep);
      // A neck that did not fire is an ordinary result, so the group is retired without the
      // fallback flag.
      if (!preflight || !preflight->fired) {
        const PreflightValues v = preflight_values(preflight);
        _log(fmt::format("presplit: neck preflight not fired / {} / score={} / contrast={} / width={}", candidate_label,
                         v.score, v.contrast, v.width));
        decline();
        continue;
      }

      const std::vector<Vec3> cut_points = _neck_cut_preview_points_v52(prep, preflight);
      if (cut_points.size() < 2) {
        report.push_back(_tr("presplit: くびれ切断線を生成できなかったため、この箇所は元面分割せず継続します。",
                             "presplit: the neck cut polyline was unavailable; this neck was left unsplit."));
        fallback_needed = true;
        decline();
        continue;
      }
      // The cut was counted when it was accepted, so meeting it again inside a scope does not
      // change the totals.
      if (steps._cut_already_done(cut_points)) {
        _log(fmt::format("presplit: completed cut proposed again inside scope {}; only this scope is retired",
                         candidate.scope_index + 1));
        decline();
        continue;
      }

      std::vector<zve::WaistPart> parts;
      try {
        // The two regions are built before the user is asked and before the model is touched, so a
        // line that cannot divide the region is turned down at no cost.
        parts = _neck_split_parts_v1754(prep, preflight, cut_points);
      } catch (const zve::EngineInterrupt&) {
        throw;
      } catch (...) {
        _log("presplit: exact two-part construction failed:\n" + trace());
        report.push_back(_tr("presplit: 提案したくびれ線から2領域を作れなかったため、元面分割を行いません。",
                             "presplit: the proposed neck line did not produce two regions; the source was not split."));
        fallback_needed = true;
        decline();
        continue;
      }

      if (!_ask_split_at_neck_v52(prep, preflight, label)) {
        decline();
        continue;
      }
      const std::vector<std::int64_t> selected_indices = _select_neck_parts_v52(parts, preflight, label);
      // Choosing every part means the whole region stays in work; one index out of two parts makes
      // the selection partial.
      const bool selected_all = selected_indices.size() == parts.size();

      // Part 0 is named whatever the user chose, so this job judges the cut itself and not the
      // selection.
      SourceTopologyJob validation_job =
          _neck_topology_job_v1754(&prep, component_faces, parts, {0}, label + " / complete-cut validation");
      validation_job.strict_classification = true;
      const JobFaceClassification pre = _classify_job_faces_v152(design, validation_job);
      const std::vector<std::string> focus_tokens = _presplit_focus_tokens(pre);
      // The faces already look separated when both sides have some and none is ambiguous.
      // Descendants split 2 and 2 with 0 ambiguous pass; a single ambiguous face fails the test.
      const bool pre_existing_ok =
          !pre.descendants.empty() && !pre.inside.empty() && !pre.outside.empty() && pre.ambiguous.empty();
      const double edge_tolerance = _presplit_edge_tolerance(prep);
      const bool existing_edge = steps._cut_on_existing_edges(component_faces, cut_points, edge_tolerance);
      _log(fmt::format("presplit cut preflight: existingEdge={} / descendants={} / sideA={} / sideB={} / ambiguous={} / "
                       "focusedStraddlingFaces={}",
                       zve::py_bool_str(existing_edge), pre.descendants.size(), pre.inside.size(), pre.outside.size(),
                       pre.ambiguous.size(), focus_tokens.size()));

      // The cut in force (after its split, or on existing edges without a feature): the kept parts
      // replace the candidate in the working set and in the search scopes.
      auto accept = [&](const platform::Ptr<platform::Feature>& feature, const std::string& context,
                        const std::string& method) {
        // The order matters: the selection yields the kept faces, these rebuild the working
        // tokens, and the scopes are then replaced against the new tokens.
        const PostCutPartSelection sel =
            steps._selected_part_scopes(prep, component_faces, parts, selected_indices, label, feature);
        face_tokens = steps._replace_working_faces(outside_tokens, sel.selected_faces, context);
        search_scopes = _replace_presplit_scopes_v1755(search_scopes, component_key, sel.child_scopes, face_tokens);
        // A null feature marks a seam that was there before, which is counted apart from the
        // splits made here.
        if (feature)
          ++split_count;
        else
          ++existing_count;
        // Once one neck has been kept only in part, the outcome stays partial even if later necks
        // keep everything.
        partial_selection = partial_selection || !selected_all;
        // The two keys differ: the remembered choice is stored under the line together with its
        // label, the finished cut under the line alone, so a new label does not hide a repeat.
        if (selected_all) state().NECK_PART_SELECTION[_neck_cut_cache_key_v1754(cut_points, label).text()] = "all";
        done_cuts.insert(_neck_cut_cache_key_v1754(cut_points));
        if (!feature) {
          report.push_back(fmt::format("presplit: existing source neck seam selected ({})", sel.note));
        } else {
          report.push_back(fmt::format("presplit: source neck #{} Split Face OK ({}) / {}", split_count, method, sel.note));
          _log(fmt::format("presplit: source neck #{} complete / {} / workingFaces={} / nextScopes={}", split_count,
                           sel.note, _resolve_faces_from_tokens_v152(design, face_tokens).size(), search_scopes.size()));
        }
        cut_done = true;
      };

      // Either hint is enough to run the full validation, and only its verdict counts. If it
      // passes, the seam is used as it is and no feature is created; if it fails, control falls
      // through to the Split Face attempt.
      if (existing_edge || pre_existing_ok) {
        const auto [existing_ok, existing_note] = _validate_source_split_v1754(design, validation_job);
        _log(fmt::format("presplit: existing-edge validation: {} / {}", zve::py_bool_str(existing_ok), existing_note));
        if (existing_ok) {
          accept(nullptr, "existing neck seam selection", "");
          break;
        }
        _log("presplit: proposed line touched BRep edges but did not separate both sides completely; Split Face will "
             "be tried");
      }

      NeckSplitJob split_job =
          split_job_of("presplit v1.7.73", validation_job.face_tokens, prep, job_normal_at(prep, component_faces, nullptr));
      split_job.focus_face_tokens = focus_tokens;
      // The validator comes from the same job as the check above, so a fresh split is held to the
      // same side test as an existing seam.
      split_job.split_validator = steps.validator_for(validation_job);
      _log(fmt::format("presplit: Split Face starts after part selection / selected={} / all={}",
                       bracketed_numbers(selected_indices), zve::py_bool_str(selected_all)));

      SplitCutResult split;
      try {
        split = _try_split_cut_v152(root_comp, design, split_job, cut_points);
      } catch (const zve::EngineInterrupt&) {
        throw;
      } catch (...) {
        const std::string msg = message();
        _log("presplit: source Split Face failed:\n" + trace());
        report.push_back(
            tr_format("presplit: 元面の完全なSplit Faceに失敗したため、この箇所は元面分割せず継続します: {}",
                      "presplit: a complete source Split Face could not be made; this neck was left unsplit: {}", msg));
        _presplit_diag_box(tr_format(
            "元面くびれ分割: 提案線の両側を完全に分離できませんでした。\n試行したSplit Faceは削除済みです。\n\n理由:\n{}",
            "Source neck split: the proposed line could not completely separate both sides.\nAll attempted Split Face "
            "features were deleted.\n\nReason:\n{}",
            utf8_prefix(msg, 1200)));
        // The candidate stays unsplit and the flag passes it to the later handling; the other
        // candidates of this pass are still tried.
        fallback_needed = true;
        decline();
        continue;
      }
      _name_feature(split.feature, kFeatureName);
      // Runs after the feature is named and while the token lists from before the split are still
      // in scope; the break then discards the old indices.
      accept(split.feature, "post-split neck selection", split.label);
      break;
    }
    if (!cut_done) break;
    // Reached only when the last allowed pass also made a cut, since a pass without one leaves the
    // loop above. The flag therefore means more necks may remain, not that some do.
    if (iteration == kIterations - 1) iteration_limit_hit = true;
  }

  if (iteration_limit_hit) {
    fallback_needed = true;
    report.push_back(_tr("presplit: 安全上限の24回に達したため、残るくびれ候補はメッシュ側判定へ回します。",
                         "presplit: the 24-operation safety limit was reached; remaining neck candidates are left to "
                         "mesh-side handling."));
    _log("presplit: 24-operation safety limit reached");
  }

  FaceList current = _resolve_faces_from_tokens_v152(design, face_tokens);
  if (current.empty()) throw std::runtime_error("presplit: selected faces no longer resolve after splitting");
  // Several tokens can lead to the same face after cuts, so duplicates are removed before the
  // final token pass and the return.
  current = _dedupe_faces_v152(current);
  steps._exact_tokens(current, "presplit final face set");
  return PresplitOutcome{current, split_count + existing_count, fallback_needed, partial_selection};
}

}  // namespace zr_vx_core
