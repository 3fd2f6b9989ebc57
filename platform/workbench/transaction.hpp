#pragma once
// A command transaction of the workbench: what the design holds when the transaction begins,
// kept so that a failed command can return the design to it, as the host's undo of a failed
// command's changes would.
#include <memory>

#include "platform/workbench/design.hpp"

namespace platform::workbench {

class DesignTransaction {
 public:
  // Records the design's bodies (shapes, names, display state), entity tokens, mesh bodies and
  // base features.
  explicit DesignTransaction(Ptr<WorkbenchDesign> design);
  ~DesignTransaction();
  DesignTransaction(const DesignTransaction&) = delete;
  DesignTransaction& operator=(const DesignTransaction&) = delete;

  // Puts the design back as it was recorded: bodies and mesh bodies made since are gone, those
  // deleted or changed since are as they were. Handles held from before stay usable. Every
  // later call does the same again.
  void rollback();

 private:
  struct Saved;
  Ptr<WorkbenchDesign> design_;
  std::unique_ptr<Saved> saved_;
};

}  // namespace platform::workbench
