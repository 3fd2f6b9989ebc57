/*
 * Looks for numbers the kernel can't work with in the entities of a STEP model, and for oversized
 * or invalid shapes in what was made from them. checkStepEntities gathers the entities that shapes
 * are built from by walking the reference graph, joins them with the parser's own faults, then
 * checks them in two passes; a check stops at its first fault by throwing, and the pass catches
 * the throw and records it. checkStepShapeSize and stepBodyFault work on kernel shapes instead, so
 * they need the transfer to be done. Both take a callback that names a shape by its file entity, a
 * name stepEntityOf can supply from the transfer reader.
 */
#include "platform/workbench/step_checks.hpp"

#include <BRepBndLib.hxx>
#include <BRepCheck.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Result.hxx>
#include <Bnd_Box.hxx>
#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <Interface_EntityIterator.hxx>
#include <Interface_Graph.hxx>
#include <StepData_StepModel.hxx>
#include <StepGeom_BSplineCurve.hxx>
#include <StepGeom_BSplineCurveWithKnots.hxx>
#include <StepGeom_BSplineCurveWithKnotsAndRationalBSplineCurve.hxx>
#include <StepGeom_BSplineSurface.hxx>
#include <StepGeom_BSplineSurfaceWithKnots.hxx>
#include <StepGeom_BSplineSurfaceWithKnotsAndRationalBSplineSurface.hxx>
#include <StepGeom_BezierCurveAndRationalBSplineCurve.hxx>
#include <StepGeom_BezierSurfaceAndRationalBSplineSurface.hxx>
#include <StepGeom_CartesianPoint.hxx>
#include <StepGeom_Circle.hxx>
#include <StepGeom_ConicalSurface.hxx>
#include <StepGeom_CylindricalSurface.hxx>
#include <StepGeom_Direction.hxx>
#include <StepGeom_Ellipse.hxx>
#include <StepGeom_HArray1OfCartesianPoint.hxx>
#include <StepGeom_HArray2OfCartesianPoint.hxx>
#include <StepGeom_OffsetCurve3d.hxx>
#include <StepGeom_OffsetSurface.hxx>
#include <StepGeom_Placement.hxx>
#include <StepGeom_Point.hxx>
#include <StepGeom_QuasiUniformCurveAndRationalBSplineCurve.hxx>
#include <StepGeom_QuasiUniformSurfaceAndRationalBSplineSurface.hxx>
#include <StepGeom_RationalBSplineCurve.hxx>
#include <StepGeom_RationalBSplineSurface.hxx>
#include <StepGeom_SeamCurve.hxx>
#include <StepGeom_SphericalSurface.hxx>
#include <StepGeom_ToroidalSurface.hxx>
#include <StepGeom_UniformCurveAndRationalBSplineCurve.hxx>
#include <StepGeom_UniformSurfaceAndRationalBSplineSurface.hxx>
#include <StepGeom_Vector.hxx>
#include <StepGeom_Curve.hxx>
#include <StepGeom_GeometricRepresentationItem.hxx>
#include <StepGeom_Surface.hxx>
#include <StepRepr_MappedItem.hxx>
#include <StepRepr_Representation.hxx>
#include <StepRepr_HArray1OfRepresentationItem.hxx>
#include <StepShape_Edge.hxx>
#include <StepShape_EdgeBasedWireframeModel.hxx>
#include <StepShape_Face.hxx>
#include <StepShape_FaceBasedSurfaceModel.hxx>
#include <StepShape_GeometricSet.hxx>
#include <StepShape_ManifoldSolidBrep.hxx>
#include <StepShape_ShapeRepresentation.hxx>
#include <StepShape_ShellBasedSurfaceModel.hxx>
#include <StepShape_TopologicalRepresentationItem.hxx>
#include <StepShape_VertexPoint.hxx>
#include <TColStd_HArray1OfReal.hxx>
#include <TColStd_HArray2OfReal.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Iterator.hxx>
#include <XSControl_TransferReader.hxx>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/api/core.hpp"

namespace platform::workbench {

namespace {

// The fault found in the entity being checked, thrown out of its check.
struct EntityFault {
  Handle(Standard_Transient) entity;
  std::string text;
};

// The first fault found in one entity, or nothing.
class EntityChecker {
 public:
  // The model is kept by reference and must outlive the checker; the map of parser faults is moved
  // in and owned.
  EntityChecker(const StepData_StepModel& model, std::map<const Standard_Transient*, std::string> unreadable)
      : model_(model), unreadable_(std::move(unreadable)) {}

  // The parser's fault for `ent`, or nullptr when it read the entity.
  const std::string* unreadable(const Handle(Standard_Transient)& ent) const {
    // The pointer returned leads into the checker's own map, so it stays good as long as the
    // checker lives.
    const auto it = unreadable_.find(ent.get());
    return it == unreadable_.end() ? nullptr : &it->second;
  }

