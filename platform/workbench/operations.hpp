#pragma once
// Modelling operations of the workbench that change a body's shape and carry its entity
// tokens over through the kernel's history.
#include "platform/api/brep.hpp"

namespace platform::workbench {

// Splits `body` with the plane through `origin` normal to `normal`: faces the plane crosses
// are split in two (a solid becomes its pieces, kept in the one body). A split face's token
// then names both pieces; faces the plane misses keep their tokens. Answers the number of
// faces the body gained; throws HostError when the kernel fails.
int splitBodyByPlane(const Ptr<BRepBody>& body, const Ptr<Point3D>& origin, const Ptr<Vector3D>& normal);

}  // namespace platform::workbench
