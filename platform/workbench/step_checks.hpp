#pragma once
// What the workbench checks in a STEP file before it heals, meshes or hands on any shape of it:
// the numbers of the entities the file's shapes are built from (finite, within the model size),
// the shapes the kernel makes of them (within the model size; each body valid by the kernel's
// checker), and the time the reading and checking may take. Each refusal is one line naming,
// where the file gives it, the entity's kind and #id; a HostError naming the file too when the
// whole file is refused.
#include <Standard_Handle.hxx>
#include <TopoDS_Shape.hxx>

#include <chrono>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/workbench/design.hpp"

class Interface_CheckIterator;
class Interface_Graph;
class StepData_StepModel;
class StepRepr_Representation;
class XSControl_TransferReader;

namespace platform::workbench {

// The numbers are checked against kModelSizeLimitMm (design.hpp): in the file's own length unit
// before any shape is made, and as the shapes' extent in millimetres after.
// Rational B-spline weights must be positive and lie within this factor of each other.
inline constexpr double kWeightRatioLimit = 1.0e6;

// A fault of one entity the shapes are built from: the entity and what is wrong with it, naming
// its kind and #id ("edge #69 cannot be read (...)"), without the file's name.
struct StepEntityFault {
  Handle(Standard_Transient) entity;
  std::string text;
};

// What the entity check found.
struct StepEntityReport {
  // Entities outside the shapes (presentation, annotation, PMI text, product data) that the
  // parser could not read: they are left out, and nothing of the shapes depends on them.
  int unreadable_outside_shapes = 0;
  // Entities whose only parser faults the reader mended itself as it read them: a name that is
  // not a quoted text (an unset name, "$") read as an empty one. They are read whole.
  int mended = 0;
  // The faults of the entities the shapes are built from, the first of each entity, in the order
  // found: entities that give their points a role (B-spline curves and surfaces, vertices) first,
  // then every other one in the file's order.
  std::vector<StepEntityFault> faults;
};

// True for an item of a shape representation that the reader builds faces, edges and vertices
// from: topology, solid and surface models, geometry, placements and the items that place another
// representation. Text and annotation items that a shape representation may list beside them (a
// composite text, a styled item) build no shape.
bool stepItemBuildsShapes(const Handle(Standard_Transient)& item);

// The shape-building items of a model's shape representations, in the model's order, each with
// the entities it is built from; an item that places another representation (a mapped item)
// reaches that representation, whose items then follow as items of their own.
class StepShapeItems {
 public:
  StepShapeItems(const StepData_StepModel& model, const Interface_Graph& graph);
  // Calls `visit` for each item in turn, `reached` holding every entity it is built from (the
  // item included, and a representation it reaches, whose own references are not followed).
  void each(const std::function<void(const Handle(Standard_Transient)& item,
                                     const std::vector<const Standard_Transient*>& reached)>& visit);

 private:
  void add_items(const Handle(StepRepr_Representation)& rep);

  const Interface_Graph& graph_;
  std::vector<Handle(Standard_Transient)> items_;
  std::unordered_set<const Standard_Transient*> listed_;
};

// Checks the entities that the shapes of `model` are built from: the topology and geometry items
// of its shape representations and everything they reference in `graph`, the reader's graph of
// the model. Records a fault for each such geometry or topology entity that the parser could not
// read (as `checks`, the reader's check list, records) or whose numbers are not finite or lie
// outside the model size: control points, weights and knots of B-spline curves and surfaces,
// vertex points, other points, directions, radii and distances. A fault the reader mends itself
// (see `mended`) is no fault. A seam curve that names its one p-curve twice is no fault either:
// the reader builds the seam itself, and the kernel's checker judges the face it bounds.
// Entities outside the shapes are not checked.
StepEntityReport checkStepEntities(const StepData_StepModel& model, const Interface_Graph& graph,
                                   const Interface_CheckIterator& checks);

// Throws HostError when the faces of `shape` (in the file's units, millimetres) reach beyond the
// model size. A top-level shape without faces (curves, points) is left out of the design anyway:
// one beyond the model size is answered as a note instead. `entityOf` names the file's entity of
// a sub-shape ("face #12"), or "" when the file gives none. `timeLeft` is asked between the
// top-level shapes; when it answers false, the check stops with `onTimeout`'s exception.
std::vector<std::string> checkStepShapeSize(const TopoDS_Shape& shape, const std::string& path,
                        const std::function<std::string(const TopoDS_Shape&)>& entityOf,
                        const std::function<bool()>& timeLeft, const std::function<void()>& onTimeout);

// Why the kernel's checker finds `body` invalid, naming its smallest faulty piece ("wire #118 is
// not valid by the kernel's checker (BRepCheck_SelfIntersectingWire)"), or "" when it is valid.
std::string stepBodyFault(const TopoDS_Shape& body, const std::function<std::string(const TopoDS_Shape&)>& entityOf);

// "face #12" for the STEP entity that `reader` transferred into `shape`, or "" when none is known.
std::string stepEntityOf(const XSControl_TransferReader& reader, const StepData_StepModel& model,
                         const TopoDS_Shape& shape);

}  // namespace platform::workbench
