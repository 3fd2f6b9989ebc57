/*
 * Takes a copy of a design's state on construction and writes it back on rollback. Bodies are
 * copied record by record, while the mesh, model and sketch stores produce and take back their own
 * snapshots. Destroying the transaction without a rollback keeps the design's changes.
 */
#include "platform/workbench/transaction.hpp"

#include <vector>

#include "platform/workbench/kernel.hpp"
#include "platform/workbench/mesh_bodies.hpp"
#include "platform/workbench/sketches.hpp"
#include "platform/workbench/surface_features.hpp"

namespace platform::workbench {

struct DesignTransaction::Saved {
  int nextBodyId = 1;
  int bodiesMade = 0;
  std::vector<BodyRecord> bodies;
  TokenRegistry tokens{""};
  DesignTypes designType = DesignTypes::ParametricDesignType;
  // Opaque to the transaction: each snapshot must go back to the kind of store that made it.
  std::shared_ptr<const void> meshes;
  std::shared_ptr<const void> model;
  std::shared_ptr<const void> sketches;
};

DesignTransaction::DesignTransaction(Ptr<WorkbenchDesign> design) : design_(std::move(design)) {
  if (!design_) throw HostError("no design to record");
  DesignState& s = *design_->state();
  saved_ = std::make_unique<Saved>();
  saved_->nextBodyId = s.nextBodyId_;
  saved_->bodiesMade = s.bodiesMade_;
  saved_->bodies.reserve(s.bodies_.size());
  for (const auto& b : s.bodies_) saved_->bodies.push_back(*b);
  saved_->tokens = s.tokens_;
  saved_->designType = s.designType;
  saved_->meshes = s.meshStore()->save();
  saved_->model = s.modelTimeline()->save();
  saved_->sketches = s.sketchStore()->save();
}

// Defined here because unique_ptr needs the complete Saved type to delete it.
DesignTransaction::~DesignTransaction() = default;

void DesignTransaction::rollback() {
  DesignState& s = *design_->state();
  s.nextBodyId_ = saved_->nextBodyId;
  s.bodiesMade_ = saved_->bodiesMade;
  s.bodies_.clear();
  // Copies the saved records instead of moving them, so the snapshot survives for another
  // rollback. Pointers to the old records do not survive the clear.
  for (const auto& b : saved_->bodies) s.bodies_.push_back(std::make_unique<BodyRecord>(b));
  s.tokens_ = saved_->tokens;
  s.designType = saved_->designType;
  s.meshStore()->restore(saved_->meshes);
  s.modelTimeline()->restore(saved_->model);
  s.sketchStore()->restore(saved_->sketches);
}

}  // namespace platform::workbench
