/*
 * Keeps a design's sketches as shared records and gives callers thin handles over them. A sketch
 * handle, its curves and its spline collection hold the same SketchRecord, so a rename or a
 * deletion through one handle shows in the others. Deleting only clears the record's alive flag;
 * the record stays in the store, which lets a transaction bring it back. SketchStore::save and
 * restore work on those same records, so handles made before a rollback stay attached. Control
 * runs from the component to the sketches, a sketch, its curves and the spline collection, whose
 * add builds the kernel curve that kernelSpline later hands out.
 */
#include "platform/workbench/sketches.hpp"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <GeomAPI_Interpolate.hxx>
#include <Standard_Failure.hxx>
#include <TColgp_HArray1OfPnt.hxx>

#include <algorithm>

#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/kernel_signals.hpp"

namespace platform::workbench {

int SketchStore::alive() const {
  // Deleted sketches stay in the list, so its size is not the number of sketches a caller sees.
  return static_cast<int>(std::count_if(sketches.begin(), sketches.end(), [](const auto& s) { return s->alive; }));
}

namespace {
struct SavedSketches {
  // Each record's pointer is paired with a copy of its contents: the pointer keeps its identity
  // for open handles, the copy its state. The copy holds pointers to the same SplineRecords, so a
  // restore brings back which splines a sketch has, not earlier contents of a spline.
  std::vector<std::pair<std::shared_ptr<SketchRecord>, SketchRecord>> sketches;
  int made = 0;
};
}  // namespace

std::shared_ptr<const void> SketchStore::save() const {
  auto s = std::make_shared<SavedSketches>();
  for (const auto& r : sketches) s->sketches.emplace_back(r, *r);
  s->made = made;
  return s;
}

void SketchStore::restore(const std::shared_ptr<const void>& saved) {
  const auto* s = static_cast<const SavedSketches*>(saved.get());
  // Records made since the save are dropped below, but handles may still hold them; clearing the
  // flag first makes those handles invalid. Saved records get their own flag back with the copied
  // state. With sketches 1 and 2 saved, then 3 added and 1 deleted, a restore leaves 3 dead and 1
  // alive again.
  for (const auto& r : sketches) r->alive = false;
  sketches.clear();
  if (!s) return;
  for (const auto& [r, state] : s->sketches) {
    *r = state;
    sketches.push_back(r);
  }
  // The counter goes back too, so the next sketch takes the name that the undone one had.
  made = s->made;
}

std::shared_ptr<SketchStore> DesignState::sketchStore() {
  // Made on first use; later calls share this store, so every handle of the design sees the same
  // list.
  if (!sketchStore_) sketchStore_ = std::make_shared<SketchStore>();
  return sketchStore_;
}

namespace {

class WbConstructionPlane : public ConstructionPlane {
 public:
  explicit WbConstructionPlane(std::weak_ptr<DesignState> st) : st_(std::move(st)) {}
  bool isValid() const override { return !st_.expired(); }
  std::shared_ptr<DesignState> state() const { return st_.lock(); }

