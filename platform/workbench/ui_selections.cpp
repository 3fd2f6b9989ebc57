/*
 * Keeps the selected entities in the order they were added, and wraps one in a Selection only when
 * item() asks for it. The checks on an entity run once, in add(), and are not repeated on reading.
 */
#include "platform/workbench/ui_selections.hpp"

#include "platform/api/features.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/workbench/faults.hpp"

namespace platform::workbench {
namespace {

class WbSelection : public Selection {
 public:
  explicit WbSelection(Ptr<Base> e) : entity_(std::move(e)) {}
  Ptr<Base> entity() override { return entity_; }

 private:
  Ptr<Base> entity_;
};

}  // namespace

std::size_t WorkbenchSelections::count() const {
  enter("Selections.count");
  return entities_.size();
}

Ptr<Selection> WorkbenchSelections::item(std::size_t index) const {
  if (enter("Selections.item") || index >= entities_.size()) return nullptr;
  // A new wrapper each time: two calls with the same index give different Selection objects around
  // one entity.
  return std::make_shared<WbSelection>(entities_[index]);
}

bool WorkbenchSelections::clear() {
  if (enter("Selections.clear")) return false;
  entities_.clear();
  return true;
}

bool WorkbenchSelections::add(const Ptr<Base>& entity) {
  if (enter("Selections.add")) return false;
  if (!entity) throw ArgumentError("Selections.add: no entity");
  if (!entity->isValid()) throw HostError("Selections.add: the entity is no longer in the design");
  if (auto mesh = std::dynamic_pointer_cast<MeshBody>(entity)) {
    if (mesh->baseFeature()) throw HostError("Selections.add: a mesh body inside a base feature cannot be selected");
  }
  for (const auto& e : entities_) {
    // Entities compare by pointer; adding one already selected succeeds and leaves the count as it
    // was.
    if (e == entity) return true;
  }
  entities_.push_back(entity);
  return true;
}

}  // namespace platform::workbench
