/*
 * Supplies type names, the downcast from product to design, and defaults for optional members,
 * which throw HostError rather than return an empty handle.
 */
#include "platform/api/design.hpp"

#include "platform/api/custom_graphics.hpp"

namespace platform {
Product::~Product() = default;
std::string Product::objectType() const { return "Product"; }
Component::~Component() = default;
std::string Component::objectType() const { return "Component"; }
// objectType() is virtual, so the message names the type of an overriding class.
Ptr<CustomGraphicsGroups> Component::customGraphicsGroups() {
  throw HostError(objectType() + " has no custom graphics");
}
Design::~Design() = default;
// An empty handle or another kind of product gives an empty handle; a successful cast shares
// ownership with `product`.
Ptr<Design> Design::cast(const Ptr<Product>& product) {
  return std::dynamic_pointer_cast<Design>(product);
}
std::string Design::productType() const { return "DesignProductType"; }
std::string Design::objectType() const { return "Design"; }
Timeline::~Timeline() = default;
Ptr<TimelineGroups> Timeline::timelineGroups() { throw HostError("this timeline has no groups"); }
TimelineGroup::~TimelineGroup() = default;
std::string TimelineGroup::objectType() const { return "TimelineGroup"; }
TimelineGroups::~TimelineGroups() = default;
std::string TimelineGroups::objectType() const { return "TimelineGroups"; }
std::string Timeline::objectType() const { return "Timeline"; }
Ptr<Timeline> Design::timeline() { throw HostError(objectType() + " has no timeline"); }
}  // namespace platform
