#pragma once
// The workbench's transient bodies (platform/api/split_face.hpp): bodies on the kernel that
// live in a design of their own, never in a document's design, and go with their last handle.
// A wire from lines is the kernel's wire of their segments (consecutive lines must meet); a
// ruled surface between two wires is the kernel's ruled loft between them (a shell).
//
// Fault switches (faults.hpp): "TemporaryBRepManager.get" (Throw; Empty/Fail: no manager);
// "TemporaryBRepManager.createWireFromCurves" and "TemporaryBRepManager.createRuledSurface"
// (Throw; Empty/Fail: no body); "TemporaryBRepManager.createWireFromCurves.asSequence" (any
// kind): the wire body comes back as the first item of a collection, as some hosts answer;
// "BRepBody.wires" (Throw; Empty/Fail: no collection).
#include <TopoDS_Shape.hxx>

#include "platform/api/split_face.hpp"

namespace platform::workbench {

// Installs the workbench's manager as the one TemporaryBRepManager::get() answers.
void installTemporaryBRepManager();

// The kernel wire behind a wire handle of the workbench; a null shape for anything else.
TopoDS_Shape kernelWire(const Ptr<Base>& wire);

}  // namespace platform::workbench
