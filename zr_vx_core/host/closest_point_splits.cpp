/*
 * Splits a cut that crosses several faces into one Split Face feature per target and hands the
 * result back as a single batch. Both strategies share the same path: resolve a token to live
 * faces, rank them against the cut, split the best one, record the piece, and validate the batch
 * once at the end. They differ in where targets come from and in how much of the cut each split
 * receives. Tokens are resolved again before each split because the splits before it change the
 * faces. A piece is undone by the split that made it, and accepted pieces are undone together by
 * the strategy.
 */
#include "zr_vx_core/host/closest_point_splits.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <set>
#include <stdexcept>
#include <tuple>

#include "platform/api/split_face.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/cut_partition.hpp"
#include "zr_vx_core/host/cut_spline_sketch.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/host/face_membership.hpp"
#include "zr_vx_core/host/split_success.hpp"
#include "zr_vx_core/host/topology_snapshot.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

namespace {

using platform::Ptr;

struct SplitPiece {
  Ptr<platform::Feature> feature;
  Ptr<platform::Sketch> sketch;
};

// What one call has made so far; on a failure everything accepted is deleted through a batch.
struct MadeSplits {
  // Features and sketches are appended in pairs, and only after their split was accepted; a piece
  // that failed has already been deleted and never gets here.
  std::vector<Ptr<platform::Feature>> features;
  std::vector<Ptr<platform::Sketch>> sketches;
  // Clearing both lists makes a second call do nothing.
  void discard() {
    if (!features.empty() || !sketches.empty()) SplitFeatureBatchV1758(features, sketches).deleteMe();
    features.clear();
    sketches.clear();
  }
};

// One Split Face of `target` by a fitted spline through `points` with the closest-point type,
// named `name` and accepted only when it added a face. On a failure its own feature and sketch
// are deleted (feature first) and the error goes on.
SplitPiece split_one_face(const Ptr<platform::Component>& root_comp, const Ptr<platform::Design>& design,
                          const NeckSplitJob& job, const std::vector<Vec3>& points, const Ptr<platform::BRepFace>& target,
                          const std::string& target_token, double extend_frac, const std::string& name) {
  // The counts must be taken before the sketch and feature exist, as they are the baseline for the
  // face-count check after the split.
  const BodyFaceCounts body_counts = _body_face_counts_v161({target});
  SplitPiece piece;
  try {
    auto sk = _create_cut_spline_sketch_v161(root_comp, cut_job_view(job), points, extend_frac);
    // Stored at once, so that a failure in any later step finds the sketch to delete.
    piece.sketch = sk.sketch;
    auto collection = member_or_empty(root_comp->features(), &platform::Features::splitFaceFeatures);
    if (!collection) throw platform::HostError("design has no Split Face features");
    auto input = collection->createInput(_object_collection(std::vector<Ptr<platform::BRepFace>>{target}), sk.spline,
                                         false);
    if (!input) throw std::runtime_error("SplitFaceFeatureInput creation failed");
    // Only an explicit false is refused; an answer without a value lets the split go on.
    const std::optional<bool> typed = input->setClosestPointSplitType();
    if (typed.has_value() && !*typed) throw std::runtime_error("setClosestPointSplitType returned False");
    piece.feature = collection->add(input);
    if (!piece.feature) throw std::runtime_error("SplitFaceFeature creation failed");
    _name_feature(piece.feature, name);
    pump_host_events();
    if (!_split_succeeded_v161(design, body_counts, {target_token}, 1)) throw std::runtime_error("no face-count increase");
    // Hiding the sketch is cosmetic, so a failure here does not undo a split that has already been
    // accepted.
    absorb_failure([&] { piece.sketch->isLightBulbOn(false); });
    return piece;
  } catch (...) {
    // The two deletions are absorbed separately, so a feature that cannot be deleted does not keep
    // the sketch from being tried, and the error rethrown below is still the one that stopped the
    // split.
    absorb_failure([&] {
      if (piece.feature) piece.feature->deleteMe();
    });
    absorb_failure([&] {
      if (piece.sketch) piece.sketch->deleteMe();
    });
    throw;
  }
}

// Without a validator the batch passes, since each piece has already shown a face-count increase
// on its own.
std::pair<bool, std::string> validate(const SplitValidatorFn& validator, const Ptr<platform::Feature>& candidate) {
  if (!validator) return {true, "face-count validation"};
  return validator(candidate);
}

// Builds the batch over what was made, validates it and answers it, or deletes it and raises
// "incomplete logical cut ({note})".
std::pair<Ptr<SplitFeatureBatchV1758>, std::string> validated_batch(MadeSplits& made, const SplitValidatorFn& validator) {
  auto batch = std::make_shared<SplitFeatureBatchV1758>(made.features, made.sketches);
  auto [complete, note] = validate(validator, batch);
  // The lists are emptied after the batch is deleted because the throw lands in the caller's
  // handler, whose discard would otherwise delete the same features again.
  if (!complete) {
    batch->deleteMe();
    made.features.clear();
    made.sketches.clear();
    throw std::runtime_error(fmt::format("incomplete logical cut ({})", note));
  }
  return {batch, note};
}

std::string percent(double extend_frac) { return zr_vantro_engine::py_format_fixed(extend_frac * 100.0, 0); }

// Caps the ranking at 11 membership queries per candidate face, however many points the cut has.
std::vector<Vec3> ranking_samples(const std::vector<Vec3>& cut_points) {
  std::vector<Vec3> out;
  for (std::size_t i : _focused_sample_indices(cut_points.size())) out.push_back(cut_points[i]);
  return out;
}

std::vector<Ptr<platform::BRepFace>> live_faces_of(const Ptr<platform::Design>& design, const std::string& token) {
  return _dedupe_faces_v152(_resolve_faces_from_tokens_v152(design, {token}));
}

}  // namespace

