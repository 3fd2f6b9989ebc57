#include "platform/api/native_inputs.hpp"

namespace platform {

ListItem::~ListItem() = default;
std::string ListItem::objectType() const { return "ListItem"; }

}  // namespace platform
