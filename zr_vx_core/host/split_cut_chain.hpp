#pragma once
// Splitting a job's source faces along one cut: a fixed chain of strategies (focused and
// segmented closest-point splits, the whole-curve closest-point split, normal ribbons, ruled
// strips), each in its variants, the first candidate that adds a face and passes the job's
// validator winning. A rejected candidate is deleted before the next is made, so at most one
// exists at any time.
#include <string>
#include <vector>

#include "platform/api/design.hpp"
#include "zr_vx_core/host/closest_point_splits.hpp"
#include "zr_vx_core/host/neck_split_job.hpp"

namespace zr_vx_core {

// The accepted split and its label. Reads the job's face_tokens, focus_face_tokens,
// split_validator and normal_at (and, through the tools, mesh_tol, diag, source_boundary3).
// Raises "source face tokens no longer resolve" at once when the tokens resolve to no face
// before a whole-curve, ribbon or ruled candidate; when every attempt fails, logs each entry
// as "split-cut attempt failed: {}" and raises "conversion-outline Split Face failed: " with the
// first 16 entries joined by " | ".
SplitCutResult _try_split_cut_v152(const platform::Ptr<platform::Component>& root_comp,
                                   const platform::Ptr<platform::Design>& design, const NeckSplitJob& job,
                                   const std::vector<Vec3>& cut_points);

}  // namespace zr_vx_core
