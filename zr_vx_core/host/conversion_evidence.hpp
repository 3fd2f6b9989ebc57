#pragma once
// What an in-session quad-mesh conversion reads back from the design as evidence: the root
// component's mesh bodies, the T-spline bodies of the open Form feature, whether the exact
// target meshes are still there; and hiding the targets a conversion kept once it is accepted.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/design.hpp"
#include "platform/api/form.hpp"
#include "platform/api/mesh_body.hpp"

namespace zr_vx_core {

struct TargetMeshRecord {
  platform::Ptr<platform::MeshBody> body;
  std::string token;  // empty when it could not be read
  std::string name;   // empty when it could not be read
};

// The exact meshes handed to one conversion, read once before anything changes.
struct QuadMeshTargetSet {
  std::vector<platform::Ptr<platform::MeshBody>> valid;  // the valid inputs, in order, repeats kept
  std::set<std::string> target_tokens;
  std::set<std::string> target_names;
  std::vector<TargetMeshRecord> target_records;
};

// Remaining: how many target records are still in the design (no value when the root
// inventory cannot be read); detail: the diagnostic text for the log.
struct TargetMeshStatus {
  std::optional<int> remaining;
  std::string detail;
};

// The valid input meshes with their entity tokens and names (each read on its own; a failed
// read leaves that text empty).
QuadMeshTargetSet _prepare_quad_mesh_targets(const std::vector<platform::Ptr<platform::MeshBody>>& mesh_bodies);

// The evidence of one conversion call, bound to that call's state. Every reading asks the host
// afresh; only the Form feature is kept, and looked up again while it is not valid.
class QuadMeshConversionEvidence {
 public:
  QuadMeshConversionEvidence(platform::Ptr<platform::Application> app, platform::Ptr<platform::Component> root_comp,
                             std::optional<int> baseline_form_count, const QuadMeshTargetSet& targets,
                             platform::Ptr<platform::FormFeature> form_feat);

  // The count of the root component's mesh bodies; -1 when it cannot be read.
  int _mesh_count() const;
  // The T-spline bodies of the current Form feature; 0 while no Form feature is observable.
  int _ts_bodies_now();
  // How many targets are still present (by their own validity, else token, else name).
  TargetMeshStatus _target_mesh_status() const;
  // Turns the light bulb off on every target that is still valid; logs how many.
  void _hide_source_meshes() const;

  const platform::Ptr<platform::FormFeature>& form_feat() const { return form_feat_; }

 private:
  platform::Ptr<platform::Application> app_;
  platform::Ptr<platform::Component> root_comp_;
  std::optional<int> baseline_form_count_;
  // A copy: the evidence may outlive the set it was made from.
  QuadMeshTargetSet targets_;
  platform::Ptr<platform::FormFeature> form_feat_;
};

}  // namespace zr_vx_core
