/*
 * Gives the mesh body and feature classes their destructors and type names, and defines accessors
 * of Component and Design that throw HostError.
 */
#include "platform/api/mesh_body.hpp"

#include "platform/api/design.hpp"
#include "platform/api/features.hpp"

namespace platform {

PolygonMesh::~PolygonMesh() = default;
std::string PolygonMesh::objectType() const { return "PolygonMesh"; }
MeshBody::~MeshBody() = default;
std::string MeshBody::objectType() const { return "MeshBody"; }

Feature::~Feature() = default;
std::string Feature::objectType() const { return "Feature"; }
BaseFeature::~BaseFeature() = default;
std::string BaseFeature::objectType() const { return "BaseFeature"; }
Features::~Features() = default;
std::string Features::objectType() const { return "Features"; }

// The message begins with objectType(), so the error tells which type lacks the member.
Ptr<MeshBodies> Component::meshBodies() { throw HostError(objectType() + " has no mesh bodies"); }
Ptr<Features> Component::features() { throw HostError(objectType() + " has no features"); }
DesignTypes Design::designType() { throw HostError(objectType() + " has no design type"); }
// The setter ignores its argument and stores nothing; it throws just as the getter does.
void Design::designType(DesignTypes) { throw HostError(objectType() + " has no design type"); }

}  // namespace platform
