/*
 * Builds the colour, effect and coordinate objects that callers hand to the drawing interfaces,
 * and gives the custom graphics types their objectType text.
 */
#include "platform/api/custom_graphics.hpp"

namespace platform {
// The channels are stored unchecked, so the caller keeps each within 0 .. 255.
Ptr<Color> Color::create(int red, int green, int blue, int opacity) {
  return std::make_shared<Color>(red, green, blue, opacity);
}
std::string Color::objectType() const { return "Color"; }
std::string CustomGraphicsColorEffect::objectType() const { return "CustomGraphicsColorEffect"; }
Ptr<CustomGraphicsSolidColorEffect> CustomGraphicsSolidColorEffect::create(const Ptr<Color>& color) {
  return std::make_shared<CustomGraphicsSolidColorEffect>(color);
}
std::string CustomGraphicsSolidColorEffect::objectType() const { return "CustomGraphicsSolidColorEffect"; }
// The list is copied, so the caller may change or reuse its vector afterwards without affecting
// the stored points.
Ptr<CustomGraphicsCoordinates> CustomGraphicsCoordinates::create(const std::vector<double>& coordinates) {
  return std::make_shared<CustomGraphicsCoordinates>(coordinates);
}
std::string CustomGraphicsCoordinates::objectType() const { return "CustomGraphicsCoordinates"; }
std::string CustomGraphicsLines::objectType() const { return "CustomGraphicsLines"; }
std::string CustomGraphicsGroup::objectType() const { return "CustomGraphicsGroup"; }
std::string CustomGraphicsGroups::objectType() const { return "CustomGraphicsGroups"; }
}  // namespace platform
