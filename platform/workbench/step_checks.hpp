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

#include "platform/workbench/design.hpp"

class Interface_CheckIterator;
class Interface_Graph;
class StepData_StepModel;
class XSControl_TransferReader;

namespace platform::workbench {

// The numbers are checked against kModelSizeLimitMm (design.hpp): in the file's own length unit
// before any shape is made, and as the shapes' extent in millimetres after.
// Rational B-spline weights must be positive and lie within this factor of each other.
inline constexpr double kWeightRatioLimit = 1.0e6;

// What the entity check found outside the shapes.
struct StepEntityReport {
  // Entities outside the shapes (presentation, annotation, PMI text, product data) that the
  // parser could not read: they are left out, and nothing of the shapes depends on them.
  int unreadable_outside_shapes = 0;
};

// Checks the entities that the shapes of `model` are built from: the topology and geometry items
// of its shape representations and everything they reference in `graph`, the reader's graph of
// the model. Throws HostError for the first such geometry or topology entity that the parser could
// not read (as `checks`, the reader's check list, records) or whose numbers are not finite or lie
// outside the model size: control points, weights and knots of B-spline curves and surfaces,
// vertex points, other points, directions, radii and distances. A seam curve that names its one
// p-curve twice is no fault: the reader builds the seam itself, and the kernel's checker judges
// the face it bounds. Entities outside the shapes are not checked.
StepEntityReport checkStepEntities(const StepData_StepModel& model, const Interface_Graph& graph,
                                   const Interface_CheckIterator& checks, const std::string& path);

// Throws HostError when `shape` (in the file's units, millimetres) reaches beyond the model size.
// `entityOf` names the file's entity of a sub-shape ("face #12"), or "" when the file gives none.
// `timeLeft` is asked between the top-level shapes; when it answers false, the check stops with
// `onTimeout`'s exception.
void checkStepShapeSize(const TopoDS_Shape& shape, const std::string& path,
                        const std::function<std::string(const TopoDS_Shape&)>& entityOf,
                        const std::function<bool()>& timeLeft, const std::function<void()>& onTimeout);

// Why the kernel's checker finds `body` invalid, naming its smallest faulty piece ("wire #118 is
// not valid by the kernel's checker (BRepCheck_SelfIntersectingWire)"), or "" when it is valid.
std::string stepBodyFault(const TopoDS_Shape& body, const std::function<std::string(const TopoDS_Shape&)>& entityOf);

// "face #12" for the STEP entity that `reader` transferred into `shape`, or "" when none is known.
std::string stepEntityOf(const XSControl_TransferReader& reader, const StepData_StepModel& model,
                         const TopoDS_Shape& shape);

}  // namespace platform::workbench
