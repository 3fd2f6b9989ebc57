#pragma once
// Sketches of a component and the fitted splines drawn in them. A sketch lies on a
// construction plane; its curves are held in sketch space, which modelToSketchSpace converts
// model points to (the identity on the root component's XY plane). Lengths are centimetres.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include "platform/api/evaluators.hpp"
#include "platform/api/geometry_types.hpp"

namespace platform {

class ConstructionPlane : public Base {
 public:
  ~ConstructionPlane() override;
  std::string objectType() const override;
};

class SketchCurve : public Base {
 public:
  ~SketchCurve() override;
  std::string objectType() const override;
  // The curve in model space.
  virtual Ptr<CurveEvaluator3D> evaluator() = 0;
};

// A smooth curve through given points in their order (a curve in space: the points keep
// their distances from the sketch plane).
class SketchFittedSpline : public SketchCurve {
 public:
  std::string objectType() const override;
  // The points the spline was fitted through, as given.
  virtual Ptr<ObjectCollection> fitPoints() = 0;
};

class SketchFittedSplines : public Base {
 public:
  ~SketchFittedSplines() override;
  std::string objectType() const override;
  virtual std::size_t count() = 0;
  // A spline through the Point3D items of `points` (sketch space); an empty handle when the
  // host made none.
  virtual Ptr<SketchFittedSpline> add(const Ptr<ObjectCollection>& points) = 0;
};

class SketchCurves : public Base {
 public:
  ~SketchCurves() override;
  std::string objectType() const override;
  virtual Ptr<SketchFittedSplines> sketchFittedSplines() = 0;
};

class Sketch : public Base {
 public:
  ~Sketch() override;
  std::string objectType() const override;
  virtual std::string name() = 0;
  virtual bool name(const std::string& value) = 0;
  virtual bool isLightBulbOn() = 0;
  virtual bool isLightBulbOn(bool value) = 0;
  // Removes the sketch and its curves; false when the host refuses.
  virtual bool deleteMe() = 0;
  virtual Ptr<Point3D> modelToSketchSpace(const Ptr<Point3D>& modelPoint) = 0;
  virtual Ptr<SketchCurves> sketchCurves() = 0;
};

class Sketches : public Collection<Sketch> {
 public:
  // A new sketch on `plane`; an empty handle when the host made none.
  virtual Ptr<Sketch> add(const Ptr<Base>& plane) = 0;
};

}  // namespace platform
