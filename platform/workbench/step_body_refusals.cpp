/*
 * Sorts the faults found in a STEP model into those that belong to single bodies and those that
 * count against the file, and keeps the place of refused bodies through the transfer.
 * placeStepFaults reads the model; standInForRefusedBodies then changes it in place, putting a
 * pair of marker points where each refused item stood, so it must run before the reader transfers
 * the model. stepBodySlots finds the markers in the resulting shape and gives an empty slot there.
 * Both of the latter need the same refused list in the same order, because a marker holds nothing
 * but an index into it.
 */
#include "platform/workbench/step_body_refusals.hpp"

#include <BRep_Tool.hxx>
#include <Interface_Graph.hxx>
#include <StepData_StepModel.hxx>
#include <StepGeom_CartesianPoint.hxx>
#include <StepRepr_HArray1OfRepresentationItem.hxx>
#include <StepRepr_Representation.hxx>
#include <StepShape_ConnectedFaceSet.hxx>
#include <StepShape_Face.hxx>
#include <StepShape_FaceBasedSurfaceModel.hxx>
#include <StepShape_GeometricSet.hxx>
#include <StepShape_GeometricSetSelect.hxx>
#include <StepShape_HArray1OfGeometricSetSelect.hxx>
#include <StepShape_ManifoldSolidBrep.hxx>
#include <StepShape_ShellBasedSurfaceModel.hxx>
#include <TColStd_HArray1OfReal.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Vertex.hxx>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace platform::workbench {