// With 16 points the step is 1.5, so k = 1, 3 and 5 give 1.5, 4.5 and 7.5, which round to 2, 4 and
// 8. From 12 points on the step is at least 1.1, so no index comes out twice. A count of 0 gives
// an empty list.
std::vector<std::size_t> _focused_sample_indices(std::size_t count) {
  std::vector<std::size_t> out;
  if (count <= 11) {
    for (std::size_t i = 0; i < count; ++i) out.push_back(i);
    return out;
  }
  const double last = static_cast<double>(count - 1);
  for (int k = 0; k <= 10; ++k)
    out.push_back(static_cast<std::size_t>(zr_vantro_engine::round_half_even(k * last / 10.0)));
  return out;
}

SplitCutResult _try_focused_closest_split_v1762(const Ptr<platform::Component>& root_comp,
                                                const Ptr<platform::Design>& design, const NeckSplitJob& job,
                                                const std::vector<Vec3>& cut_points, const SplitValidatorFn& validator,
                                                double extend_frac) {
  // Drops empty and repeated tokens but keeps the job's order, which sets the order of the splits
  // and the i/n in their names.
  std::vector<std::string> focus;
  for (const auto& t : job.focus_face_tokens)
    if (!t.empty() && std::find(focus.begin(), focus.end(), t) == focus.end()) focus.push_back(t);
  if (focus.empty()) throw std::runtime_error("no pre-classified straddling face");
  const std::size_t n = focus.size();

  MadeSplits made;
  try {
    std::set<FaceIdentity> used_faces;
    const std::vector<Vec3> samples = ranking_samples(cut_points);
    for (std::size_t i = 1; i <= n; ++i) {
      const auto resolved = live_faces_of(design, focus[i - 1]);
      if (resolved.empty()) throw std::runtime_error(fmt::format("focused target {}/{} no longer resolves", i, n));
      // Most samples on the face, then nearest to the cut, then first resolved.
      std::vector<std::tuple<long long, double, std::size_t>> ranked;
      for (std::size_t j = 0; j < resolved.size(); ++j) {
        long long on_count = 0;
        double nearest = std::numeric_limits<double>::infinity();
        for (const auto& s : samples) {
          const FaceMembership m = _face_point_membership_v1758(resolved[j], s);
          if (m.on_face) ++on_count;
          nearest = std::min(nearest, m.distance);
        }
        // The count is negated so that an ascending sort puts the most samples first: (-7, 0.0, 1)
        // comes before (-7, 0.2, 0), and both before (-3, 0.0, 2). The index settles full ties and
        // leads back to the face.
        ranked.emplace_back(-on_count, nearest, j);
      }
      std::sort(ranked.begin(), ranked.end());
      const auto& target = resolved[std::get<2>(ranked.front())];
      // Different tokens can lead to the same face; the repeat is skipped without an error. The
      // first target is never skipped, so at least one split is made, but n in the names and the
      // label still counts tokens, not splits.
      if (!used_faces.insert(_face_identity_v152(target)).second) continue;
      // The success check needs the token of the face actually chosen, which may differ from the
      // focus token that led to it.
      const std::string target_token = _entity_token(target);
      if (target_token.empty()) throw std::runtime_error(fmt::format("focused target {}/{} has no entity token", i, n));
      const SplitPiece piece = split_one_face(root_comp, design, job, cut_points, target, target_token, extend_frac,
                                              fmt::format("ZR Focused Neck Cut [{}/{}]", i, n));
      made.features.push_back(piece.feature);
      made.sketches.push_back(piece.sketch);
      // Read after the split, when the old face may no longer answer; the id serves only the log
      // line, so "?" stands in rather than failing the cut.
      const std::string temp_id = absorb_failure(
          [&] {
            const int id = target->tempId();
            return _is_temp_id(id) ? std::to_string(id) : std::string("?");
          },
          std::string("?"));
      _log(fmt::format("focused split target {}/{} complete: tempId={} / points={} / extend={}%", i, n, temp_id,
                       cut_points.size(), percent(extend_frac)));
    }
    auto [batch, note] = validated_batch(made, validator);
    return SplitCutResult{batch, fmt::format("focused curve-closest-point / +{}%/side / straddlingFaces={} / {}",
                                             percent(extend_frac), n, note)};
  } catch (...) {
    made.discard();
    throw;
  }
}

