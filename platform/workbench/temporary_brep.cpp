/*
 * Builds wires from line segments and lofts ruled surfaces between two wires, wrapping each result
 * as the one body of a newly created design state. The two steps meet in WbBody::wires(): a body
 * made from lines hands out WbWire handles there, and createRuledSurface turns those back into
 * kernel shapes through kernelWire. Kernel exceptions are rethrown as HostError, while unsuitable
 * arguments raise ArgumentError.
 */
#include "platform/workbench/temporary_brep.hpp"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>

#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/kernel_signals.hpp"

namespace platform::workbench {

// The switches of the collection made here (see WbCollection).
const SwitchNames kWireCollectionSwitches{{"BRepWires"}, {"count", "item", "iterate"}};

namespace {

// Shares ownership of the design state, so the body id can still be looked up after the body's own
// handle is gone.
class WbWire : public BRepWire {
 public:
  WbWire(std::shared_ptr<DesignState> st, int bodyId, TopoDS_Wire wire)
      : st_(std::move(st)), bodyId_(bodyId), wire_(std::move(wire)) {}
  bool isValid() const override { return st_->body(bodyId_) != nullptr; }
  const TopoDS_Wire& wire() const { return wire_; }

 private:
  std::shared_ptr<DesignState> st_;
  int bodyId_;
  TopoDS_Wire wire_;
};

gp_Pnt pointOf(const Ptr<Point3D>& p) { return gp_Pnt(p->x(), p->y(), p->z()); }

class WbTemporaryBRepManager : public TemporaryBRepManager {
 public:
  Ptr<Base> createWireFromCurves(const std::vector<Ptr<Curve3D>>& curves) override {
    if (faulted("TemporaryBRepManager.createWireFromCurves")) return nullptr;
    const bool sequence = enter("TemporaryBRepManager.createWireFromCurves.asSequence").has_value();
    if (curves.empty()) throw ArgumentError("createWireFromCurves: no curves");
    TopoDS_Wire wire;
    try {
      BRepBuilderAPI_MakeWire mk;
      for (const auto& c : curves) {
        auto line = std::dynamic_pointer_cast<Line3D>(c);
        if (!line) throw ArgumentError("createWireFromCurves: this host takes lines only");
        const gp_Pnt a = pointOf(line->startPoint()), b = pointOf(line->endPoint());
        if (a.Distance(b) <= 1e-12) throw HostError("createWireFromCurves: a line of zero length");
        mk.Add(BRepBuilderAPI_MakeEdge(a, b).Edge());
        // Asked after each edge, so the loop stops at the first one that cannot be joined: after
        // (0,0,0)-(1,0,0), a line (5,0,0)-(6,0,0) shares no end with the wire and is refused.
        if (!mk.IsDone()) throw HostError("createWireFromCurves: the curves do not meet end to start");
      }
      wire = mk.Wire();
    } catch (const Standard_Failure& f) {
      throw HostError(std::string("createWireFromCurves failed: ") + f.GetMessageString());
    }
    auto body = transientBody(wire);
    if (!sequence) return body;
    auto seq = ObjectCollection::create();
    seq->add(body);
    return seq;
  }

  Ptr<BRepBody> createRuledSurface(const Ptr<BRepWire>& wireOne, const Ptr<BRepWire>& wireTwo) override {
    if (faulted("TemporaryBRepManager.createRuledSurface")) return nullptr;
    // A null handle and a wire of another class both come back as null shapes, so one test covers
    // them.
    const TopoDS_Shape a = kernelWire(wireOne), b = kernelWire(wireTwo);
    if (a.IsNull() || b.IsNull()) throw ArgumentError("createRuledSurface: two wires of transient bodies");
    try {
      const TopoDS_Shape lofted = kernelCall([&] {
        // The first flag asks for a shell without end caps, the second for ruled faces between the
        // sections in place of a smoothed surface.
        BRepOffsetAPI_ThruSections loft(Standard_False, Standard_True);
        loft.AddWire(TopoDS::Wire(a));
        loft.AddWire(TopoDS::Wire(b));
        // Has to precede Build. The kernel then takes the wires as given and does not recut them
        // to match, so the two should correspond edge for edge.
        loft.CheckCompatibility(Standard_False);
        loft.Build();
        return loft.IsDone() ? loft.Shape() : TopoDS_Shape();
      });
      // A loft that merely did not finish gives null; a kernel exception becomes HostError
      // instead.
      if (lofted.IsNull()) return nullptr;
      return transientBody(lofted);
    } catch (const Standard_Failure& f) {
      throw HostError(std::string("createRuledSurface failed: ") + f.GetMessageString());
    }
  }

 private:
  static Ptr<BRepBody> transientBody(const TopoDS_Shape& shape) {
    auto st = DesignState::create();
    return st->bodyHandle(st->addBody(shape, "Transient"));
  }
};

}  // namespace

void installTemporaryBRepManager() {
  TemporaryBRepManager::setProvider([]() -> Ptr<TemporaryBRepManager> {
    if (faulted("TemporaryBRepManager.get")) return nullptr;
    return std::make_shared<WbTemporaryBRepManager>();
  });
}

TopoDS_Shape kernelWire(const Ptr<Base>& wire) {
  auto w = std::dynamic_pointer_cast<WbWire>(wire);
  return w ? TopoDS_Shape(w->wire()) : TopoDS_Shape();
}

Ptr<BRepWires> WbBody::wires() {
  if (faulted("BRepBody.wires")) return nullptr;
  const BodyRecord& rec = record();
  std::vector<Ptr<BRepWire>> items;
  // Skips wires that lie inside a face: a body made from lines yields its one wire, while a box,
  // whose six wires all bound faces, yields an empty collection.
  for (TopExp_Explorer ex(rec.shape, TopAbs_WIRE, TopAbs_FACE); ex.More(); ex.Next())
    items.push_back(std::make_shared<WbWire>(state_, bodyId_, TopoDS::Wire(ex.Current())));
  return std::make_shared<WbCollection<BRepWires, BRepWire>>("BRepWires", std::move(items));
}

}  // namespace platform::workbench