namespace {

// The group of the bodies an item gives, or none for an item that gives no body (a placement,
// curves, points, a mapped item placing another representation's items).
std::optional<StepBodyGroup> bodyGroupOf(const Handle(Standard_Transient)& item) {
  // IsKind accepts derived types too, so a brep with voids counts as a solid, an open or closed
  // shell as a shell and an advanced face as a face.
  if (item->IsKind(STANDARD_TYPE(StepShape_ManifoldSolidBrep))) return StepBodyGroup::Solid;
  if (item->IsKind(STANDARD_TYPE(StepShape_ShellBasedSurfaceModel)) ||
      item->IsKind(STANDARD_TYPE(StepShape_FaceBasedSurfaceModel)) ||
      item->IsKind(STANDARD_TYPE(StepShape_ConnectedFaceSet)))
    return StepBodyGroup::Shell;
  if (item->IsKind(STANDARD_TYPE(StepShape_Face))) return StepBodyGroup::Face;
  return std::nullopt;
}

Handle(StepGeom_CartesianPoint) pointAt(double x) {
  Handle(TColStd_HArray1OfReal) xyz = new TColStd_HArray1OfReal(1, 3);
  xyz->SetValue(1, x);
  xyz->SetValue(2, 0.0);
  xyz->SetValue(3, 0.0);
  Handle(StepGeom_CartesianPoint) p = new StepGeom_CartesianPoint;
  p->Init(new TCollection_HAsciiString(""), xyz);
  return p;
}

// The stand-in of refused item `index`: a set of the points (1, 0, 0) and (index + 2, 0, 0),
// which the reader turns into two vertices in that order wherever the item stood. The ratio of
// their distances from the origin names the item whatever the file's length unit.
Handle(StepShape_GeometricSet) standIn(std::size_t index) {
  Handle(StepShape_HArray1OfGeometricSetSelect) points = new StepShape_HArray1OfGeometricSetSelect(1, 2);
  StepShape_GeometricSetSelect first, second;
  first.SetValue(pointAt(1.0));
  // The second point starts at 2 so that it never falls on the first: item 0 gives x = 2, item 3
  // gives x = 5.
  second.SetValue(pointAt(static_cast<double>(index) + 2.0));
  points->SetValue(1, first);
  points->SetValue(2, second);
  Handle(StepShape_GeometricSet) set = new StepShape_GeometricSet;
  set->Init(new TCollection_HAsciiString(""), points);
  return set;
}

// The point of a vertex in its own frame, or none for a shape that is no vertex.
std::optional<gp_Pnt> ownPoint(const TopoDS_Shape& s) {
  if (s.ShapeType() != TopAbs_VERTEX) return std::nullopt;
  // Taking off the location undoes any placement of the assembly, which would otherwise move the
  // markers off the x axis.
  return BRep_Tool::Pnt(TopoDS::Vertex(s.Located(TopLoc_Location())));
}

// The refused item that two vertices following each other stand in for, or none.
std::optional<std::size_t> standInIndex(const TopoDS_Shape& a, const TopoDS_Shape& b, std::size_t refused) {
  const auto p = ownPoint(a), q = ownPoint(b);
  // The first x is the divisor below, so it must be above zero.
  if (!p || !q || !(p->X() > 0.0)) return std::nullopt;
  // The first point was written at 1, so its x is now the file's length unit. In a file in inches
  // read as millimetres, item 3 comes back as 25.4 and 127, and 127 / 25.4 = 5 gives 5 - 2 = 3.
  const double unit = p->X();
  for (const double off : {p->Y(), p->Z(), q->Y(), q->Z()})
    if (std::fabs(off) > 1e-9 * unit) return std::nullopt;
  const double ratio = q->X() / unit;
  const double whole = std::round(ratio);
  // The ratio must be a whole number within rounding and name an item in the list: with two
  // refused items a ratio of 5 would mean item 3 and is turned down. Written as a negation, the
  // first test also rejects a ratio that is not a number.
  if (!(whole >= 2.0) || std::fabs(ratio - whole) > 1e-9 * whole || whole - 2.0 >= static_cast<double>(refused))
    return std::nullopt;
  return static_cast<std::size_t>(whole - 2.0);
}

TopAbs_ShapeEnum typeOf(StepBodyGroup group) {
  switch (group) {
    case StepBodyGroup::Solid: return TopAbs_SOLID;
    case StepBodyGroup::Shell: return TopAbs_SHELL;
    case StepBodyGroup::Face: return TopAbs_FACE;
  }
  // Reached only by a value outside the three groups.
  return TopAbs_SOLID;
}

// The shapes of `group`'s type within `s` that no shape of the group before it holds, and the
// stand-ins of that group, depth first in the order TopExp_Explorer visits them.
void collect(const TopoDS_Shape& s, StepBodyGroup group, const std::vector<StepRefusedItem>& refused,
             std::vector<StepBodySlot>& out, std::vector<bool>& placed) {
  const TopAbs_ShapeEnum find = typeOf(group);
  const TopAbs_ShapeEnum type = s.ShapeType();
  // A match is taken whole and not searched further.
  if (type == find) {
    out.push_back({s, std::nullopt});
    return;
  }
  // A shell inside a solid belongs to that solid, and a face inside a shell to that shell, so the
  // later passes do not enter them.
  const bool avoided = (group == StepBodyGroup::Shell && type == TopAbs_SOLID) ||
                       (group == StepBodyGroup::Face && type == TopAbs_SHELL);
  // The kernel's shape types run from compound down to vertex, so a larger value means a smaller
  // kind of shape, which cannot hold the one sought.
  if (type > find || avoided) return;
  // The children are listed first because a marker is recognised only from two neighbours
  // together.
  std::vector<TopoDS_Shape> children;
  for (TopoDS_Iterator it(s); it.More(); it.Next()) children.push_back(it.Value());
  for (std::size_t k = 0; k < children.size(); ++k) {
    if (k + 1 < children.size())
      if (const auto index = standInIndex(children[k], children[k + 1], refused.size())) {
        // Each group's pass meets the markers, but only the pass of the item's own group makes a
        // slot, which puts it among bodies of its kind. An item placed twice gives two slots with
        // the same index.
        if (refused[*index].group == group) {
          out.push_back({TopoDS_Shape(), index});
          placed[*index] = true;
        }
        // Together with the loop's own step this passes both vertices, whichever group is being
        // collected, so the second is not taken as the start of another pair.
        ++k;
        continue;
      }
    collect(children[k], group, refused, out, placed);
  }
}

}  // namespace

