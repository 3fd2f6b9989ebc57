#pragma once
// Topology snapshots of bodies, proof that a body was opened, deletion of features newest
// first, and the targets of a removal found again after a failed one.
#include <optional>
#include <string>
#include <vector>

#include "platform/api/design.hpp"
#include "platform/api/features.hpp"
#include "zr_vx_core/host/source_topology_job.hpp"

namespace zr_vx_core {

// One body at one moment; a plain value that outlives the body.
struct BodyTopologyState {
  bool valid = false;
  bool is_solid = false;
  std::int64_t faces = 0;
  std::int64_t edges = 0;
  std::int64_t shells = 0;
  std::int64_t open_edges = 0;  // edges with fewer than two faces
  double area = 0.0;            // cm^2
};

// "{'valid': True, 'is_solid': False, 'faces': 4, 'edges': 12, 'shells': 1, 'open_edges': 4, 'area': 1.5}"
std::string format_topology_state(const BodyTopologyState& s);

// "['a', 'b']": names in single quotes, as the failure texts list bodies.
std::string quoted_name_list(const std::vector<std::string>& names);

// The snapshot of `body`; defaults for an absent or invalid body, and for each field that
// cannot be read. Never fails.
BodyTopologyState _body_topology_state_v153(const platform::Ptr<platform::BRepBody>& body);

// A source body before a removal, measured where the removal changes it: the counts of
// _body_topology_state_v153, and for the area only the faces taken out and the faces beside them,
// known again afterwards by their tokens. The faces elsewhere keep their areas through a removal
// and its rollback, so the counts and this area tell whether the body came back as whole-body
// snapshots tell it, without measuring every face of the body.
struct LocalTopologySnapshot {
  std::string body_token;
  BodyTopologyState state;               // area: of the faces of face_tokens, summed in their order
  std::vector<std::string> face_tokens;  // the removed faces of the body first, then their neighbours
};

// The snapshot of `body` before the faces of `removed` (those of other bodies are passed over)
// leave it. Never fails.
LocalTopologySnapshot _local_topology_snapshot(const platform::Ptr<platform::BRepBody>& body,
                                               const std::vector<platform::Ptr<platform::BRepFace>>& removed);

// The state of `body` now, its area over the snapshot's faces found in it again; none when one of
// them is no longer one face of the body. Defaults for an absent or invalid body.
std::optional<BodyTopologyState> _local_topology_state(const platform::Ptr<platform::Design>& design,
                                                       const platform::Ptr<platform::BRepBody>& body,
                                                       const LocalTopologySnapshot& snap);

// True when either snapshot is absent, a count or flag differs, or the areas differ by more
// than max(1e-9, 1e-8 of the larger).
bool _body_topology_changed_v153(const std::optional<BodyTopologyState>& before,
                                 const std::optional<BodyTopologyState>& after);

// (verified, after): the body is now valid, not solid, has open edges and differs from `before`.
std::pair<bool, BodyTopologyState> _verified_open_source_v153(const std::optional<BodyTopologyState>& before,
                                                              const platform::Ptr<platform::BRepBody>& body);

// Deletes the valid features, last first, ignoring failures, then pumps host events once.
void _rollback_features_v153(const std::vector<platform::Ptr<platform::Feature>>& features);

// Pumps the host's events once; a failure is ignored.
void pump_host_events();

// The current faces of the conversion area after a failed removal: the inside faces of the
// partial-source jobs (each job's current descendants classified against its outline), then the
// faces the whole-face tokens stand for, each once. Fails with "{label}: conversion-area faces
// could not be re-resolved after Unstitch rollback" for the first job without descendants,
// without an inside face or with an ambiguous one.
std::vector<platform::Ptr<platform::BRepFace>> _resolve_source_target_faces_v153(
    const platform::Ptr<platform::Design>& design, const std::vector<SourceTopologyJob>& partial_jobs,
    const std::vector<std::string>& full_tokens);

}  // namespace zr_vx_core
