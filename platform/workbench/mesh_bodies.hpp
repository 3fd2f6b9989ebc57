#pragma once
// Mesh bodies and base features of a workbench component, and the workbench's OBJ reader.
//
// The reader is our own: it keeps every face with the corners the file gives (the kernel's
// OBJ reader would triangulate quads). An import makes one body per connected piece of the
// file (faces joined through shared vertices) unless the merge switch asks for one body per
// file, as some hosts do.
//
// Fault switches (faults.hpp) on: "MeshBodies.add" (Throw: HostError; Empty: no list;
// Fail: an empty list), "BaseFeatures.add" (Throw; Empty/Fail: no feature),
// "BaseFeature.startEdit" and "BaseFeature.finishEdit" (Throw; Fail: false),
// "BaseFeature.deleteMe" and "MeshBody.deleteMe" (Throw; Fail: false), "MeshBodies.count"
// (Throw; Fail: 0) and "MeshBodies.item" (Throw; Empty: none), and the setters
// "BaseFeature.name", "MeshBody.name", "MeshBody.isLightBulbOn", "MeshBody.isVisible",
// "MeshBody.isSelectable" (Throw: HostError; Fail: the write answers false).
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/api/design_type.hpp"
#include "platform/api/features.hpp"
#include "platform/api/mesh_body.hpp"

namespace platform::workbench {

// Vertices (cm) and faces (0-based node indices, corners as in the file) of an OBJ file.
struct ObjMesh {
  std::vector<std::array<double, 3>> nodes;
  std::vector<std::vector<int>> faces;
};

// Reads the "v" and "f" records of an OBJ file; coordinates are converted from `units` to
// cm. Corner tokens may carry texture and normal indices ("7/2/1"); negative indices count
// back from the last vertex read. Throws HostError when the file cannot be read or a face
// names a vertex that does not exist or has fewer than three corners.
ObjMesh read_obj_mesh(const std::string& path, MeshUnits units);

// The connected pieces of a mesh (faces joined through shared nodes), in order of their
// first face; each keeps its nodes in file order, unused nodes dropped.
std::vector<ObjMesh> connected_pieces(const ObjMesh& mesh);

// Host behaviours of the mesh import that tests choose. Reset before each test.
struct MeshImportSwitches {
  // The next this many imports without a base feature create nothing and return an empty
  // list (a host whose plain import gives no body; the fallback import then runs).
  int direct_adds_yielding_nothing = 0;
  // All pieces of one file become one body.
  bool merge_components = false;
  // New bodies arrive with their light bulb off, hidden and not selectable.
  bool initially_hidden = false;

  static MeshImportSwitches& instance();
  void reset() { *this = MeshImportSwitches{}; }
};

// The mesh bodies and base features of one component. The component's meshBodies() and
// features() hand out the collections below.
class MeshStore : public std::enable_shared_from_this<MeshStore> {
 public:
  // design_type reads the type of the design the component belongs to.
  static std::shared_ptr<MeshStore> create(std::function<DesignTypes()> design_type);

  Ptr<MeshBodies> meshBodies();
  Ptr<Features> features();

  // Every base feature made so far that is not deleted, in creation order.
  std::vector<Ptr<BaseFeature>> liveBaseFeatures() const;

  // The number of timeline items the store accounts for: its live base features, plus one per
  // plain import that made bodies in a parametric design.
  int timelineItems() const;

  // What the store holds (bodies, base features, their names, display state and links), kept
  // so that a transaction can put it back: bodies and features made since are removed, those
  // deleted since come back, with the handles callers already hold.
  std::shared_ptr<const void> save() const;
  void restore(const std::shared_ptr<const void>& saved);

  // Internal to the workbench.
  struct State;
  std::shared_ptr<State> state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::workbench
