#pragma once
// Splitting faces: transient geometry (lines, wires and ruled surfaces that never enter the
// design) and the Split Face feature, which splits chosen faces of a body along a curve or a
// surface. Lengths are centimetres.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <functional>
#include <optional>
#include <vector>

#include "platform/api/brep.hpp"
#include "platform/api/features.hpp"
#include "platform/api/geometry_types.hpp"

namespace platform {

// A curve given by value (not an entity of the design).
class Curve3D : public Base {
 public:
  ~Curve3D() override;
  std::string objectType() const override;
};

// The straight segment from one point to another.
class Line3D : public Curve3D {
 public:
  Line3D(Ptr<Point3D> start, Ptr<Point3D> end) : start_(std::move(start)), end_(std::move(end)) {}
  // A line between two points; throws ArgumentError for an empty point handle.
  static Ptr<Line3D> create(const Ptr<Point3D>& startPoint, const Ptr<Point3D>& endPoint);
  Ptr<Point3D> startPoint() const { return start_; }
  Ptr<Point3D> endPoint() const { return end_; }
  std::string objectType() const override;

 private:
  Ptr<Point3D> start_, end_;
};

// A connected chain of edges of a body.
class BRepWire : public Base {
 public:
  ~BRepWire() override;
  std::string objectType() const override;
};
class BRepWires : public Collection<BRepWire> {};

// Bodies made outside the design; they are released with their last handle.
class TemporaryBRepManager : public Base {
 public:
  ~TemporaryBRepManager() override;
  std::string objectType() const override;
  // The running host's manager, or an empty handle when the host offers none.
  static Ptr<TemporaryBRepManager> get();
  // Called by the host process (and tests) to install the function that answers get().
  static void setProvider(std::function<Ptr<TemporaryBRepManager>()> provider);

  // A wire body through `curves` (consecutive curves meet end to start). A host answers the
  // body itself or a collection whose first item is the body; an empty handle when it made none.
  virtual Ptr<Base> createWireFromCurves(const std::vector<Ptr<Curve3D>>& curves) = 0;
  // The surface body ruled between two wires (each point of `wireOne` joined by a straight line
  // to the matching point of `wireTwo`); an empty handle when the host made none.
  virtual Ptr<BRepBody> createRuledSurface(const Ptr<BRepWire>& wireOne, const Ptr<BRepWire>& wireTwo) = 0;
};

class SplitFaceFeature : public Feature {
 public:
  std::string objectType() const override;
};

class SplitFaceFeatureInput {
 public:
  virtual ~SplitFaceFeatureInput() = default;
  // Splits along the closest-point projection of a curve tool onto each face. Answers true, or
  // false, or no value when a host gives none.
  virtual std::optional<bool> setClosestPointSplitType() = 0;
};

class SplitFaceFeatures : public Collection<SplitFaceFeature> {
 public:
  // `faces`: a face or an ObjectCollection of faces to split. `tool`: a sketch curve (with the
  // closest-point split type) or a body whose faces cut the faces; with
  // `isSplittingToolExtended` a surface tool is enlarged first. An empty handle when the host
  // made no input.
  virtual Ptr<SplitFaceFeatureInput> createInput(const Ptr<Base>& faces, const Ptr<Base>& tool,
                                                 bool isSplittingToolExtended) = 0;
  // The feature on the timeline; only the listed faces are split. A tool that crosses none of
  // them still gives a feature, one that adds no face. An empty handle when the host made none.
  virtual Ptr<SplitFaceFeature> add(const Ptr<SplitFaceFeatureInput>& input) = 0;
};

}  // namespace platform