 private:
  // Weak, so a plane handle does not keep its design alive; state() is null once the design is
  // gone.
  std::weak_ptr<DesignState> st_;
};

// The interpolating spline through the points, repeats of the previous point passed over;
// null for fewer than two distinct points or when the kernel refuses.
Handle(Geom_BSplineCurve) interpolate(const std::vector<gp_Pnt>& pts) {
  std::vector<gp_Pnt> distinct;
  // Each point is measured against the last one kept, so only neighbours are merged: A, A, B, A
  // gives A, B, A. The interpolator gets the same 1e-9 as its tolerance.
  for (const auto& p : pts)
    if (distinct.empty() || distinct.back().Distance(p) > 1e-9) distinct.push_back(p);
  if (distinct.size() < 2) return nullptr;
  // Kernel arrays count from 1, the vector from 0.
  Handle(TColgp_HArray1OfPnt) arr = new TColgp_HArray1OfPnt(1, static_cast<int>(distinct.size()));
  for (std::size_t i = 0; i < distinct.size(); ++i) arr->SetValue(static_cast<int>(i) + 1, distinct[i]);
  // A kernel exception and an unfinished interpolation end in the same null, which the spline
  // collection's add returns as no spline.
  try {
    return kernelCall([&]() -> Handle(Geom_BSplineCurve) {
      GeomAPI_Interpolate interp(arr, Standard_False, 1e-9);
      interp.Perform();
      if (!interp.IsDone()) return nullptr;
      return interp.Curve();
    });
  } catch (const Standard_Failure&) {
    return nullptr;
  }
}

class WbFittedSpline : public SketchFittedSpline {
 public:
  explicit WbFittedSpline(std::shared_ptr<SplineRecord> rec) : rec_(std::move(rec)) {}
  bool isValid() const override {
    // The sketch record owns its splines, so the way back is weak to avoid a cycle that would
    // never be freed. The spline is valid only while the record exists and is alive.
    auto sk = rec_->sketch.lock();
    return sk && sk->alive;
  }
  Ptr<CurveEvaluator3D> evaluator() override {
    if (faulted("SketchFittedSpline.evaluator")) return nullptr;
    if (!isValid()) throw HostError("the sketch of this spline was deleted");
    return makeEdgeEvaluator(BRepBuilderAPI_MakeEdge(rec_->curve).Edge());
  }
  Ptr<ObjectCollection> fitPoints() override {
    if (faulted("SketchFittedSpline.fitPoints")) return nullptr;
    auto out = ObjectCollection::create();
    for (const auto& p : rec_->fitPoints) out->add(Point3D::create(p.X(), p.Y(), p.Z()));
    return out;
  }
  const std::shared_ptr<SplineRecord>& record() const { return rec_; }

 private:
  std::shared_ptr<SplineRecord> rec_;
};

class WbFittedSplines : public SketchFittedSplines {
 public:
  explicit WbFittedSplines(std::shared_ptr<SketchRecord> sk) : sk_(std::move(sk)) {}
  bool isValid() const override { return sk_->alive; }
  std::size_t count() override {
    if (faulted("SketchFittedSplines.count")) return 0;
    return sk_->splines.size();
  }
  Ptr<SketchFittedSpline> add(const Ptr<ObjectCollection>& points) override {
    if (faulted("SketchFittedSplines.add")) return nullptr;
    if (!sk_->alive) throw HostError("the sketch was deleted");
    if (!points) throw ArgumentError("fitted spline: no points");
    // The points are read and checked in full before the sketch changes, so a bad item or a
    // refused curve leaves its spline list as it was.
    std::vector<gp_Pnt> pts;
    for (std::size_t i = 0; i < points->count(); ++i) {
      auto p = std::dynamic_pointer_cast<Point3D>(points->item(i));
      if (!p) throw ArgumentError("fitted spline: every item must be a Point3D");
      pts.emplace_back(p->x(), p->y(), p->z());
    }
    Handle(Geom_BSplineCurve) curve = interpolate(pts);
    if (curve.IsNull()) return nullptr;
    auto rec = std::make_shared<SplineRecord>();
    rec->curve = curve;
    // The points are kept as given, repeats included, while the curve runs through the distinct
    // ones; fitPoints can therefore return more points than the curve interpolates.
    rec->fitPoints = std::move(pts);
    rec->sketch = sk_;
    sk_->splines.push_back(rec);
    return std::make_shared<WbFittedSpline>(rec);
  }

 private:
  std::shared_ptr<SketchRecord> sk_;
};

class WbSketchCurves : public SketchCurves {
 public:
  explicit WbSketchCurves(std::shared_ptr<SketchRecord> sk) : sk_(std::move(sk)) {}
  bool isValid() const override { return sk_->alive; }
  Ptr<SketchFittedSplines> sketchFittedSplines() override {
    if (faulted("SketchCurves.sketchFittedSplines")) return nullptr;
    return std::make_shared<WbFittedSplines>(sk_);
  }

