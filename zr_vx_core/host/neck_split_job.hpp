#pragma once
// The job of one neck cut on the source: which faces the cut may split, the faces it
// straddles, how a candidate split is verified, and the region's geometry values that the
// splitters read. A job is made once per physical cut and only read afterwards.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/features.hpp"
#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vx_core/host/face_normal_sampler.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// Checks one candidate split (a Split Face feature, or a batch of them that stands as one
// feature) against both sides of the cut: (ok, detail text).
using SplitValidatorFn = std::function<std::pair<bool, std::string>(const platform::Ptr<platform::Feature>&)>;

struct NeckSplitJob {
  std::string label;
  // The current entity tokens of the source faces that the cut may split.
  std::vector<std::string> face_tokens;
  // The outline (model-space points, cm) of the region part that the cut belongs to.
  std::vector<Vec3> source_boundary3;
  // The region's projection onto its faces; empty when the region has none.
  zr_vantro_engine::SurfaceProjectFn project;
  // The region's surface-normal query, or the face normal sampler over the cut's faces; empty
  // for none.
  NormalAtFn normal_at;
  // The region's mesh tolerance and diagonal, cm.
  double mesh_tol = 0.0;
  double diag = 0.0;
  // The tokens of the faces the cut straddles before it is made; the focused split runs only
  // when there are some.
  std::vector<std::string> focus_face_tokens;
  // Empty: a candidate is judged on its face count alone.
  SplitValidatorFn split_validator;
};

}  // namespace zr_vx_core