  // Leaves the running check by throwing, so the lines after a call may rely on the tested value.
  // The throw is caught in checkStepEntities' `check`; a checker method called outside it would
  // let EntityFault escape. A typical text is "B-spline curve #40 has a non-finite knot".
  [[noreturn]] void fail(const std::string& kind, const Handle(Standard_Transient)& ent, const std::string& what) const {
    throw EntityFault{ent, fmt::format("{} {}", named(kind, ent), what)};
  }

  std::string named(const std::string& kind, const Handle(Standard_Transient)& ent) const {
    // The label is the entity's number in the file. A null entity, or one without a number, is
    // named by its kind alone, so no text ever says "#0".
    const int id = ent.IsNull() ? 0 : model_.IdentLabel(ent);
    return id > 0 ? fmt::format("{} #{}", kind, id) : kind;
  }

  // A length or coordinate: finite and within the model size.
  void length(double v, const std::string& kind, const Handle(Standard_Transient)& ent, const std::string& what) const {
    // This test must come first: a NaN compares false with any limit and would pass the next one.
    // The sign isn't judged, since an offset distance may well be negative.
    if (!std::isfinite(v)) fail(kind, ent, "has a non-finite " + what);
    if (std::fabs(v) > kModelSizeLimitMm)
      fail(kind, ent, fmt::format("has a {} of {:g}, beyond the model size limit of {:g} mm", what, v, kModelSizeLimitMm));
  }

  // A point, checked for the entity that uses it (`kind`/`owner`) as its `role`.
  void point(const Handle(StepGeom_CartesianPoint)& p, const std::string& kind, const Handle(Standard_Transient)& owner,
             const std::string& role) const {
    // The wording depends on who owns the point. Checked for a vertex it reads "vertex #9 has a
    // point (point #5) whose coordinates cannot be read"; checked for itself (`owner` is `p`) it
    // reads "point #5 cannot be read". The parser's fault is asked for before the coordinates,
    // which may not be set in an entity that was not read.
    if (p.IsNull()) fail(kind, owner, "has a " + role + " that cannot be read");
    if (const std::string* fault = unreadable(p))
      fail(kind, owner,
           owner == p ? "cannot be read (" + *fault + ")"
                      : fmt::format("has a {} ({}) whose coordinates cannot be read ({})", role, named("point", p), *fault));
    const int n = p->NbCoordinates();
    // Two coordinates are as good as three: the points of a p-curve lie in a surface's parameter
    // plane.
    if (n < 1 || n > 3) fail(kind, owner, "has a " + role + " that cannot be read");
    for (int i = 1; i <= n; ++i) {
      const double v = p->CoordinatesValue(i);
      // With an owner of its own, a bad pole gives "B-spline curve #40 has a non-finite control
      // point (point #12)", so both entities can be found in the file.
      const std::string which = owner == p ? role : fmt::format("{} ({})", role, named("point", p));
      if (!std::isfinite(v)) fail(kind, owner, "has a non-finite " + which);
      if (std::fabs(v) > kModelSizeLimitMm)
        fail(kind, owner,
             fmt::format("has a {} with coordinate {:g}, beyond the model size limit of {:g} mm", which, v,
                         kModelSizeLimitMm));
    }
  }

  void knots(const Handle(TColStd_HArray1OfReal)& k, const std::string& kind, const Handle(Standard_Transient)& ent) const {
    // A missing array is no fault here. The model size limit serves as a plain bound on the value,
    // and the text leaves out "mm" because a knot is a parameter and not a length.
    if (k.IsNull()) return;
    for (int i = k->Lower(); i <= k->Upper(); ++i) {
      const double v = k->Value(i);
      if (!std::isfinite(v)) fail(kind, ent, "has a non-finite knot");
      if (std::fabs(v) > kModelSizeLimitMm)
        fail(kind, ent, fmt::format("has a knot of {:g}, beyond the limit of {:g}", v, kModelSizeLimitMm));
    }
  }

  void weights(const std::vector<double>& w, const std::string& kind, const Handle(Standard_Transient)& ent) const {
    // Empty means the entity gave no weights. Returning here also keeps the code below from
    // dereferencing the end iterator that minmax_element gives for an empty range.
    if (w.empty()) return;
    for (double v : w) {
      if (!std::isfinite(v)) fail(kind, ent, "has a non-finite weight");
      if (v <= 0.0) fail(kind, ent, fmt::format("has a weight of {:g}; weights must be positive", v));
    }
    // All weights are known to be positive by now, so the ratio can be tested by multiplying:
    // weights of 0.5, 1 and 2 span a factor of 4, and they fail when 2 > 0.5 * limit, that is,
    // when the limit is below 4.
    const auto [lo, hi] = std::minmax_element(w.begin(), w.end());
    if (*hi > *lo * kWeightRatioLimit)
      fail(kind, ent,
           fmt::format("has weights from {:g} to {:g}; they must lie within a factor of {:g} of each other", *lo, *hi,
                       kWeightRatioLimit));
  }

