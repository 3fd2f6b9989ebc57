#pragma once
// The workbench's custom graphics: groups in the root component that record every line set
// drawn into them (coordinates, strip indices, weight, colour), kept per design.
//
// Fault switches: "Component.customGraphicsGroups" (Throw: HostError; Empty/Fail: no
// collection), "CustomGraphicsGroups.add" (Empty/Fail: no group), "CustomGraphicsGroups.count"
// (Fail/Empty: 0), "CustomGraphicsGroups.item" (Empty/Fail: no group), "CustomGraphicsGroup.id"
// (Fail/Empty: the empty text), "CustomGraphicsGroup.id.set", "CustomGraphicsGroup.deleteMe"
// (Fail/Empty: refused, the group stays), "CustomGraphicsGroup.isValid" (Fail/Empty: false),
// "CustomGraphicsGroup.addLines" (Empty/Fail: no lines), "CustomGraphicsLines.weight.set" and
// "CustomGraphicsLines.color.set" (Fail/Empty: refused). Throw makes any of them throw HostError.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/custom_graphics.hpp"
#include "platform/api/design.hpp"

namespace platform::workbench {

class DesignState;

// One line set as drawn.
struct DrawnLines {
  std::uint64_t group_serial = 0;
  std::string group_id;  // the group's id when the lines were added
  std::vector<double> coordinates;
  std::vector<int> indices;
  bool strip = false;
  std::optional<double> weight;               // none: the host's default
  std::optional<std::array<int, 4>> color;    // RGBA of a solid colour; none: the default
  // The points the lines pass through, in index order.
  std::vector<std::array<double, 3>> points() const;
  // The number of line segments shown.
  std::size_t segments() const;
};

class WbGraphicsGroup;

// The custom graphics of one design.
class GraphicsStore {
 public:
  // The groups currently in the root component, in the order they were added.
  std::vector<std::shared_ptr<WbGraphicsGroup>> groups;
  // Every line set ever drawn in the design, in drawing order (deleted groups included).
  std::vector<std::shared_ptr<DrawnLines>> drawn;
  // The line sets of the groups that are still in the design.
  std::vector<std::shared_ptr<DrawnLines>> shown() const;
  // The host drops every group (as it may after an event handler returns); no fault switch.
  void destroyAll();
};

class WbGraphicsGroup : public CustomGraphicsGroup {
 public:
  explicit WbGraphicsGroup(std::weak_ptr<GraphicsStore> store) : store_(std::move(store)) {}
  bool isValid() const override;
  std::string id() override;
  bool id(const std::string& value) override;
  bool deleteMe() override;
  Ptr<CustomGraphicsLines> addLines(const Ptr<CustomGraphicsCoordinates>& coordinates,
                                    const std::vector<int>& indexList, bool isLineStrip) override;
  const std::vector<std::shared_ptr<DrawnLines>>& lines() const { return lines_; }

 private:
  friend class GraphicsStore;
  std::weak_ptr<GraphicsStore> store_;
  std::string id_;
  bool deleted_ = false;
  std::vector<std::shared_ptr<DrawnLines>> lines_;
};

// The root component's collection of groups for a design's state.
Ptr<CustomGraphicsGroups> makeCustomGraphicsGroups(const std::shared_ptr<GraphicsStore>& store);
// The custom graphics of a workbench design (an empty handle for any other design).
std::shared_ptr<GraphicsStore> graphicsStoreOf(const Ptr<Design>& design);

}  // namespace platform::workbench
