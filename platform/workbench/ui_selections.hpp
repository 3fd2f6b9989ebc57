#pragma once
// The workbench's active selection. A mesh body that lies inside a base feature cannot be
// selected for a command (add throws HostError), as in the host.
// Fault switches: "Selections.clear" and "Selections.add" (Throw: HostError; Fail: false).
#include <vector>

#include "platform/api/native_ui.hpp"

namespace platform::workbench {

class WorkbenchSelections : public Selections {
 public:
  std::size_t count() const override;
  Ptr<Selection> item(std::size_t index) const override;
  bool clear() override;
  bool add(const Ptr<Base>& entity) override;

  const std::vector<Ptr<Base>>& entities() const { return entities_; }

 private:
  std::vector<Ptr<Base>> entities_;
};

}  // namespace platform::workbench
