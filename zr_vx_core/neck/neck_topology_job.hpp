#pragma once
// Splits of the source faces at a neck, described as source topology jobs: the job of a neck
// region with the parts to keep, the job after a Split Face feature, the verdict on one split
// attempt and the final division of the descendant faces into selected and unselected ones.
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "platform/api/design.hpp"
#include "platform/api/features.hpp"
#include "zr_vantro_engine/waist_decompose.hpp"
#include "zr_vx_core/region/region_prep.hpp"
#include "zr_vx_core/host/source_topology_job.hpp"

namespace zr_vx_core {

// The job of a neck region (`prep`, none: no perimeter, mapping or tolerances) on `comp_faces`
// with the outlines of the parts at `selected_indices` selected, mapped into the region's 2-D
// domain (its mapping, else the best-fit plane of its perimeter). The label defaults to
// "Source neck". Raises std::out_of_range for an index outside `parts`; the plane mapping's
// error for an empty perimeter without a mapping.
SourceTopologyJob _neck_topology_job_v1754(const RegionPrep* prep,
                                           const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                           const std::vector<zr_vantro_engine::WaistPart>& parts,
                                           const std::vector<std::int64_t>& selected_indices,
                                           const std::string& label = "");

// `base_tokens`, then the tokens of the feature's faces, each non-empty token once, in order.
// A failure while reading the faces is logged and the tokens gathered so far are answered.
std::vector<std::string> _feature_face_tokens_v1754(const platform::Ptr<platform::Feature>& feature,
                                                    const std::vector<std::string>& base_tokens);

// A copy of `job` whose face tokens also name the faces `feature` produced; outlines and
// callables are shared with `job`.
SourceTopologyJob _job_after_split_v1754(const SourceTopologyJob& job, const platform::Ptr<platform::Feature>& feature);

// (ok, "descendants={} / sideA={} / sideB={} / ambiguous={}[ / ambiguousCounts=[...]]"): ok when
// both sides hold faces and none is ambiguous. Failures of the classification pass through.
std::pair<bool, std::string> _validate_source_split_v1754(const platform::Ptr<platform::Design>& design,
                                                          const SourceTopologyJob& job);

struct SelectedSourceFaces {
  std::vector<platform::Ptr<platform::BRepFace>> selected;
  std::vector<platform::Ptr<platform::BRepFace>> unselected;
  std::string diagnostic;
};

// The job's descendants inside (selected) and outside (unselected) its selected outlines. Raises
// std::runtime_error when there are no descendants, when a face still crosses an outline, when
// no face is selected, or (with `require_outside`) when no face is left unselected.
SelectedSourceFaces _selected_source_faces_v1754(const platform::Ptr<platform::Design>& design,
                                                 const SourceTopologyJob& job, bool require_outside = false);

}  // namespace zr_vx_core
