/*
 * Supplies the out-of-line parts of the modelling interfaces: the ValueInput factories, the type
 * names that objectType() answers, and the defaults for a host that overrides nothing. Those
 * defaults come in two kinds. The accessors of Feature and Features answer an empty handle, which
 * callers have to test for, while the BRepBody calls throw HostError with the object's own type
 * name in front.
 */
#include "platform/api/surface_features.hpp"

namespace platform {

Ptr<ValueInput> ValueInput::createByReal(double real) { return std::make_shared<ValueInput>(real); }
Ptr<ValueInput> ValueInput::createByString(const std::string& expression) {
  // The second argument carries no value; it selects the expression constructor, which leaves the
  // number at 0.0 and makes isString() true.
  return std::make_shared<ValueInput>(expression, 0);
}
std::string ValueInput::objectType() const { return "ValueInput"; }
std::string UnstitchFeature::objectType() const { return "UnstitchFeature"; }
std::string StitchFeature::objectType() const { return "StitchFeature"; }
std::string SurfaceDeleteFaceFeature::objectType() const { return "SurfaceDeleteFaceFeature"; }
std::string DeleteFaceFeature::objectType() const { return "DeleteFaceFeature"; }
std::string OffsetFeature::objectType() const { return "OffsetFeature"; }

Ptr<BRepBodies> Feature::bodies() { return nullptr; }
Ptr<BRepFaces> Feature::faces() { return nullptr; }
Ptr<StitchFeatures> Features::stitchFeatures() { return nullptr; }
Ptr<UnstitchFeatures> Features::unstitchFeatures() { return nullptr; }
Ptr<SurfaceDeleteFaceFeatures> Features::surfaceDeleteFaceFeatures() { return nullptr; }
Ptr<DeleteFaceFeatures> Features::deleteFaceFeatures() { return nullptr; }
Ptr<OffsetFeatures> Features::offsetFeatures() { return nullptr; }

BRepShell::~BRepShell() = default;
std::string BRepShell::objectType() const { return "BRepShell"; }
Ptr<BRepShells> BRepBody::shells() { throw HostError(objectType() + " has no shells"); }
int BRepBody::tempId() { throw HostError(objectType() + " has no temporary id"); }
Ptr<BRepBody> BRepBody::copyToComponent(const Ptr<Component>&) { throw HostError(objectType() + " cannot be copied"); }
Ptr<BRepBody> BRepBody::copy() { throw HostError(objectType() + " cannot be copied"); }

}  // namespace platform
