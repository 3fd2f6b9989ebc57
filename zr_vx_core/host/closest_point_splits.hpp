#pragma once
// The two closest-point split strategies that split a multi-face cut one face at a time, each
// with its own Split Face feature and tool sketch, all of one call held as one batch:
// - focused: each face the job names as straddling the cut is split with the whole cut;
// - segmented: the cut is divided into per-face runs and each run's face is split with that
//   run alone.
// On any failure both delete everything they made before the error leaves.
#include <string>
#include <vector>

#include "platform/api/design.hpp"
#include "zr_vx_core/host/split_feature_batch.hpp"
#include "zr_vx_core/host/neck_split_job.hpp"

namespace zr_vx_core {

// An accepted split (a host Split Face feature or a batch) and the label of its strategy.
struct SplitCutResult {
  platform::Ptr<platform::Feature> feature;
  std::string label;
};

// The indices of the cut points on which the focused split ranks a token's faces: every point
// up to 11, else 11 spread evenly with both ends (k x (count - 1) / 10, halves to even).
std::vector<std::size_t> _focused_sample_indices(std::size_t count);

// Splits the face of each distinct focus token (the live descendant holding most of 11 cut
// samples, then the nearest, then the first), each face at most once, with the whole cut
// extended by extend_frac per end; features "ZR Focused Neck Cut [{i}/{n}]". Returns (batch,
// "focused curve-closest-point / +{pct}%/side / straddlingFaces={n} / {validation note}").
// Raises "no pre-classified straddling face", "focused target {}/{} no longer resolves",
// "focused target {}/{} has no entity token", "SplitFaceFeatureInput creation failed",
// "setClosestPointSplitType returned False", "SplitFaceFeature creation failed", "no face-count
// increase", "incomplete logical cut ({note})", or a host error passed on.
SplitCutResult _try_focused_closest_split_v1762(const platform::Ptr<platform::Component>& root_comp,
                                                const platform::Ptr<platform::Design>& design, const NeckSplitJob& job,
                                                const std::vector<Vec3>& cut_points, const SplitValidatorFn& validator,
                                                double extend_frac);

// Partitions the cut over `faces_before` and splits each run's face (the live descendant of the
// run's token holding the run's middle point, then the nearest) with the run's own polyline;
// features "ZR Segmented Neck Cut [{i}/{m}]". Returns (batch, "segmented curve-closest-point /
// +{pct}%/side / {partition note} / {validation note}"). Raises the partition's reason,
// "segment {}/{} target face no longer resolves", "segment {}/{} target face has no entity
// token", the split failures of the focused split, or a host error passed on.
SplitCutResult _try_segmented_closest_split_v1758(const platform::Ptr<platform::Component>& root_comp,
                                                  const platform::Ptr<platform::Design>& design,
                                                  const NeckSplitJob& job, const std::vector<Vec3>& cut_points,
                                                  const std::vector<platform::Ptr<platform::BRepFace>>& faces_before,
                                                  const SplitValidatorFn& validator, double extend_frac);

}  // namespace zr_vx_core