SplitCutResult _try_segmented_closest_split_v1758(const Ptr<platform::Component>& root_comp,
                                                  const Ptr<platform::Design>& design, const NeckSplitJob& job,
                                                  const std::vector<Vec3>& cut_points,
                                                  const std::vector<Ptr<platform::BRepFace>>& faces_before,
                                                  const SplitValidatorFn& validator, double extend_frac) {
  const CutPartition partition = _partition_cut_by_faces_v1758(faces_before, cut_points, cut_job_view(job));
  // Thrown before anything is made, so there is nothing to discard.
  if (partition.segments.empty()) throw std::runtime_error(partition.note);
  const std::size_t m = partition.segments.size();

  MadeSplits made;
  try {
    for (std::size_t i = 1; i <= m; ++i) {
      const FaceCutSegment& seg = partition.segments[i - 1];
      const auto resolved = live_faces_of(design, seg.face_token);
      if (resolved.empty()) throw std::runtime_error(fmt::format("segment {}/{} target face no longer resolves", i, m));
      // The face holding the run's middle point first, then the nearest, then first resolved.
      const Vec3 midpoint = seg.points[seg.points.size() / 2];
      std::vector<std::tuple<int, double, std::size_t>> ranked;
      for (std::size_t j = 0; j < resolved.size(); ++j) {
        const FaceMembership mem = _face_point_membership_v1758(resolved[j], midpoint);
        ranked.emplace_back(mem.on_face ? 0 : 1, mem.distance, j);
      }
      std::sort(ranked.begin(), ranked.end());
      // Unlike the focused split, no record of used faces is kept: two runs that resolve to the
      // same face each split it.
      const auto& target = resolved[std::get<2>(ranked.front())];
      const std::string target_token = _entity_token(target);
      if (target_token.empty())
        throw std::runtime_error(fmt::format("segment {}/{} target face has no entity token", i, m));
      // Only this run's points are passed, so extend_frac applies to the ends of each run rather
      // than to the ends of the whole cut.
      const SplitPiece piece = split_one_face(root_comp, design, job, seg.points, target, target_token, extend_frac,
                                              fmt::format("ZR Segmented Neck Cut [{}/{}]", i, m));
      made.features.push_back(piece.feature);
      made.sketches.push_back(piece.sketch);
      _log(fmt::format("segmented split segment {}/{} complete: faceRun={} / points={} / extend={}%", i, m,
                       seg.face_index + 1, seg.points.size(), percent(extend_frac)));
    }
    // The validator judges all the segments together; a refusal here removes every split of this
    // call.
    auto [batch, note] = validated_batch(made, validator);
    return SplitCutResult{batch, fmt::format("segmented curve-closest-point / +{}%/side / {} / {}", percent(extend_frac),
                                             partition.note, note)};
  } catch (...) {
    made.discard();
    throw;
  }
}

}  // namespace zr_vx_core
