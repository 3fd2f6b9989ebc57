#pragma once
// The local steps of the two earlier neck pre-split generations of the source faces: the cut
// tests (present on existing edges, already made in this call), the component keys, the region
// preparation with the run's settings and the candidate grouping of each generation, and, for
// the later generation, the post-cut part scopes and the working face set. Each call of a
// pre-split makes its own step object, which sees that call's cuts and scopes by reference.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "platform/api/design.hpp"
#include "platform/api/features.hpp"
#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vantro_engine/waist_decompose.hpp"
#include "zr_vx_core/host/face_classification.hpp"
#include "zr_vx_core/neck/neck_confirm.hpp"
#include "zr_vx_core/host/neck_split_job.hpp"
#include "zr_vx_core/neck/waist_planning.hpp"
#include "zr_vx_core/host/source_topology_job.hpp"
#include "zr_vx_core/superseded/presplit_scopes.hpp"

namespace zr_vx_core {

using FaceList = std::vector<platform::Ptr<platform::BRepFace>>;

// ---- shared by both generations ------------------------------------------------------------

// The non-empty tokens of the faces as a set: the identity of a group whatever its order.
SearchScope _presplit_component_key(const FaceList& faces);

// The positions of the three cut points the existing-edge test checks: the first, middle and
// last of the interior left after max(1, n // 6) points at each end; none below 5 points.
std::optional<std::array<std::size_t, 3>> _existing_edge_sample_indices(std::size_t n);

// Whether the three interior samples of the cut each lie within `tol` (cm, inclusive) of one of
// the points taken at nine even parameters on every edge of every face. A host failure ends the
// sampling of that edge (or, while the edge list is read, of that face) only.
bool _cut_on_existing_edges(const FaceList& comp_faces, const std::vector<Vec3>& points, double tol);

// The faces' tokens, repeats removed in first-seen order. Raises std::runtime_error
// "{context}: one or more current source faces have no entity token" when a face has none.
std::vector<std::string> _exact_tokens(const FaceList& current_faces, const std::string& context);

// The grouping tolerance of a pre-split: min(fit, the run's boundary tolerance), at least 1e-07 cm.
double _presplit_grouping_tol(double fit_tol_cm);

// The distance (cm) within which a cut counts as lying on existing edges:
// max(25 x mesh_tol, 0.01 x diag, 0.05).
double _presplit_edge_tolerance(const RegionPrep& prep);

// The engine's neck preflight of the prepared region with the pre-split's thresholds (ratio 0.18,
// contrast 1.18, local floor 0.82, prominent score 0.42 and contrast 1.45). Raises when the engine
// is not loaded, the region has no projection, or the engine fails.
std::optional<zr_vantro_engine::NeckPreflight> _presplit_neck_preflight(const RegionPrep& prep);

// ---- first generation --------------------------------------------------------------------------

// A made cut as the first generation remembers it: first, middle (index n // 2) and last point.
using CutEnds = std::array<Vec3, 3>;
CutEnds _cut_ends(const std::vector<Vec3>& points);

class LegacyPresplitSteps {
 public:
  LegacyPresplitSteps(const NeckRegionSettings& settings, const std::vector<CutEnds>& done_cuts)
      : settings_(settings), done_cuts_(done_cuts) {}

  // The candidates of the faces (multi-face groups, then single faces), with the grouping logged.
  std::vector<PresplitCandidate> _grouping(const FaceList& current_faces) const;
  SearchScope _comp_key(const FaceList& comp_faces) const { return _presplit_component_key(comp_faces); }
  RegionPrep _prep_group(const FaceList& comp_faces) const { return _prepare_neck_region(comp_faces, settings_); }
  // Whether a cut made in this call has ends within max(0.25 x its end distance, 0.05) of this
  // cut's ends (either way round) and a middle within twice that.
  bool _cut_already_done(const std::vector<Vec3>& points) const;
  bool _cut_on_existing_edges(const FaceList& comp_faces, const std::vector<Vec3>& points, double tol) const {
    return zr_vx_core::_cut_on_existing_edges(comp_faces, points, tol);
  }

 private:
  NeckRegionSettings settings_;
  const std::vector<CutEnds>& done_cuts_;
};

// ---- 1.7.54 generation ---------------------------------------------------------------------------

// The faces inside the kept parts after a cut, one scope per kept part and the parts' notes.
struct PostCutPartSelection {
  FaceList selected_faces;
  std::vector<SearchScope> child_scopes;
  std::string note;  // "part{n}={detail}" joined by " / "
};

// The tokens of the faces the cut still crosses before it is made (ambiguous entries), each once.
std::vector<std::string> _presplit_focus_tokens(const JobFaceClassification& classification);

class PresplitStepsV1754 {
 public:
  PresplitStepsV1754(platform::Ptr<platform::Design> design, const NeckRegionSettings& settings,
                     const std::vector<SearchScope>& search_scopes, const std::set<NeckCutKey>& done_cuts)
      : design_(std::move(design)), settings_(settings), search_scopes_(search_scopes), done_cuts_(done_cuts) {}

  std::vector<std::string> _exact_tokens(const FaceList& faces, const std::string& context) const {
    return zr_vx_core::_exact_tokens(faces, context);
  }
  bool _cut_on_existing_edges(const FaceList& comp_faces, const std::vector<Vec3>& points, double tol) const {
    return zr_vx_core::_cut_on_existing_edges(comp_faces, points, tol);
  }
  // Whether the cut's key (no label) is among this call's completed cuts.
  bool _cut_already_done(const std::vector<Vec3>& points) const;
  // The candidates of each current scope, with the grouping logged.
  std::vector<ScopedPresplitCandidate> _grouping(const FaceList& current_faces) const;
  SearchScope _component_key(const FaceList& comp_faces) const { return _presplit_component_key(comp_faces); }
  RegionPrep _prepare(const FaceList& comp_faces) const { return _prepare_neck_region(comp_faces, settings_); }

  // The faces inside each kept part (after `feature`, when given), each part a scope of its
  // own. Raises "post-cut neck parts overlap: {tokens}", "post-cut neck selection produced no
  // searchable side", and what the part classification raises.
  PostCutPartSelection _selected_part_scopes(const RegionPrep& prep, const FaceList& comp_faces,
                                             const std::vector<zr_vantro_engine::WaistPart>& parts,
                                             const std::vector<std::int64_t>& selected_indices,
                                             const std::string& label,
                                             const platform::Ptr<platform::Feature>& feature = nullptr) const;
  // The tokens of the live faces of `outside_tokens` followed by `selected_faces`, each face
  // once. Raises "{context}: neck selection produced an empty working face set".
  std::vector<std::string> _replace_working_faces(const std::vector<std::string>& outside_tokens,
                                                  const FaceList& selected_faces, const std::string& context) const;
  // The verdict on a candidate split feature against the whole cut of `base_job`.
  std::pair<bool, std::string> validate_feature(const platform::Ptr<platform::Feature>& feature,
                                                const SourceTopologyJob& base_job) const;
  // validate_feature with `base_job` bound, as a split job's validator.
  SplitValidatorFn validator_for(const SourceTopologyJob& base_job) const;

 private:
  platform::Ptr<platform::Design> design_;
  NeckRegionSettings settings_;
  const std::vector<SearchScope>& search_scopes_;
  const std::set<NeckCutKey>& done_cuts_;
};

}  // namespace zr_vx_core
