/*
 * Gives the classes from body to vertex their type names and out-of-line destructors; each
 * destructor is its class's first non-pure virtual, so under the Itanium ABI the vtables are
 * emitted here.
 */
#include "platform/api/brep.hpp"

namespace platform {
BRepBody::~BRepBody() = default;
std::string BRepBody::objectType() const { return "BRepBody"; }
BRepFace::~BRepFace() = default;
std::string BRepFace::objectType() const { return "BRepFace"; }
BRepLoop::~BRepLoop() = default;
std::string BRepLoop::objectType() const { return "BRepLoop"; }
BRepCoEdge::~BRepCoEdge() = default;
std::string BRepCoEdge::objectType() const { return "BRepCoEdge"; }
BRepEdge::~BRepEdge() = default;
std::string BRepEdge::objectType() const { return "BRepEdge"; }
BRepVertex::~BRepVertex() = default;
std::string BRepVertex::objectType() const { return "BRepVertex"; }
// Throwing keeps a host without deletion distinct from one that refused, which answers false.
bool BRepBody::deleteMe() { throw HostError("BRepBody.deleteMe is not offered"); }

}  // namespace platform
