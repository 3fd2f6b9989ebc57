#pragma once
// The printed form of a list of texts in log entries: "['a', 'b']", "[]" when empty.
#include <string>
#include <vector>

namespace zr_vx_core {

inline std::string list_text(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += "'" + items[i] + "'";
  }
  return out + "]";
}

}  // namespace zr_vx_core
