#pragma once
// A STEP file's bodies refused one at a time for faults in their own entities. The entity check
// (step_checks.hpp) runs before anything is transferred, since the kernel's healing of a shape
// built on a bad number can run without end; a fault that only bodies' own entities hold refuses
// those bodies alone. Before the transfer, such a body's item is replaced in the model by a stand-
// in that the reader turns into two vertices marking its place, so the transfer never reaches the
// faulty entities and the refused body keeps its place among the bodies (each instance of it in
// an assembly its own).
#include <Standard_Handle.hxx>
#include <Standard_Transient.hxx>
#include <TopoDS_Shape.hxx>

#include <optional>
#include <string>
#include <vector>

#include "platform/workbench/step_checks.hpp"

class Interface_Graph;
class StepData_StepModel;

namespace platform::workbench {

// The groups of a file's bodies, in the design's order: each solid, then each shell that belongs
// to no solid, then each face that belongs to no shell.
enum class StepBodyGroup { Solid, Shell, Face };

// A body item (a solid, a shell or a face that a shape representation lists) whose own entities
// hold a fault, with the first of its faults in the order the entity check found them.
struct StepRefusedItem {
  Handle(Standard_Transient) item;
  std::string fault;
  StepBodyGroup group = StepBodyGroup::Solid;
};

// Where the faults of the entity check lie.
struct StepFaultPlaces {
  // The first fault (in the order found) that no body holds alone: in a placement, a curve or a
  // point set, or in an entity that a body shares with one. It refuses the whole file; "" when
  // there is none.
  std::string file_fault;
  // The body items with a fault, in the order the model's representations list them.
  std::vector<StepRefusedItem> bodies;
  // True when every body item of the model holds a fault (so no body opens).
  bool every_body = false;
};

StepFaultPlaces placeStepFaults(const StepData_StepModel& model, const Interface_Graph& graph,
                                const std::vector<StepEntityFault>& faults);

// Replaces each item of `refused` by its stand-in, in every representation of `model` that lists it.
void standInForRefusedBodies(const StepData_StepModel& model, const std::vector<StepRefusedItem>& refused);

// One place among a file's bodies: a body of the transferred shape, or the place of the item
// `refused` (an index into the list given to standInForRefusedBodies).
struct StepBodySlot {
  TopoDS_Shape body;
  std::optional<std::size_t> refused;
};

// The bodies of a file's transferred shape in the design's order, with the places of the stand-
// ins of `refused` among them, each in its item's group (a stand-in the transfer lost is placed at
// the end). Without stand-ins, exactly the shape's solids, shells and faces in that order.
std::vector<StepBodySlot> stepBodySlots(const TopoDS_Shape& shape, const std::vector<StepRefusedItem>& refused);

}  // namespace platform::workbench
