#pragma once
// The workbench's sketches (platform/api/sketches.hpp) on the kernel. The root component has
// one construction plane, XY, on which sketch space is model space. A fitted spline is the
// kernel's interpolating B-spline through its fit points in space (never flattened onto the
// plane); fit points that repeat the one before are passed over, and fewer than two distinct
// points make no spline. Sketches are undone by a design transaction.
//
// Fault switches (faults.hpp): "Component.sketches", "Component.xYConstructionPlane" (Throw;
// Empty/Fail: no handle); "Sketches.add" (Throw; Empty/Fail: no sketch); "Sketch.name",
// "Sketch.name.set", "Sketch.isLightBulbOn", "Sketch.isLightBulbOn.set" (Throw; Fail: refused);
// "Sketch.deleteMe" (Throw; Fail: false); "Sketch.modelToSketchSpace" (Throw; Empty: no
// point); "Sketch.sketchCurves", "SketchCurves.sketchFittedSplines" (Throw; Empty: none);
// "SketchFittedSplines.add" (Throw; Empty/Fail: no spline).
#include <Geom_BSplineCurve.hxx>
#include <gp_Pnt.hxx>

#include <memory>
#include <string>
#include <vector>

#include "platform/api/sketches.hpp"

namespace platform::workbench {

struct SketchRecord;

struct SplineRecord {
  Handle(Geom_BSplineCurve) curve;
  std::vector<gp_Pnt> fitPoints;
  std::weak_ptr<SketchRecord> sketch;
};

struct SketchRecord {
  std::string name;
  bool lightBulbOn = true;
  bool alive = true;
  std::vector<std::shared_ptr<SplineRecord>> splines;
};

class SketchStore {
 public:
  std::vector<std::shared_ptr<SketchRecord>> sketches;  // made ones, deleted ones included
  int made = 0;
  int alive() const;
  // For a transaction: which sketches exist and their state; restore gives that back.
  std::shared_ptr<const void> save() const;
  void restore(const std::shared_ptr<const void>& saved);
};

// The model-space curve of a fitted spline handle of a sketch that still exists; null for any
// other entity.
Handle(Geom_BSplineCurve) kernelSpline(const Ptr<Base>& entity);

}  // namespace platform::workbench
