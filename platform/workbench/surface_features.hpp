#pragma once
// The workbench's modelling features (platform/api/surface_features.hpp) on the kernel:
//
// - Unstitch: each given face leaves its body as a new one-face surface body (a copy of the
//   face, which its token then names); what is left of a body stays in that body as an open
//   shell, and remaining pieces that no longer touch become bodies of their own.
// - Stitch: the faces of the given bodies (or the bodies of the given faces) are sewn with the
//   kernel's sewing at the tolerance; each connected result becomes a new body (a solid when it
//   closes) and the inputs are gone. Inputs that share no edge within the tolerance are refused.
// - Surface Delete and Delete Face without healing: the faces are removed and the opening left
//   open. Delete Face with healing extends the neighbours over the opening (the kernel's
//   defeaturing) and is refused when the kernel cannot close it.
// - Offset at distance 0 as new bodies: the faces are copied into new surface bodies, one per
//   connected set; the source is untouched.
//
// Every face kept, copied or sewn keeps or passes on its entity token. Each feature lies on the
// timeline; deleting it first deletes the later features built on its bodies, then removes the
// bodies it made and gives the bodies it changed back their shapes, names and tokens.
//
// Fault switches (faults.hpp), per collection class C ("UnstitchFeatures", "StitchFeatures",
// "SurfaceDeleteFaceFeatures", "DeleteFaceFeatures", "OffsetFeatures"):
//   "C.add"                  Throw: HostError, nothing changes; Empty/Fail: no feature, nothing
//                            changes;
//   "C.add.noFeatureObject"  (any kind) the operation is done but no feature object is returned;
//   "C.add.leavesSolid"      (any kind) a feature is returned but no body is changed (a host that
//                            healed the opening or ignored the faces);
//   "C.createInput", "C.createInputFromFaces"  Throw: HostError; Empty/Fail: no input;
//   "StitchFeatures.add.absorbsShell"  (any kind) the stitch also sews in every other surface
//                            body of the design that has a coincident edge (an opened shell);
//   "OffsetFeatures.createInput.threeArgumentsOnly"  (any kind) the four-argument createInput
//                            throws ArgumentError;
//   "Features.stitchFeatures" (and the other collections): Empty/Fail: the collection is absent;
//   "<Kind>.deleteMe" (e.g. "StitchFeature.deleteMe"): Throw; Fail: false;
//   "BRepBody.copyToComponent", "BRepBody.copy": Throw; Empty/Fail: no copy;
//   "BRepBody.shells", "BRepBody.tempId": Throw.
#include <memory>
#include <vector>

#include "platform/api/features.hpp"

namespace platform::workbench {

class DesignState;
struct FeatureRecord;

// The modelling features of one design in timeline order, deleted ones included.
class ModelTimeline {
 public:
  std::vector<std::shared_ptr<FeatureRecord>> records;
  int made = 0;
  // Alive features.
  int count() const;
  // For a transaction: the features and which of them are alive; restore gives that back.
  std::shared_ptr<const void> save() const;
  void restore(const std::shared_ptr<const void>& saved);
};

// The features of the root component: the mesh store's base features and the modelling
// feature collections.
Ptr<Features> componentFeatures(const std::shared_ptr<DesignState>& state, Ptr<Features> base);

}  // namespace platform::workbench
