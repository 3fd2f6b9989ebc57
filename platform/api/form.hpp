#pragma once
// Form features and their T-spline bodies: the host's organic modelling sessions.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <string>

#include "platform/api/brep.hpp"
#include "platform/api/features.hpp"

namespace platform {

// A T-spline body of a Form feature.
class TSplineBody : public Base {
 public:
  ~TSplineBody() override;
  std::string objectType() const override;
  virtual std::string name() = 0;
  virtual bool name(const std::string& value) = 0;
  virtual bool deleteMe() = 0;
};

class TSplineBodies : public Collection<TSplineBody> {};

// A Form feature. Its T-spline bodies are edited between startEdit and finishEdit; when the
// edit finishes they become BRep bodies of the component (bodies()).
class FormFeature : public Feature {
 public:
  ~FormFeature() override;
  std::string objectType() const override;
  // The object as a Form feature, or an empty handle.
  static Ptr<FormFeature> cast(const Ptr<Base>& object);
  virtual bool startEdit() = 0;
  virtual bool finishEdit() = 0;
  virtual Ptr<TSplineBodies> tSplineBodies() = 0;
  Ptr<BRepBodies> bodies() override = 0;
};

class FormFeatures : public Collection<FormFeature> {
 public:
  // A new Form feature at the end of the timeline, in edit. Throws HostError when the design
  // cannot hold one.
  virtual Ptr<FormFeature> add() = 0;
};

}  // namespace platform
