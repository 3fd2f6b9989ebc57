#pragma once
// Bringing a quad-cage OBJ file into the design as mesh bodies of the root component.
#include <string>

#include "platform/api/design.hpp"
#include "platform/api/features.hpp"
#include "platform/api/mesh_body.hpp"

namespace zr_vx_core {

// How a run's mesh bodies came in: not imported (none), by the first plain import (direct), or
// by a fallback (basefeature: inside a new base feature, or a second plain import).
enum class MeshImportRoute { none, direct, basefeature };

struct MeshImportResult {
  // The very list the successful import returned.
  platform::Ptr<platform::MeshBodyList> mesh_bodies;
  // direct when the first plain import gave a body, basefeature when a fallback ran.
  MeshImportRoute route = MeshImportRoute::direct;
};

// Imports obj_path (written in `unit`: "mm" is millimetres, anything else centimetres) into
// root_comp. When the plain import gives no body it falls back: in a parametric design it
// imports inside a new base feature named name + "_BaseFeature", otherwise it repeats the
// plain import. One body is named `name`, several name_01, name_02, ...; every body is
// switched visible and selectable, each write on its own guard.
//
// Throws std::runtime_error "BaseFeature creation failed", "BaseFeature.startEdit failed" or
// "MeshBodies.add failed"; host errors of the fallback pass through. A base feature that
// the failed fallback left without bodies is deleted before the error leaves.
MeshImportResult _import_obj_as_mesh(const platform::Ptr<platform::Component>& root_comp,
                                     const platform::Ptr<platform::Design>& design,
                                     const std::string& obj_path, const std::string& name,
                                     const std::string& unit = "mm");

}  // namespace zr_vx_core