 private:
  std::shared_ptr<SketchRecord> sk_;
};

class WbSketch : public Sketch {
 public:
  explicit WbSketch(std::shared_ptr<SketchRecord> sk) : sk_(std::move(sk)) {}
  bool isValid() const override { return sk_->alive; }
  std::string name() override {
    if (faulted("Sketch.name")) return {};
    return sk_->name;
  }
  bool name(const std::string& value) override {
    if (faulted("Sketch.name.set")) return false;
    live();
    sk_->name = value;
    return true;
  }
  bool isLightBulbOn() override {
    if (faulted("Sketch.isLightBulbOn")) return false;
    return sk_->lightBulbOn;
  }
  bool isLightBulbOn(bool value) override {
    if (faulted("Sketch.isLightBulbOn.set")) return false;
    live();
    sk_->lightBulbOn = value;
    return true;
  }
  bool deleteMe() override {
    if (faulted("Sketch.deleteMe")) return false;
    // A second deletion answers false and does not throw.
    if (!sk_->alive) return false;
    sk_->alive = false;
    return true;
  }
  Ptr<Point3D> modelToSketchSpace(const Ptr<Point3D>& modelPoint) override {
    if (faulted("Sketch.modelToSketchSpace")) return nullptr;
    if (!modelPoint) throw ArgumentError("modelToSketchSpace: no point");
    return modelPoint->copy();
  }
  Ptr<SketchCurves> sketchCurves() override {
    if (faulted("Sketch.sketchCurves")) return nullptr;
    live();
    return std::make_shared<WbSketchCurves>(sk_);
  }

 private:
  // Called by the setters and sketchCurves, after their fault switch, so that a deleted sketch is
  // not changed.
  void live() const {
    if (!sk_->alive) throw HostError("the sketch was deleted");
  }
  std::shared_ptr<SketchRecord> sk_;
};

class WbSketches : public Sketches {
 public:
  explicit WbSketches(std::shared_ptr<DesignState> st) : st_(std::move(st)) {}
  std::size_t count() const override {
    if (faulted("Sketches.count")) return 0;
    return static_cast<std::size_t>(st_->sketchStore()->alive());
  }
  Ptr<Sketch> item(std::size_t index) const override {
    if (faulted("Sketches.item")) return nullptr;
    // The index counts living sketches only, as count does: k advances just on those. With the
    // first of three deleted, item(0) gives the second, and item(2) gives null.
    std::size_t k = 0;
    for (const auto& s : st_->sketchStore()->sketches)
      if (s->alive && k++ == index) return std::make_shared<WbSketch>(s);
    return nullptr;
  }
  Ptr<Sketch> add(const Ptr<Base>& plane) override {
    if (faulted("Sketches.add")) return nullptr;
    auto p = std::dynamic_pointer_cast<WbConstructionPlane>(plane);
    // Planes are matched by the design they belong to; one from another design is refused.
    if (!p || p->state() != st_) throw ArgumentError("Sketches.add: a construction plane of this design");
    auto store = st_->sketchStore();
    auto rec = std::make_shared<SketchRecord>();
    // Numbers come from how many were made, not how many live, so after Sketch1 is deleted the
    // next is still Sketch2.
    rec->name = "Sketch" + std::to_string(++store->made);
    store->sketches.push_back(rec);
    return std::make_shared<WbSketch>(rec);
  }

 private:
  std::shared_ptr<DesignState> st_;
};

}  // namespace

Handle(Geom_BSplineCurve) kernelSpline(const Ptr<Base>& entity) {
  auto s = std::dynamic_pointer_cast<WbFittedSpline>(entity);
  if (!s || !s->isValid()) return nullptr;
  // The handle shares the record's curve and is no copy, so a change made through it would change
  // the sketch.
  return s->record()->curve;
}

Ptr<Sketches> WbComponent::sketches() {
  if (faulted("Component.sketches")) return nullptr;
  return std::make_shared<WbSketches>(state());
}

// Each call makes a new plane object, so two handles to the XY plane differ by address but share
// their state.
Ptr<ConstructionPlane> WbComponent::xYConstructionPlane() {
  if (faulted("Component.xYConstructionPlane")) return nullptr;
  return std::make_shared<WbConstructionPlane>(state());
}

}  // namespace platform::workbench