  void direction(const Handle(StepGeom_Direction)& d) const {
    const Handle(TColStd_HArray1OfReal) r = d->DirectionRatios();
    if (r.IsNull()) fail("direction", d, "cannot be read");
    // `norm` is the largest absolute component, not the Euclidean length. It is zero exactly when
    // all components are zero, and without squaring nothing underflows: (0, 0, 1e-200) has the
    // norm 1e-200 and passes, while its square would round to zero.
    double norm = 0.0;
    for (int i = r->Lower(); i <= r->Upper(); ++i) {
      if (!std::isfinite(r->Value(i))) fail("direction", d, "has a non-finite component");
      norm = std::max(norm, std::fabs(r->Value(i)));
    }
    if (norm == 0.0) fail("direction", d, "has length zero");
  }

 private:
  const StepData_StepModel& model_;
  std::map<const Standard_Transient*, std::string> unreadable_;
};

// The order matters: B-spline surfaces and curves are also surfaces and curves, so the narrower
// kinds must be asked for first. `e` must not be null.
const char* entityKind(const Handle(Standard_Transient)& e) {
  if (e->IsKind(STANDARD_TYPE(StepGeom_CartesianPoint))) return "point";
  if (e->IsKind(STANDARD_TYPE(StepGeom_Direction))) return "direction";
  if (e->IsKind(STANDARD_TYPE(StepGeom_BSplineSurface))) return "B-spline surface";
  if (e->IsKind(STANDARD_TYPE(StepGeom_BSplineCurve))) return "B-spline curve";
  if (e->IsKind(STANDARD_TYPE(StepGeom_Surface))) return "surface";
  if (e->IsKind(STANDARD_TYPE(StepGeom_Curve))) return "curve";
  if (e->IsKind(STANDARD_TYPE(StepShape_VertexPoint))) return "vertex";
  if (e->IsKind(STANDARD_TYPE(StepShape_Edge))) return "edge";
  if (e->IsKind(STANDARD_TYPE(StepShape_Face))) return "face";
  return "entity";
}

}  // namespace

// Decides which items of a representation the walk starts from. Solids and surface models are
// named beside the topological items because STEP derives them from the geometric ones. Placements
// and mapped items count too, since a bad number in them would move or instance a shape wrongly.
// `item` must not be null.
bool stepItemBuildsShapes(const Handle(Standard_Transient)& item) {
  return item->IsKind(STANDARD_TYPE(StepShape_TopologicalRepresentationItem)) ||
         item->IsKind(STANDARD_TYPE(StepShape_ManifoldSolidBrep)) ||
         item->IsKind(STANDARD_TYPE(StepShape_ShellBasedSurfaceModel)) ||
         item->IsKind(STANDARD_TYPE(StepShape_FaceBasedSurfaceModel)) ||
         item->IsKind(STANDARD_TYPE(StepShape_EdgeBasedWireframeModel)) ||
         item->IsKind(STANDARD_TYPE(StepShape_GeometricSet)) || item->IsKind(STANDARD_TYPE(StepGeom_Curve)) ||
         item->IsKind(STANDARD_TYPE(StepGeom_Surface)) || item->IsKind(STANDARD_TYPE(StepGeom_Point)) ||
         item->IsKind(STANDARD_TYPE(StepGeom_Placement)) || item->IsKind(STANDARD_TYPE(StepRepr_MappedItem));
}

StepShapeItems::StepShapeItems(const StepData_StepModel& model, const Interface_Graph& graph) : graph_(graph) {
  // Model entities are numbered from 1. Other kinds of representation are no starting point; their
  // items join the list if the walk in `each` reaches them.
  const int n = model.NbEntities();
  for (int i = 1; i <= n; ++i)
    if (auto rep = Handle(StepShape_ShapeRepresentation)::DownCast(model.Value(i))) add_items(rep);
}

void StepShapeItems::each(
    const std::function<void(const Handle(Standard_Transient)& item, const std::vector<const Standard_Transient*>& reached)>& visit) {
  // The list can grow while it is walked, as add_items appends the items of a representation that
  // is reached. Hence the index and the size read anew at each turn: with 3 items, if the second
  // leads to a representation with 2 new ones, the loop runs to 5. Iterators would be invalidated
  // by the growth.
  for (std::size_t k = 0; k < items_.size(); ++k) {
    // A handle of its own, not a reference into `items_`, which may be reallocated during the walk
    // below.
    const Handle(Standard_Transient) item = items_[k];
    std::vector<const Standard_Transient*> reached;
    // Kept per item and not for the whole walk, so an entity that two items share is reported to
    // both visits and the visitor can see the sharing.
    std::unordered_set<const Standard_Transient*> seen;
    std::vector<Handle(Standard_Transient)> todo{item};
    while (!todo.empty()) {
      const Handle(Standard_Transient) e = todo.back();
      todo.pop_back();
      // Two entities can both put a third on the stack before it is taken off, so the test at the
      // push isn't enough. This one keeps `reached` free of duplicates and ends the walk on
      // circular references.
      if (!seen.insert(e.get()).second) continue;
      reached.push_back(e.get());
      // The walk stops at a representation: it is itself reported as reached, but its items get
      // visits of their own. Following it further would charge the faults of a whole mapped part
      // to the item that merely instances it.
      if (auto rep = Handle(StepRepr_Representation)::DownCast(e)) {
        add_items(rep);
        continue;
      }
      for (Interface_EntityIterator it = graph_.Shareds(e); it.More(); it.Next())
        if (!seen.count(it.Value().get())) todo.push_back(it.Value());
    }
    visit(item, reached);
  }
}

// An item listed by several representations is taken once, in the order first met. The conditions
// must keep their order: null is ruled out before the item is asked for its type, and the item is
// marked in `listed_` only after it has passed.
void StepShapeItems::add_items(const Handle(StepRepr_Representation)& rep) {
  const Handle(StepRepr_HArray1OfRepresentationItem) items = rep->Items();
  if (items.IsNull()) return;
  for (int i = items->Lower(); i <= items->Upper(); ++i)
    if (const Handle(StepRepr_RepresentationItem)& item = items->Value(i);
        !item.IsNull() && stepItemBuildsShapes(item) && listed_.insert(item.get()).second)
      items_.push_back(item);
}

namespace {

// The entities the shapes of `model` are built from: the shape-building items of every shape
// representation and, through the graph, everything they reference. A representation reached
// through a mapped item adds its own shape-building items only.
std::unordered_set<const Standard_Transient*> shapeEntities(const StepData_StepModel& model, const Interface_Graph& graph) {
  // The union of what the items reach. The set has no order of its own, so checkStepEntities walks
  // the model by number and uses the set for lookup alone.
  std::unordered_set<const Standard_Transient*> seen;
  StepShapeItems(model, graph).each([&](const Handle(Standard_Transient)&, const std::vector<const Standard_Transient*>& reached) {
    seen.insert(reached.begin(), reached.end());
  });
  return seen;
}

// A seam curve that names the same p-curve twice: the reader's check says so, and the reader
// builds the seam from that one p-curve and the face's surface itself. Nothing of it is left
// unread; the face it bounds is checked by the kernel's checker after the transfer.
bool isSeamGivenTwice(const Handle(Standard_Transient)& e, const Interface_Check& check) {
  const auto seam = Handle(StepGeom_SeamCurve)::DownCast(e);
  if (seam.IsNull() || seam->Curve3d().IsNull() || seam->NbAssociatedGeometry() != 2) return false;
  // It must be the very same entity twice, compared by handle; two p-curves with equal numbers
  // don't count.
  const Handle(Standard_Transient) first = seam->AssociatedGeometryValue(1).Value();
  if (first.IsNull() || first != seam->AssociatedGeometryValue(2).Value()) return false;
  // Every fail of the check must be this one. If the seam also has, say, a parameter of the wrong
  // type, the answer is false and the fault is reported. The match rests on the kernel's message
  // text, so a change of its wording would turn these seams into faults.
  for (int i = 1; i <= check.NbFails(); ++i)
    if (std::string(check.CFail(i)).find("Seam Curve with twice the same geom") == std::string::npos) return false;
  return true;
}

// True for a parser fault the reader mends itself as it reads the entity: its name ("Parameter
// n0.1 (name) not a quoted String", an unset name "$" or a number in its place) is read as an
// empty text, with or without the reader saying so ("Set to empty string : ..."). A name builds
// nothing of a shape.
bool isMendedName(const std::string& fault) {
  // For "Set to empty string : Parameter n0.1 (name) not a quoted String" the prefix goes first,
  // then the head, which leaves "1 (name) not a quoted String": one digit, then exactly the tail.
  // A fault in another parameter, such as "(radius)", fails at the tail.
  std::string_view f = fault;
  constexpr std::string_view set_empty = "Set to empty string : ";
  if (f.substr(0, set_empty.size()) == set_empty) f.remove_prefix(set_empty.size());
  constexpr std::string_view head = "Parameter n0.";
  constexpr std::string_view tail = " (name) not a quoted String";
  if (f.substr(0, head.size()) != head) return false;
  f.remove_prefix(head.size());
  std::size_t digits = 0;
  while (digits < f.size() && f[digits] >= '0' && f[digits] <= '9') ++digits;
  // The rest must equal the tail whole, so a message that goes on after it isn't taken for a
  // mended name. At least one digit is required.
  return digits > 0 && f.substr(digits) == tail;
}

// The geometry and topology entities of `scope` with a parser fault the reader did not mend,
// each with its first such fault's text; `outside` counts the entities outside `scope` that
// have one, `mended` the entities (anywhere) whose every fault the reader mended.
std::map<const Standard_Transient*, std::string> unreadableEntities(
    const Interface_CheckIterator& checks, const std::unordered_set<const Standard_Transient*>& scope, int& outside,
    int& mended) {
  // The two counters are added to, not reset, so the caller must start them off.
  std::map<const Standard_Transient*, std::string> out;
  std::unordered_set<const Standard_Transient*> counted;
  for (checks.Start(); checks.More(); checks.Next()) {
    const Handle(Interface_Check)& c = checks.Value();
    // Checks without an entity belong to the file as a whole and can't be tied to a shape.
    if (c.IsNull() || c->NbFails() == 0 || !c->HasEntity()) continue;
    // The order of the tests below decides the counting: mended faults are counted before the
    // scope is looked at, so `mended` covers the whole model, and `outside` takes only faults that
    // weren't mended.
    const Handle(Standard_Transient)& e = c->Entity();
    // The entity's first fault that the reader did not mend.
    int first = 0;
    // Fails are numbered from 1, which leaves 0 free to mean that none is left unmended.
    for (int i = 1; i <= c->NbFails() && first == 0; ++i)
      if (!isMendedName(c->CFail(i))) first = i;
    // The model's checks may name an entity again; it is counted and judged once, by its first
    // check with a fail.
    if (!counted.insert(e.get()).second) continue;
    if (first == 0) {
      ++mended;
      continue;
    }
    if (!scope.count(e.get())) {
      ++outside;
      continue;
    }
    // An entity in scope that is neither geometry nor topology, such as a representation reached
    // through a mapped item, is passed over without being counted.
    if (!e->IsKind(STANDARD_TYPE(StepGeom_GeometricRepresentationItem)) &&
        !e->IsKind(STANDARD_TYPE(StepShape_TopologicalRepresentationItem)))
      continue;
    if (isSeamGivenTwice(e, *c)) continue;
    out.emplace(e.get(), c->CFail(first));
  }
  return out;
}

// A rational surface with knots is one entity in the file, but the kernel's class for it derives
// from the plain B-spline surface and holds the weights in a separate part. A single cast would
// therefore miss the combined kinds. Null means the surface has no weights.
Handle(StepGeom_RationalBSplineSurface) rationalPart(const Handle(StepGeom_BSplineSurface)& s) {
  if (auto r = Handle(StepGeom_RationalBSplineSurface)::DownCast(s)) return r;
  if (auto r = Handle(StepGeom_BSplineSurfaceWithKnotsAndRationalBSplineSurface)::DownCast(s)) return r->RationalBSplineSurface();
  if (auto r = Handle(StepGeom_BezierSurfaceAndRationalBSplineSurface)::DownCast(s)) return r->RationalBSplineSurface();
  if (auto r = Handle(StepGeom_UniformSurfaceAndRationalBSplineSurface)::DownCast(s)) return r->RationalBSplineSurface();
  if (auto r = Handle(StepGeom_QuasiUniformSurfaceAndRationalBSplineSurface)::DownCast(s))
    return r->RationalBSplineSurface();
  return nullptr;
}

// The same for curves, with the same null for a curve without weights.
Handle(StepGeom_RationalBSplineCurve) rationalPart(const Handle(StepGeom_BSplineCurve)& c) {
  if (auto r = Handle(StepGeom_RationalBSplineCurve)::DownCast(c)) return r;
  if (auto r = Handle(StepGeom_BSplineCurveWithKnotsAndRationalBSplineCurve)::DownCast(c)) return r->RationalBSplineCurve();
  if (auto r = Handle(StepGeom_BezierCurveAndRationalBSplineCurve)::DownCast(c)) return r->RationalBSplineCurve();
  if (auto r = Handle(StepGeom_UniformCurveAndRationalBSplineCurve)::DownCast(c)) return r->RationalBSplineCurve();
  if (auto r = Handle(StepGeom_QuasiUniformCurveAndRationalBSplineCurve)::DownCast(c)) return r->RationalBSplineCurve();
  return nullptr;
}

// The order is readability, poles, weights, knots, and the first fault ends the check, so later
// ones in the same surface go unsaid.
void checkSurface(const EntityChecker& ck, const Handle(StepGeom_BSplineSurface)& s) {
  const std::string kind = "B-spline surface";
  // The numbers of an entity the parser could not read are not all set: none is looked at.
  if (const std::string* fault = ck.unreadable(s)) ck.fail(kind, s, "cannot be read (" + *fault + ")");
  const Handle(StepGeom_HArray2OfCartesianPoint) poles = s->ControlPointsList();
  if (poles.IsNull()) ck.fail(kind, s, "has no control points");
  for (int i = poles->LowerRow(); i <= poles->UpperRow(); ++i)
    for (int j = poles->LowerCol(); j <= poles->UpperCol(); ++j) ck.point(poles->Value(i, j), kind, s, "control point");
  if (auto r = rationalPart(s)) {
    // The weights of the whole net go into one list because the allowed ratio holds across rows
    // and columns alike. Missing weight data leaves the list empty, which passes.
    std::vector<double> w;
    if (const Handle(TColStd_HArray2OfReal) data = r->WeightsData(); !data.IsNull())
      for (int i = data->LowerRow(); i <= data->UpperRow(); ++i)
        for (int j = data->LowerCol(); j <= data->UpperCol(); ++j) w.push_back(data->Value(i, j));
    ck.weights(w, kind, s);
  }
  // Two casts are needed, as the rational surface with knots is no subclass of the one with knots.
  // Bezier, uniform and quasi-uniform surfaces state no knots in the file and fall through.
  if (auto k = Handle(StepGeom_BSplineSurfaceWithKnots)::DownCast(s)) {
    ck.knots(k->UKnots(), kind, s);
    ck.knots(k->VKnots(), kind, s);
  } else if (auto kr = Handle(StepGeom_BSplineSurfaceWithKnotsAndRationalBSplineSurface)::DownCast(s)) {
    ck.knots(kr->UKnots(), kind, s);
    ck.knots(kr->VKnots(), kind, s);
  }
}

// Follows the order of checkSurface, with one row of poles and one knot list.
void checkCurve(const EntityChecker& ck, const Handle(StepGeom_BSplineCurve)& c) {
  const std::string kind = "B-spline curve";
  if (const std::string* fault = ck.unreadable(c)) ck.fail(kind, c, "cannot be read (" + *fault + ")");
  const Handle(StepGeom_HArray1OfCartesianPoint) poles = c->ControlPointsList();
  if (poles.IsNull()) ck.fail(kind, c, "has no control points");
  for (int i = poles->Lower(); i <= poles->Upper(); ++i) ck.point(poles->Value(i), kind, c, "control point");
  if (auto r = rationalPart(c)) {
    std::vector<double> w;
    if (const Handle(TColStd_HArray1OfReal) data = r->WeightsData(); !data.IsNull())
      for (int i = data->Lower(); i <= data->Upper(); ++i) w.push_back(data->Value(i));
    ck.weights(w, kind, c);
  }
  if (auto k = Handle(StepGeom_BSplineCurveWithKnots)::DownCast(c)) ck.knots(k->Knots(), kind, c);
  else if (auto kr = Handle(StepGeom_BSplineCurveWithKnotsAndRationalBSplineCurve)::DownCast(c)) ck.knots(kr->Knots(), kind, c);
}

// Radii and distances of the analytic entities.
void checkAnalytic(const EntityChecker& ck, const Handle(Standard_Transient)& e) {
  // Entities of other kinds pass without a test. Points and directions don't come here;
  // checkStepEntities handles them first.
  if (auto c = Handle(StepGeom_Circle)::DownCast(e)) ck.length(c->Radius(), "circle", e, "radius");
  else if (auto el = Handle(StepGeom_Ellipse)::DownCast(e)) {
    ck.length(el->SemiAxis1(), "ellipse", e, "semi-axis");
    ck.length(el->SemiAxis2(), "ellipse", e, "semi-axis");
  } else if (auto cy = Handle(StepGeom_CylindricalSurface)::DownCast(e)) ck.length(cy->Radius(), "cylindrical surface", e, "radius");
  else if (auto co = Handle(StepGeom_ConicalSurface)::DownCast(e)) {
    ck.length(co->Radius(), "conical surface", e, "radius");
    // An angle has no place against a limit in millimetres, so being finite is all that is asked.
    if (!std::isfinite(co->SemiAngle())) ck.fail("conical surface", e, "has a non-finite semi-angle");
  } else if (auto sp = Handle(StepGeom_SphericalSurface)::DownCast(e)) ck.length(sp->Radius(), "spherical surface", e, "radius");
  else if (auto to = Handle(StepGeom_ToroidalSurface)::DownCast(e)) {
    ck.length(to->MajorRadius(), "toroidal surface", e, "major radius");
    ck.length(to->MinorRadius(), "toroidal surface", e, "minor radius");
  } else if (auto v = Handle(StepGeom_Vector)::DownCast(e)) ck.length(v->Magnitude(), "vector", e, "magnitude");
  else if (auto os = Handle(StepGeom_OffsetSurface)::DownCast(e)) ck.length(os->Distance(), "offset surface", e, "distance");
  else if (auto oc = Handle(StepGeom_OffsetCurve3d)::DownCast(e)) ck.length(oc->Distance(), "offset curve", e, "distance");
}

// The kernel prints a status as a line of its own; the trailing newline and blanks are cut so that
// the text fits inside the parentheses of a message.
std::string statusText(BRepCheck_Status st) {
  std::ostringstream os;
  BRepCheck::Print(st, os);
  std::string s = os.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The first fault the analyzer records for `sub` itself, or "".
std::string faultOf(const BRepCheck_Analyzer& an, const TopoDS_Shape& sub) {
  // Looks at the status kept for `sub` alone, not at its pieces, so "" doesn't mean that
  // everything inside it is valid. `sub` must belong to the shape the analyzer was built on.
  const Handle(BRepCheck_Result)& r = an.Result(sub);
  if (r.IsNull()) return "";
  for (BRepCheck_ListIteratorOfListOfStatus it(r->Status()); it.More(); it.Next())
    if (it.Value() != BRepCheck_NoError) return statusText(it.Value());
  return "";
}

const char* shapeKind(TopAbs_ShapeEnum t) {
  switch (t) {
    case TopAbs_COMPOUND: return "compound";
    case TopAbs_COMPSOLID: return "compound solid";
    case TopAbs_SOLID: return "solid";
    case TopAbs_SHELL: return "shell";
    case TopAbs_FACE: return "face";
    case TopAbs_WIRE: return "wire";
    case TopAbs_EDGE: return "edge";
    case TopAbs_VERTEX: return "vertex";
    default: return "shape";
  }
}

}  // namespace

StepEntityReport checkStepEntities(const StepData_StepModel& model, const Interface_Graph& graph,
                                   const Interface_CheckIterator& checks) {
  // The scope has to be known before the parser's faults are sorted, since it decides which of
  // them concern a shape.
  const std::unordered_set<const Standard_Transient*> scope = shapeEntities(model, graph);
  StepEntityReport report;
  const EntityChecker ck(model, unreadableEntities(checks, scope, report.unreadable_outside_shapes, report.mended));
  std::unordered_set<const Standard_Transient*> faulty;
  // One entity's check; its first fault is recorded and the entity is not looked at again.
  auto check = [&](const Handle(Standard_Transient)& e, const auto& body) {
    // An entity that failed in the first pass is skipped in the second, so it appears in the
    // report at most once.
    if (faulty.count(e.get())) return;
    try {
      body();
    } catch (const EntityFault& f) {
      faulty.insert(e.get());
      // The report is in the order of discovery, not of entity numbers. If B-spline curve #10 uses
      // the bad point #3, the first pass records #10 with its control point, and the second
      // records point #3 for itself.
      report.faults.push_back({e, f.text});
    }
  };
  const int n = model.NbEntities();
  // The entities that give their points a role first, so that a bad point is named by its user;
  // then every remaining number.
  for (int i = 1; i <= n; ++i) {
    const Handle(Standard_Transient) e = model.Value(i);
    if (!scope.count(e.get())) continue;
    check(e, [&] {
      if (auto s = Handle(StepGeom_BSplineSurface)::DownCast(e)) checkSurface(ck, s);
      else if (auto c = Handle(StepGeom_BSplineCurve)::DownCast(e)) checkCurve(ck, c);
      else if (auto v = Handle(StepShape_VertexPoint)::DownCast(e)) {
        const Handle(StepGeom_Point) g = v->VertexGeometry();
        // A vertex may lie on another kind of point, one given on a curve for instance; that is no
        // fault here. Only a missing point is.
        if (auto p = Handle(StepGeom_CartesianPoint)::DownCast(g)) ck.point(p, "vertex", v, "point");
        else if (g.IsNull()) ck.fail("vertex", v, "has a point that cannot be read");
      }
    });
  }
  for (int i = 1; i <= n; ++i) {
    const Handle(Standard_Transient) e = model.Value(i);
    if (!scope.count(e.get())) continue;
    check(e, [&] {
      // Asked before any number is read, since the values of an unread entity may not be set.
      if (const std::string* fault = ck.unreadable(e)) ck.fail(entityKind(e), e, "cannot be read (" + *fault + ")");
      // The point is its own owner here, which gives the shorter wording in EntityChecker::point.
      if (auto p = Handle(StepGeom_CartesianPoint)::DownCast(e)) ck.point(p, "point", p, "coordinate");
      else if (auto d = Handle(StepGeom_Direction)::DownCast(e)) ck.direction(d);
      else checkAnalytic(ck, e);
    });
  }
  return report;
}

std::vector<std::string> checkStepShapeSize(const TopoDS_Shape& shape, const std::string& path,
                                            const std::function<std::string(const TopoDS_Shape&)>& entityOf,
                                            const std::function<bool()>& timeLeft, const std::function<void()>& onTimeout) {
  auto describe = [&](const TopoDS_Shape& s) {
    // `entityOf` may be an empty function; the shape is then named by its kind.
    const std::string e = entityOf ? entityOf(s) : std::string();
    return e.empty() ? std::string(shapeKind(s.ShapeType())) : e;
  };
  // The largest absolute coordinate, not a distance: a box from (-5, 0, 0) to (2, 3, 4) reaches 5.
  // The box must not be void, because Get raises an exception on a void one; both callers test
  // that first. An unbounded direction comes back as a huge number and so counts as beyond.
  auto reachOf = [](const Bnd_Box& box) {
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    return std::max({std::fabs(x0), std::fabs(y0), std::fabs(z0), std::fabs(x1), std::fabs(y1), std::fabs(z1)});
  };
  // Get returns bounds already widened by the box's gap, so the limit is widened by the same
  // amount. Otherwise a face ending exactly at the limit would fail by its tolerance.
  auto beyond = [](double reach, const Bnd_Box& box) { return !std::isfinite(reach) || reach > kModelSizeLimitMm + box.GetGap(); };
  // One top-level shape at a time, so that the time limit is looked at between them.
  std::vector<TopoDS_Shape> parts;
  // One level is opened: a compound inside the compound stays one part. An empty compound gives no
  // parts and no notes.
  if (shape.ShapeType() == TopAbs_COMPOUND) {
    for (TopoDS_Iterator it(shape); it.More(); it.Next()) parts.push_back(it.Value());
  } else {
    parts.push_back(shape);
  }
  std::vector<std::string> notes;
  for (const TopoDS_Shape& part : parts) {
    // If `onTimeout` returns instead of throwing, the check simply goes on with this part.
    if (!timeLeft()) onTimeout();
    // The faces are what the design takes; curves and points beside them (a wireframe, an
    // unbounded construction line) are left out of it, and only said.
    Bnd_Box faces;
    // Standard_False takes the box from the geometry and not from a triangulation the shape may
    // carry.
    for (TopExp_Explorer f(part, TopAbs_FACE); f.More(); f.Next()) BRepBndLib::Add(f.Current(), faces, Standard_False);
    if (faces.IsVoid()) {
      Bnd_Box all;
      BRepBndLib::Add(part, all, Standard_False);
      if (!all.IsVoid() && beyond(reachOf(all), all))
        notes.push_back(fmt::format("{} (curves or points without faces, left out) reaches {:g} mm from the origin",
                                    describe(part), reachOf(all)));
      continue;
    }
    const double reach = reachOf(faces);
    // One part too far out ends the check for the whole file, and notes gathered so far are
    // dropped with it.
    if (beyond(reach, faces))
      throw HostError(fmt::format("'{}': {} reaches {:g} mm from the origin, beyond the model size limit of {:g} mm",
                                  path, describe(part), reach, kModelSizeLimitMm));
  }
  return notes;
}

std::string stepBodyFault(const TopoDS_Shape& body, const std::function<std::string(const TopoDS_Shape&)>& entityOf) {
  auto entity = [&](const TopoDS_Shape& s) { return entityOf ? entityOf(s) : std::string(); };
  // A piece the reader's healing made anew has no entity of its own: it is named by the first
  // face of the file that holds it ("wire of face #172").
  auto describe = [&](const TopoDS_Shape& s) {
    // The shape's own entity wins. Otherwise a face or shell gets its bare kind, as no face could
    // hold it, and smaller pieces are looked up in the faces below.
    if (const std::string e = entity(s); !e.empty()) return e;
    const std::string kind = shapeKind(s.ShapeType());
    if (s.ShapeType() == TopAbs_FACE || s.ShapeType() == TopAbs_SHELL) return kind;
    // IsSame ignores orientation, which is needed because an edge between two faces is met
    // reversed in one of them. Faces without an entity are passed over in favour of a later one
    // that has a name. A solid finds no match and keeps its bare kind.
    for (TopExp_Explorer face(body, TopAbs_FACE); face.More(); face.Next())
      for (TopExp_Explorer piece(face.Current(), s.ShapeType()); piece.More(); piece.Next())
        if (piece.Current().IsSame(s))
          if (const std::string f = entity(face.Current()); !f.empty()) return kind + " of " + f;
    return kind;
  };
  // Standard_True has the analyzer check the geometry as well as the topology.
  const BRepCheck_Analyzer an(body, Standard_True);
  if (an.IsValid()) return "";
  // Name the smallest faulty piece: a vertex, an edge, a wire or a face, then the body.
  for (TopAbs_ShapeEnum t : {TopAbs_VERTEX, TopAbs_EDGE, TopAbs_WIRE, TopAbs_FACE, TopAbs_SHELL}) {
    for (TopExp_Explorer ex(body, t); ex.More(); ex.Next()) {
      const std::string fault = faultOf(an, ex.Current());
      if (!fault.empty()) return fmt::format("{} is not valid by the kernel's checker ({})", describe(ex.Current()), fault);
    }
  }
  // Reached when no piece has a fault of its own to show, though the analyzer rejects the body.
  // The body may have none either; the message then goes without parentheses but still isn't
  // empty, since "" would mean valid.
  const std::string fault = faultOf(an, body);
  return fmt::format("{} is not valid by the kernel's checker{}", describe(body),
                     fault.empty() ? std::string() : " (" + fault + ")");
}

std::string stepEntityOf(const XSControl_TransferReader& reader, const StepData_StepModel& model,
                         const TopoDS_Shape& shape) {
  Handle(Standard_Transient) ent;
  // The second lookup mode is tried only when the first finds nothing. A failure raised by the
  // kernel counts as having no name, so a missing name can't replace the fault that was to be
  // reported.
  try {
    ent = reader.EntityFromShapeResult(shape, 1);
    if (ent.IsNull()) ent = reader.EntityFromShapeResult(shape, -1);
  } catch (const Standard_Failure&) {
    return "";
  }
  if (ent.IsNull()) return "";
  const int id = model.IdentLabel(ent);
  // The word comes from the shape and the number from the entity, as in "face #172". Without a
  // number the result is "", and the callers above fall back to their own naming.
  return id > 0 ? fmt::format("{} #{}", shapeKind(shape.ShapeType()), id) : "";
}

}  // namespace platform::workbench