// One walk over the shape items marks each fault as reached from a body, from some other item, or
// both. A body is reported once, however many faults it reaches.
StepFaultPlaces placeStepFaults(const StepData_StepModel& model, const Interface_Graph& graph,
                                const std::vector<StepEntityFault>& faults) {
  std::unordered_map<const Standard_Transient*, std::size_t> fault_of;  // entity -> its fault's place in `faults`
  for (std::size_t i = 0; i < faults.size(); ++i) fault_of.emplace(faults[i].entity.get(), i);
  std::vector<bool> in_body(faults.size(), false), elsewhere(faults.size(), false);
  StepFaultPlaces out;
  std::size_t body_items = 0;
  StepShapeItems(model, graph).each([&](const Handle(Standard_Transient)& item, const std::vector<const Standard_Transient*>& reached) {
    const std::optional<StepBodyGroup> group = bodyGroupOf(item);
    body_items += group ? 1 : 0;
    std::optional<std::size_t> first;
    for (const Standard_Transient* e : reached) {
      const auto it = fault_of.find(e);
      if (it == fault_of.end()) continue;
      (group ? in_body : elsewhere)[it->second] = true;
      // The lowest place wins, so a body's text is that of its earliest fault in the list and does
      // not depend on the order in which entities were reached.
      if (!first || it->second < *first) first = it->second;
    }
    if (group && first) out.bodies.push_back({item, faults[*first].text, *group});
  });
  // A fault counts against the file when no body reaches it, or when something other than a body
  // reaches it as well. If fault 0 lies under one solid only and fault 1 under that solid and a
  // placement, the solid gets the text of fault 0 and the file that of fault 1.
  for (std::size_t i = 0; i < faults.size() && out.file_fault.empty(); ++i)
    if (!in_body[i] || elsewhere[i]) out.file_fault = faults[i].text;
  // False for a file without body items, where equal counts of zero would otherwise pass.
  out.every_body = body_items > 0 && out.bodies.size() == body_items;
  return out;
}

void standInForRefusedBodies(const StepData_StepModel& model, const std::vector<StepRefusedItem>& refused) {
  std::unordered_map<const Standard_Transient*, std::size_t> index;
  for (std::size_t i = 0; i < refused.size(); ++i) index.emplace(refused[i].item.get(), i);
  std::vector<Handle(StepShape_GeometricSet)> stand_ins(refused.size());
  const int n = model.NbEntities();
  for (int e = 1; e <= n; ++e) {
    const auto rep = Handle(StepRepr_Representation)::DownCast(model.Value(e));
    if (rep.IsNull() || rep->Items().IsNull()) continue;
    // This handle shares the representation's own array, so setting a value changes the model
    // although it is passed as const.
    const Handle(StepRepr_HArray1OfRepresentationItem) items = rep->Items();
    for (int k = items->Lower(); k <= items->Upper(); ++k) {
      const auto it = index.find(items->Value(k).get());
      if (it == index.end()) continue;
      // One marker is made per refused item and shared by every representation that lists it. An
      // item that no representation lists directly gets none.
      if (stand_ins[it->second].IsNull()) stand_ins[it->second] = standIn(it->second);
      items->SetValue(k, stand_ins[it->second]);
    }
  }
}

std::vector<StepBodySlot> stepBodySlots(const TopoDS_Shape& shape, const std::vector<StepRefusedItem>& refused) {
  std::vector<StepBodySlot> out;
  // With nothing refused there are no markers to look for, and the kernel's explorer gives the
  // same order: solids, then shells outside solids, then faces outside shells. Its third argument
  // is the type it does not enter.
  if (refused.empty()) {
    for (TopExp_Explorer ex(shape, TopAbs_SOLID); ex.More(); ex.Next()) out.push_back({ex.Current(), std::nullopt});
    for (TopExp_Explorer ex(shape, TopAbs_SHELL, TopAbs_SOLID); ex.More(); ex.Next()) out.push_back({ex.Current(), std::nullopt});
    for (TopExp_Explorer ex(shape, TopAbs_FACE, TopAbs_SHELL); ex.More(); ex.Next()) out.push_back({ex.Current(), std::nullopt});
    return out;
  }
  // Notes which refused items got a slot during the three passes.
  std::vector<bool> placed(refused.size(), false);
  for (const StepBodyGroup group : {StepBodyGroup::Solid, StepBodyGroup::Shell, StepBodyGroup::Face})
    if (!shape.IsNull()) collect(shape, group, refused, out, placed);
  // Refused items whose marker did not turn up in the shape come last, in list order, so each
  // refused item has at least one slot. For a null shape these are the only slots.
  for (std::size_t i = 0; i < refused.size(); ++i)
    if (!placed[i]) out.push_back({TopoDS_Shape(), i});
  return out;
}

}  // namespace platform::workbench
