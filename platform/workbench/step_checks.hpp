#pragma once
// What the workbench checks in a STEP file before it heals, meshes or hands on any shape of it:
// the numbers of the file's geometry entities (finite, within the model size), the shapes the
// kernel makes of them (valid by the kernel's checker, within the model size), and the time the
// reading and checking may take. Each refusal is a HostError with one line naming the file and,
// where the file gives it, the entity's kind and #id.
#include <Standard_Handle.hxx>
#include <TopoDS_Shape.hxx>

#include <chrono>
#include <functional>
#include <string>

#include "platform/workbench/design.hpp"

class Interface_CheckIterator;
class StepData_StepModel;
class XSControl_TransferReader;

namespace platform::workbench {

// The numbers are checked against kModelSizeLimitMm (design.hpp): in the file's own length unit
// before any shape is made, and as the shapes' extent in millimetres after.
// Rational B-spline weights must be positive and lie within this factor of each other.
inline constexpr double kWeightRatioLimit = 1.0e6;

// Throws HostError for the first geometry or topology entity of `model` that the parser could not
// read (as `checks`, the reader's check list, records) or whose numbers are not finite or lie
// outside the model size: control points, weights and knots of B-spline curves and surfaces,
// vertex points, other points, directions, radii and distances.
void checkStepEntities(const StepData_StepModel& model, const Interface_CheckIterator& checks, const std::string& path);

// Throws HostError when `shape` (in the file's units, millimetres) is not valid by the kernel's
// checker or reaches beyond the model size. `entityOf` names the file's entity of a sub-shape
// ("face #12"), or "" when the file gives none. `timeLeft` is asked between the checks of
// sub-shapes; when it answers false, the check stops with `onTimeout`'s exception.
void checkStepShape(const TopoDS_Shape& shape, const std::string& path,
                    const std::function<std::string(const TopoDS_Shape&)>& entityOf,
                    const std::function<bool()>& timeLeft, const std::function<void()>& onTimeout);

// "face #12" for the STEP entity that `reader` transferred into `shape`, or "" when none is known.
std::string stepEntityOf(const XSControl_TransferReader& reader, const StepData_StepModel& model,
                         const TopoDS_Shape& shape);

}  // namespace platform::workbench
