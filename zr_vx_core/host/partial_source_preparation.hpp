#pragma once
// Trimming the source faces of partially converted regions, all or nothing: every cut of every
// job is split by the split-cut chain, then every job's faces must fall cleanly inside or
// outside its selected outline. The inside pieces are the faces to detach. Any failure deletes
// the splits made here, which restores the source topology, and passes the failure on.
#include <string>
#include <vector>

#include "platform/api/design.hpp"
#include "platform/api/features.hpp"
#include "zr_vx_core/host/source_topology_job.hpp"

namespace zr_vx_core {

struct PartialSourcePreparation {
  std::vector<platform::Ptr<platform::BRepFace>> target_faces;  // inside pieces, each once
  std::vector<platform::Ptr<platform::Feature>> split_features;  // in creation order
  std::vector<std::string> report;                               // split lines, then classification lines
};

// Fails (after rolling its splits back) with "{label}: partial selection has no synthetic
// extraction cut", "{label} cut {i}/{n} could not split the source face and does not resolve to
// an existing BRep seam: {error}", "{label}: no descendant source faces found", "{label}: {k}
// face piece(s) still cross the selected outline; source topology was restored.
// diagnostics=[...]", "{label}: no source face piece lies inside the selected conversion
// outline", or a callee's error unchanged.
// Deletes the valid features (Split Face features or batches), newest first, each failure
// ignored, then pumps host events once. Never fails because of a feature.
void _rollback_split_features_v152(const std::vector<platform::Ptr<platform::Feature>>& features);

PartialSourcePreparation _prepare_partial_source_faces_v152(const platform::Ptr<platform::Component>& root_comp,
                                                            const platform::Ptr<platform::Design>& design,
                                                            const std::vector<SourceTopologyJob>& jobs);

}  // namespace zr_vx_core
