/*
 * Defines the curve, wire, split-face and sketch classes' small members, and the lookup of the
 * temporary BRep manager. That lookup goes through a provider function held under a mutex:
 * setProvider stores it, and get calls it.
 */
#include "platform/api/split_face.hpp"

#include <mutex>

#include "platform/api/design.hpp"
#include "platform/api/sketches.hpp"

namespace platform {

Curve3D::~Curve3D() = default;
std::string Curve3D::objectType() const { return "Curve3D"; }
std::string Line3D::objectType() const { return "Line3D"; }
Ptr<Line3D> Line3D::create(const Ptr<Point3D>& startPoint, const Ptr<Point3D>& endPoint) {
  if (!startPoint || !endPoint) throw ArgumentError("Line3D.create needs two points");
  // The line owns copies of its end points, so moving the caller's points afterwards leaves it
  // unchanged.
  return std::make_shared<Line3D>(startPoint->copy(), endPoint->copy());
}

BRepWire::~BRepWire() = default;
std::string BRepWire::objectType() const { return "BRepWire"; }
Ptr<BRepWires> BRepBody::wires() { throw HostError(objectType() + " has no wires"); }

namespace {
std::mutex g_manager_mutex;
std::function<Ptr<TemporaryBRepManager>()> g_manager_provider;
}  // namespace

TemporaryBRepManager::~TemporaryBRepManager() = default;
std::string TemporaryBRepManager::objectType() const { return "TemporaryBRepManager"; }
Ptr<TemporaryBRepManager> TemporaryBRepManager::get() {
  // The provider is copied under the lock and called after the lock is released. The mutex is not
  // recursive, so a provider that itself called get() or setProvider() would otherwise deadlock;
  // the copy also stays valid if another provider is installed meanwhile.
  std::function<Ptr<TemporaryBRepManager>()> provider;
  {
    std::lock_guard<std::mutex> lock(g_manager_mutex);
    provider = g_manager_provider;
  }
  // Nothing is cached: the provider runs on every call and decides whether managers are shared.
  // With no provider installed the result is an empty handle.
  return provider ? provider() : nullptr;
}
void TemporaryBRepManager::setProvider(std::function<Ptr<TemporaryBRepManager>()> provider) {
  std::lock_guard<std::mutex> lock(g_manager_mutex);
  g_manager_provider = std::move(provider);
}

std::string SplitFaceFeature::objectType() const { return "SplitFaceFeature"; }
// Answers an empty handle where wires() and sketches() throw, so callers must test the result
// before using it.
Ptr<SplitFaceFeatures> Features::splitFaceFeatures() { return nullptr; }

ConstructionPlane::~ConstructionPlane() = default;
std::string ConstructionPlane::objectType() const { return "ConstructionPlane"; }
SketchCurve::~SketchCurve() = default;
std::string SketchCurve::objectType() const { return "SketchCurve"; }
std::string SketchFittedSpline::objectType() const { return "SketchFittedSpline"; }
SketchFittedSplines::~SketchFittedSplines() = default;
std::string SketchFittedSplines::objectType() const { return "SketchFittedSplines"; }
SketchCurves::~SketchCurves() = default;
std::string SketchCurves::objectType() const { return "SketchCurves"; }
Sketch::~Sketch() = default;
std::string Sketch::objectType() const { return "Sketch"; }
// Like the construction plane accessor below, this reports absence by HostError, not by an empty
// handle.
Ptr<Sketches> Component::sketches() { throw HostError(objectType() + " has no sketches"); }
Ptr<ConstructionPlane> Component::xYConstructionPlane() { throw HostError(objectType() + " has no construction planes"); }

}  // namespace platform
