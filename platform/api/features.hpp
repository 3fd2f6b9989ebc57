#pragma once
// Timeline features of a component, as far as the add-in uses them.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <string>

#include "platform/api/base.hpp"
#include "platform/api/core.hpp"

namespace platform {

class MeshBodyList;
class BRepBodies;
class BRepFaces;
class StitchFeatures;
class UnstitchFeatures;
class SurfaceDeleteFaceFeatures;
class DeleteFaceFeatures;
class OffsetFeatures;
class SplitFaceFeatures;
class FormFeatures;

// A feature of the design's timeline.
class Feature : public Base {
 public:
  ~Feature() override;
  std::string objectType() const override;
  virtual std::string name() = 0;
  // Renames the feature; answers false or throws HostError when the host refuses.
  virtual bool name(const std::string& value) = 0;
  // Removes the feature and what it made from the design; false when the host refuses.
  virtual bool deleteMe() = 0;
  // The bodies the feature made or changed, and the faces it made; an empty handle for a kind
  // of feature that has no such list.
  virtual Ptr<BRepBodies> bodies();
  virtual Ptr<BRepFaces> faces();
};

// A feature that holds geometry made outside the timeline's history (a mesh import, for
// instance). Bodies are added to it only between startEdit and finishEdit.
class BaseFeature : public Feature {
 public:
  ~BaseFeature() override;
  std::string objectType() const override;
  // Begins editing; false when editing could not begin.
  virtual bool startEdit() = 0;
  // Ends editing; false when the host refused.
  virtual bool finishEdit() = 0;
  // True between a successful startEdit and finishEdit.
  virtual bool isEditing() = 0;
  // The mesh bodies that lie in this feature.
  virtual Ptr<MeshBodyList> meshBodies() = 0;
};

class BaseFeatures : public Collection<BaseFeature> {
 public:
  // A new, empty base feature at the end of the timeline, or an empty handle when none could
  // be made.
  virtual Ptr<BaseFeature> add() = 0;
};

// The feature collections of a component.
class Features : public Base {
 public:
  ~Features() override;
  std::string objectType() const override;
  virtual Ptr<BaseFeatures> baseFeatures() = 0;
  // The modelling feature collections (surface_features.hpp); an empty handle where the host
  // has no such collection.
  virtual Ptr<StitchFeatures> stitchFeatures();
  virtual Ptr<UnstitchFeatures> unstitchFeatures();
  virtual Ptr<SurfaceDeleteFaceFeatures> surfaceDeleteFaceFeatures();
  virtual Ptr<DeleteFaceFeatures> deleteFaceFeatures();
  virtual Ptr<OffsetFeatures> offsetFeatures();
  // Split Face (split_face.hpp); an empty handle where the host has none.
  virtual Ptr<SplitFaceFeatures> splitFaceFeatures();
  // The component's Form features (form.hpp); the default throws HostError.
  virtual Ptr<FormFeatures> formFeatures();
};

}  // namespace platform
